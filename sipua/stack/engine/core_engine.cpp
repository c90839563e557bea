// Transaction engine (see core_engine.h) and the process-wide state shared by all engines.
#include "stack/engine/core_engine.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_answered.h"
#include "stack/engine/core_fsm.h"
#include "stack/engine/core_ict.h"
#include "stack/engine/core_index.h"
#include "stack/engine/core_ist.h"
#include "stack/engine/core_nict.h"
#include "stack/engine/core_nist.h"
#include "stack/engine/core_transaction.h"

namespace {

// Guards the engine count and the creation and release of the process-wide state. Statically
// initialised and never destroyed, so that an engine created while the last one is freed is safe.
std::mutex g_guard;
// Engines alive in the process. Going from 0 to 1 creates the shared mutexes and tables, and going
// back to 0 releases them.
int g_engine_count = 0;

// One mutex per transaction kind, shared by all engines: work on one engine's ICT list also holds
// up the ICT lists of the others.
core_mutex_t* g_list_mutex[CORE_FSM_KINDS] = {};  // indexed by core_fsm_type_t
core_mutex_t* g_id_mutex = nullptr;
core_fsm_table_t* g_tables[CORE_FSM_KINDS] = {};  // indexed by core_fsm_type_t

// One year: the wait when no timer runs.
constexpr int32_t kIdleTimeoutSeconds = 31536000;

// Also cleans up after a build that failed in part. The entries go back to NULL so that a later
// first engine starts afresh.
void free_tables() {
    for (core_fsm_table_t*& table : g_tables) {
        core_fsm_table_free(table);
        table = nullptr;
    }
}

bool build_tables() {
    g_tables[ICT] = core_ict_load_fsm();
    g_tables[IST] = core_ist_load_fsm();
    g_tables[NICT] = core_nict_load_fsm();
    g_tables[NIST] = core_nist_load_fsm();
    // The four tables are tested together after loading. If one is missing all are released, so
    // the process has either the full set or none.
    for (core_fsm_table_t* table : g_tables) {
        if (table == nullptr) {
            free_tables();
            return false;
        }
    }
    return true;
}

void release_process_mutexes() {
    for (core_mutex_t*& mutex : g_list_mutex) {
        core_mutex_destroy(mutex);
        mutex = nullptr;
    }
    core_mutex_destroy(g_id_mutex);
    g_id_mutex = nullptr;
}

bool create_process_mutexes() {
    for (core_mutex_t*& mutex : g_list_mutex) mutex = core_mutex_init();
    g_id_mutex = core_mutex_init();
    // As with the tables, a single failure releases the whole set, and the next first engine can
    // try again.
    for (core_mutex_t* mutex : g_list_mutex) {
        if (mutex == nullptr) {
            release_process_mutexes();
            return false;
        }
    }
    if (g_id_mutex == nullptr) {
        release_process_mutexes();
        return false;
    }
    return true;
}

// Returns the list itself and takes no lock; a caller that walks or changes it must hold the mutex
// of that kind.
core_list_t* kind_list(core_engine_t* engine, int kind) {
    switch (kind) {
        case ICT: return &engine->ict_transactions;
        case IST: return &engine->ist_transactions;
        case NICT: return &engine->nict_transactions;
        case NIST: return &engine->nist_transactions;
        default: return nullptr;
    }
}

int add_to_list(core_engine_t* engine, int kind, core_transaction_t* transaction) {
    if (engine == nullptr || transaction == nullptr) return CORE_BAD_PARAMETER;
    core_mutex_lock(g_list_mutex[kind]);
    core_list_t* list = kind_list(engine, kind);
    int rc = core_list_add(list, transaction, -1);
    // List and index have to hold the same transactions. When the index refuses the new one, the
    // entry just appended, which is the last, is taken off again under the same lock.
    if (rc >= 0 && (rc = core_index_add(engine->index[kind], transaction)) != 0)
        core_list_remove(list, core_list_size(list) - 1);
    core_mutex_unlock(g_list_mutex[kind]);
    // Adding to the list gives a value of 0 or more on success, which callers get as plain 0.
    return rc < 0 ? rc : 0;
}

int remove_from_list(core_engine_t* engine, int kind, core_transaction_t* transaction) {
    if (engine == nullptr || transaction == nullptr) return CORE_BAD_PARAMETER;
    core_list_t* list = kind_list(engine, kind);
    core_mutex_lock(g_list_mutex[kind]);
    // The index entry goes under the same lock as the list entry, so that a search for a received
    // message cannot find a transaction that is no longer listed.
    core_index_remove(engine->index[kind], transaction);
    int rc = -1;
    core_list_iterator_t it;
    for (auto* tr = static_cast<core_transaction_t*>(core_list_get_first(list, &it)); tr != nullptr;
         tr = static_cast<core_transaction_t*>(core_list_get_next(&it))) {
        // Compared by id and not by address. Only the list entry goes; the transaction itself is
        // not freed here, and -1 means that it was not listed.
        if (tr->transactionid == transaction->transactionid) {
            core_list_iterator_remove(&it);
            rc = 0;
            break;
        }
    }
    core_mutex_unlock(g_list_mutex[kind]);
    return rc;
}

void log_invalid_type(int type) { SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "invalid callback type %d\n", type); }

// Guards the arrays that are indexed by kind; it must come before each use of a kind that was
// passed in from outside.
bool valid_kind(int kind) { return kind >= 0 && kind < CORE_FSM_KINDS; }

// Per-kind timer steps of the state machines.
struct kind_timers {
    // Gives the event type of a timer that has run out at now, or a negative value when there is
    // none.
    int (*due)(const core_transaction_t* transaction, const core_timeval_t* now);
    // Moves bound to an earlier time when a running timer of the transaction ends before it.
    void (*lower)(const core_transaction_t* transaction, core_timeval_t* bound);
};

// Indexed by kind, so the rows must stand in the order of core_fsm_type_t.
const kind_timers kTimers[CORE_FSM_KINDS] = {
    {core_ict_due_timer, core_ict_lower_timeout},
    {core_ist_due_timer, core_ist_lower_timeout},
    {core_nict_due_timer, core_nict_lower_timeout},
    {core_nist_due_timer, core_nist_lower_timeout},
};

bool has_pending_event(core_transaction_t* transaction) { return core_fifo_size(transaction->transactionff) > 0; }

// Copies the list under its mutex and runs every queued event without it.
int execute_kind(core_engine_t* engine, int kind) {
    if (engine == nullptr) return CORE_BAD_PARAMETER;
    core_list_t* list = kind_list(engine, kind);
    core_mutex_lock(g_list_mutex[kind]);
    int count = core_list_size(list);
    if (count == 0) {
        core_mutex_unlock(g_list_mutex[kind]);
        return 0;
    }
    // Actions may add or remove transactions, which would upset a walk over the live list, so the
    // walk uses a copy of the pointers.
    auto* snapshot = static_cast<core_transaction_t**>(core_util_malloc(sizeof(core_transaction_t*) * count));
    if (snapshot == nullptr) {
        core_mutex_unlock(g_list_mutex[kind]);
        return CORE_NO_MEMORY;
    }
    int n = 0;
    for (core_list_node_t* node = list->first; node != nullptr; node = node->next)
        snapshot[n++] = static_cast<core_transaction_t*>(node->element);
    core_mutex_unlock(g_list_mutex[kind]);
    // The copied pointers are used without the mutex, so the transactions must stay allocated
    // until this pass is over.
    for (int i = 0; i < n; ++i) {
        // The queue is read again after each action, so events that an action adds to its own
        // transaction run in this same pass. For the same reason an action must not free its
        // transaction.
        while (auto* event = static_cast<core_event_t*>(core_fifo_tryget(snapshot[i]->transactionff)))
            core_transaction_execute(snapshot[i], event);
    }
    core_util_free(snapshot);
    return 0;
}

void scan_timers(core_engine_t* engine, int kind) {
    if (engine == nullptr) return;
    core_timeval_t now{};
    // The time is read once, so all transactions of the scan are judged by the same moment.
    core_gettimeofday(&now);
    core_mutex_lock(g_list_mutex[kind]);
    for (core_list_node_t* node = kind_list(engine, kind)->first; node != nullptr; node = node->next) {
        auto* transaction = static_cast<core_transaction_t*>(node->element);
        // A waiting event, such as a response, may change the state or stop the timer, so it is
        // run before a timer event is added.
        if (kind == ICT && has_pending_event(transaction)) continue;
        // The result is the event type to queue. Nothing is executed here; the event waits for the
        // next execute call of this kind.
        int type = kTimers[kind].due(transaction, &now);
        if (type < 0) continue;
        // A refused event is freed by the queue's owner; the timer stays due for the next scan.
        if (core_event_t* event = core_event_new(type, transaction->transactionid))
            core_transaction_add_event(transaction, event);
    }
    core_mutex_unlock(g_list_mutex[kind]);
}

// Lowers the bound over one kind's list; true when the wait is 0 already.
bool lower_timeout(core_engine_t* engine, int kind, const core_timeval_t* now, core_timeval_t* bound) {
    bool expired = false;
    core_mutex_lock(g_list_mutex[kind]);
    for (core_list_node_t* node = kind_list(engine, kind)->first; node != nullptr && !expired; node = node->next) {
        auto* transaction = static_cast<core_transaction_t*>(node->element);
        // Counterpart of the test in scan_timers: a queued ICT event has to run soon, so the
        // caller must not wait at all.
        if (kind == ICT && has_pending_event(transaction)) {
            expired = true;
            break;
        }
        kTimers[kind].lower(transaction, bound);
        // One deadline in the past settles the wait, so the rest of the list is not visited. A
        // deadline equal to now gives a wait of 0 later through the subtraction.
        expired = core_time_before(bound, now);
    }
    core_mutex_unlock(g_list_mutex[kind]);
    return expired;
}

// These range tests depend on the order of the event constants: a new message event has to be
// placed inside the range of its group, and a timer event outside all four.
bool is_incoming_request(int type) { return type >= CORE_EVT_RCV_INVITE && type <= CORE_EVT_RCV_REQUEST; }
bool is_incoming_response(int type) { return type >= CORE_EVT_RCV_1XX && type <= CORE_EVT_RCV_3456XX; }
bool is_outgoing_request(int type) { return type >= CORE_EVT_SND_INVITE && type <= CORE_EVT_SND_REQUEST; }
bool is_outgoing_response(int type) { return type >= CORE_EVT_SND_1XX && type <= CORE_EVT_SND_3456XX; }

// The kind whose list holds the transaction of a message event, or -1.
int kind_of_event(int type, const char* cseq_method) {
    bool invite = std::strcmp(cseq_method, "INVITE") == 0;
    // ACK has no transaction of its own. An incoming one belongs to the INVITE it acknowledges on
    // the server side, and an outgoing one to the INVITE on the client side.
    bool invite_or_ack = invite || std::strcmp(cseq_method, "ACK") == 0;
    // Responses are sorted by CSeq method alone: a 200 received for a BYE goes to NICT, one
    // received for an INVITE to ICT.
    if (is_incoming_response(type)) return invite ? ICT : NICT;
    if (is_incoming_request(type)) return invite_or_ack ? IST : NIST;
    if (is_outgoing_response(type)) return invite ? IST : NIST;
    if (is_outgoing_request(type)) return invite_or_ack ? ICT : NICT;
    return -1;
}

bool event_matches(const core_transaction_t* transaction, const core_event_t* event) {
    // A received message carries no transaction id and is recognised by its headers; events made
    // locally carry the id of their transaction.
    if (is_incoming_request(event->type)) return core_transaction_match_request(transaction, event->sip) == 0;
    if (is_incoming_response(event->type)) return core_transaction_match_response(transaction, event->sip) == 0;
    return event->transactionid == transaction->transactionid;
}

}  // namespace

int core_engine_init(core_engine_t** engine) {
    if (engine == nullptr) return CORE_BAD_PARAMETER;
    *engine = nullptr;
    auto* created = static_cast<core_engine_t*>(core_util_malloc(sizeof(core_engine_t)));
    if (created == nullptr) return CORE_NO_MEMORY;
    // Starts all pointers as NULL, so that core_engine_free can also take an engine whose set-up
    // stopped halfway.
    new (created) core_engine_t{};
    {
        // Held while the shared state is built, so a second engine created at the same time waits
        // and then finds it complete.
        std::lock_guard<std::mutex> lock(g_guard);
        if (g_engine_count == 0) {
            if (!create_process_mutexes()) {
                // The engine has not been counted yet, so only its block is freed;
                // core_engine_free would lower the count for an engine that was never added.
                core_util_free(created);
                return CORE_NO_MEMORY;
            }
            if (!build_tables()) {
                release_process_mutexes();
                core_util_free(created);
                return CORE_NO_MEMORY;
            }
            core_parser_init();
        }
        // From here on the engine is counted, and the failures below must undo it through
        // core_engine_free.
        ++g_engine_count;
    }
    core_list_init(&created->ict_transactions);
    core_list_init(&created->ist_transactions);
    core_list_init(&created->nict_transactions);
    core_list_init(&created->nist_transactions);
    created->answered = core_answered_new();
    if (created->answered == nullptr) {
        core_engine_free(created);
        return CORE_NO_MEMORY;
    }
    // Each kind has an index of its own next to its list; core_find_transaction_and_add_event
    // searches it for received messages.
    for (core_transaction_index_t*& index : created->index) {
        index = core_index_new();
        if (index == nullptr) {
            core_engine_free(created);
            return CORE_NO_MEMORY;
        }
    }
    *engine = created;
    return 0;
}

void core_engine_free(core_engine_t* engine) {
    if (engine == nullptr) return;
    // No release function is given for the elements: transactions still listed are left to their
    // owners.
    core_list_free_items(&engine->ict_transactions, nullptr);
    core_list_free_items(&engine->ist_transactions, nullptr);
    core_list_free_items(&engine->nict_transactions, nullptr);
    core_list_free_items(&engine->nist_transactions, nullptr);
    for (core_transaction_index_t* index : engine->index) core_index_free(index);
    core_answered_free(engine->answered);
    core_util_free(engine);
    std::lock_guard<std::mutex> lock(g_guard);
    // The last engine takes the list mutexes and tables with it, so by then no thread may still be
    // working on a transaction list.
    if (--g_engine_count == 0) {
        free_tables();
        release_process_mutexes();
    }
}

void core_engine_set_application_context(core_engine_t* engine, void* context) {
    if (engine != nullptr) engine->application_context = context;
}

int core_add_ict_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, ICT, tr); }
int core_add_ist_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, IST, tr); }
int core_add_nict_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, NICT, tr); }
int core_add_nist_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, NIST, tr); }

int core_remove_ict_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, ICT, tr);
}
int core_remove_ist_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, IST, tr);
}
int core_remove_nict_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, NICT, tr);
}
int core_remove_nist_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, NIST, tr);
}

// Picks the list from the transaction's own type, so the caller need not know the kind.
int core_remove_transaction(core_engine_t* engine, core_transaction_t* transaction) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    switch (transaction->ctx_type) {
        case ICT: return core_remove_ict_transaction(engine, transaction);
        case IST: return core_remove_ist_transaction(engine, transaction);
        case NICT: return core_remove_nict_transaction(engine, transaction);
        case NIST: return core_remove_nist_transaction(engine, transaction);
        default:
            return CORE_BAD_PARAMETER;
    }
}

// NULL while no engine exists, because this mutex is created and released together with the other
// shared state.
core_mutex_t* core_engine_id_mutex() { return g_id_mutex; }

// The state is written under the mutex of its list because
// core_engine_count_live_server_transactions reads it under that mutex from the list.
void core_engine_set_transaction_state(core_transaction_t* transaction, int state) {
    if (transaction == nullptr || !valid_kind(transaction->ctx_type)) return;
    core_mutex_lock(g_list_mutex[transaction->ctx_type]);
    transaction->state = state;
    core_mutex_unlock(g_list_mutex[transaction->ctx_type]);
}

int core_set_cb_send_message(core_engine_t* engine, core_send_message_cb_t callback) {
    if (engine == nullptr) return CORE_BAD_PARAMETER;
    engine->cb_send_message = callback;
    return 0;
}

// There is one callback per type, and a new one replaces the old. NULL switches the notice off,
// since the callback is tested before each call.
int core_set_message_callback(core_engine_t* engine, int type, core_message_cb_t callback) {
    if (type < 0 || type >= CORE_CB_COUNT) {
        log_invalid_type(type);
        return CORE_BAD_PARAMETER;
    }
    if (engine == nullptr) return CORE_BAD_PARAMETER;
    engine->msg_callbacks[type] = callback;
    return 0;
}

int core_set_kill_transaction_callback(core_engine_t* engine, int kind, core_kill_transaction_cb_t callback) {
    if (!valid_kind(kind)) {
        log_invalid_type(kind);
        return CORE_BAD_PARAMETER;
    }
    if (engine == nullptr) return CORE_BAD_PARAMETER;
    engine->kill_callbacks[kind] = callback;
    return 0;
}

int core_set_transport_error_callback(core_engine_t* engine, int kind, core_transport_error_cb_t callback) {
    if (!valid_kind(kind)) {
        log_invalid_type(kind);
        return CORE_BAD_PARAMETER;
    }
    if (engine == nullptr) return CORE_BAD_PARAMETER;
    engine->transport_error_callbacks[kind] = callback;
    return 0;
}

void core_message_callback(int type, core_transaction_t* transaction, core_message_t* message) {
    if (type < 0 || type >= CORE_CB_COUNT) {
        log_invalid_type(type);
        return;
    }
    // A transaction without an engine has nobody to tell, so the notice is dropped without an
    // error.
    if (transaction == nullptr || transaction->engine == nullptr) return;
    if (core_message_cb_t callback = transaction->engine->msg_callbacks[type]) callback(type, transaction, message);
}

void core_kill_transaction_callback(int kind, core_transaction_t* transaction) {
    if (!valid_kind(kind)) {
        log_invalid_type(kind);
        return;
    }
    if (transaction == nullptr) return;
    // The end time in seconds is set before the callback runs, so the callback can already read
    // it; it is set even when the transaction has no engine.
    transaction->completed_time = core_getsystemtime(nullptr);
    if (transaction->engine == nullptr) return;
    if (core_kill_transaction_cb_t callback = transaction->engine->kill_callbacks[kind]) callback(kind, transaction);
}

void core_transport_error_callback(int kind, core_transaction_t* transaction, int error) {
    if (!valid_kind(kind)) {
        log_invalid_type(kind);
        return;
    }
    if (transaction == nullptr || transaction->engine == nullptr) return;
    if (core_transport_error_cb_t callback = transaction->engine->transport_error_callbacks[kind])
        callback(kind, transaction, error);
}

int core_engine_send(core_transaction_t* transaction, core_message_t* message, const char* host, int port) {
    // Without an engine or a send callback nothing leaves and the caller gets
    // CORE_UNDEFINED_ERROR; otherwise the callback's own result is passed on. The transaction
    // itself must not be NULL.
    core_send_message_cb_t send = transaction->engine != nullptr ? transaction->engine->cb_send_message : nullptr;
    if (send == nullptr) return CORE_UNDEFINED_ERROR;
    return send(transaction, message, host, port, transaction->out_socket);
}

namespace {

// Sends a response to the address of its topmost Via through the engine's send callback.
int send_to_via(core_engine_t* engine, core_transaction_t* transaction, int socket, core_message_t* response) {
    // The transaction may be NULL here, as core_engine_answer_retired sends for transactions that
    // are gone; it is merely handed to the send callback.
    core_via_t* via = nullptr;
    if (core_message_get_via(response, 0, &via) < 0) return CORE_SYNTAX_ERROR;
    core_uri_param_t* maddr = nullptr;
    core_uri_param_t* received = nullptr;
    core_uri_param_t* rport = nullptr;
    core_uri_param_get_by_name(&via->params, "maddr", &maddr);
    core_uri_param_get_by_name(&via->params, "received", &received);
    core_uri_param_get_by_name(&via->params, "rport", &rport);
    // An maddr parameter wins, then the received address noted for the request, then the host the
    // sender wrote into its Via.
    const char* host = via->host;
    if (maddr != nullptr)
        host = maddr->value;
    else if (received != nullptr)
        host = received->value;
    // A Via with port 5070 and rport=40000 is answered on port 40000, which is what gets through a
    // NAT. An rport without a value falls back to 5070, and without either the default port is
    // used.
    int port = CORE_SIP_DEFAULT_PORT;
    if (rport != nullptr && rport->value != nullptr)
        port = core_util_atoi(rport->value);
    else if (via->port != nullptr)
        port = core_util_atoi(via->port);
    core_send_message_cb_t send = engine != nullptr ? engine->cb_send_message : nullptr;
    if (send == nullptr) return CORE_UNDEFINED_ERROR;
    return send(transaction, response, host, port, socket);
}

std::string top_branch(const core_message_t* message) {
    // No Via, no branch and a branch without a value all give an empty text, which
    // core_answered_keep and core_answered_find refuse as a key.
    core_via_t* via = nullptr;
    core_uri_param_t* branch = nullptr;
    if (core_message_get_via(message, 0, &via) < 0 ||
        core_uri_param_get_by_name(&via->params, "branch", &branch) != 0 || branch == nullptr ||
        branch->value == nullptr)
        return {};
    return branch->value;
}

// Live: not answered yet, or an INVITE that retransmits its final answer until it is acknowledged.
bool is_live_server_state(int state) {
    return state != NIST_COMPLETED && state != NIST_TERMINATED && state != IST_CONFIRMED && state != IST_TERMINATED;
}

}  // namespace

int core_response_send_to_via(core_transaction_t* transaction, core_message_t* response) {
    return send_to_via(transaction->engine, transaction, transaction->out_socket, response);
}

int core_find_transaction_and_add_event(core_engine_t* engine, core_event_t* event) {
    if (engine == nullptr || event == nullptr || event->sip == nullptr || event->sip->cseq == nullptr ||
        event->sip->cseq->method == nullptr)
        return CORE_UNDEFINED_ERROR;
    int kind = kind_of_event(event->type, event->sip->cseq->method);
    if (kind < 0) return CORE_UNDEFINED_ERROR;
    // Held from the search until the event is queued, so the transaction found cannot leave the
    // list in between.
    core_mutex_lock(g_list_mutex[kind]);
    core_transaction_t* found = nullptr;
    if (is_incoming_request(event->type) || is_incoming_response(event->type)) {
        // Received messages: only the transactions of their branch or Call-ID can match.
        auto matches = [](core_transaction_t* transaction, void* user) {
            return event_matches(transaction, static_cast<const core_event_t*>(user));
        };
        found = core_index_find(engine->index[kind], event->sip, matches, event);
    } else {
        // Events for outgoing messages are matched by transaction id, which the index is not asked
        // for, so the whole list is walked.
        for (core_list_node_t* node = kind_list(engine, kind)->first; node != nullptr && !found; node = node->next) {
            auto* transaction = static_cast<core_transaction_t*>(node->element);
            if (event_matches(transaction, event)) found = transaction;
        }
    }
    // With a match the event is handed to the transaction's queue. When the result is -1 it was
    // not touched and still belongs to the caller.
    if (found != nullptr) core_transaction_add_event(found, event);
    core_mutex_unlock(g_list_mutex[kind]);
    return found != nullptr ? 0 : -1;
}

int core_engine_server_transaction_count(core_engine_t* engine) {
    if (engine == nullptr) return 0;
    int count = 0;
    // The kinds are locked one after the other, so the sum may mix two slightly different moments.
    for (int kind : {IST, NIST}) {
        core_mutex_lock(g_list_mutex[kind]);
        count += core_list_size(kind_list(engine, kind));
        core_mutex_unlock(g_list_mutex[kind]);
    }
    return count;
}

void core_engine_count_live_server_transactions(core_engine_t* engine, const char* source_host, int* live,
                                                int* from_source) {
    *live = 0;
    *from_source = 0;
    if (engine == nullptr) return;
    // Without a source address only the total is counted and from_source stays 0. Both results are
    // set to 0 even when there is no engine.
    const bool by_source = source_host != nullptr && source_host[0] != '\0';
    for (int kind : {IST, NIST}) {
        core_mutex_lock(g_list_mutex[kind]);
        for (core_list_node_t* node = kind_list(engine, kind)->first; node != nullptr; node = node->next) {
            const auto* transaction = static_cast<const core_transaction_t*>(node->element);
            if (!is_live_server_state(transaction->state)) continue;
            ++*live;
            if (by_source && core_util_strcasecmp(transaction->stack.source_host, source_host) == 0) ++*from_source;
        }
        core_mutex_unlock(g_list_mutex[kind]);
    }
}

bool core_engine_retire_answered(core_transaction_t* transaction) {
    if (transaction == nullptr || transaction->ctx_type != NIST || transaction->engine == nullptr) return false;
    core_nist_context_t* nist = transaction->nist_context;
    core_message_t* response = transaction->last_response;
    // Needs a running time for timer J and a final response, and has to be called before the state
    // becomes NIST_COMPLETED. A retired transaction has length 0, so a second call is refused
    // here.
    if (nist == nullptr || nist->timer_j_length <= 0 || response == nullptr || response->status_code < 200 ||
        transaction->state == NIST_COMPLETED || transaction->cseq == nullptr || transaction->cseq->method == nullptr)
        return false;
    const std::string branch = top_branch(transaction->orig_request);
    char* text = nullptr;
    size_t length = 0;
    if (branch.empty() || core_message_to_str(response, &text, &length) != 0 || text == nullptr) {
        core_util_free(text);
        return false;
    }
    // Copied by length, so a body containing zero bytes is kept whole. The serialised text can
    // then be freed before the later steps that may fail.
    std::string kept(text, length);
    core_util_free(text);
    const int64_t now = core_getsystemtime_ms();
    // With the clock at 500000 and timer J at 32000 the record ends at 532000. When it cannot be
    // kept, timer J stays as it is and the transaction goes on answering retransmissions itself.
    if (!core_answered_keep(transaction->engine->answered, branch, transaction->cseq->method,
                            transaction->stack.source_host, transaction->stack.source_port,
                            transaction->out_socket, std::move(kept), now, now + nist->timer_j_length))
        return false;
    // Timer J of length 0: the transaction ends with the next timer pass.
    nist->timer_j_length = 0;
    return true;
}

bool core_engine_answer_retired(core_engine_t* engine, const core_message_t* request, const char* source_host,
                                int source_port) {
    if (engine == nullptr || request == nullptr || request->cseq == nullptr || request->cseq->method == nullptr ||
        source_host == nullptr)
        return false;
    std::string text;
    int socket = -1;
    // Branch, method and source are the same parts that core_engine_retire_answered stored, so a
    // request from another address or port does not get this answer.
    if (!core_answered_find(engine->answered, top_branch(request), request->cseq->method, source_host, source_port,
                            core_getsystemtime_ms(), &text, &socket))
        return false;
    core_message_t* response = nullptr;
    // The request is known to be a retransmission, so the result stays true even when no answer
    // can be built; false would tell the caller that the request is new. The peer's next
    // retransmission brings another chance to answer.
    if (core_message_init(&response) != 0) return true;
    // The text is parsed again because the address to send to comes from the response's Via. The
    // socket stored in the record replaces that of the transaction, so the answer leaves the way
    // it did the first time.
    if (core_message_parse(response, text.c_str(), text.size()) == 0) send_to_via(engine, nullptr, socket, response);
    core_message_free(response);
    return true;
}

// Keeping and finding records drop ended ones as well; this call frees them when no such traffic
// comes.
void core_engine_drop_ended_retired(core_engine_t* engine) {
    if (engine != nullptr) core_answered_drop_ended(engine->answered, core_getsystemtime_ms());
}

int core_engine_retired_count(core_engine_t* engine) {
    return engine != nullptr ? static_cast<int>(core_answered_count(engine->answered)) : 0;
}

int core_ict_execute(core_engine_t* engine) { return execute_kind(engine, ICT); }
int core_ist_execute(core_engine_t* engine) { return execute_kind(engine, IST); }
int core_nict_execute(core_engine_t* engine) { return execute_kind(engine, NICT); }
int core_nist_execute(core_engine_t* engine) { return execute_kind(engine, NIST); }

// The timer passes only queue events; the execute function of the same kind has to follow for them
// to take effect.
void core_timers_ict_execute(core_engine_t* engine) { scan_timers(engine, ICT); }
void core_timers_ist_execute(core_engine_t* engine) { scan_timers(engine, IST); }
void core_timers_nict_execute(core_engine_t* engine) { scan_timers(engine, NICT); }
void core_timers_nist_execute(core_engine_t* engine) { scan_timers(engine, NIST); }

int core_timers_get_timeout(core_engine_t* engine, core_timeval_t* timeout) {
    if (engine == nullptr || timeout == nullptr) return CORE_BAD_PARAMETER;
    core_timeval_t now{};
    core_gettimeofday(&now);
    // Without a running timer this bound stays, and the caller gets a wait of one year.
    core_timeval_t bound{now.tv_sec + kIdleTimeoutSeconds, now.tv_usec};
    for (int kind : {ICT, IST, NICT, NIST}) {
        // As soon as one kind has something due the wait is 0, and the remaining kinds need not be
        // looked at.
        if (lower_timeout(engine, kind, &now, &bound)) {
            *timeout = {0, 0};
            return 0;
        }
    }
    int32_t seconds = bound.tv_sec - now.tv_sec;
    int32_t micros = bound.tv_usec - now.tv_usec;
    // Borrows a second: from 100 s 900000 us to 102 s 400000 us the parts are 2 and -500000, which
    // become 1 s and 500000 us.
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    *timeout = seconds < 0 ? core_timeval_t{0, 0} : core_timeval_t{seconds, micros};
    return 0;
}

int core_transaction_execute(core_transaction_t* transaction, core_event_t* event) {
    core_fsm_action_t action = nullptr;
    // A kill event is never looked up in the tables, so it takes the branch without an action, as
    // does an event that the current state has no entry for.
    if (event->type != CORE_EVT_KILL_TRANSACTION && valid_kind(transaction->ctx_type))
        action = core_fsm_table_find(g_tables[transaction->ctx_type], transaction->state, event->type);
    // The action owns the message; without one it is dropped.
    if (action != nullptr)
        action(transaction, event);
    else
        core_message_free(event->sip);
    // The event itself is freed here in both cases, so an action must neither free nor keep it.
    // The transaction is not touched after the action has run.
    core_util_free(event);
    return 1;
}

const core_fsm_table_t* core_engine_transition_table(int kind) {
    if (!valid_kind(kind)) return nullptr;
    // Waits for a creation or release of the tables that is under way. The result is NULL when no
    // engine exists, and the table stays valid only as long as one does.
    std::lock_guard<std::mutex> lock(g_guard);
    return g_tables[kind];
}
