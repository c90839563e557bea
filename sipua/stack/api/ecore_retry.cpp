// Resends of a challenged or refused request as a new client transaction, the refresh time of
// a subscription and the INVITE failover check of the send path.
#include "stack/api/ecore_retry.h"

#include <cstdio>
#include <cstring>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"

namespace {

// Upper bound for the caller's counter: at 0, 1 and 2 a resend still goes out, at 3 resend()
// refuses it. A caller that passes no counter has no limit here.
constexpr int kMaxResends = 3;

// Logs "[<account>] <text>" at error level.
void log_error(const char* text) { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s", text); }

bool is_challenge(int status) { return status == 401 || status == 407; }

core_header_t* header_at(const core_message_t* message, const char* name, int* position) {
    core_header_t* header = nullptr;
    *position = core_message_get_header_by_name(message, name, 0, &header);
    return *position >= 0 ? header : nullptr;
}

// 412 drops the copy's SIP-If-Match; 423 takes the answer's Min-Expires as the copy's Expires.
int apply_refusal(core_message_t* copy, const core_message_t* answer) {
    // 412 means that the entity tag in SIP-If-Match does not match at the server, so repeating it
    // would earn the same refusal. A copy without the header passes as well, since the result of
    // the removal is ignored.
    if (answer->status_code == 412) {
        ecore_remove_header_by_name(copy, "SIP-If-Match");
        return 0;
    }
    if (answer->status_code != 423) return 0;
    int position = 0;
    const core_header_t* minimum = header_at(answer, "Min-Expires", &position);
    // Expires is looked up here just to see that it exists, so its absence ends as
    // CORE_SYNTAX_ERROR with a log line. Example: a PUBLISH with Expires 60, refused with
    // Min-Expires 300, goes out again with 300.
    if (minimum == nullptr || minimum->value == nullptr || header_at(copy, "Expires", &position) == nullptr) {
        log_error("missing Min-Expires or Expires in PUBLISH\n");
        return CORE_SYNTAX_ERROR;
    }
    return ecore_replace_header_value(copy, "Expires", minimum->value);
}

// Queues the copy as the first event of a new client transaction, which takes over the old
// one's owner record. *slot follows a PUBLISH to its new transaction.
int send_copy(core_transaction_t** slot, core_message_t* copy) {
    // Until this function succeeds the copy belongs to resend(), which frees it on failure;
    // afterwards the queued event carries it.
    ecore_context_t* context = ecore_context_get();
    core_transaction_t* old = *slot;
    core_transaction_t* created = nullptr;
    const int kind = ecore_message_is_method(copy, "INVITE") ? ICT : NICT;
    int rc = ecore_transaction_init(&created, kind, context->engine, copy);
    if (rc != 0) return rc;
    core_event_t* event = core_new_outgoing_sipmessage(copy);
    if (event == nullptr) {
        // Nothing is linked or moved yet, so dropping the new transaction leaves the slot, the
        // lists and the owner record as they were.
        core_transaction_free(created);
        return CORE_NO_MEMORY;
    }
    // A PUBLISH caller keeps its transaction in *slot, so the new one takes that place and the old
    // one moves to the context's list. For other methods *slot goes on pointing to the old
    // transaction.
    if (ecore_message_is_method(copy, "PUBLISH")) {
        core_list_add(&context->transactions, old, 0);
        *slot = created;
    } else {
        core_list_add(&context->transactions, created, 0);
    }
    // The owner record moves and is not shared: clearing the old pointer keeps two transactions
    // from holding the same record. It happens before the event is queued, so the new transaction
    // already has its owner when the event is handled.
    created->owner = old->owner;
    old->owner = nullptr;
    core_transaction_add_event(created, event);
    return 0;
}

// The resend shared by both forms; with_expire selects the refusal rules and ignores a missing
// credential.
int resend(ecore_dialog_t* dialog, core_transaction_t** slot, int* retries, bool with_expire) {
    core_transaction_t* tr = slot != nullptr ? *slot : nullptr;
    if (tr == nullptr) return CORE_BAD_PARAMETER;
    if (dialog != nullptr && dialog->outgoing == nullptr) return with_expire ? -2 : -1;
    if (tr->orig_request == nullptr || tr->last_response == nullptr) return CORE_BAD_PARAMETER;
    if (retries != nullptr && *retries >= kMaxResends) return CORE_UNDEFINED_ERROR;

    core_message_t* copy = nullptr;
    int rc = core_message_clone(tr->orig_request, &copy);
    if (rc != 0) {
        log_error("could not clone msg for authentication\n");
        return rc;
    }
    core_via_t* via = nullptr;
    // Checked before anything is counted up, so a request without top Via or CSeq number fails
    // with the dialog's local CSeq untouched.
    if (core_message_get_via(copy, 0, &via) != 0 || copy->cseq == nullptr || copy->cseq->number == nullptr) {
        core_message_free(copy);
        log_error("missing via or cseq header\n");
        return CORE_SYNTAX_ERROR;
    }
    rc = ecore_increment_cseq(copy);
    // The dialog's counter moves with the copy, so that the next request built inside the dialog
    // does not reuse the number: a request with CSeq 4 is resent with 5, and the counter goes up
    // by one as well.
    if (rc == 0 && dialog != nullptr && dialog->dialog != nullptr) ++dialog->dialog->local_cseq;
    if (rc == 0) rc = ecore_update_top_via(copy);
    if (rc == 0) {
        // Old credentials go first, or the copy would carry them next to the new ones. After 401
        // or 407 the answer supplies the challenge; after 423, for example, null is passed and the
        // cached credentials are used.
        ecore_remove_authorization_headers(copy);
        const core_message_t* answer = tr->last_response;
        const int added = ecore_add_authentication_information(copy, is_challenge(answer->status_code) ? answer : nullptr);
        // The plain form cannot answer a challenge without a credential and stops. The other form
        // goes on, because a 412 or 423 is met by the header change below.
        if (!with_expire && added < 0) rc = added;
        if (rc == 0 && with_expire) rc = apply_refusal(copy, answer);
    }
    if (rc == 0) {
        core_message_force_update(copy);
        rc = send_copy(slot, copy);
    }
    if (rc != 0) {
        core_message_free(copy);
        return rc;
    }
    // Only a resend that was really queued counts against the limit.
    if (retries != nullptr) ++*retries;
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}

}  // namespace

int ecore_retry_with_auth(ecore_dialog_t* dialog, core_transaction_t** slot, int* retries) {
    return resend(dialog, slot, retries, false);
}

int ecore_retry_with_expire(ecore_dialog_t* dialog, core_transaction_t** slot, int* retries) {
    return resend(dialog, slot, retries, true);
}

int ecore_refresh_is_due(int start_seconds, int expires_seconds) {
    if (expires_seconds == 0) return 0;
    const int overlap = sipua_cfg_get_sub_expires_overlap();
    int lead = 0;
    // Without a configured overlap the expiry alone decides: 3600 gives a lead of 3000, 600 gives
    // 300 and 30 gives 25. At 1200 the first rule and halving both give 600, so there is no jump
    // there.
    if (overlap == -1) {
        if (expires_seconds >= 1200)
            lead = expires_seconds - 600;
        else if (expires_seconds < 60)
            lead = expires_seconds - 5;
        else
            lead = expires_seconds / 2;
        // An expiry of 8 would give 3 here; the floor raises it to 5 seconds.
        if (lead <= 4) lead = 5;
    } else if (overlap < expires_seconds - 20) {  // overlap + 20 < expires, without overflow
        lead = expires_seconds - overlap;
    } else {
        // The configured overlap would leave 20 seconds or less before the refresh, so 20 seconds
        // before the end is used instead: overlap 100 with expiry 110 gives 90. An expiry of 22
        // gives 2, which is raised to 5.
        lead = expires_seconds - 20;
        if (lead <= 4) lead = 5;
    }
    int now = 0;
    core_getsystemtime(&now);
    // The comparison is strict: with start 100 and lead 3000 the result is 0 at 3100 and 1 from
    // 3101 on.
    return now - start_seconds > lead ? 1 : 0;
}

int ecore_invite_failover_check(core_transaction_t* tr, core_message_t* message) {
    if (tr == nullptr || message == nullptr) return 0;
    // As long as the transaction has another destination to try, or its failover mark is not 1, no
    // registration is touched and the send path gets 0.
    if (core_transaction_has_further_destination(tr) || tr->stack.failover != 1) return 0;
    ecore_context_t* context = ecore_context_get();
    const bool second_server = context->servers[1].host[0] != '\0';
    const int server = tr->stack.server_index;
    // The number is compared as text, so it must read exactly "1". A resend of that INVITE with
    // credentials carries 2 and is not given up here.
    const bool first_invite = ecore_message_is_method(message, "INVITE") && message->cseq != nullptr &&
                              message->cseq->number != nullptr && std::strcmp(message->cseq->number, "1") == 0;
    if (first_invite && context->redundancy_type == 0 && second_server && server != -1) {
        bool other_registered = false;
        // The loop has no early exit, because each registered entry on the failing server must be
        // marked, also after another server was found. With server 0 failing and entries
        // registered on 0 and 1, the first becomes failed and the second makes the result 10.
        for (ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next) {
            if (reg->server_index == server && reg->state == ECORE_REG_REGISTERED)
                reg->state = ECORE_REG_FAILED;
            else if (reg->server_index != server && reg->state == ECORE_REG_REGISTERED)
                other_registered = true;
        }
        if (other_registered) {
            const auto* owner = static_cast<const ecore_tr_owner_t*>(tr->owner);
            ecore_report_call_event(ECORE_CALL_INVITE_TIMEOUT, owner != nullptr ? owner->call : nullptr,
                                    owner != nullptr ? owner->dialog : nullptr, tr);
            return 10;
        }
        return 0;
    }
    if (context->redundancy_type == 1 && second_server) {
        // A transaction without INVITE context has no timer B to switch off, but the send fails at
        // once all the same.
        if (tr->ict_context != nullptr) {
            tr->ict_context->timer_b_length = -1;
            tr->ict_context->timer_b_start.tv_sec = -1;
        }
        return -1;
    }
    return 0;
}

// ---- Shared by the resends ---------------------------------------------------------------------

int ecore_increment_cseq(core_message_t* request) {
    if (request == nullptr || request->cseq == nullptr || request->cseq->number == nullptr) return CORE_SYNTAX_ERROR;
    // A 32-bit int wraps as it does on the phone.
    const int next = static_cast<int>(static_cast<unsigned>(core_util_atoi(request->cseq->number)) + 1u);
    char text[16];
    std::snprintf(text, sizeof text, "%i", next);
    // The new text is allocated before the old one is freed, so a lack of memory leaves the
    // request with its old number.
    char* number = core_util_strdup(text);
    if (number == nullptr) return CORE_NO_MEMORY;
    core_util_free(request->cseq->number);
    request->cseq->number = number;
    core_message_mark_changed(request);
    return 0;
}

int ecore_remove_header_by_name(core_message_t* message, const char* name) {
    int position = 0;
    core_header_t* header = message != nullptr ? header_at(message, name, &position) : nullptr;
    if (header == nullptr) return 0;
    // This call takes the header out of the list without freeing it, hence the separate free that
    // follows.
    core_list_remove(&message->header_list, position);
    core_header_free(header);
    core_message_mark_changed(message);
    return 1;
}

int ecore_replace_header_value(core_message_t* message, const char* name, const char* value) {
    int position = 0;
    core_header_t* header = message != nullptr ? header_at(message, name, &position) : nullptr;
    if (header == nullptr) return CORE_NOT_FOUND;
    char* copy = core_util_strdup(value);
    if (copy == nullptr) return CORE_NO_MEMORY;
    core_util_free(header->value);
    header->value = copy;
    core_message_mark_changed(message);
    return 0;
}

int ecore_start_owned_nict(core_message_t* request, ecore_subscribe_t* subscription, ecore_notify_t* notification,
                           ecore_dialog_t* dialog, core_list_t* list, core_transaction_t** created) {
    *created = nullptr;
    core_transaction_t* tr = nullptr;
    const int rc = ecore_transaction_init(&tr, NICT, ecore_context_get()->engine, request);
    if (rc != 0) {
        core_message_free(request);
        return rc;
    }
    ecore_tr_owner_t* owner = ecore_tr_owner_new(nullptr, dialog, subscription, notification);
    core_event_t* event = owner != nullptr ? core_new_outgoing_sipmessage(request) : nullptr;
    // Linking is tried before the owner is attached and before anything is queued, so a failure
    // can still be undone completely. Without a list the caller has to keep *created itself, as
    // ecore_subscribe_send_initial_request() does.
    if (event == nullptr || (list != nullptr && core_list_add(list, tr, 0) < 0)) {
        core_util_free(owner);
        if (event != nullptr)
            core_event_free(event);  // with the request
        else
            core_message_free(request);
        core_transaction_free(tr);
        return CORE_NO_MEMORY;
    }
    core_transaction_set_owner(tr, owner);
    // Queued last, once owner and list are in place. The stack is not woken here; callers do that
    // with ecore_wakeup() after their own bookkeeping.
    core_transaction_add_event(tr, event);
    *created = tr;
    return 0;
}
