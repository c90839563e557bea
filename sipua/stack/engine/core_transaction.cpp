// Transaction record: creation, kind contexts with their timers and destination, accessors,
// release, and the matching of incoming responses and requests.
#include "stack/engine/core_transaction.h"

#include <cstring>
#include <new>

#include "msg/from.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_engine.h"

namespace {

// Builds a transaction from a request, owns everything attached to it and decides which received
// messages belong to it. core_transaction_init copies the identifying headers, creates the event
// fifo and lets start_kind add the context of one kind before the transaction enters the engine's
// list. The copied headers are what the two match functions later compare with a message. Events
// queue in the fifo until they are taken out, and core_transaction_destroy releases whatever is
// left, including a half-built transaction.
constexpr const char kBranchCookie[] = "z9hG4bK";
// Without the terminating zero, giving 7, so that strncmp compares just the prefix.
constexpr size_t kBranchCookieLength = sizeof kBranchCookie - 1;
// Seconds of -1 mark a deadline as not running. A zeroed value would instead be a real deadline
// long past, so every timer that is not started must be given this.
constexpr core_timeval_t kNotRunning{-1, 0};

// Read and changed only under the engine's id mutex, as transactions may be created on several
// threads. The first one gets 1.
int g_next_transaction_id = 1;

int next_transaction_id() {
    core_mutex_t* mutex = core_engine_id_mutex();
    core_mutex_lock(mutex);
    int id = g_next_transaction_id++;
    core_mutex_unlock(mutex);
    return id;
}

// Clears every field. The release code relies on it: pointers that were never set are null, which
// lets a partly built record be freed.
template <typename T>
T* allocate_zeroed() {
    void* block = core_util_malloc(sizeof(T));
    return block ? new (block) T{} : nullptr;
}

core_via_t* top_via(const core_message_t* message) {
    core_via_t* via = nullptr;
    if (core_message_get_via(message, 0, &via) < 0) return nullptr;
    return via;
}

// Ignores case. Any other name, UDP included, counts as unreliable and gets the resend timers.
bool reliable_protocol(const char* protocol) {
    return core_util_strcasecmp(protocol, "TCP") == 0 || core_util_strcasecmp(protocol, "TLS") == 0 ||
           core_util_strcasecmp(protocol, "SCTP") == 0;
}

// Turns a length in milliseconds into a point on the engine clock, the form the timer checks
// compare with.
core_timeval_t deadline_in(int ms) {
    core_timeval_t deadline{};
    core_gettimeofday(&deadline);
    core_add_gettimeofday(&deadline, ms);
    return deadline;
}

const core_uri_param_t* find_param(const core_list_t* params, const char* name) {
    core_uri_param_t* param = nullptr;
    if (core_uri_param_get_by_name(params, name, &param) != 0) return nullptr;
    return param;
}

int port_number(const char* port, int fallback) { return port != nullptr ? core_util_atoi(port) : fallback; }

// Reads the transport of the request's top Via: 1 reliable, 0 unreliable, else the error.
int transport_reliability(const core_message_t* request, int no_protocol_error) {
    core_via_t* via = nullptr;
    int rc = core_message_get_via(request, 0, &via);
    if (rc < 0) return rc;
    // The caller chooses the error for a Via without a protocol: ict_init passes -5, the others
    // -1.
    if (via->protocol == nullptr) return no_protocol_error;
    return reliable_protocol(via->protocol) ? 1 : 0;
}

// Sets the INVITE client's timers and destination. The output is written only on success, so after
// a failure the transaction's pointer stays null and the freed context is not released twice.
int ict_init(core_ict_context_t** out, const core_message_t* request) {
    auto* ctx = allocate_zeroed<core_ict_context_t>();
    if (ctx == nullptr) return CORE_NO_MEMORY;
    int reliable = transport_reliability(request, -5);
    if (reliable < 0) {
        core_util_free(ctx);
        return reliable;
    }
    int t1 = sipua_util_get_timer_value(1);
    if (reliable) {
        // Over a reliable transport the request is not resent, and no time is needed to absorb
        // repeated final responses.
        ctx->timer_a_length = -1;
        ctx->timer_a_start = kNotRunning;
        ctx->timer_d_length = 0;
    } else {
        ctx->timer_a_length = t1;
        ctx->timer_a_start = deadline_in(t1);
        // Gives 64 * T1 but at least 32000 ms: a T1 of 500 gives 32000, 1000 gives 64000, and 100
        // gives 6400, which is raised to 32000.
        ctx->timer_d_length = 64 * t1 > 31999 ? 64 * t1 : 32000;
    }
    ctx->timer_b_length = 64 * t1;
    // Timer B runs from the creation of the transaction, not from the sending of the request.
    ctx->timer_b_start = deadline_in(64 * t1);
    ctx->timer_d_start = kNotRunning;
    ctx->timer_provisional_length = -1;
    ctx->timer_provisional_start = kNotRunning;
    // Uses the first route, and passes 0 as the port when the request URI names none.
    int rc = core_transaction_client_destination(request, false, 0, &ctx->destination, &ctx->port);
    if (rc != 0) {
        core_util_free(ctx);
        return rc;
    }
    *out = ctx;
    return 0;
}

// Only lengths are chosen here. All three deadlines stay off until a failure response starts G and
// H and the ACK starts I.
int ist_init(core_ist_context_t** out, const core_message_t* request) {
    auto* ctx = allocate_zeroed<core_ist_context_t>();
    if (ctx == nullptr) return CORE_NO_MEMORY;
    int reliable = transport_reliability(request, -1);
    if (reliable < 0) {
        core_util_free(ctx);
        return reliable;
    }
    int t1 = sipua_util_get_timer_value(1);
    // The -1 is what send_failure tests to leave timer G off.
    ctx->timer_g_length = reliable ? -1 : t1;
    ctx->timer_i_length = reliable ? 0 : sipua_util_get_timer_value(4);
    ctx->timer_h_length = 64 * t1;
    ctx->timer_g_start = kNotRunning;
    ctx->timer_h_start = kNotRunning;
    ctx->timer_i_start = kNotRunning;
    *out = ctx;
    return 0;
}

int nict_init(core_nict_context_t** out, const core_message_t* request) {
    auto* ctx = allocate_zeroed<core_nict_context_t>();
    if (ctx == nullptr) return CORE_NO_MEMORY;
    int reliable = transport_reliability(request, -1);
    if (reliable < 0) {
        core_util_free(ctx);
        return reliable;
    }
    int t1 = sipua_util_get_timer_value(1);
    ctx->timer_e_length = reliable ? -1 : t1;
    ctx->timer_k_length = reliable ? 0 : sipua_util_get_timer_value(4);
    ctx->timer_f_length = 64 * t1;
    // The overall limit counts from creation. Timer E stays off until send_request has sent the
    // request, so it cannot fire before there is something to resend.
    ctx->timer_f_start = deadline_in(64 * t1);
    ctx->timer_e_start = kNotRunning;
    ctx->timer_k_start = kNotRunning;
    // Unlike an INVITE, this kind allows the last route to be chosen, depending on the phone type.
    int rc = core_transaction_client_destination(request, true, 0, &ctx->destination, &ctx->port);
    // A failed call leaves no destination string behind, so freeing the context is enough.
    if (rc != 0) {
        core_util_free(ctx);
        return rc;
    }
    *out = ctx;
    return 0;
}

int nist_init(core_nist_context_t** out, const core_message_t* request) {
    auto* ctx = allocate_zeroed<core_nist_context_t>();
    if (ctx == nullptr) return CORE_NO_MEMORY;
    int reliable = transport_reliability(request, -1);
    if (reliable < 0) {
        core_util_free(ctx);
        return reliable;
    }
    // With T1 at 500 ms this is 32000 ms over unreliable transports, the time in which repetitions
    // of the request are still answered.
    ctx->timer_j_length = reliable ? 0 : 64 * sipua_util_get_timer_value(1);
    ctx->timer_j_start = kNotRunning;
    *out = ctx;
    return 0;
}

// Starts the machine of the kind with its context and puts the transaction into its list.
int start_kind(core_transaction_t* tr, int kind, const core_message_t* request) {
    int rc;
    switch (kind) {
        case ICT:
            tr->state = ICT_PRE_CALLING;
            rc = ict_init(&tr->ict_context, request);
            // The transaction joins the list only once its context exists, so a scan does not meet
            // it without its timers. The other kinds do the same.
            return rc != 0 ? rc : core_add_ict_transaction(tr->engine, tr);
        case IST:
            tr->state = IST_PRE_PROCEEDING;
            rc = ist_init(&tr->ist_context, request);
            return rc != 0 ? rc : core_add_ist_transaction(tr->engine, tr);
        case NICT:
            tr->state = NICT_PRE_TRYING;
            rc = nict_init(&tr->nict_context, request);
            return rc != 0 ? rc : core_add_nict_transaction(tr->engine, tr);
        default:
            // Any kind other than the three above becomes a non-INVITE server, and the stored kind
            // is corrected to match.
            tr->ctx_type = NIST;
            tr->state = NIST_PRE_TRYING;
            rc = nist_init(&tr->nist_context, request);
            return rc != 0 ? rc : core_add_nist_transaction(tr->engine, tr);
    }
}

// The client contexts own their destination string, so it goes first. The pointers are not reset,
// which is acceptable only because the caller frees the whole record afterwards.
void free_contexts(core_transaction_t* tr) {
    if (tr->ict_context != nullptr) {
        core_util_free(tr->ict_context->destination);
        core_util_free(tr->ict_context);
    }
    if (tr->nict_context != nullptr) {
        core_util_free(tr->nict_context->destination);
        core_util_free(tr->nict_context);
    }
    if (tr->ist_context != nullptr) core_util_free(tr->ist_context);
    if (tr->nist_context != nullptr) core_util_free(tr->nist_context);
}

// Replaces a header copy of the transaction with a fresh clone of the given one.
template <typename T>
int store_copy(T** field, const T* header, int (*clone)(const T*, T**), void (*release)(T*)) {
    // The old copy is released before the clone is made. So the given header must not be the copy
    // held in this field, and after a failed clone the field is null rather than holding the old
    // value.
    if (*field != nullptr) release(*field);
    *field = nullptr;
    T* copy = nullptr;
    int rc = clone(header, &copy);
    if (rc != 0) return rc;
    *field = copy;
    return 0;
}

// Value of the branch parameter of a Via; has_branch tells whether the parameter is there.
const char* branch_of(const core_via_t* via, bool* has_branch) {
    // Tells a missing parameter from one without a value: both return null, but has_branch is true
    // for the second.
    const core_uri_param_t* branch = find_param(&via->params, "branch");
    *has_branch = branch != nullptr;
    return branch != nullptr ? branch->value : nullptr;
}

// Top Via of a received message; its absence is logged.
const core_via_t* received_top_via(const core_message_t* message) {
    const core_via_t* via = top_via(message);
    if (via == nullptr)
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "Remote UA is not compliant: missing a Via header!\n");
    return via;
}

// Null equals nothing, not even another null, so an absent text can never produce a match.
bool texts_equal(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// Looks only for the presence of the parameter, not for its value.
bool has_tag(const core_to_t* to) { return to != nullptr && find_param(&to->params, "tag") != nullptr; }

// Matching of RFC 3261 requests by the branch with the magic cookie.
int match_request_by_branch(const core_transaction_t* tr, const core_via_t* via, const core_message_t* request) {
    // Compares host, port and method; the caller has already found the branches equal. The host
    // belongs to the check because two senders could pick the same branch.
    const core_via_t* own = tr->topvia;
    if (!texts_equal(own->host, via->host)) return -1;
    if (own->port != nullptr && via->port != nullptr) {
        if (std::strcmp(own->port, via->port) != 0) return -1;
    } else if (own->port != nullptr || via->port != nullptr) {
        // When just one side names a port, it must be the default one, since leaving the port out
        // means the default. Two absent ports match without a comparison.
        const char* port = own->port != nullptr ? own->port : via->port;
        if (std::strcmp(port, CORE_SIP_DEFAULT_PORT_TEXT) != 0) return -1;
    }
    const char* method = request->cseq->method;
    // The ACK for a failure response carries the branch of its INVITE but its own method, so it
    // has to be let through to the INVITE transaction.
    if (std::strcmp(method, "ACK") == 0 && texts_equal(tr->cseq->method, "INVITE")) return 0;
    return texts_equal(method, tr->cseq->method) ? 0 : -1;
}

// Matching of requests without the cookie, as RFC 2543 elements send them.
int match_request_by_dialog(const core_transaction_t* tr, const core_via_t* via, const core_message_t* request) {
    // Without a unique branch, Call-ID, tags, CSeq and top Via must all agree.
    if (core_call_id_match(tr->callid, request->call_id) != 0) return -1;
    // An ACK for a failure answer carries the To tag that the answer added; a tag on one side
    // only fails the tag match in every other case.
    bool ack_adds_tag = texts_equal(request->method, "ACK") && !has_tag(tr->to) && has_tag(request->to);
    if (!ack_adds_tag && core_to_tag_match(tr->to, request->to) != 0) return -1;
    if (core_from_tag_match(tr->from, request->from) != 0) return -1;
    if (core_cseq_match(tr->cseq, request->cseq) != 0) return -1;
    return core_via_match(tr->topvia, via) == 0 ? 0 : -1;
}

}  // namespace

// Each step runs only while rc is 0, so the first error skips the rest and reaches the common
// cleanup. The request is only read and stays the caller's; orig_request is not set here.
int core_transaction_init(core_transaction_t** transaction, int kind, core_engine_t* engine,
                          core_message_t* request) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    *transaction = nullptr;
    if (request == nullptr || engine == nullptr || request->call_id == nullptr || request->call_id->number == nullptr)
        return CORE_BAD_PARAMETER;
    auto* tr = allocate_zeroed<core_transaction_t>();
    if (tr == nullptr) return CORE_NO_MEMORY;
    tr->birth_time = core_getsystemtime(nullptr);
    tr->transactionid = next_transaction_id();

    core_via_t* via = top_via(request);
    // A request without a Via gives -5, as there would be no branch to recognise later messages
    // by.
    int rc = via == nullptr ? -5 : core_transaction_set_topvia(tr, via);
    if (rc == 0) rc = core_transaction_set_from(tr, request->from);
    if (rc == 0) rc = core_transaction_set_to(tr, request->to);
    if (rc == 0) rc = core_transaction_set_call_id(tr, request->call_id);
    if (rc == 0) rc = core_transaction_set_cseq(tr, request->cseq);
    if (rc == 0) {
        tr->engine = engine;
        tr->transactionff = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
        if (tr->transactionff == nullptr) {
            rc = -4;
        } else if (core_fifo_init(tr->transactionff) != 0) {
            // A fifo whose init failed must not be drained or freed as a fifo, so the bare block
            // is released and the pointer cleared before the common cleanup runs.
            core_util_free(tr->transactionff);
            tr->transactionff = nullptr;
            rc = -4;
        }
    }
    if (rc == 0) {
        tr->ctx_type = kind;
        rc = start_kind(tr, kind, request);
    }
    if (rc != 0) {
        // Also covers a transaction that is only partly built: fields not reached are still null
        // from the zeroed allocation.
        core_transaction_free(tr);
        return rc;
    }
    *transaction = tr;
    return 0;
}

int core_transaction_client_destination(const core_message_t* request, bool last_route_rule, int uri_default_port,
                                        char** host, int* port) {
    core_route_t* route = nullptr;
    int routes = core_list_size(&request->route_list);
    // The last route is taken only if the caller allows it and the phone type is 2. With three
    // routes that is position 2, otherwise 0.
    int position = (last_route_rule && sipua_phone_type == 2) ? routes - 1 : 0;
    if (routes > 0) core_message_get_route(request, position, &route);
    const char* chosen = nullptr;
    // Only a route with the lr parameter (loose routing) is a next hop here. For a route without
    // it the request URI decides.
    if (route != nullptr && route->url != nullptr && find_param(&route->url->params, "lr") != nullptr) {
        chosen = route->url->host;
        *port = port_number(route->url->port, CORE_SIP_DEFAULT_PORT);
    } else if (const core_uri_t* uri = request->req_uri) {
        // maddr replaces the host to send to, but the port still comes from the URI or the
        // caller's default.
        const core_uri_param_t* maddr = find_param(&uri->params, "maddr");
        chosen = (maddr != nullptr && maddr->value != nullptr) ? maddr->value : uri->host;
        *port = port_number(uri->port, uri_default_port);
    }
    *host = nullptr;
    // No host at all is not an error: the result is 0 with a null host, so callers must check the
    // host too.
    if (chosen == nullptr) return 0;
    *host = core_util_strdup(chosen);
    // The string is a fresh copy that the caller owns; the contexts release it with
    // core_util_free.
    return *host != nullptr ? 0 : CORE_NO_MEMORY;
}

// Looks for a second entry, in the service candidates or in the host's addresses. An empty string
// in the first character marks an unused entry.
bool core_transaction_has_further_destination(const core_transaction_t* transaction) {
    const core_transaction_stack_t& block = transaction->stack;
    return (core_transaction_has_service(&block) && block.service_record->candidates[1].host[0] != '\0') ||
           (block.host_record.addresses[0].address[0] != '\0' && block.host_record.addresses[1].address[0] != '\0');
}

bool core_transaction_has_service(const core_transaction_stack_t* block) {
    return block->service_record != nullptr && block->service_record->candidates[0].host[0] != '\0';
}

// Allocates the record on first use, so that transactions without a service lookup do not carry
// it. The result is null when memory is short.
core_dns_service_t* core_transaction_service_record(core_transaction_stack_t* block) {
    if (block->service_record == nullptr)
        block->service_record = static_cast<core_dns_service_t*>(core_util_calloc(sizeof(core_dns_service_t)));
    return block->service_record;
}

void core_transaction_drop_service_record(core_transaction_stack_t* block) {
    core_util_free(block->service_record);
    // Cleared so that a later core_transaction_service_record allocates anew instead of returning
    // freed memory.
    block->service_record = nullptr;
}

// Copies the service record by value, so each block keeps and releases its own. If the source has
// none, an old one in the target is dropped, lest outdated candidates be used with the new host
// record.
void core_transaction_copy_destinations(core_transaction_stack_t* block, const core_transaction_stack_t* source) {
    block->host_record = source->host_record;
    block->candidate_index = source->candidate_index;
    if (source->service_record == nullptr) {
        core_transaction_drop_service_record(block);
        return;
    }
    if (core_dns_service_t* service = core_transaction_service_record(block)) *service = *source->service_record;
}

int core_transaction_free(core_transaction_t* transaction) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    // Taken out of the engine first, so that no lookup can return the transaction while its parts
    // are being freed.
    core_remove_transaction(transaction->engine, transaction);
    return core_transaction_destroy(transaction);
}

// Does not touch the engine's lists, so the transaction must already be out of them;
// core_transaction_free does both.
int core_transaction_destroy(core_transaction_t* transaction) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    free_contexts(transaction);
    if (transaction->transactionff != nullptr) {
        // The fifo does not own its items, so waiting events are freed one by one before it goes.
        // The non-waiting take returns null once it is empty, which ends the loop.
        while (auto* event = static_cast<core_event_t*>(core_fifo_tryget(transaction->transactionff)))
            core_event_free(event);
        core_fifo_free(transaction->transactionff);
    }
    // These messages came in with events and were kept by the handlers, which makes the
    // transaction their last owner.
    core_message_free(transaction->orig_request);
    core_message_free(transaction->last_response);
    core_message_free(transaction->ack);
    core_transaction_drop_service_record(&transaction->stack);
    core_via_free(transaction->topvia);
    core_from_free(transaction->from);
    core_to_free(transaction->to);
    core_call_id_free(transaction->callid);
    core_cseq_free(transaction->cseq);
    core_util_free(transaction);
    return 0;
}

// Takes over the event unless a parameter is missing; in that case it stays with the caller. After
// any other result the caller must not touch it, even if it was refused.
int core_transaction_add_event(core_transaction_t* transaction, core_event_t* event) {
    if (transaction == nullptr || event == nullptr) return CORE_BAD_PARAMETER;
    event->transactionid = transaction->transactionid;
    int rc = core_fifo_add(transaction->transactionff, event);
    if (rc == 0) return 0;
    // A refused event is dropped here, so that it neither leaks nor is used afterwards.
    core_event_free(event);
    // A full queue counts as success although the event was dropped; other errors are passed on.
    return rc == -1 ? 0 : rc;
}

int core_transaction_set_owner(core_transaction_t* transaction, void* owner) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    transaction->owner = owner;
    return 0;
}

void* core_transaction_get_owner(const core_transaction_t* transaction) {
    return transaction != nullptr ? transaction->owner : nullptr;
}

int core_transaction_set_state(core_transaction_t* transaction, int state) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    transaction->state = state;
    return 0;
}

int core_transaction_set_in_socket(core_transaction_t* transaction, int socket) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    transaction->in_socket = socket;
    return 0;
}

int core_transaction_set_out_socket(core_transaction_t* transaction, int socket) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    transaction->out_socket = socket;
    return 0;
}

// Replaces the Via whose branch both match functions compare. core_index_add files a transaction
// under the branch it has at that time, and this function does not file it again.
int core_transaction_set_topvia(core_transaction_t* transaction, const core_via_t* via) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    return store_copy(&transaction->topvia, via, core_via_clone, core_via_free);
}

int core_transaction_set_from(core_transaction_t* transaction, const core_from_t* from) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    return store_copy(&transaction->from, from, core_from_clone, core_from_free);
}

int core_transaction_set_to(core_transaction_t* transaction, const core_to_t* to) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    return store_copy(&transaction->to, to, core_to_clone, core_to_free);
}

// The Call-ID is also a key of the index, which this function does not update.
int core_transaction_set_call_id(core_transaction_t* transaction, const core_call_id_t* call_id) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    return store_copy(&transaction->callid, call_id, core_call_id_clone, core_call_id_free);
}

int core_transaction_set_cseq(core_transaction_t* transaction, const core_cseq_t* cseq) {
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    return store_copy(&transaction->cseq, cseq, core_cseq_clone, core_cseq_free);
}

// Takes ownership of the host string, which must come from the library's allocator. It must not be
// the destination already stored, because that one is freed first.
int core_ict_set_destination(core_ict_context_t* context, char* host, int port) {
    if (context == nullptr) return CORE_BAD_PARAMETER;
    core_util_free(context->destination);
    context->destination = host;
    context->port = port;
    return 0;
}

// Later resends on timer E go to the new host and port, as they read the context at each sending.
int core_nict_set_destination(core_nict_context_t* context, char* host, int port) {
    if (context == nullptr) return CORE_BAD_PARAMETER;
    core_util_free(context->destination);
    context->destination = host;
    context->port = port;
    return 0;
}

// Returns 0 for a match, -1 for a response of another transaction, and other codes if one side
// lacks what the comparison needs.
int core_transaction_match_response(const core_transaction_t* tr, const core_message_t* response) {
    if (tr == nullptr || (tr->ict_context == nullptr && tr->nict_context == nullptr)) return CORE_BAD_PARAMETER;
    if (response == nullptr || response->cseq == nullptr || response->cseq->method == nullptr)
        return CORE_BAD_PARAMETER;
    const core_via_t* via = received_top_via(response);
    if (via == nullptr) return CORE_SYNTAX_ERROR;
    bool own_has_branch = false;
    bool has_branch = false;
    const char* own_branch = tr->topvia != nullptr ? branch_of(tr->topvia, &own_has_branch) : nullptr;
    if (!own_has_branch) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR,
                  "You created a transaction without any branch! THIS IS NOT ALLOWED\n");
        return CORE_SYNTAX_ERROR;
    }
    const char* branch = branch_of(via, &has_branch);
    if (!has_branch) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR,
                  "Remote UA is not compliant: missing a branch parameter in  Via header!\n");
        return CORE_SYNTAX_ERROR;
    }
    if (!texts_equal(own_branch, branch)) return -1;
    // The branch alone is not enough: a CANCEL carries the branch of the INVITE it cancels, and
    // the CSeq method tells their responses apart.
    return tr->cseq != nullptr && texts_equal(response->cseq->method, tr->cseq->method) ? 0 : -1;
}

// Chooses between two rules. If both branches start with the cookie, they must be equal and
// match_request_by_branch decides; otherwise the headers are compared by match_request_by_dialog.
int core_transaction_match_request(const core_transaction_t* tr, const core_message_t* request) {
    if (tr == nullptr || (tr->ist_context == nullptr && tr->nist_context == nullptr)) return CORE_BAD_PARAMETER;
    if (request == nullptr || request->cseq == nullptr || request->cseq->method == nullptr) return CORE_BAD_PARAMETER;
    const core_via_t* via = received_top_via(request);
    if (via == nullptr) return CORE_SYNTAX_ERROR;
    if (tr->topvia == nullptr || tr->cseq == nullptr) return CORE_BAD_PARAMETER;
    bool own_has_branch = false;
    bool has_branch = false;
    const char* own_branch = branch_of(tr->topvia, &own_has_branch);
    const char* branch = branch_of(via, &has_branch);
    // A branch on one side only can never belong to the same request. Without one on either side,
    // the dialog comparison below still applies.
    if (own_has_branch != has_branch) return CORE_SYNTAX_ERROR;
    if (has_branch) {
        if (own_branch == nullptr || branch == nullptr) return -1;
        // Applies with or without the cookie, so branches of different length never reach the
        // dialog comparison.
        if (std::strlen(own_branch) != std::strlen(branch)) return -1;
        if (std::strncmp(own_branch, kBranchCookie, kBranchCookieLength) == 0 &&
            std::strncmp(branch, kBranchCookie, kBranchCookieLength) == 0) {
            if (std::strcmp(own_branch, branch) != 0) return -1;
            return match_request_by_branch(tr, via, request);
        }
    }
    // Reached without a branch on both sides, or when at least one of two equally long branches
    // lacks the cookie.
    return match_request_by_dialog(tr, via, request);
}
