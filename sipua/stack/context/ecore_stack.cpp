// Start and stop of a stack instance and the stack thread that runs its transactions.
#include "stack/context/ecore_stack.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "msg/auth.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/dispatch/ecore_release.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_udp.h"

namespace {

constexpr int kStackThreadStackSize = 20000;

bool is_terminated(int state) {
    return state == ICT_TERMINATED || state == IST_TERMINATED || state == NICT_TERMINATED ||
           state == NIST_TERMINATED;
}

// Starts the stack thread unless it runs; 0, -1 when it cannot start (logged).
int start_stack_thread(ecore_context_t* context) {
    // Both listen functions end here, so a second listen finds the handle set and keeps the
    // running thread.
    if (context->stack_thread) return 0;
    context->stack_thread = core_thread_create(kStackThreadStackSize, ecore_thread, context);
    if (context->stack_thread) return 0;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot start thread!\n");
    return CORE_UNDEFINED_ERROR;
}

// Unlinks and frees every record of a list, head first, so that what a free operation walks
// (the id bookkeeping goes over the context's lists) never meets a freed record.
template <typename T>
void free_list(T** head, void (*release)(T*)) {
    // The head is read anew on each pass, and the record is fully detached before release runs:
    // the list already starts at its successor, and its own next pointer is cleared.
    while (T* record = *head) {
        *head = record->next;
        if (record->next) record->next->previous = nullptr;
        record->next = nullptr;
        release(record);
    }
}

void free_objects(ecore_context_t* context) {
    free_list(&context->calls, ecore_call_free);
    free_list(&context->subscriptions, ecore_subscribe_free);
    free_list(&context->notifications, ecore_notify_free);
}

void free_registrations_and_publications(ecore_context_t* context) {
    free_list(&context->registrations, ecore_reg_free);
    free_list(&context->publications, ecore_pub_free);
}

void free_parked_transactions(ecore_context_t* context) {
    // Takes entry 0 until the list is empty, removing it before it is freed so the list never
    // holds a dead pointer. The state only decides whether a line is logged; transactions in other
    // states are freed as well. The owner data goes first because it is reached through the
    // transaction.
    while (core_list_size(&context->transactions) > 0) {
        core_transaction_t* transaction = core_list_get_as<core_transaction_t>(&context->transactions, 0);
        if (is_terminated(transaction->state))
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Release a terminated transaction\n");
        core_list_remove(&context->transactions, 0);
        ecore_tr_owner_free(transaction);
        core_transaction_free(transaction);
    }
}

void free_events(ecore_context_t* context) {
    // The queue is missing when ecore_init stopped before creating it. Otherwise it is drained
    // first, since the events still queued are freed one by one through ecore_event_free.
    if (!context->events) return;
    while (void* event = core_fifo_tryget(context->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
    core_fifo_free(context->events);
    context->events = nullptr;
}

void free_credentials_and_challenges(ecore_context_t* context) {
    ecore_clear_authentication_info();
    for (ecore_nonce_entry_t& entry : context->nonces) {
        core_www_authenticate_free(entry.challenge);
        entry.challenge = nullptr;
    }
}

}  // namespace

int ecore_init() {
    ecore_context_t* context = ecore_context_get();
    // A fresh instance keeps the account it belongs to: every log line names it.
    const int account_index = context->account_index;
    // Has to precede all other setup, because it would wipe the options and handles stored below.
    // It also means that options set before ecore_init are lost, so callers set theirs afterwards.
    ecore_zero_lazily(context, sizeof *context);
    context->account_index = account_index;
    // Documentation addresses: the probe only connects a datagram socket, nothing is sent.
    ecore_set_option(8, "192.0.2.1");
    ecore_set_option(11, "2001:db8::1");
    ecore_set_option(10, "dialog");
    if (!ecore_set_user_agent("eCore/3.3.0")) return CORE_NO_MEMORY;
    core_list_init(&context->transactions);
    // Replaces the -1 that ecore_quit leaves behind. With -1 still in place the stack thread would
    // end its loop at once and the next ecore_quit would return without releasing anything.
    ecore_set_stop_flag(context, 0);
    context->stack_thread = nullptr;
    context->lock = core_mutex_init();
    if (!context->lock) return CORE_NO_MEMORY;
    const int engine_result = core_engine_init(&context->engine);
    if (engine_result != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot initialize sip lib!\n");
        return engine_result;
    }
    core_engine_set_application_context(context->engine, context);
    ecore_set_callbacks(context->engine);
    ecore_transport_set_receiver(ecore_handle_incoming_message);
    context->wakeup_pipe = ecore_pipe_new();
    if (!context->wakeup_pipe) return CORE_UNDEFINED_ERROR;
    context->event_pipe = ecore_pipe_new();
    if (!context->event_pipe) return CORE_UNDEFINED_ERROR;
    context->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    if (!context->events || core_fifo_init(context->events) != 0) return CORE_NO_MEMORY;
    // Defaults that are not zero; ecore_set_option can change them after this function. The
    // keep-alive interval of 17000 milliseconds is 17 seconds.
    context->options.drop_101 = 1;
    context->options.rport = 1;
    context->options.keepalive_interval = 17000;
    context->options.option13 = 1;
    // Zero means "not scheduled yet" to ecore_keepalive_check, which then sets the first due time
    // itself.
    context->keepalive_due = core_timeval_t{0, 0};
    if (ecore_transports_init() != 0) return CORE_NO_MEMORY;
    // The transport templates leave the transports' own operations empty until each module
    // fills them.
    ecore_udp_fill_operations(&context->udp);
    ecore_udp_init(context);
    return 0;
}

int ecore_listen_addr(int protocol, const char* address, int port, int family, int secure) {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t* transport = nullptr;
    if (protocol == ECORE_PROTOCOL_UDP && !secure)
        transport = &context->udp;
    else if (protocol == ECORE_PROTOCOL_TCP)
        transport = secure ? &context->tls : &context->tcp;
    // Catches secure UDP and unknown protocols, which select no transport, as well as a transport
    // whose open operation has not been filled in.
    if (!transport || !transport->open) return CORE_BAD_PARAMETER;
    // The open operation takes no arguments, so port, family and interface must be in the
    // transport before it is called. With a NULL address and a family other than AF_INET6, the
    // interface text stays as it was.
    transport->port = port;
    transport->family = family;
    if (address)
        snprintf(transport->interface, sizeof transport->interface, "%s", address);
    else if (family == AF_INET6)
        snprintf(transport->interface, sizeof transport->interface, "::0");
    // The stack thread may run already (an earlier listen started it): it reads the transports'
    // state under the transport mutex.
    ecore_transport_lock();
    const int opened = transport->open();
    ecore_transport_unlock();
    if (opened != 0) return opened;
    // Set only after a successful open, so a failed listen leaves the earlier current transport
    // and its name in place.
    context->current_transport = transport;
    // UDP takes this step whatever the setting; TCP and TLS take it only while the adaptive
    // setting is 0 or less.
    if (sipua_cfg_get_listen_adaptive() <= 0 || protocol == ECORE_PROTOCOL_UDP)
        sipua_misc_stun_bind_sip_port(protocol, port);
    snprintf(context->transport_name, sizeof context->transport_name, "%s", transport->name);
    // Comes last, so that the first turn of a new thread finds the transport open and already
    // chosen as current.
    return start_stack_thread(context);
}

int ecore_listen_socket(int protocol, int socket, int port) {
    ecore_context_t* context = ecore_context_get();
    // There is no secure parameter here, so an adopted TCP socket goes to the plain TCP transport
    // and never to TLS.
    ecore_transport_t* transport = protocol == ECORE_PROTOCOL_UDP   ? &context->udp
                                   : protocol == ECORE_PROTOCOL_TCP ? &context->tcp
                                                                    : nullptr;
    if (!transport || !transport->set_socket) return CORE_BAD_PARAMETER;
    ecore_transport_lock();
    transport->set_socket(socket);
    ecore_transport_unlock();
    transport->port = port;
    context->current_transport = transport;
    snprintf(context->transport_name, sizeof context->transport_name, "%s", transport->name);
    return start_stack_thread(context);
}

void ecore_masquerade_contact(const char* address, const char* port) {
    ecore_context_t* context = ecore_context_get();
    // A missing port and a text that does not start with a number both become 0.
    const int port_number = port ? atoi(port) : 0;
    for (ecore_transport_t* transport : {&context->udp, &context->tcp, &context->tls})
        if (transport->masquerade_contact) transport->masquerade_contact(address, port_number);
}

int ecore_set_ipv6_only(int socket) {
    const int on = 1;
    // With this on, an IPv6 socket takes no IPv4-mapped traffic, which lets a separate IPv4 socket
    // use the same port.
    return setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
}

int ecore_set_message_hook(ecore_message_hook_fn hook) {
    ecore_context_get()->message_hook = hook;
    return 0;
}

void* ecore_thread(void* context) {
    sipua_util_set_thread_priority();
    ecore_context_t* own = static_cast<ecore_context_t*>(context);
    // Must come before the loop: ecore_execute takes no context argument and fetches it with
    // ecore_context_get, so this thread has to be tied to the worker's context first.
    ecore_context_set(own);
    // The flag is looked at between turns only, so a stop takes effect once the current wait and
    // its processing are over. A failed wait also ends the thread.
    while (ecore_stop_flag(own) == 0) {
        if (ecore_execute() == ECORE_WAIT_FAILED) break;
    }
    return nullptr;
}

// Keeps the wait between 30 milliseconds and about 6 seconds for any non-negative timer distance.
// 8 s 200000 us is capped to 5 s 200000 us, 2 s 950000 us is rounded up to 3 s 10000 us, and 2 s
// 500000 us becomes 2 s 30000 us. That last wait ends early, and the following turns poll in short
// steps until the timer is due. A distance of 0 still waits 30 milliseconds, so the loop does not
// spin.
void ecore_shape_wait(const core_timeval_t* timeout, int* seconds, int* microseconds) {
    if (timeout->tv_sec > 5) {
        *seconds = 5;
        *microseconds = timeout->tv_usec;
    } else if (timeout->tv_usec > 899999) {
        *seconds = timeout->tv_sec + 1;
        *microseconds = 10000;
    } else {
        *seconds = timeout->tv_sec;
        *microseconds = 30000;
    }
}

int ecore_execute() {
    ecore_context_t* context = ecore_context_get();
    core_timeval_t timeout{0, 0};
    core_timers_get_timeout(context->engine, &timeout);
    int seconds = 0;
    int microseconds = 0;
    ecore_shape_wait(&timeout, &seconds, &microseconds);
    // The wait runs before the lock is taken here, so this function does not hold up other threads
    // while it sits idle.
    if (ecore_read_message(1, seconds, microseconds) == ECORE_WAIT_FAILED) return ECORE_WAIT_FAILED;

    ecore_lock();
    core_engine_t* engine = context->engine;
    // Timers go ahead of the transaction passes, so that what a timer raises can be handled in the
    // same turn.
    core_timers_ict_execute(engine);
    core_timers_nict_execute(engine);
    core_timers_ist_execute(engine);
    core_timers_nist_execute(engine);
    core_nist_execute(engine);
    core_nict_execute(engine);
    core_ict_execute(engine);
    core_ist_execute(engine);
    // Runs after the transactions and under the same lock, so objects whose transactions have just
    // ended can be released in this turn. Retired transactions are dropped after that.
    release_terminated_calls();
    release_terminated_registrations();
    release_terminated_publications();
    release_terminated_subscriptions();
    release_terminated_notifications();
    core_engine_drop_ended_retired(engine);
    ecore_unlock();

    // An interval of 0 or less turns keep-alives off. The lock is taken afresh, which gives
    // waiting threads a chance to get in between.
    if (context->options.keepalive_interval >= 1) {
        ecore_lock();
        ecore_keepalive_check();
        ecore_unlock();
    }
    return 0;
}

void ecore_keepalive_check() {
    ecore_context_t* context = ecore_context_get();
    core_timeval_t now{0, 0};
    core_gettimeofday(&now);
    core_timeval_t& due = context->keepalive_due;
    // The first call only schedules: the due time becomes now plus the interval, the test below
    // returns, and nothing is sent until a full interval has passed.
    if (due.tv_sec == 0 && due.tv_usec == 0) {
        due = now;
        core_add_gettimeofday(&due, context->options.keepalive_interval);
    }
    if (core_time_before(&now, &due)) return;
    // Counts from the present moment and not from the missed due time, so a late turn causes no
    // burst. With 17000 milliseconds, a check due at second 100 but run at second 105 sends once
    // and is next due at second 122.
    due = now;
    core_add_gettimeofday(&due, context->options.keepalive_interval);
    sipua_misc_send_keepalive();
}

void ecore_kill_transactions(core_list_t* transactions) {
    if (core_list_size(transactions) > 0) SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "kill transaction error!\n");
    while (core_list_size(transactions) > 0) {
        core_transaction_t* transaction = core_list_get_as<core_transaction_t>(transactions, 0);
        core_list_remove(transactions, 0);
        ecore_tr_owner_free(transaction);
        core_transaction_free(transaction);
    }
}

// Must be called from the worker and not from the stack thread, because it joins that thread. The
// thread has to be gone before its pipes, lists and engine are released.
void ecore_quit() {
    ecore_context_t* context = ecore_context_get();
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "Quitting Child Process\n");
    // -1 marks a context that was already released, so a repeated call returns before touching its
    // members.
    if (ecore_stop_flag(context) == -1) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "already stopped!\n");
        return;
    }
    // The flag is set before the wakeups, so a woken thread sees it and leaves its loop. The other
    // way round, it could start another wait of several seconds first.
    ecore_set_stop_flag(context, 1);
    ecore_wakeup();
    ecore_wakeup_event();
    // The stack thread needs this lock to finish its turn; if it stayed held here, the join below
    // could wait forever.
    if (ecore_lock_held()) ecore_unlock();
    if (context->stack_thread) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "Waiting Child Process\n");
        // The join frees the handle whatever its result.
        if (core_thread_join(context->stack_thread) != 0)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "can't terminate thread!\n");
        context->stack_thread = nullptr;
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "Child process exited\n");
    }
    ecore_pipe_free(context->wakeup_pipe);
    ecore_pipe_free(context->event_pipe);
    context->wakeup_pipe = nullptr;
    context->event_pipe = nullptr;
    core_util_free(context->user_agent);
    context->user_agent = nullptr;
    free_objects(context);
    core_mutex_destroy(context->lock);
    context->lock = nullptr;
    free_registrations_and_publications(context);
    free_parked_transactions(context);
    // The engine is NULL when ecore_init failed before creating it. Its four lists are members of
    // the engine, so they are emptied before it is freed.
    if (context->engine) {
        ecore_kill_transactions(&context->engine->ict_transactions);
        ecore_kill_transactions(&context->engine->nict_transactions);
        ecore_kill_transactions(&context->engine->ist_transactions);
        ecore_kill_transactions(&context->engine->nist_transactions);
        core_engine_free(context->engine);
        context->engine = nullptr;
    }
    free_events(context);
    free_credentials_and_challenges(context);
    ecore_context_free_ua_areas(context);
    ecore_transports_free();
    const int account_index = context->account_index;
    ecore_zero_lazily(context, sizeof *context);
    context->account_index = account_index;
    // Set after the zeroing, which would otherwise erase it. It stays -1 until ecore_init prepares
    // the context again.
    ecore_set_stop_flag(context, -1);
}
