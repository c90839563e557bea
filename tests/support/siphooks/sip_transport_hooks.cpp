/*
 * Replaces name resolution, account settings and transport operations with versions a test
 * controls. The lookup hooks and the transport functions are plain functions, so they find the
 * active SipDnsAnswers or RecordingTransport through a global set in its constructor and cleared
 * in its destructor. Lookups are noted first and then answered from the test's entries, while
 * transport calls are stored with their slot number and arguments. SipAccountSwitches instead
 * changes the thread's stack context and the user agent's settings, and undoes that on
 * destruction.
 */
#include "support/sip_transport_hooks.h"

#include <strings.h>

#include <cstring>

#include "msg/records.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_util_account.h"
#include "ua/dns/sipua_dns.h"
#include "ua/services/sipua_misc.h"

namespace support {

namespace {

SipDnsAnswers* g_answers = nullptr;
RecordingTransport* g_recorder = nullptr;

void copy_text(char* out, size_t size, const std::string& text) {
    // strncpy leaves no terminator when the text fills the space, hence the explicit one. With
    // size 4, "abcdef" is stored as "abc"; size must be at least 1.
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = '\0';
}

void fill_addresses(const SipDnsAnswers::Entry& entry, sipua_dns_entry_a_t* out) {
    copy_text(out->name, sizeof out->name, entry.name);
    // Addresses beyond the array's capacity are dropped silently.
    for (size_t i = 0; i < entry.numeric.size() && i < SIPUA_DNS_ADDRESSES; ++i) {
        // The type follows from the text alone: a colon, as in IPv6 notation, gives 28, and dotted
        // IPv4 text gives 1.
        out->addresses[i].type = entry.numeric[i].find(':') != std::string::npos ? 28 : 1;
        copy_text(out->addresses[i].address, sizeof out->addresses[i].address, entry.numeric[i]);
    }
}

int answer_server(const char* host, int /*port*/, int /*transport*/, int /*family*/, sipua_dns_result_t* result) {
    // Noted before the search, so a name without an answer still shows up in server_lookups().
    g_answers->note_server_lookup(host);
    const SipDnsAnswers::Entry* entry = g_answers->find(host);
    if (entry == nullptr) return -1;
    for (size_t i = 0; i < entry->targets.size() && i < SIPUA_DNS_TARGETS; ++i) {
        copy_text(result->service.targets[i].name, sizeof result->service.targets[i].name, entry->targets[i].first);
        result->service.targets[i].port = entry->targets[i].second;
    }
    // An entry made by addresses() has no targets, so the service part of the result stays as the
    // caller passed it and just the host part is filled.
    if (!entry->targets.empty()) copy_text(result->service.domain, sizeof result->service.domain, host);
    fill_addresses(*entry, &result->host);
    return 0;
}

int answer_address(const char* host, sipua_dns_entry_a_t* out, int /*family*/) {
    g_answers->note_address_lookup(host);
    const SipDnsAnswers::Entry* entry = g_answers->find(host);
    // Stricter than the server lookup: an entry that has candidates but no addresses succeeds
    // there and fails here.
    if (entry == nullptr || entry->numeric.empty()) return -1;
    fill_addresses(*entry, out);
    return 0;
}

TransportCall call_of(int kind, int slot) { return TransportCall{static_cast<TransportKind>(kind), slot, "", 0, 0, "", 0, ""}; }

// The operations have no parameter that tells which transport was called, so the kind is compiled
// in: each Kind gets its own set of functions, and a test can tell a udp send from a tls one.
template <int Kind>
struct Slots {
    static int record(int slot) {
        g_recorder->add(call_of(Kind, slot));
        return 0;
    }
    static int init(ecore_context_t*) { return record(0); }
    static int free(ecore_context_t*) { return record(1); }
    static int open() { return record(2); }
    static int set_fdset(ecore_fdset_t*) { return record(3); }
    static int read(const ecore_fdset_t*) { return record(4); }
    static int send(core_transaction_t*, core_message_t* message, char* host, int port, int socket) {
        TransportCall call = call_of(Kind, 5);
        if (host != nullptr) call.host = host;
        call.port = port;
        call.socket = socket;
        if (message != nullptr && message->method != nullptr) call.method = message->method;
        if (message != nullptr) {
            call.status = message->status_code;
            char* text = nullptr;
            size_t length = 0;
            // A message that cannot be serialized leaves call.text empty, but the send is still
            // recorded. The buffer is released on either outcome.
            if (core_message_to_str(message, &text, &length) == 0 && text != nullptr) call.text.assign(text, length);
            core_util_free(text);
        }
        g_recorder->add(call);
        // The scripted result is returned after recording, so a send that reports failure also
        // appears in calls().
        return g_recorder->send_result();
    }
    static int keepalive(ecore_context_t*) { return record(6); }
    static int set_socket(int descriptor) {
        TransportCall call = call_of(Kind, 7);
        call.socket = descriptor;
        g_recorder->add(call);
        return 0;
    }
    static int masquerade(const char* address, int port) {
        TransportCall call = call_of(Kind, 8);
        if (address != nullptr) call.host = address;
        call.port = port;
        g_recorder->add(call);
        return 0;
    }
    static int get_masquerade(char* address, int address_size, char* port, int port_size) {
        // Both outputs become empty strings, so the caller sees no masquerade contact. The size
        // checks matter because a negative int cast to size_t would become a huge length.
        if (address_size > 0) std::memset(address, 0, static_cast<size_t>(address_size));
        if (port_size > 0) std::memset(port, 0, static_cast<size_t>(port_size));
        return record(9);
    }
    static void install(ecore_transport_t* record) {
        record->init = init;
        record->free = free;
        record->open = open;
        record->set_fdset = set_fdset;
        record->read = read;
        record->send = send;
        record->keepalive = keepalive;
        record->set_socket = set_socket;
        record->masquerade_contact = masquerade;
        record->get_masquerade_contact = get_masquerade;
    }
};

}  // namespace

SipDnsAnswers::SipDnsAnswers() {
    // The global is set before the hooks are installed because they dereference it; the destructor
    // goes the other way round.
    g_answers = this;
    sipua_dns_set_hooks(answer_server, answer_address);
}

SipDnsAnswers::~SipDnsAnswers() {
    sipua_dns_set_hooks(nullptr, nullptr);
    g_answers = nullptr;
}

void SipDnsAnswers::candidates(const std::string& name, std::vector<std::pair<std::string, int>> targets) {
    entries_.push_back(Entry{name, std::move(targets), {}});
}

void SipDnsAnswers::addresses(const std::string& name, std::vector<std::string> numeric) {
    entries_.push_back(Entry{name, {}, std::move(numeric)});
}

const SipDnsAnswers::Entry* SipDnsAnswers::find(const std::string& name) const {
    // The first entry whose name matches without regard to case wins. Entries are not merged:
    // after candidates("a", ...) and then addresses("A", ...), a lookup of "a" sees just the
    // candidates. The pointer refers into the vector, so adding another entry can invalidate it.
    for (const Entry& entry : entries_)
        if (strcasecmp(entry.name.c_str(), name.c_str()) == 0) return &entry;
    return nullptr;
}

SipAccountSwitches::SipAccountSwitches(int use_outbound_proxy, int in_dialog, int server_family)
    : line_(std::make_unique<LineContext>()) {
    line_->use_outbound_configured = use_outbound_proxy;
    line_->use_outbound = use_outbound_proxy;
    // A context the thread already has is reused; own_context_ records which case applied, so the
    // destructor frees just what was created here.
    if (ecore_context_bound() == nullptr) {
        ecore_context_key_create();
        ecore_context_alloc()->account_index = -1;
        own_context_ = true;
    }
    // Saved before it is overwritten, because a reused context must get its earlier line back.
    previous_line_ = ecore_context_get()->line_context;
    ecore_context_get()->line_context = line_.get();
    sipua_cfg_set_outbound_in_dialog(in_dialog);
    sipua_util_set_server_family(server_family);
}

SipAccountSwitches::~SipAccountSwitches() {
    // Both settings go to -1, not to earlier values, so an inner object's end also drops the
    // settings of an outer one.
    sipua_cfg_set_outbound_in_dialog(-1);
    sipua_util_set_server_family(-1);
    if (own_context_) {
        ecore_context_free();
    } else if (ecore_context_t* context = ecore_context_bound()) {
        // The pointer must be put back here, since line_ is destroyed right after this body and
        // the surviving context would otherwise refer to a dead object.
        context->line_context = previous_line_;
    }
}

RecordingTransport::RecordingTransport() { g_recorder = this; }

RecordingTransport::~RecordingTransport() { g_recorder = nullptr; }

void RecordingTransport::install(ecore_transport_t* record, TransportKind kind) {
    // Turns the runtime kind into the template argument. The numbers must equal the enumerator
    // values, because call_of casts them back to TransportKind.
    switch (kind) {
        case TransportKind::udp: Slots<0>::install(record); break;
        case TransportKind::tcp: Slots<1>::install(record); break;
        case TransportKind::tls: Slots<2>::install(record); break;
    }
}

}  // namespace support
