#pragma once
// baresip as a real SIP user agent for one test: headless, steered through its TCP control
// interface, its SIP trace read back.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// One SIP message of baresip's trace, as it went over the wire.
struct BaresipSipMessage {
    bool sent = false;         // baresip sent it; else it received it
    std::string transport;     // "UDP", "TCP"
    std::string source;        // "address:port"
    std::string destination;   // "address:port"
    std::string start_line;    // "INVITE sip:... SIP/2.0", "SIP/2.0 200 OK"
    std::string text;          // the whole message
    std::string body;          // what follows the empty line

    // The request's method, "" for a response.
    std::string method() const;
    // The response's status code, 0 for a request.
    int status() const;
    // The values of the header lines of that name (case-insensitive; compact forms are not
    // mapped), in order.
    std::vector<std::string> headers(const std::string& name) const;
    // The first of them, "" when there is none.
    std::string header(const std::string& name) const;
    // The method of the CSeq header ("INVITE" for an INVITE's responses).
    std::string cseq_method() const;
};

// One event of the control interface ("CALL_INCOMING", "CALL_ESTABLISHED", "CALL_CLOSED",
// "TRANSFER", "TRANSFER_FAILED", "REGISTER_OK", "REGISTER_FAIL", ...).
struct BaresipEvent {
    std::string type;
    std::string event_class;  // "call", "register", "other", ...
    std::string account_aor;  // the account's address of record
    std::string direction;    // "incoming", "outgoing"
    std::string peer_uri;
    std::string call_id;      // the SIP Call-ID of the call, for call events
    std::string param;        // the reason of CALL_CLOSED, the target of TRANSFER, ...
    std::string json;         // the event as it came
};

using BaresipEventMatch = std::function<bool(const BaresipEvent&)>;
using BaresipSipMatch = std::function<bool(const BaresipSipMessage&)>;

// A baresip process of the test in <root>/run/baresip-XXXXXX (its config, its output with the
// SIP trace in baresip.out): no sound device (a 440 Hz tone as its microphone, files under its
// directory as its speaker and ringer), its SIP and control ports free ones of its address
// (retried when another process took them first), its media on that address. Its one account
// comes by command once the control connection is up, so every event of it reaches the test.
// The constructor returns then (with a registrar, once the account is registered); the
// destructor stops and reaps it.
class Baresip {
public:
    struct Options {
        std::string user = "bob";
        std::string display_name;       // of the account; none when empty
        std::string address = "127.0.0.1";
        int port = 0;                   // SIP port; 0: a free port
        std::string answer_mode = "auto";  // "auto", "manual" or "early"
        // Registration: none when empty, else the registrar's "host:port", which is then the
        // domain of the address of record (as baresip registers with that domain).
        std::string registrar;
        std::string auth_user;          // empty: the user
        std::string password;
        int register_interval = 3600;   // regint of a registering account
        bool wait_registered = true;    // the constructor waits for REGISTER_OK
        std::string outbound;           // outbound proxy ("sip:127.0.1.1:5070"); none when empty
        // Further parameters of the account line (";ptime=20", ";audio_codecs=PCMA").
        std::string account_params;
        // Further configuration lines; the harness's come first, so these can add modules.
        std::string config;
        std::chrono::milliseconds start_timeout{10000};
    };

    // The answer to a command.
    struct Reply {
        bool ok = false;
        std::string data;
    };

    // True when baresip and its modules (ctrl_tcp among them) are installed.
    static bool available();

    Baresip(const PhoneRoot& root, Options options);  // throws when it cannot start
    explicit Baresip(const PhoneRoot& root) : Baresip(root, Options()) {}
    ~Baresip();
    Baresip(const Baresip&) = delete;
    Baresip& operator=(const Baresip&) = delete;

    const std::string& address() const { return options_.address; }
    int port() const { return options_.port; }
    // "address:port" of its SIP socket.
    std::string endpoint() const;
    // Where it is reached directly: "sip:<user>@<address>:<port>".
    std::string uri() const;
    // The account's address of record, as its events name it.
    std::string aor() const;
    const std::string& dir() const { return dir_; }

    // Runs a command of its command set by its long name, with its parameters after a blank
    // ("dial sip:alice@127.0.1.1", "accept", "hangup", "transfer sip:carol@...", "hold",
    // "resume", "listcalls"); throws when baresip refuses it or does not answer in time.
    std::string command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The same, the refusal given back.
    Reply try_command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Every event so far, in order.
    std::vector<BaresipEvent> events();
    // The first event (received before or during the wait) of that type (of any type when it is
    // empty) that `match` accepts.
    std::optional<BaresipEvent> wait_for_event(const std::string& type, std::chrono::milliseconds timeout,
                                               const BaresipEventMatch& match = {});
    // How many events of that type came so far.
    int count_events(const std::string& type);

    // Every SIP message it sent and received so far, in order.
    std::vector<BaresipSipMessage> sip_messages() const;
    // The first traced message (before or during the wait) that `match` accepts.
    std::optional<BaresipSipMessage> wait_for_sip(const BaresipSipMatch& match, std::chrono::milliseconds timeout) const;

    // Its output (log lines and SIP trace) for failure messages.
    std::string output() const;

    // Stops and reaps it now (the destructor does it otherwise).
    void stop();

private:
    // Starts it on that SIP port; false when another process had taken one of its ports.
    bool start(int port);
    std::string account_line() const;
    void connect_control();
    // Reads what the control connection has until `done` holds or the deadline passes.
    bool pump(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
    void take_frame(const std::string& frame);

    Options options_;
    std::string dir_;
    int control_port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    int control_fd_ = -1;
    std::mutex mutex_;       // the control connection and what it brought
    std::string received_;   // control bytes not yet framed
    std::vector<BaresipEvent> events_;
    std::vector<std::pair<std::string, Reply>> replies_;  // by token
    int next_token_ = 0;
};

// Matches of the trace: requests of a method, responses of a status to a method.
BaresipSipMatch sip_request(const std::string& method, bool sent);
BaresipSipMatch sip_response(int status, const std::string& cseq_method, bool sent);

}  // namespace support
