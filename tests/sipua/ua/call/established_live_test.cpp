// The held-back ESTABLISHED message on a real account worker: its stack thread writes the answers
// through the UDP transport on loopback to a scripted peer, and the phone application's stub
// sees ESTABLISHED only after the 200 has gone out, once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "msg/message.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sip_records.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

constexpr int kAccount = 3;
constexpr MSGID kMarker = 0x7778;

std::string peer_request(const std::string& method, int port, const std::string& to_tag, const std::string& branch) {
    return method + " sip:alice@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:$PORT;branch=z9hG4bK" + branch + "\r\n" +
           "From: <sip:bob@127.0.0.1>;tag=p1\r\n" + "To: <sip:alice@127.0.0.1>" +
           (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n" + "Call-ID: live-1@127.0.0.1\r\n" + "CSeq: 1 " +
           method + "\r\n" + "Contact: <sip:bob@127.0.0.1:$PORT>\r\n" + "Max-Forwards: 70\r\n" +
           "Content-Length: 0\r\n\r\n";
}

std::string to_tag_of(const std::string& answer) {
    const size_t to = answer.find("\r\nTo:");
    const size_t tag = answer.find(";tag=", to);
    if (to == std::string::npos || tag == std::string::npos) return "";
    return answer.substr(tag + 5, answer.find_first_of(";\r", tag + 5) - tag - 5);
}

TEST(EstablishedLiveTest, PostedOnceRightAfterTheUdpTransportWroteThe200) {
    support::PhoneRoot root;
    support::QueueStub phone(root, "app_ziRazod");
    support::UaWorker worker(kAccount);
    ASSERT_GT(worker.port(), 0);
    std::atomic<int> call_id{0};
    std::atomic<int> transaction_id{0};
    // The worker takes the call: its media is negotiated, ESTABLISHED waits for the 200, and the
    // call rings first.
    worker.set_policy(ECORE_CALL_INVITE, [&](ecore_event_t* event) {
        ecore_lock();
        sipua_call_ext_t* ext = sipua_call_get_ext(event->call_id);
        sipua_media_set_text(ext->media.szAudioRemoteIP, "127.0.0.1");
        ext->media.iAudioRemotePort = 40000;
        sipua_call_report_established(event->call_id, 1);
        ecore_call_send_answer(event->transaction_id, 180, nullptr);
        ecore_unlock();
        call_id = event->call_id;
        transaction_id = event->transaction_id;
    });
    support::ScriptedSipPeer peer;
    peer.send(worker.port(), peer_request("INVITE", worker.port(), "", "live1"));
    ASSERT_TRUE(peer.receive("SIP/2.0 180"));

    // The stack thread writes under the context lock: once a task runs, the 180's step is over.
    bool parked = false;
    worker.run_on_worker([&] { parked = ecore_context_get()->pending_msg.id == PHONE_MSG_CALL_ESTABLISHED; });
    EXPECT_TRUE(parked);

    worker.run_on_worker([&] {
        core_message_t* answer = nullptr;
        ASSERT_EQ(ecore_call_build_answer(transaction_id, 200, &answer), 0);
        EXPECT_EQ(ecore_call_send_answer(transaction_id, 200, answer), 0);
    });
    const std::optional<std::string> ok = peer.receive("SIP/2.0 200");
    ASSERT_TRUE(ok);
    const std::optional<support::QueueMessage> established =
        phone.wait_for(PHONE_MSG_CALL_ESTABLISHED, std::chrono::seconds(5));
    ASSERT_TRUE(established);
    EXPECT_EQ(established->wparam, call_id.load());
    EXPECT_EQ(established->lparam, kAccount);
    ASSERT_EQ(established->extra.size(), SIPUA_VOICE_PARAM_SIZE);
    EXPECT_EQ(support::decode_voice_param(established->extra.data(), established->extra.size()).audio_remote_ip,
              "127.0.0.1");
    bool emptied = false;
    worker.run_on_worker([&] {
        const sipua_pending_msg_t& slot = ecore_context_get()->pending_msg;
        emptied = slot.id == 0 && slot.extra == nullptr;
        EXPECT_EQ(sipua_call_get_status(call_id), SIPUA_CALL_ESTABLISHED);
    });
    EXPECT_TRUE(emptied);

    // A repeated 200 (no ACK yet) finds the slot empty and posts nothing.
    ASSERT_TRUE(peer.receive("SIP/2.0 200"));
    worker.run_on_worker([] {});  // its post-send step is over
    peer.send(worker.port(), peer_request("ACK", worker.port(), to_tag_of(*ok), "live2"));
    msgPostMsgToThread(phone.handle(), kMarker, 0, 0);
    ASSERT_TRUE(phone.wait_for(kMarker, std::chrono::seconds(5)));
    EXPECT_EQ(phone.count(PHONE_MSG_CALL_ESTABLISHED), 1);
}

}  // namespace
