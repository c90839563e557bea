// Incoming-call fixture: the driven stack, the account's codecs and the scripted phone application.
#include "incoming_fixture.h"

#include <sys/socket.h>

#include <chrono>

#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_incoming.h"
#include "ua/core/sipua_util.h"
#include "ua/dns/sipua_dns.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace calltest {
namespace {

// Builds SIP texts as a peer would send them, feeds them to the driven stack and collects the
// reactions. SetUp() prepares one account and must come first, since the other methods work on
// line_, the codec list and the default reply it leaves behind. offer_call() turns a text into an
// event, hands that to the INVITE handler and keeps it in invite_, which status() reads later.
// Results come back on two paths: answers() reads the transport's record from mark_ onwards, and
// app_messages() reads the queue stub.
constexpr MSGID kMarker = 0x7779;

// Fails each lookup with -1 and leaves the entry array untouched, so no test depends on a name
// server.
int no_address(const char*, sipua_dns_entry_a_t*, int) { return -1; }

}  // namespace

// The extra lines land behind the audio attributes. Plain a= lines therefore still belong to the
// audio section, while an m= line opens a further one.
std::string audio_offer(const std::string& extra) {
    return "v=0\r\no=peer 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
           "m=audio 40000 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
           "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n" +
           extra;
}

std::string peer_invite(const std::string& extra, const std::string& sdp, const std::string& call_id) {
    return std::string("INVITE sip:alice@") + support::kDriverLocalHost + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " +
           support::kDriverPeerHost + ":5060;branch=z9hG4bK-" + call_id.substr(0, call_id.find('@')) + "\r\n" +
           "From: \"Bob\" <sip:bob@192.0.2.5>;tag=p1\r\n" + "To: <sip:alice@192.0.2.10>\r\n" + "Call-ID: " + call_id +
           "\r\n" + "CSeq: 1 INVITE\r\n" + "Contact: <sip:bob@" + support::kDriverPeerHost + ">\r\n" +
           "Max-Forwards: 70\r\n" + extra +
           (sdp.empty() ? "Content-Length: 0\r\n\r\n"
                        : "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                              "\r\n\r\n" + sdp);
}

std::string peer_ack(const std::string& ok, const std::string& branch, const std::string& sdp,
                     const std::string& call_id) {
    // The To line is copied from the 2xx because it carries the tag the phone chose, which ties
    // the ACK to the dialog. The text must contain a To header spelled out in full.
    const size_t to = ok.find("\r\nTo:");
    const std::string to_line = ok.substr(to + 2, ok.find("\r\n", to + 2) - to - 2);
    return std::string("ACK sip:bob@") + support::kDriverPeerHost + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " +
           support::kDriverPeerHost + ":5060;branch=" + branch + "\r\n" +
           "From: \"Bob\" <sip:bob@192.0.2.5>;tag=p1\r\n" + to_line + "\r\n" + "Call-ID: " + call_id + "\r\n" +
           "CSeq: 1 ACK\r\nMax-Forwards: 70\r\n" +
           (sdp.empty() ? "Content-Length: 0\r\n\r\n"
                        : "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                              "\r\n\r\n" + sdp);
}

void IncomingTest::SetUp() {
    sipua_phone_context_discard();
    sipua_dns_set_hooks(nullptr, no_address);
    sipua_sdp_reset_hooks();
    sipua_util_set_rtp_range(11780, 11900);
    // This points at the account inside the stack's context, not at a copy, so changes made
    // through line() reach the stack.
    line_ = ecore_context_get()->line_context;
    std::snprintf(line_->user_name, sizeof line_->user_name, "%s", "alice");
    std::snprintf(line_->registrars[0].host, sizeof line_->registrars[0].host, "%s", "192.0.2.99");
    line_->cid_source = 5;
    line_->cid_source_ppi = 1;
    line_->cid_source_privacy = 1;
    line_->allow_caller_refresh_remote_id = 1;
    line_->internal_message_sync = 1;
    line_->dtmf.inband_transfer = 1;
    line_->dtmf.payload = 101;
    line_->ptime = 20;
    // The list head is part of the account itself, and the new entries are chained behind it in
    // the order PCMU, PCMA, H264.
    sipua_codec_entry_t* last = &line_->codecs;
    for (const auto& codec : {std::pair<const char*, int>{"PCMU", 0}, {"PCMA", 8}, {"H264", 99}}) {
        auto* entry = new sipua_codec_entry_t{};
        entry->enabled = 1;
        core_util_strncpy(entry->name, codec.first, sizeof entry->name - 1);
        entry->payload_type = codec.second;
        // Payload 99 marks the one video entry: H264 gets kind 1 and 90000 Hz, the other two kind
        // 0 and 8000 Hz.
        entry->media_kind = codec.second == 99 ? 1 : 0;
        entry->rate = codec.second == 99 ? 90000 : 8000;
        entry->flag = 1;
        last->next = entry;
        last = entry;
        codecs_.push_back(entry);
    }
    reply(1);
    support::clear_log();
}

void IncomingTest::TearDown() {
    // The account must let go of the entries before they are deleted, otherwise its list would
    // point to freed memory.
    line_->codecs.next = nullptr;
    for (sipua_codec_entry_t* entry : codecs_) delete entry;
    sipua_phone_context_discard();
}

int IncomingTest::offer_call(const std::string& text) {
    invite_ = nullptr;
    EXPECT_EQ(driver_.receive(text), 0);
    for (ecore_event_t* event : driver_.take_events())
        if (event->type == ECORE_CALL_INVITE) invite_ = event;
    EXPECT_NE(invite_, nullptr);
    // -100 tells a missing INVITE event apart from a result of the handler.
    if (invite_ == nullptr) return -100;
    const int rc = sipua_call_on_invite(invite_);
    // The handler's result is taken first; this run then lets the stack carry out what the handler
    // queued, so the answers can be read afterwards.
    driver_.run();
    return rc;
}

std::vector<support::QueueMessage> IncomingTest::app_messages() {
    // A new number for each marker keeps the wait from being met by an older one. Once it shows
    // up, the messages posted before it have arrived too. The stub's list is not emptied here, so
    // callers see messages from earlier calls again.
    const int marker = ++marker_;
    msgPostMsgToThread(app_.handle(), kMarker, 0, marker);
    EXPECT_TRUE(app_.wait_for(kMarker, support::with_lparam(marker), std::chrono::seconds(5)));
    std::vector<support::QueueMessage> messages;
    for (const support::QueueMessage& message : app_.messages())
        if (message.id != kMarker) messages.push_back(message);
    return messages;
}

std::vector<support::QueueMessage> IncomingTest::app_messages(MSGID id) {
    std::vector<support::QueueMessage> selected;
    for (const support::QueueMessage& message : app_messages())
        if (message.id == id) selected.push_back(message);
    return selected;
}

std::vector<std::string> IncomingTest::answers(int status) {
    std::vector<std::string> texts;
    const std::vector<support::TransportCall>& calls = driver_.transport().calls();
    // An empty method tells an answer from a request the phone sent, such as a NOTIFY.
    for (size_t i = mark_; i < calls.size(); ++i)
        if (calls[i].slot == 5 && calls[i].method.empty() && (status == 0 || calls[i].status == status))
            texts.push_back(calls[i].text);
    return texts;
}

int IncomingTest::status() const { return invite_ != nullptr ? sipua_call_get_status(invite_->call_id) : -1; }

}  // namespace calltest
