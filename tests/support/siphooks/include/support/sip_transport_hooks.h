#pragma once
// Resolver answers and account switches for the stack's transport tests, and a transport record
// whose ten operations record their calls. One object of each class is active at a time.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stack/transport/ecore_transport.h"

struct LineContext;

namespace support {

// Answers of sipua_dns_resolve_server and sipua_dns_query_a for names while the object lives;
// a name without an answer fails with -1. Numeric hosts never reach the table.
class SipDnsAnswers {
public:
    SipDnsAnswers();
    ~SipDnsAnswers();
    SipDnsAnswers(const SipDnsAnswers&) = delete;
    SipDnsAnswers& operator=(const SipDnsAnswers&) = delete;

    // The server lookup of the name gives these candidates (up to 20, in order).
    void candidates(const std::string& name, std::vector<std::pair<std::string, int>> targets);
    // The server and address lookups of the name give these addresses (up to 5).
    void addresses(const std::string& name, std::vector<std::string> numeric);

    // Names asked so far, in order.
    const std::vector<std::string>& server_lookups() const { return server_lookups_; }
    const std::vector<std::string>& address_lookups() const { return address_lookups_; }

    struct Entry {
        std::string name;
        std::vector<std::pair<std::string, int>> targets;
        std::vector<std::string> numeric;
    };
    const Entry* find(const std::string& name) const;
    void note_server_lookup(const std::string& name) { server_lookups_.push_back(name); }
    void note_address_lookup(const std::string& name) { address_lookups_.push_back(name); }

private:
    std::vector<Entry> entries_;
    std::vector<std::string> server_lookups_;
    std::vector<std::string> address_lookups_;
};

// The account's UseOutboundProxy (in a line context of its own, bound to the thread's stack
// context, which it creates when the thread has none), the phone-wide in-dialog switch and the
// servers' address family while the object lives.
class SipAccountSwitches {
public:
    SipAccountSwitches(int use_outbound_proxy, int in_dialog, int server_family = 2);
    ~SipAccountSwitches();
    SipAccountSwitches(const SipAccountSwitches&) = delete;
    SipAccountSwitches& operator=(const SipAccountSwitches&) = delete;

private:
    std::unique_ptr<LineContext> line_;
    LineContext* previous_line_ = nullptr;
    bool own_context_ = false;
};

// Transport index of a recorded call.
enum class TransportKind { udp = 0, tcp = 1, tls = 2 };

struct TransportCall {
    TransportKind transport;
    int slot;  // 0 init .. 9 get_masquerade_contact
    std::string host;   // send: destination, masquerade: address
    int port = 0;       // send: destination port, masquerade: port
    int socket = 0;     // send
    std::string method;  // send: request method, empty for a response
    int status = 0;      // send: response status
    std::string text;    // send: the message as written
};

class RecordingTransport {
public:
    RecordingTransport();
    ~RecordingTransport();
    RecordingTransport(const RecordingTransport&) = delete;
    RecordingTransport& operator=(const RecordingTransport&) = delete;

    // Points all ten operations of the record at this recorder as the given transport.
    void install(ecore_transport_t* record, TransportKind kind);
    // Result of the following sends (0 by default).
    void set_send_result(int result) { send_result_ = result; }

    const std::vector<TransportCall>& calls() const { return calls_; }
    void add(TransportCall call) { calls_.push_back(std::move(call)); }
    int send_result() const { return send_result_; }

private:
    std::vector<TransportCall> calls_;
    int send_result_ = 0;
};

}  // namespace support
