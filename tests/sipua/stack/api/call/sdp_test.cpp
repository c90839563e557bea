// SDP of messages and of a call's INVITEs, and the first stream of a type with its connection.
#include <memory>
#include <string>

#include "call_fixture.h"
#include "msg/body.h"
#include "msg/media_type.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_sdp.h"
#include "stack/engine/core_transaction.h"

namespace {

using calltest::CallTest;
using calltest::Message;

struct SdpFree {
    void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
using Sdp = std::unique_ptr<sdp_message_t, SdpFree>;

std::string sdp_text(const char* owner, const char* media) {
    return std::string("v=0\r\no=") + owner + " 1 1 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n" + media;
}

std::string message_with(const std::string& content_type, const std::string& body) {
    return "MESSAGE sip:bob@192.0.2.5 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKsdp\r\n"
           "From: <sip:alice@example.com>;tag=1\r\nTo: <sip:bob@example.com>\r\nCall-ID: sdp@192.0.2.10\r\n"
           "CSeq: 1 MESSAGE\r\nContent-Type: " +
           content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(CallTest, SdpOfAMessageByContentType) {
    const std::string sdp = sdp_text("first", "m=audio 4000 RTP/AVP 0\r\n");
    const std::string multipart = "--b1\r\nContent-Type: text/plain\r\n\r\nhello there\r\n--b1\r\n"
                                  "Content-Type: application/sdp\r\n\r\n" +
                                  sdp + "\r\n--b1--\r\n";
    const struct {
        const char* content_type;
        std::string body;
        bool found;
    } cases[] = {
        {"application/sdp", sdp, true},
        {"Application/SDP", sdp, true},
        {"multipart/mixed;boundary=b1", multipart, true},
        {"application/pidf+xml", sdp, false},
        {"application/sdp", "not a description", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type);
        Message message(support::StackDriver::parse(message_with(c.content_type, c.body)));
        ASSERT_NE(message, nullptr);
        Sdp found(ecore_get_sdp_info(message.get()));
        ASSERT_EQ(found != nullptr, c.found);
        if (found != nullptr) {
            EXPECT_STREQ(found->origin_username, "first");
        }
    }
    EXPECT_EQ(ecore_get_sdp_info(nullptr), nullptr);
}

TEST_F(CallTest, FirstStreamOfATypeAndItsConnection) {
    const std::string text = sdp_text("o", "m=video 5000 RTP/AVP 96\r\nc=IN IP4 192.0.2.20\r\n"
                                           "m=audio 4000 RTP/AVP 0\r\nm=audio 4002 RTP/AVP 8\r\n"
                                           "c=IN IP4 192.0.2.30\r\n");
    sdp_message_t* parsed = nullptr;
    ASSERT_EQ(sdp_message_init(&parsed), 0);
    Sdp sdp(parsed);
    ASSERT_EQ(sdp_message_parse(parsed, text.c_str()), 0);
    ASSERT_NE(ecore_get_audio_media(parsed), nullptr);
    EXPECT_STREQ(ecore_get_audio_media(parsed)->port, "4000");
    EXPECT_STREQ(ecore_get_media(parsed, "VIDEO")->port, "5000");
    EXPECT_STREQ(ecore_get_audio_connection(parsed)->address, "192.0.2.10");  // the session's
    EXPECT_STREQ(ecore_get_video_connection(parsed)->address, "192.0.2.20");
    EXPECT_EQ(ecore_get_media(parsed, "application"), nullptr);
    EXPECT_EQ(ecore_get_media_connection(parsed, "application"), nullptr);
    EXPECT_EQ(ecore_get_video_media(nullptr), nullptr);
}

void offer_first(core_message_t* invite) {
    const std::string body = sdp_text("offer1", "m=audio 4000 RTP/AVP 0\r\n");
    core_message_set_content_type(invite, "application/sdp");
    core_message_set_body(invite, body.c_str(), static_cast<int>(body.size()));
}

TEST_F(CallTest, SdpOfTheDialogsInvites) {
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call, offer_first);
    ASSERT_NE(invite, nullptr);
    const std::string answer_sdp = sdp_text("answer1", "m=audio 6000 RTP/AVP 0\r\n");
    answer(invite, 200, "peer1");
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_NE(dialog, nullptr);
    // The peer's answer as the client transaction keeps it, with its SDP.
    core_message_set_content_type(invite->last_response, "application/sdp");
    core_message_set_body(invite->last_response, answer_sdp.c_str(), static_cast<int>(answer_sdp.size()));
    ASSERT_EQ(ecore_call_send_ack(dialog->id, nullptr), 0);

    core_message_t* reinvite = nullptr;
    ASSERT_EQ(ecore_call_build_request(dialog->id, "INVITE", &reinvite), 0);
    const std::string second = sdp_text("offer2", "m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n");
    core_message_set_content_type(reinvite, "application/sdp");
    core_message_set_body(reinvite, second.c_str(), static_cast<int>(second.size()));
    ASSERT_EQ(ecore_call_send_request(dialog->id, reinvite), 0);
    driver_.run();

    const struct {
        sdp_message_t* (*get)(int);
        const char* owner;
    } cases[] = {
        {ecore_get_local_sdp, "offer2"},
        {ecore_get_previous_local_sdp, "offer1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        Sdp sdp(c.get(dialog->id));
        ASSERT_NE(sdp, nullptr);
        EXPECT_STREQ(sdp->origin_username, c.owner);
    }
    EXPECT_EQ(Sdp(ecore_get_remote_sdp(dialog->id)), nullptr);  // the re-INVITE has no answer yet
    Sdp remote(ecore_get_remote_sdp_from_tid(invite->transactionid));
    ASSERT_NE(remote, nullptr);
    EXPECT_STREQ(remote->origin_username, "answer1");
    Sdp local(ecore_get_local_sdp_from_tid(invite->transactionid));
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local->origin_username, "offer1");
    EXPECT_EQ(Sdp(ecore_get_remote_sdp_from_tid(999999)), nullptr);
    EXPECT_EQ(Sdp(ecore_get_local_sdp(999999)), nullptr);
}

}  // namespace
