#pragma once
// The phone of the call scenarios: kamailio as registrar and record-routing proxy on eth0's
// 127.0.1.1:5060 (tests/peers/kamailio/call_proxy.cfg), the sipua program with one account
// ("alice", listening on 5062) registered there, and guiapp offscreen with its talk screens and
// control socket, all in one test root; the voice engine "voRerizi" is a queue of the test that
// records the voice channel's requests, and the stand-ins journal their calls under the root.
// sipp plays the callers (from 127.0.0.2, through the proxy) and the far ends (numbers from 12 at
// 127.0.0.4:5060, the others at 127.0.0.2:5060). Runs inside netns-run (label peer).
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/kamailio_registrar.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/queue_stub.h"
#include "support/sip_records.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"

namespace call_peer {

constexpr const char* kProxyAddress = "127.0.1.1";
constexpr int kProxyPort = 5060;
constexpr int kPhonePort = 5062;
constexpr const char* kCallerAddress = "127.0.0.2";
constexpr const char* kCallerNumber = "2001";  // the callers' user part unless a scenario's "caller" says
constexpr const char* kFarEndAddress = "127.0.0.4";  // numbers from 12
constexpr const char* kOtherAddress = "127.0.0.2";   // other numbers
constexpr int kFarEndPort = 5060;
constexpr const char* kPhoneUser = "alice";

// The voice engine's requests (the voice channel's list).
constexpr MSGID kVoiceTalk = 0x70001;  // lParam 1 start with the VOICE_PARAM, 0 stop
constexpr MSGID kVoiceMute = 0x70002;
constexpr MSGID kVoiceHold = 0x70003;
constexpr MSGID kVoiceDTMF = 0x70005;
constexpr MSGID kVoiceTone = 0x70007;  // wParam the tone, lParam the strategy; 0, 0 stop
constexpr MSGID kVoiceRing = 0x70008;
constexpr MSGID kVoiceNetwork = 0x70016;  // with the VOICE_PARAM: the running media takes it
constexpr MSGID kVoiceOpenHandset = 0x7000C;
constexpr MSGID kVoiceOpenHandfree = 0x7000D;
constexpr MSGID kVoiceOpenHeadset = 0x7000E;
constexpr MSGID kVoiceOpenGroup = 0x70011;
// The voice engine's tone numbers of the call logic's tones.
constexpr WPARAM kEngineRingback = 32;
constexpr WPARAM kEngineQueuedRingback = 46;
constexpr WPARAM kEngineBusy = 20;
constexpr WPARAM kEngineAutoAnswer = 80;

// The engine's reset of every call's media (0x70001 with wParam -2), which the voice channel sends
// whenever it returns to the idle channel.
inline bool is_engine_reset(const support::QueueMessage& message) {
    return message.id == kVoiceTalk && message.wparam == -2;
}

// One message of a sipp message trace.
struct TracedMessage {
    double at = 0;  // seconds of the day, as sipp stamps it
    bool received = false;
    std::string first_line;
    std::string text;

    // The value of the first header of that name (case-insensitive), empty when there is none.
    std::string header(const std::string& name) const;
    std::string body() const;
    bool is_request(const std::string& method) const { return first_line.rfind(method + " ", 0) == 0; }
    bool is_response(int code) const { return first_line.rfind("SIP/2.0 " + std::to_string(code) + " ", 0) == 0; }
};

// The messages of a sipp message trace in their order.
std::vector<TracedMessage> read_trace(const std::string& messages);
// The messages of the trace that sipp received (or sent) whose first line begins with `start`.
std::vector<TracedMessage> traced(const std::string& messages, const std::string& start, bool received = true);
// The requests in the order their sender numbered them (CSeq): requests that are not INVITEs may
// pass each other in the proxy.
std::vector<TracedMessage> in_cseq_order(std::vector<TracedMessage> requests);
// The SDP's audio port and first audio payload type in a message ("m=audio <port> RTP/AVP <pt>"),
// 0 and -1 without one.
int audio_port(const TracedMessage& message);
int audio_payload(const TracedMessage& message);

// One journal line of a stand-in ("{"call":"CallLog_AddLog",...}").
struct JournalLine {
    std::string line;
    std::string call() const { return field("call"); }
    // A field's value, its quotes and escapes removed; empty when the line has none.
    std::string field(const std::string& name) const;
};

class CallPhone {
public:
    struct Options {
        // Configuration keys set before the phone starts, per-account ones ("AccountRingFile@0")
        // included: {key, value}.
        std::vector<std::pair<std::string, std::string>> settings;
        // Files written into the root before the phone starts: {logical path, content}.
        std::vector<std::pair<std::string, std::string>> files;
        std::string account_lines;  // further [account] lines of the phone's account
        std::string sections;       // further sections of the account file
        int expires = 3600;
    };

    // Starts the set and waits until the account is registered; throws when a part cannot start.
    explicit CallPhone(Options options);
    CallPhone() : CallPhone(Options()) {}
    ~CallPhone();
    CallPhone(const CallPhone&) = delete;
    CallPhone& operator=(const CallPhone&) = delete;

    support::PhoneRoot& root() { return root_; }
    support::QueueStub& voice() { return *voice_; }
    const support::QueueStub& voice() const { return *voice_; }
    const support::KamailioRegistrar& proxy() const { return *proxy_; }

    // The voice requests of the id received so far; those with the lParam when it is given.
    // The voice engine's requests of the id (and lParam), the engine resets left out.
    std::vector<support::QueueMessage> voice_requests(MSGID id, std::optional<LPARAM> lparam = std::nullopt) const;
    // The media record of the first media start of the call, within the time-out.
    std::optional<support::VoiceParamFields> media_start(std::chrono::milliseconds timeout) const;

    // The talk window shows the dialog ("CDlgTalkingUI"), within the time-out.
    bool shows(const std::string& dialog, std::chrono::milliseconds timeout) const;
    // The talk window has shown the dialog at some time (the journal of its updates has it),
    // within the time-out.
    bool showed(const std::string& dialog, std::chrono::milliseconds timeout) const;

    // The phone asked the voice engine to ring more than `before` times, within the time-out.
    bool rings(size_t before, std::chrono::milliseconds timeout) const;

    // The lines of /run/journal/<component>.jsonl of the stand-ins, those of `call` only when given.
    std::vector<JournalLine> journal(const std::string& component, const std::string& call = {}) const;

    // Sends command lines on the control socket and returns the answers up to the last "ok" or
    // "error" line (one per command line).
    std::string control(const std::string& lines) const;

    // A sipp caller from 127.0.0.2 through the proxy to the phone's user, with the scenario of
    // tests/peers/sipp and its global variables ("caller" 2001 unless given); in the background.
    std::future<support::SippResult> call_in(const std::string& scenario,
                                             std::vector<std::pair<std::string, std::string>> globals = {},
                                             std::chrono::seconds timeout = std::chrono::seconds(20));
    // sipp answering as a far end at the address on port 5060.
    std::unique_ptr<support::SippServer> far_end(const std::string& scenario, const std::string& address,
                                                 std::vector<std::pair<std::string, std::string>> globals = {},
                                                 int calls = 1);

    std::string sipua_output() const { return sipua_ ? sipua_->output() : ""; }
    pid_t sipua_pid() { return sipua_->pid(); }
    pid_t guiapp_pid() { return group_.process("guiapp").pid(); }
    std::string guiapp_output() const { return group_.output("guiapp"); }
    // The logs of the parts, for failure messages.
    std::string diagnostics() const;

private:
    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> proxy_;
    std::unique_ptr<support::QueueStub> voice_;
    std::unique_ptr<support::sip_peer::SipuaProgram> sipua_;
    support::ProcessGroup group_;  // guiapp; declared last: stopped first
};

// Phone options with only these configuration keys set.
inline CallPhone::Options settings(std::vector<std::pair<std::string, std::string>> keys) {
    CallPhone::Options options;
    options.settings = std::move(keys);
    return options;
}

// The caller's scenario header: a whole header line, or a harmless one.
inline std::pair<std::string, std::string> header(const std::string& line) { return {"header", line}; }

}  // namespace call_peer
