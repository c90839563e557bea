// Least forms, under their final names, of what the UDP transport and the stack thread call
// before the modules that own them exist. Each group is replaced in place by its module:
// - ecore_set_callbacks, ecore_read_message and ecore_handle_incoming_message: the send path
//   and incoming dispatch issue (21);
// - release_terminated_*: the request handlers and release issue (22);
// - sipua_*: the user-agent core issues of subsystems 5 and 6.
#include "stack/ecore_udp_least.h"

#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/core_engine.h"
#include "stack/eCore.h"
#include "stack/ecore_events.h"
#include "stack/ecore_transport.h"
#include "ua/sipua_log.h"

namespace {

// Connects the stack to the socket side. Outgoing messages go from the engine's send callback to
// whichever transport the shared context names as current, and ecore_read_message waits on the
// transport's sockets and the wake-up pipe before it lets the UDP transport read. Received text is
// parsed, shown to the context's message hook and released again. The transport, the pipe and the
// stop flag are reached through ecore_context_get(), so the context has to be set up before these
// functions run. The remaining functions return fixed results, hold one atomic setting, or write
// text to the log.
std::atomic<int> listen_adaptive{0};

// Looks the transport up on each send, so a change of the current transport takes effect without
// registering the callback again. Gives -1 when no transport is selected or it has no send
// operation.
int send_through_current_transport(core_transaction_t* transaction, core_message_t* message, const char* host,
                                   int port, int out_socket) {
    ecore_transport_t* transport = ecore_context_get()->current_transport;
    if (!transport || !transport->send) return -1;
    return transport->send(transaction, message, const_cast<char*>(host), port, out_socket);
}

}  // namespace

// ---- Send path and incoming dispatch --------------------------------------------------------

int ecore_set_callbacks(core_engine_t* engine) {
    core_set_cb_send_message(engine, send_through_current_transport);
    return 0;
}

// Parses the text and shows it to the message hook; no dispatch yet.
int ecore_handle_incoming_message(char* text, int length, int, char*, int) {
    core_message_t* message = nullptr;
    if (core_message_init(&message) != 0) return -4;
    const int parsed = core_message_parse(message, text, static_cast<size_t>(length));
    if (parsed != 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] could not parse message\n", ecore_context_line_index());
        core_message_free(message);
        return parsed;
    }
    ecore_context_t* context = ecore_context_get();
    // The hook borrows the message: it is released as soon as the hook returns, so a hook that
    // needs it later must make its own copy.
    if (context->message_hook) context->message_hook(message, 1);
    core_message_free(message);
    return 0;
}

int ecore_read_message(int passes, int seconds, int microseconds) {
    ecore_context_t* context = ecore_context_get();
    // The counter is raised at the end of the body and not here, so a wait interrupted by a signal
    // does not use up a pass.
    for (int pass = 0; pass < passes && context->stop_flag == 0;) {
        fd_set read_set;
        FD_ZERO(&read_set);
        int highest = 0;
        if (context->udp.set_fdset) context->udp.set_fdset(&read_set, &highest);
        const int pipe_fd = ecore_pipe_get_read_fd(context->wakeup_pipe);
        if (pipe_fd > 0) {
            FD_SET(pipe_fd, &read_set);
            if (highest < pipe_fd) highest = pipe_fd;
        }
        // Built anew for each pass, because select may change the value it is given.
        timeval timeout{seconds, microseconds};
        // A -1 in either part means waiting without a limit; a descriptor, such as the wake-up
        // pipe, then has to end the wait.
        const int ready = select(highest + 1, &read_set, nullptr, nullptr,
                                 seconds == -1 || microseconds == -1 ? nullptr : &timeout);
        if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Unread bytes would keep the pipe readable and make each following select return at once.
        if (ready > 0 && pipe_fd > 0 && FD_ISSET(pipe_fd, &read_set)) {
            char drain[499];
            ecore_pipe_read(context->wakeup_pipe, drain, sizeof drain);
        }
        // The stop flag is tested again because it may have been set during the wait. A failed
        // select then ends the loop with 0 instead of -2000.
        if (ready != 0 && context->stop_flag == 0) {
            if (ready < 0) return -2000;
            if (context->udp.read) context->udp.read(&read_set);
        }
        ++pass;
    }
    return 0;
}

// ---- Release of finished objects -----------------------------------------------------------

int release_terminated_calls() { return 0; }
int release_terminated_registrations() { return 0; }
int release_terminated_publications() { return 0; }
int release_terminated_subscriptions() { return 0; }
int release_terminated_notifications() { return 0; }

// ---- User-agent core -----------------------------------------------------------------------

int sipua_misc_send_keepalive() {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t* transport = context->current_transport;
    if (!transport || !transport->keepalive) return -1;
    return transport->keepalive(context);
}

int sipua_misc_stun_bind_sip_port(int, int) { return 0; }
int sipua_cfg_get_listen_adaptive() { return listen_adaptive.load(); }
void sipua_cfg_set_listen_adaptive(int value) { listen_adaptive.store(value); }
int sipua_util_set_thread_priority() { return 0; }

// Logs the text line by line and cuts long lines into pieces of at most 1152 bytes: a line of 3000
// bytes gives pieces of 1152, 1152 and 696. NULL or empty text logs nothing.
void sipua_util_dump_msg(const char* text) {
    const int line = ecore_context_line_index();
    while (text && *text) {
        const char* end = std::strchr(text, '\n');
        size_t length = end ? static_cast<size_t>(end - text) : std::strlen(text);
        if (length > 1152) length = 1152;
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] %.*s\n", line, static_cast<int>(length), text);
        text += length;
        // Skips the line feed only where a line ended; after a cut the next piece goes on within
        // the same line.
        if (*text == '\n') ++text;
    }
}

int sipua_msg_set_sms_server(core_message_t*) { return 0; }
