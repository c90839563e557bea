// TCP transport: framing of the byte stream, the connection table, sends and keep-alives.
#include "stack/transport/ecore_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "msg/list.h"
#include "msg/message.h"
#include "msg/serializer.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_addr.h"
#include "stack/transport/ecore_transport.h"

namespace {

// Beginnings by which starts_message recognises a message that follows another one in the same
// read. The comparison is case-sensitive, and a request method missing here makes
// tcp_frame_received discard the rest of the bytes.
const char* const kStartLines[] = {
    "SIP/2.0 ",    "INVITE sip:",    "ACK sip:",    "CANCEL sip:",   "OPTIONS sip:",
    "BYE sip:",    "REFER sip:",     "SUBSCRIBE sip:", "NOTIFY sip:", "INFO sip:",
    "REGISTER sip:", "MESSAGE sip:", "PRACK sip:",  "UPDATE sip:",   "PUBLISH sip:",
};

// Full and compact name of the Content-Length header.
const char* const kLengthNames[] = {"Content-Length", "l"};
// Nine digits keep the value at 999999999 or less, so neither the parsed int nor its sum with the
// header length overflows.
const size_t kMaxLengthDigits = 9;

bool is_crlf(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Offset of the first occurrence of the needle in the haystack, or -1.
long find_bytes(const char* haystack, size_t length, const char* needle) {
    // memmem takes the haystack's length, so the search never runs past the received bytes and
    // does not stop at a zero byte among them.
    const void* found = memmem(haystack, length, needle, strlen(needle));
    return found ? static_cast<const char*>(found) - haystack : -1;
}

// Whether the text starts with a start line, or is a beginning of one that may still grow.
bool starts_message(const char* text, size_t length) {
    for (const char* pattern : kStartLines) {
        size_t n = strlen(pattern);
        // Only the shorter of the two lengths is compared. "INV" therefore passes as the beginning
        // of "INVITE sip:", while "INX" matches no pattern.
        if (memcmp(text, pattern, length < n ? length : n) == 0) return true;
    }
    return false;
}

// Value of a Content-Length header line, the text after its name up to the line end:
// optional blanks, a colon, blanks, 1 to 9 digits and trailing blanks. -1 when malformed.
int parse_length_value(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && is_blank(text[i])) ++i;
    if (i == length || text[i] != ':') return -1;
    ++i;
    while (i < length && is_blank(text[i])) ++i;
    size_t digits = 0;
    int value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        // The digit count is checked before the value grows, so a tenth digit rejects the line
        // instead of overflowing. Leading zeros count as digits too.
        if (++digits > kMaxLengthDigits) return -1;
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    while (i < length && is_blank(text[i])) ++i;
    // Anything left after the trailing blanks, as in "12 a", makes the line malformed, and so does
    // a value without digits.
    return digits > 0 && i == length ? value : -1;
}

// Whether the header line starts with the header name followed by blanks or the colon.
bool names_header(const char* line, size_t length, const char* name) {
    size_t n = strlen(name);
    // The line must be longer than the name, so that line[n] exists. The character after the name
    // decides: "l: 5" names the compact header, "Length: 5" does not.
    if (length <= n || strncasecmp(line, name, n) != 0) return false;
    return line[n] == ':' || is_blank(line[n]);
}

}  // namespace

// Total size of the first message in text, headers and body together; the body need not have
// arrived yet. 0 means that the header block has no end yet or carries no Content-Length, -1 that
// the length is malformed. In "A\r\nl: 5\r\n\r\n" the empty line is found at offset 7, the headers
// end at 11 and the result is 16.
int tcp_message_length(const char* text, size_t length) {
    long blank = find_bytes(text, length, "\r\n\r\n");
    if (blank < 0) return 0;
    size_t header_end = static_cast<size_t>(blank) + 4;
    // Header lines follow the start line; only this message's header block is searched.
    long first_eol = find_bytes(text, header_end, "\r\n");
    // The search for the empty line succeeded, so a line end exists and first_eol cannot be -1.
    size_t line = static_cast<size_t>(first_eol) + 2;
    // The bound lets the last header line in, since its line end is the first half of the blank
    // sequence, and stops at the empty line itself.
    while (line < static_cast<size_t>(blank) + 2) {
        size_t line_end = line + static_cast<size_t>(find_bytes(text + line, header_end - line, "\r\n"));
        size_t line_length = line_end - line;
        for (const char* name : kLengthNames) {
            if (!names_header(text + line, line_length, name)) continue;
            size_t n = strlen(name);
            int value = parse_length_value(text + line + n, line_length - n);
            // The first Content-Length line decides: a malformed one fails the message even if a
            // valid one follows.
            if (value < 0) return -1;
            return static_cast<int>(header_end) + value;
        }
        line = line_end + 2;
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "can no find content-length header!\n");
    return 0;
}

// Checks whether text holds one whole message: 0 when it does, 1 when more bytes are needed, -1
// when the stream cannot be framed. The outputs are set only for 0. next also skips line ends
// behind the message: a message of 16 bytes followed by "\r\n\r\n" gives message_length 16 and
// next 20.
int test_pkt_full(const char* text, size_t length, int* message_length, int* next) {
    int q = tcp_message_length(text, length);
    if (q < 0) return -1;
    // A missing Content-Length arrives here as 0 and is treated like an incomplete message, so the
    // bytes are held until the limits of hold_rest or the stall check end the wait.
    if (q == 0 || static_cast<size_t>(q) > length) return 1;
    size_t rest = static_cast<size_t>(q);
    while (rest < length && is_crlf(text[rest])) ++rest;
    *message_length = q;
    *next = static_cast<int>(rest);
    return 0;
}

// Returns the state to having nothing held. The composite count and the start time go with the
// text, so the limits apply to each incomplete message separately.
void tcp_reassembly_clear(ecore_tcp_reassembly_t* state) {
    core_util_free(state->held_text);
    state->held_text = nullptr;
    state->held_length = 0;
    state->composite_count = 0;
    state->unframed_since_ms = 0;
}

// True once an incomplete message has waited longer than 64 times the timer value. A timer value
// of 500 would allow 32000 ms. A start time of 0 means that nothing is waiting.
bool tcp_reassembly_stalled(const ecore_tcp_reassembly_t* state, int64_t now_ms) {
    return state->unframed_since_ms != 0 &&
           now_ms - state->unframed_since_ms > 64 * static_cast<int64_t>(sipua_util_get_timer_value(1));
}

// Keeps the incomplete rest for the next read, or drops it once the limits are passed; false
// when it was dropped for its size. since is when the rest's first bytes arrived (0 = now).
static bool hold_rest(ecore_tcp_reassembly_t* state, const char* rest, int count, int64_t since) {
    // Read before the clear, which resets the count. The clear also frees the old held text, so
    // rest must not point into it; ecore_tcp_read meets this by framing from its own buffer.
    int composite_count = state->composite_count + 1;
    tcp_reassembly_clear(state);
    if (count > ECORE_TCP_HELD_LIMIT) return false;
    // Keeping the original start time stops a peer from extending its wait by sending a few bytes
    // at a time.
    state->unframed_since_ms = since != 0 ? since : core_getsystemtime_ms();
    // The text is given up here but the start time stays set, so the stall check can still close
    // the connection. A failed allocation below ends the same way.
    if (composite_count > ECORE_TCP_COMPOSITE_LIMIT) return true;
    char* held = static_cast<char*>(core_util_malloc(static_cast<size_t>(count) + 1));
    if (!held) return true;
    memcpy(held, rest, static_cast<size_t>(count));
    held[count] = '\0';
    state->held_text = held;
    state->held_length = count;
    state->composite_count = composite_count;
    return true;
}

// Cuts the bytes read so far into messages and hands each to deliver, then holds or drops what
// remains. data must start with the text held from earlier reads, and data[count] must be
// writable, because the last message may end exactly there and gets its zero in that byte.
int tcp_frame_received(ecore_tcp_reassembly_t* state, char* data, int count, ecore_tcp_deliver_fn deliver,
                       void* user) {
    // Saved before hold_rest clears the state, so that the rest of a message begun in an earlier
    // read keeps its age.
    int64_t since = state->unframed_since_ms;
    char* p = data;
    // Blanks and line ends before the first message are dropped. A keep-alive made only of line
    // ends thus reaches count 0 and clears the state.
    while (count > 0 && (*p == ' ' || is_crlf(*p))) {
        ++p;
        --count;
    }
    const char* first = p;
    for (;;) {
        if (count == 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "@@@@@@@@@@ Success to handle all TCP message @@@@@@@@@@\n");
            tcp_reassembly_clear(state);
            return ECORE_TCP_FRAMED;
        }
        int message_length = 0;
        int next = 0;
        // A message after another must begin with a start line (or a beginning of one).
        bool follows = p != first;
        int framed = follows && !starts_message(p, static_cast<size_t>(count))
                         ? -1
                         : test_pkt_full(p, static_cast<size_t>(count), &message_length, &next);
        if (framed < 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                      "@@@@@@@@@@ Error happen in test_pkt_full() function @@@@@@@@@@\n");
            // After a framing error the position of the next message is unknown, so the remaining
            // bytes are dropped. Messages already delivered stand, and the result lets the
            // connection stay open.
            tcp_reassembly_clear(state);
            return ECORE_TCP_FRAMED;
        }
        if (framed > 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "@@@@@@@@@@ Must composite the TCP message @@@@@@@@@@\n");
            return hold_rest(state, p, count, since) ? ECORE_TCP_FRAMED : ECORE_TCP_UNFRAMED_OVERFLOW;
        }
        // The message is handed over zero-ended; the byte after it is put back afterwards.
        char after = p[message_length];
        p[message_length] = '\0';
        // The text is only valid and zero-ended during this call, since the byte behind it is
        // restored right after. A receiver that needs it longer must copy it, as collect_message
        // does.
        deliver(p, message_length, user);
        p[message_length] = after;
        since = 0;  // what follows starts afresh
        if (next < count)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "@@@@@@@@@@ Split received TCP message @@@@@@@@@@\n");
        p += next;
        count -= next;
    }
}

// ---- Connections ----

namespace {

// Guards the map only, not the tables it points to; their entries are protected by the context's
// transport mutex.
std::mutex g_states_mutex;
std::map<const ecore_context_t*, ecore_tcp_state_t*> g_states;

// Holds the context's transport mutex for the scope.
class TransportLock {
public:
    TransportLock() { ecore_transport_lock(); }
    ~TransportLock() { ecore_transport_unlock(); }
    TransportLock(const TransportLock&) = delete;
    TransportLock& operator=(const TransportLock&) = delete;
};

// The context's connection table under the transport mutex, for the scope: the table is only
// looked up with the mutex held, since a release of the transport frees it. NULL without one.
class LockedTable {
public:
    // The lookup needs the mutex to be held already. That is so because lock_ is declared before
    // table_ and members are constructed in declaration order; swapping them would look the table
    // up unlocked.
    LockedTable() : table_(ecore_tcp_state()) {}
    ecore_tcp_state_t* get() const { return table_; }

private:
    TransportLock lock_;
    ecore_tcp_state_t* table_;
};

// The TCP record and state of the calling thread's context.
ecore_transport_t& tcp_record() { return ecore_context_get()->tcp; }
ecore_transport_state_t& tcp_context_state() { return ecore_context_get()->tcp_state; }

void drop_pending(ecore_tcp_entry_t* entry) {
    core_util_free(entry->pending_text);
    entry->pending_text = nullptr;
    entry->pending_length = 0;
}

// Closes the entry's socket and frees what it holds.
void clear_entry(ecore_tcp_entry_t* entry) {
    // Socket 0 marks a free entry. The held texts must be released before the entry is
    // overwritten, because the reset wipes their pointers.
    if (entry->socket > 0) close(entry->socket);
    drop_pending(entry);
    tcp_reassembly_clear(&entry->reassembly);
    *entry = ecore_tcp_entry_t{};
}

// Index of the first entry in use with that peer, or -1. Case is ignored because IPv6 hex digits
// may be written either way: "FE80::1" finds "fe80::1". Entries still connecting match too, so
// further texts for the same peer join that connection.
int find_entry(const ecore_tcp_state_t* state, const char* address, int port) {
    for (int i = 0; i < ECORE_TCP_TABLE_SIZE; ++i) {
        const ecore_tcp_entry_t& entry = state->tcp_socket_tab[i];
        if (entry.socket != 0 && entry.remote_port == port && strcasecmp(entry.remote_address, address) == 0)
            return i;
    }
    return -1;
}

int free_entry(const ecore_tcp_state_t* state) {
    for (int i = 0; i < ECORE_TCP_TABLE_SIZE; ++i)
        if (state->tcp_socket_tab[i].socket == 0) return i;
    return -1;
}

// Entry for an accepted connection: a free one, else the oldest accepted one, closed; -1 when
// every entry is a connection the phone opened.
int entry_for_accept(ecore_tcp_state_t* state) {
    int index = free_entry(state);
    if (index >= 0) return index;
    for (int i = 0; i < ECORE_TCP_TABLE_SIZE; ++i) {
        const ecore_tcp_entry_t& entry = state->tcp_socket_tab[i];
        // The smallest accept_order is the oldest connection: of the orders 7, 3 and 5 the entry
        // with 3 is taken. Connections the phone opened are skipped.
        if (entry.accepted && (index < 0 || entry.accept_order < state->tcp_socket_tab[index].accept_order)) index = i;
    }
    if (index >= 0) clear_entry(&state->tcp_socket_tab[index]);
    return index;
}

// Adds O_NONBLOCK to the socket's flags; false when that failed, with *read telling whether the
// flags could be read.
bool set_nonblocking(int socket, bool* read = nullptr) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (read != nullptr) *read = flags >= 0;
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) >= 0;
}

// Numeric text and port of a socket address; false when getnameinfo fails.
bool numeric_address(const sockaddr* address, socklen_t length, char* host, size_t host_size, int* port) {
    // With both numeric flags getnameinfo does no name lookup, so callers may use this while they
    // hold the transport mutex.
    char service[NI_MAXSERV];
    if (getnameinfo(address, length, host, static_cast<socklen_t>(host_size), service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    *port = atoi(service);
    return true;
}

// Accepts a connection on the listening socket into the table (locked by the caller).
void accept_connection(ecore_tcp_state_t* state, int listen_socket) {
    sockaddr_storage peer{};
    socklen_t length = tcp_record().family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int socket = accept(listen_socket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (socket < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Error accepting TCP socket\n");
        return;
    }
    // The new socket already exists when an old entry is closed to make room, so it cannot get the
    // number of the evicted socket, whose wait result therefore does not apply to it.
    int index = entry_for_accept(state);
    if (index < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "tcp_socket_tab is full - cannot create new socket!\n");
        close(socket);
        return;
    }
    // Accepted connections do not block: a peer that stops reading must not stall the stack.
    set_nonblocking(socket);
    ecore_tcp_entry_t& entry = state->tcp_socket_tab[index];
    entry.socket = socket;
    entry.accepted = 1;
    // A growing counter instead of a time gives accepted connections a strict order;
    // entry_for_accept uses it to find the oldest.
    entry.accept_order = ++state->accept_count;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "New TCP connection accepted\n");
    if (numeric_address(reinterpret_cast<sockaddr*>(&peer), length, entry.remote_address,
                        sizeof entry.remote_address, &entry.remote_port))
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Message received from: %s:%i\n", entry.remote_address,
                  entry.remote_port);
    else
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Message received from: NULL:%i getnameinfo failure\n", 0);
}

// Writes the whole text, waiting at most the write wait for the peer to take it; 0, or the
// error number of the failure.
int write_all(int socket, const char* text, int length) {
    // One deadline covers the whole text, not each send. The steady clock keeps it unaffected by
    // changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ECORE_TCP_WRITE_WAIT_MS);
    while (length > 0) {
        // MSG_DONTWAIT makes a full send buffer return at once even on a blocking socket, and
        // MSG_NOSIGNAL turns a closed peer into an error number instead of a SIGPIPE that would
        // end the process.
        ssize_t sent = send(socket, text, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            // The kernel may take only part of the text: if it accepts 600 of 1000 bytes, the loop
            // goes on with the last 400.
            text += sent;
            length -= static_cast<int>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd ready{socket, POLLOUT, 0};
        // The poll result is not needed: the next send shows whether there is room, and the
        // deadline check ends the loop if there is none. Because a failure may come after part of
        // the text was written, callers close the connection on any error.
        poll(&ready, 1, static_cast<int>(left.count()));
    }
    return 0;
}

// Connect state of a non-blocking socket: 0 connected, or the pending error number.
int connect_error(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the error must be taken once and acted on. The socket
    // must have been reported ready first, since a connect still under way has no pending error
    // either.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
    return error;
}

// Sends the entry's held text after its connect completed; the entry is closed on failure.
void flush_pending(ecore_tcp_entry_t* entry) {
    if (!entry->pending_text) return;
    int error = write_all(entry->socket, entry->pending_text, entry->pending_length);
    drop_pending(entry);
    if (error != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "TCP error: \n%s\n", strerror(error));
        // Clearing sets the socket to 0, by which tcp_send_text notices that the connection was
        // lost during the flush.
        clear_entry(entry);
    }
}

// Appends a copy of the text to what the entry already holds for sending, so the texts leave in
// the order they came: 300 held bytes and 200 new ones make 500. The result is not zero-ended;
// pending_length carries its size.
bool keep_pending(ecore_tcp_entry_t* entry, const char* text, int length) {
    char* joined = static_cast<char*>(core_util_realloc(entry->pending_text, static_cast<size_t>(entry->pending_length + length)));
    // The entry is changed only after the allocation succeeded, so a failure keeps the earlier
    // held text and its length intact.
    if (!joined) return false;
    memcpy(joined + entry->pending_length, text, static_cast<size_t>(length));
    entry->pending_text = joined;
    entry->pending_length += length;
    return true;
}

// The buffer has the size of the larger IPv6 address, so both conversions can write to it; only
// their success matters.
bool is_numeric_address(const char* host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// Copies each framed message into the vector given as user. ecore_tcp_read needs the copies
// because it hands the messages over after leaving the mutex and reuses its buffer for the next
// connection.
void collect_message(const char* text, int length, void* user) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(text, static_cast<size_t>(length));
}

}  // namespace

// Looks the table up without creating one, so NULL means that ecore_tcp_init has not run or
// ecore_tcp_free has. The map mutex is released on return, so the pointer stays valid only while
// the caller holds the transport mutex.
ecore_tcp_state_t* ecore_tcp_state() {
    ecore_context_t* context = ecore_context_get();
    std::lock_guard<std::mutex> lock(g_states_mutex);
    auto found = g_states.find(context);
    return found == g_states.end() ? nullptr : found->second;
}

// Gives the calling thread's context a fresh, empty table; the parameter is not used. Zeroed
// memory is a valid start because socket 0 means a free entry.
int ecore_tcp_init(ecore_context_t*) {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_state_reset(context->tcp_state);
    // Mapped, not taken from the heap: the entries no connection ever uses stay out of resident
    // memory (most accounts open no TCP connection at all).
    auto* state = static_cast<ecore_tcp_state_t*>(ecore_map_zeroed(sizeof(ecore_tcp_state_t)));
    // Returns before the map is touched, so a failed mapping adds no NULL table for this context.
    if (!state) return CORE_NO_MEMORY;
    std::lock_guard<std::mutex> lock(g_states_mutex);
    ecore_tcp_state_t*& slot = g_states[context];
    ecore_unmap_zeroed(slot, sizeof(ecore_tcp_state_t));
    slot = state;
    return 0;
}

int ecore_tcp_free(ecore_context_t*) {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_state_clear(context->tcp_state);
    ecore_tcp_state_t* state = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_states_mutex);
        auto found = g_states.find(context);
        // Without a table there is nothing to close, so a repeated release succeeds.
        if (found == g_states.end()) return 0;
        state = found->second;
        // The table leaves the map before its entries are closed, so no later lookup can find it,
        // and the map mutex is not held while sockets close.
        g_states.erase(found);
    }
    for (ecore_tcp_entry_t& entry : state->tcp_socket_tab) clear_entry(&entry);
    ecore_unmap_zeroed(state, sizeof(ecore_tcp_state_t));
    return 0;
}

// A listening socket bound to the address, or -1.
static int listen_on(const addrinfo* address, const char* interface) {
    int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (socket < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot create socket %s!\n", strerror(errno));
        return -1;
    }
    int on = 1;
    // An IPv6 socket restricted to IPv6 does not claim the IPv4 side of the same port.
    if (address->ai_family == AF_INET6 && setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot set socket option %s!\n", strerror(errno));
        close(socket);
        return -1;
    }
    if (bind(socket, address->ai_addr, address->ai_addrlen) < 0 || listen(socket, 128) < 0) {
        // The error is logged before close, which may change errno.
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot bind socket node:%s family:%d %s\n", interface,
                  address->ai_family, strerror(errno));
        close(socket);
        return -1;
    }
    return socket;
}

// Opens the listening socket on the first resolved address that can be bound and records its local
// address and port. A negative configured port becomes the SIP default, while port 0 lets the
// kernel choose one, which is read back afterwards.
int ecore_tcp_open() {
    ecore_transport_t& record = tcp_record();
    ecore_transport_state_t& tcp = tcp_context_state();
    if (record.port < 0) record.port = CORE_SIP_DEFAULT_PORT;
    addrinfo* addresses = nullptr;
    if (ecore_get_addrinfo(&addresses, record.interface, record.port, IPPROTO_TCP) != 0) return CORE_UNDEFINED_ERROR;
    int socket = -1;
    for (const addrinfo* address = addresses; address && socket < 0; address = address->ai_next) {
        if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) continue;
        socket = listen_on(address, record.interface);
        if (socket < 0) continue;
        socklen_t length = sizeof tcp.local_address;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&tcp.local_address), &length) < 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot get socket name (%s)\n", strerror(errno));
            // If the kernel does not report the bound address, the requested one stands in for it.
            memcpy(&tcp.local_address, address->ai_addr, address->ai_addrlen);
        }
    }
    freeaddrinfo(addresses);
    if (socket < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot bind on port: %i\n", record.port);
        return CORE_UNDEFINED_ERROR;
    }
    // The socket is stored only after an address was bound, so a failed open leaves the stored
    // socket as it was.
    ecore_set_state_socket(tcp, socket);
    if (record.port == 0) {
        const sockaddr_storage& local = tcp.local_address;
        // The port lies in a different structure for each family and in network byte order.
        // Writing it back to the record replaces the 0 by the real number, which the masquerade
        // text below then uses as well.
        record.port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                                                        : reinterpret_cast<const sockaddr_in&>(local).sin_port);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Binding on port %i!\n", record.port);
    }
    snprintf(tcp.masquerade_port, sizeof tcp.masquerade_port, "%d", record.port);
    return 0;
}

int ecore_tcp_set_socket(int descriptor) {
    ecore_set_state_socket(tcp_context_state(), descriptor);
    return 0;
}

// Tells connections a peer opened from those the phone opened. A socket that is no longer in the
// table gives false.
bool ecore_tcp_socket_accepted(int socket) {
    if (socket <= 0) return false;
    LockedTable table;
    if (!table.get()) return false;
    for (const ecore_tcp_entry_t& entry : table.get()->tcp_socket_tab)
        if (entry.socket == socket) return entry.accepted != 0;
    return false;
}

// Closes the accepted connections whose message stayed incomplete too long (locked by the
// caller): a peer that stalls mid-message must not hold an entry for ever.
static void close_stalled_connections(ecore_tcp_state_t* state) {
    const int64_t now = core_getsystemtime_ms();
    for (ecore_tcp_entry_t& entry : state->tcp_socket_tab) {
        // Only accepted connections are closed for stalling; those the phone opened stay. Entries
        // without an incomplete message have start time 0 and are passed over.
        if (entry.socket <= 0 || !entry.accepted || !tcp_reassembly_stalled(&entry.reassembly, now)) continue;
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "TCP connection %s:%i left a message incomplete - close it\n",
                  entry.remote_address, entry.remote_port);
        clear_entry(&entry);
    }
}

// Fills the wait set for the stack's next wait; ecore_tcp_read later evaluates the same set.
// Without a listening socket nothing is added, not even the open connections.
int ecore_tcp_set_fdset(ecore_fdset_t* wait_set) {
    LockedTable table;
    const int listen_socket = ecore_state_socket(tcp_context_state());
    if (!table.get() || listen_socket <= 0) return CORE_UNDEFINED_ERROR;
    // Runs before the sockets are added, so no socket closed here gets into the wait set.
    close_stalled_connections(table.get());
    ecore_fdset_add(wait_set, listen_socket, POLLIN);
    // A connect under way completes by becoming writable; its held text leaves then.
    for (const ecore_tcp_entry_t& entry : table.get()->tcp_socket_tab)
        if (entry.socket > 0) ecore_fdset_add(wait_set, entry.socket, entry.connecting ? POLLOUT : POLLIN);
    return 0;
}

// Finishes the connects that the wait reports done and sends their held texts; a failed connect
// drops its text and its entry.
static void finish_connects(const ecore_fdset_t* wait_set) {
    LockedTable table;
    if (!table.get()) return;
    for (ecore_tcp_entry_t& entry : table.get()->tcp_socket_tab) {
        if (entry.socket <= 0 || !entry.connecting || !ecore_fdset_ready(wait_set, entry.socket)) continue;
        // A ready socket means that the connect has ended, not that it succeeded; the pending
        // error tells which.
        int error = connect_error(entry.socket);
        if (error != 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / %s[%d]\n", strerror(error),
                      error);
            clear_entry(&entry);
            continue;
        }
        // Cleared before the flush: if the flush fails, it resets the whole entry, and a later
        // write here would touch an entry that is already free.
        entry.connecting = 0;
        flush_pending(&entry);
    }
}

// Handles one result of the wait in order: accept a new connection, note the readable ones, read
// and deliver them one at a time, then finish connects. The transport mutex is taken anew for each
// step and is not held during delivery.
int ecore_tcp_read(const ecore_fdset_t* wait_set) {
    // The socket is kept beside the index because the entry may be closed and reused before its
    // turn comes.
    std::vector<std::pair<int, int>> ready;  // {entry, socket} of the connections to read
    {
        LockedTable table;
        ecore_tcp_state_t* state = table.get();
        if (!state) return 0;
        const int listen_socket = ecore_state_socket(tcp_context_state());
        if (listen_socket > 0 && ecore_fdset_ready(wait_set, listen_socket)) accept_connection(state, listen_socket);
        for (int index = 0; index < ECORE_TCP_TABLE_SIZE; ++index) {
            const ecore_tcp_entry_t& entry = state->tcp_socket_tab[index];
            // A connecting entry was watched for writing: finish_connects takes it.
            if (entry.socket > 0 && !entry.connecting && ecore_fdset_ready(wait_set, entry.socket))
                ready.emplace_back(index, entry.socket);
        }
    }
    char* buffer = nullptr;
    for (const auto& [index, socket] : ready) {
        // Allocated for the first readable connection and shared by the others; the extra byte is
        // for the ending zero.
        if (!buffer) {
            buffer = static_cast<char*>(core_util_malloc(ECORE_TCP_BUFFER_SIZE + 1));
            if (!buffer) return CORE_NO_MEMORY;
        }
        std::vector<std::string> messages;
        char address[sizeof(ecore_tcp_entry_t::remote_address)];
        int port = 0;
        {
            LockedTable table;
            // Leaves by break, not return, so that the buffer is still freed below.
            if (!table.get()) break;  // the transport was released meanwhile
            ecore_tcp_entry_t& entry = table.get()->tcp_socket_tab[index];
            // A different number means that the entry was closed or reused since the snapshot, so
            // the wait result says nothing about it.
            if (entry.socket != socket) continue;  // closed by a send meanwhile
            int held = entry.reassembly.held_text ? entry.reassembly.held_length : 0;
            if (held > 0) memcpy(buffer, entry.reassembly.held_text, static_cast<size_t>(held));
            // New bytes go behind the held ones, so framing sees the message from its start. The
            // held limit must stay below the buffer size: with no room left recv would return 0,
            // which reads as the end of the stream.
            ssize_t received = recv(socket, buffer + held, static_cast<size_t>(ECORE_TCP_BUFFER_SIZE - held), 0);
            // No data is available after all; the connection and its held text stay as they are.
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (received < 0) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Could not read socket - close it\n");
                clear_entry(&entry);
                continue;
            }
            if (received == 0) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "End of stream (read 0 byte from %s:%i)\n",
                          entry.remote_address, entry.remote_port);
                clear_entry(&entry);
                continue;
            }
            int count = held + static_cast<int>(received);
            // With nothing held, fewer than 6 bytes, such as a keep-alive of "\r\n\r\n", are
            // ignored. When a message is being assembled even a single byte counts, since it may
            // complete it.
            if (held == 0 && count < 6) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Dummy SIP message received (size=%i)\n", count);
                continue;
            }
            buffer[count] = '\0';
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Received TCP message: \n%s\n", buffer + held);
            int framed = tcp_frame_received(&entry.reassembly, buffer, count, collect_message, &messages);
            // Address and port are copied while the mutex is held, because the entry may be
            // cleared below or by another thread before the messages are delivered.
            memcpy(address, entry.remote_address, sizeof address);
            port = entry.remote_port;
            // Only an accepted connection is closed for sending too much without a message; on one
            // the phone opened the bytes are just dropped. Messages framed before the overflow are
            // still delivered.
            if (framed == ECORE_TCP_UNFRAMED_OVERFLOW && entry.accepted) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING,
                          "TCP connection %s:%i sent %d bytes without a message - close it\n", entry.remote_address,
                          entry.remote_port, count);
                clear_entry(&entry);
            }
        }
        // Handed over without the transport mutex: handling may send over the same table.
        for (std::string& text : messages)
            ecore_transport_deliver(text.data(), static_cast<int>(text.size()), socket, address, port);
    }
    core_util_free(buffer);
    // Comes last and takes the mutex again, so that connects which completed in this turn send
    // their held texts now.
    finish_connects(wait_set);
    return 0;
}

// The index is only a hint once the mutex is released. tcp_send_text therefore checks again that
// the entry is in use before it writes.
int tcp_socket_find(const char* address, int port) {
    if (!address) return -1;
    LockedTable table;
    return table.get() ? find_entry(table.get(), address, port) : -1;
}

// Waits a limited time for a connect to end: 0 connected, 1 still under way, -1 failed. Both
// callers hold the transport mutex, so this wait also delays every other user of the table.
int tcp_wait_connect(int socket) {
    pollfd ready{socket, POLLOUT, 0};
    int result = poll(&ready, 1, ECORE_TCP_CONNECT_WAIT_MS);
    if (result == 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / select timeout (%d ms)\n",
                  ECORE_TCP_CONNECT_WAIT_MS);
        return 1;
    }
    if (result < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / error in select %s[%d]\n",
                  strerror(errno), errno);
        return -1;
    }
    // The socket also becomes ready when the connect failed, so SO_ERROR has to decide between the
    // two.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / error in getsockopt %s[%d]\n",
                  strerror(errno), errno);
        return -1;
    }
    if (error != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / %s[%d]\n", strerror(error), error);
        return -1;
    }
    return 0;
}

// Opens a non-blocking connection to the address into the entry; false when it failed.
static bool connect_address(ecore_tcp_entry_t* entry, int index, const addrinfo* address, const char* numeric) {
    int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (socket < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot create socket %s!\n", strerror(errno));
        return false;
    }
    int on = 1;
    if (address->ai_family == AF_INET6 && setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot set socket option %s!\n", strerror(errno));
        close(socket);
        return false;
    }
    bool flags_read = false;
    // Must come before connect: on a blocking socket the connect itself would wait, and
    // ECORE_TCP_CONNECT_WAIT_MS would no longer limit it.
    if (!set_nonblocking(socket, &flags_read)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s",
                  flags_read ? "Cannot set socket flag!\n" : "Cannot get socket flag!\n");
        close(socket);
        return false;
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s , socket %d, family:%d set to non blocking mode\n",
              numeric, socket, address->ai_family);
    int connecting = 0;
    if (connect(socket, address->ai_addr, address->ai_addrlen) < 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect. If connect succeeds at once
        // this block is skipped and connecting stays 0.
        if (errno != EINPROGRESS) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node:%s family:%d %s[%d]\n", numeric,
                      address->ai_family, strerror(errno), errno);
            close(socket);
            return false;
        }
        connecting = tcp_wait_connect(socket);
        if (connecting < 0) {
            close(socket);
            return false;
        }
        if (connecting)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s, socket %d [pos=%d], family:%d, in progress\n",
                      numeric, socket, index, address->ai_family);
        else
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "socket node:%s , socket %d [pos=%d], family:%d, connected\n",
                      numeric, socket, index, address->ai_family);
    }
    // The entry is written only on success, so after a failure it is still free and the caller can
    // try the next address with it. A connect still under way counts as success here.
    entry->socket = socket;
    entry->connecting = connecting;
    return true;
}

// Returns the index of a connection to host, opened now or already in the table, or -1. It may
// still be connecting; tcp_send_text deals with that. Free room is checked twice: first to spare a
// useless lookup, then again because the table may have filled up or been released while the name
// was resolved.
int tcp_socket_connect(const char* host, int port) {
    if (!host) return -1;
    auto log_full = []() {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "tcp_socket_tab is full - cannot create new socket!\n");
        return -1;
    };
    {
        LockedTable table;
        if (!table.get()) return -1;
        if (free_entry(table.get()) < 0) return log_full();
    }
    // The name is resolved without the transport mutex: a slow lookup must not stall reads.
    addrinfo* addresses = nullptr;
    if (ecore_get_addrinfo(&addresses, host, port, IPPROTO_TCP) != 0) return -1;
    LockedTable table;
    ecore_tcp_state_t* state = table.get();
    int index = state ? free_entry(state) : -1;
    if (index < 0) {
        freeaddrinfo(addresses);
        return log_full();
    }
    ecore_tcp_entry_t& entry = state->tcp_socket_tab[index];
    int result = -1;
    for (const addrinfo* address = addresses; address && result < 0; address = address->ai_next) {
        if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Skipping protocol %d\n", address->ai_protocol);
            continue;
        }
        char numeric[sizeof entry.remote_address] = "";
        int numeric_port = 0;
        if (numeric_address(address->ai_addr, address->ai_addrlen, numeric, sizeof numeric, &numeric_port)) {
            // Entries hold numeric addresses, so a connection to a host given by name is only
            // found after resolving. Reusing it avoids a second connection to the same peer.
            int open = find_entry(state, numeric, port);
            if (open >= 0) {
                result = open;
                break;
            }
        }
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "New binding with %s:%i\n", numeric, port);
        if (!connect_address(&entry, index, address, numeric)) continue;
        // The numeric text makes the entry findable by address; the host as given is stored only
        // when no numeric text could be made.
        snprintf(entry.remote_address, sizeof entry.remote_address, "%s", numeric[0] ? numeric : host);
        entry.remote_port = port;
        // A result of 0 or more ends the loop, so later addresses are tried only after a failure.
        result = index;
    }
    freeaddrinfo(addresses);
    return result;
}

// Sends text over the entry: 0 when all was written, 1 when it is held until the connect
// completes, 2 when the connection broke and was closed, and CORE_UNDEFINED_ERROR when there was
// no usable connection or the text could not be held.
int tcp_send_text(int index, const char* text, int length) {
    if (index < 0 || index >= ECORE_TCP_TABLE_SIZE) return CORE_UNDEFINED_ERROR;
    LockedTable table;
    if (!table.get()) return CORE_UNDEFINED_ERROR;
    ecore_tcp_entry_t& entry = table.get()->tcp_socket_tab[index];
    // The entry may have been closed after the caller got its index.
    if (entry.socket <= 0) return CORE_UNDEFINED_ERROR;
    if (entry.connecting) {
        int connected = tcp_wait_connect(entry.socket);
        if (connected > 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s, socket %d [pos=%d], in progress\n",
                      entry.remote_address, entry.socket, index);
            // keep_pending copies the text, so the caller may free its own after a result of 1.
            if (!keep_pending(&entry, text, length)) return CORE_UNDEFINED_ERROR;
            // The stack thread's wait may have begun before this connection: it watches it from
            // its next turn on.
            ecore_wakeup();
            return 1;
        }
        if (connected < 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "socket node:%s, socket %d [pos=%d], socket error\n",
                      entry.remote_address, entry.socket, index);
            clear_entry(&entry);
            return CORE_UNDEFINED_ERROR;
        }
        entry.connecting = 0;
        // Texts held earlier go first, so the peer receives everything in the order it was sent.
        flush_pending(&entry);
        if (entry.socket <= 0) return 2;
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s , socket %d [pos=%d], connected\n",
              entry.remote_address, entry.socket, index);
    int error = write_all(entry.socket, text, length);
    if (error == 0) return 0;
    if (error != ECONNREFUSED) SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "TCP error: \n%s\n", strerror(error));
    // A text cut short leaves the stream unframed: the connection is given up.
    clear_entry(&entry);
    return 2;
}

// Sends a double line end to keep the connection to host open, opening one if needed. An empty
// host stands for the configured outbound proxy, and port 0 for the SIP default port.
int tcp_send_keepalive(const char* host, int port) {
    if (!host) return CORE_UNDEFINED_ERROR;
    char proxy_host[256] = "";
    if (host[0] == '\0') {
        int proxy_port = 0;
        if (ecore_read_host_port(ecore_context_get()->options.outbound_proxy, proxy_host, sizeof proxy_host,
                                 &proxy_port) >= 1) {
            host = proxy_host;
            port = proxy_port;
        }
    }
    if (port == 0) port = CORE_SIP_DEFAULT_PORT;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "TCP KeepAlive Message sent:(to dest %s:%d)\n", host, port);
    // This search succeeds only for a numeric host, as entries store addresses. For a name,
    // tcp_socket_connect resolves it and looks in the table again.
    int index = tcp_socket_find(host, port);
    if (index < 0) index = tcp_socket_connect(host, port);
    if (index < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "TCP KeepAlive can not get socket\n");
        return CORE_UNDEFINED_ERROR;
    }
    static const char kKeepAlive[] = "\r\n\r\n";
    // The length 4 leaves out the ending zero of the array.
    int sent = tcp_send_text(index, kKeepAlive, 4);
    // A result of 1 counts as success, because the held keep-alive is sent once the connect
    // completes.
    if (sent < 0 || sent == 2) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Can not send TCP KeepAlive message\n");
        return CORE_UNDEFINED_ERROR;
    }
    return 0;
}

// Sends a keep-alive to the destination of each registration in state ECORE_REG_REGISTERED whose
// last transaction has a non-INVITE client context. One failed send does not stop the others, and
// the result is always 0.
int ecore_tcp_keepalive(ecore_context_t*) {
    for (ecore_reg_t* reg = ecore_context_get()->registrations; reg; reg = reg->next) {
        if (reg->state != ECORE_REG_REGISTERED || !reg->last_transaction || !reg->last_transaction->nict_context)
            continue;
        const core_nict_context_t* nict = reg->last_transaction->nict_context;
        // Numeric destinations need no name lookup, so this round cannot be held up by a slow
        // resolver.
        if (!nict->destination || !is_numeric_address(nict->destination)) continue;
        char host[256];
        snprintf(host, sizeof host, "%s", nict->destination);
        tcp_send_keepalive(host, nict->port);
    }
    return 0;
}

int tcp_message_to_str(core_message_t* message, char** text, size_t* length) {
    // Out of a dialog (no To tag) the first Route names the next hop this text is sent to.
    core_uri_param_t* tag = nullptr;
    bool in_dialog = message->to && core_uri_param_get_by_name(&message->to->params, "tag", &tag) == 0 && tag;
    auto* first_route = message->route_list.count > 0
                            ? static_cast<core_route_t*>(core_list_get(&message->route_list, 0))
                            : nullptr;
    bool drop_route = !in_dialog && first_route && first_route->url;
    if (!drop_route) return ecore_transport_serialize(message, text, length);
    // The Route is taken out only for serializing. first_route keeps the pointer, so it can be put
    // back at position 0 below, which happens even if serializing fails.
    core_list_remove(&message->route_list, 0);
    // Without this mark a text cached earlier, with the Route still in it, could be used again.
    core_message_mark_changed(message);
    int result = ecore_transport_serialize(message, text, length);
    core_list_add(&message->route_list, first_route, 0);
    // The cached text lacks the Route: it must not stand for the message again.
    core_message_mark_changed(message);
    return result;
}

// Picks the connection for a resolved address list, preferring one already open to any address in
// it, and opens one to the first address otherwise. With the addresses A and B and a connection
// open to B, the index is B's while destination receives A.
int tcp_select_connection(const addrinfo* addresses, int port, char* destination, size_t destination_size) {
    if (!addresses) return -1;
    int selected = -1;
    {
        // This scope ends before tcp_socket_connect is called, which takes the mutex itself and
        // resolves the address without it.
        LockedTable table;
        if (!table.get()) return -1;
        for (const addrinfo* address = addresses; address && selected < 0; address = address->ai_next) {
            if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Skipping protocol %d\n", address->ai_protocol);
                continue;
            }
            char numeric[NI_MAXHOST];
            int numeric_port = 0;
            if (numeric_address(address->ai_addr, address->ai_addrlen, numeric, sizeof numeric, &numeric_port))
                selected = find_entry(table.get(), numeric, port);
        }
    }
    // The destination is the first address of the list, whatever connection carries the text.
    int family = addresses->ai_family;
    int unused_port = 0;
    if ((family != AF_INET && family != AF_INET6) ||
        !numeric_address(addresses->ai_addr, addresses->ai_addrlen, destination, destination_size, &unused_port))
        return -1;
    return selected >= 0 ? selected : tcp_socket_connect(destination, port);
}

// Result of a send that found no usable connection: 2 (try again later) while the transaction
// still has resolver results and is at most 9 seconds old, else -1.
static int no_connection_result(const core_transaction_t* transaction) {
    if (!transaction) return CORE_UNDEFINED_ERROR;
    const core_transaction_stack_t& block = transaction->stack;
    bool resolved = core_transaction_has_service(&block) || block.host_record.addresses[0].address[0] != '\0';
    // Both times are whole seconds: a transaction born at 100 still gets 2 at 109 and the error at
    // 110.
    return resolved && core_getsystemtime(nullptr) - transaction->birth_time <= 9 ? 2 : CORE_UNDEFINED_ERROR;
}

// Entry of the connection with that socket, or -1.
static int entry_of_socket(int socket) {
    // The socket must be greater than 0, since 0 would match a free entry; ecore_tcp_send checks
    // that first.
    LockedTable table;
    if (!table.get()) return -1;
    for (int i = 0; i < ECORE_TCP_TABLE_SIZE; ++i)
        if (table.get()->tcp_socket_tab[i].socket == socket) return i;
    return -1;
}

// Serializes the message, finds or opens a connection and writes the text. The results 0, 1 and 2
// of tcp_send_text are passed on; its errors go through no_connection_result, which may turn them
// into 2 for a young transaction. A failed resolution returns its own error.
int ecore_tcp_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int socket) {
    if (!message) return CORE_UNDEFINED_ERROR;
    // Storage lent to ecore_choose_destination; it has to live as long as destination is used, so
    // it belongs to the whole method.
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* destination = host;
    ecore_choose_destination(transaction, message, ECORE_PROTOCOL_TCP, &destination, &port, buffer);
    char* text = nullptr;
    size_t length = 0;
    // From here on this method owns text and has to free it on each way out.
    if (tcp_message_to_str(message, &text, &length) != 0) return CORE_UNDEFINED_ERROR;

    char numeric[NI_MAXHOST] = "";
    int index = -1;
    if (socket > 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Message sent: (reusing REQUEST connection)\n");
        // Only a socket still in the table is written: a closed one's number may be reused.
        index = entry_of_socket(socket);
        snprintf(numeric, sizeof numeric, "%s", destination ? destination : "");
    }
    // Also reached when the given socket is no longer in the table; the message then goes to its
    // destination over another connection instead of being lost.
    if (index < 0) {
        addrinfo* addresses = nullptr;
        int resolved = ecore_resolve_destination(&addresses, transaction, message, destination, &port, ECORE_PROTOCOL_TCP);
        if (resolved < 0 || !addresses) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "Dns_srv can not find dns record in dns cache\n");
            if (addresses) freeaddrinfo(addresses);
            core_util_free(text);
            return resolved < 0 ? resolved : CORE_UNDEFINED_ERROR;
        }
        index = tcp_select_connection(addresses, port, numeric, sizeof numeric);
        freeaddrinfo(addresses);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Message sent: (to dest=%s:%i)\n", numeric, port);
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s\n", text);
    if (index < 0) {
        core_util_free(text);
        return no_connection_result(transaction);
    }
    // Recorded also while the connect is under way: the held text leaves to this destination.
    if (transaction && numeric[0]) ecore_transport_set_destination(transaction, numeric, port);
    int sent = tcp_send_text(index, text, static_cast<int>(length));
    core_util_free(text);
    if (sent < 0) return no_connection_result(transaction);
    // Reported only when the text was fully written, not while it is held for a connect (1) or
    // after the connection was lost (2).
    if (sent == 0) ecore_transport_sent(message);
    return sent;
}
