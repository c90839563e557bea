// Ending a call leg (CANCEL, BYE), PRACK with RAck, the resend of a call's request after 3xx,
// 401/407 or 422, Refer-To with Replaces and the call a Replaces value names.
#include "stack/api/ecore_call_end.h"

#include <string.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_retry.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"

namespace {

// The range check in follow_redirect subtracts this from birth_time, so a transaction born at 1000
// reads as born at 880 once a loop is seen.
constexpr int kLoopSetBack = 120;  // seconds a looping 3xx's transaction is made older
constexpr size_t kRackSize = 128;
constexpr size_t kReplacesSize = 256;

void log_error(const char* text) { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s\n", text); }

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Gives 0 when there is no transaction or no response yet. No range test in the callers accepts 0,
// so an unanswered INVITE counts neither as provisional nor as final.
int status_of(const core_transaction_t* tr) {
    return tr != nullptr && tr->last_response != nullptr ? tr->last_response->status_code : 0;
}

// Both ranges are inclusive: 100, 183 and 486 pass, while 0, 200, 302 and 503 do not. Callers that
// want to accept an INVITE without an answer must test for that themselves.
bool cancellable(int status) { return (status >= 100 && status <= 199) || (status >= 400 && status <= 499); }

// A dialog record without its core dialog counts as not confirmed, so ending it can still take the
// CANCEL path.
bool confirmed(const ecore_dialog_t* dialog) {
    return dialog != nullptr && dialog->dialog != nullptr && dialog->dialog->state == DIALOG_CONFIRMED;
}

int app_type_of(const core_transaction_t* tr) {
    return tr->orig_request != nullptr ? tr->orig_request->app_type : tr->stack.app_type;
}

// NULL stands both for a missing parameter and for one without a value, so callers cannot tell the
// two apart. The text belongs to the list and must not be freed.
const char* param_value(const core_list_t* params, const char* name) {
    core_uri_param_t* param = nullptr;
    if (core_uri_param_get_by_name(params, name, &param) != 0 || param == nullptr) return nullptr;
    return param->value;
}

// The call of a dialog id, else of a call id (dialog NULL); 0, -2 or -6.
int find_leg(int call_id, int dialog_id, ecore_call_t** call, ecore_dialog_t** dialog) {
    *call = nullptr;
    *dialog = nullptr;
    // One positive id is enough; with both at 0 there is nothing to look up.
    if (call_id <= 0 && dialog_id <= 0) return CORE_BAD_PARAMETER;
    // A positive dialog id decides alone: when it is not found, the call id is not tried as a
    // fallback, which could end a different leg of the call.
    if (dialog_id > 0) {
        if (ecore_call_dialog_find(dialog_id, call, dialog) == 0) return 0;
        log_error("No call here?");
        return CORE_NOT_FOUND;
    }
    // On this path the dialog stays NULL, so a caller can cancel a pending INVITE through the call
    // but has no dialog in which to send a BYE.
    return ecore_call_find(call_id, call) == 0 ? 0 : CORE_NOT_FOUND;
}

// The CANCEL's stand-alone transaction, without owner.
int start_cancel(core_message_t* cancel, core_transaction_t** tr) {
    // On failure the message is already freed by this call, so callers of start_cancel must not
    // free it again.
    const int rc = ecore_call_start_transaction(cancel, NICT, false, nullptr, nullptr, tr);
    if (rc != 0) return rc;
    core_list_add(&ecore_context_get()->transactions, *tr, 0);
    ecore_wakeup();
    return 0;
}

// CANCEL of the INVITE with the Reason value (when not NULL). An INVITE is cancelled once: a
// further request to end the leg sends nothing, and the release pass ends it.
int cancel_invite(core_transaction_t* invite, const char* reason) {
    if (invite->stack.cancel_id != 0) return 0;
    core_message_t* cancel = nullptr;
    int rc = ecore_generate_cancel(&cancel, invite->orig_request);
    // The header is set just when the CANCEL was built. If setting it fails the message is freed
    // here, because start_cancel, which would take it over, is not reached.
    if (rc == 0 && reason != nullptr && (rc = core_message_set_header(cancel, "Reason", reason)) != 0)
        core_message_free(cancel);
    if (rc != 0) {
        log_error("cannot terminate this call!");
        return rc;
    }
    cancel->app_type = app_type_of(invite);
    core_transaction_t* tr = nullptr;
    if ((rc = start_cancel(cancel, &tr)) != 0) {
        log_error("cannot initiate SIP transaction!");
        return rc;
    }
    // Stored after the transaction exists, so a failed attempt leaves the id at 0 and the leg can
    // be cancelled again. Once it is set, the test at the top turns further calls into a
    // successful no-op.
    invite->stack.cancel_id = tr->transactionid;
    return 0;
}

// BYE in the dialog with the application word of the INVITE, the shared-line Call-Info and the
// stored credentials.
int send_bye(ecore_call_t* call, ecore_dialog_t* dialog, const core_transaction_t* invite) {
    // Checked before anything is built, since the BYE takes its addressing from the core dialog.
    if (dialog->dialog == nullptr) {
        log_error("cannot terminate this call!");
        return CORE_WRONG_STATE;
    }
    core_message_t* bye = nullptr;
    int rc = ecore_generate_bye(&bye, dialog->dialog, ecore_context_get()->transport_name);
    if (rc != 0) {
        log_error("cannot terminate this call!");
        return rc;
    }
    // The INVITE serves here just for its application word; a NULL one leaves the word of the new
    // message as it is.
    if (invite != nullptr) bye->app_type = app_type_of(invite);
    sipua_sca_copy_call_info(call, dialog, bye);
    ecore_add_authentication_information(bye, nullptr);
    // The BYE is handed over here in success and failure alike, so the error path returns without
    // freeing it.
    if ((rc = ecore_call_create_transaction(call, dialog, bye)) != 0) {
        log_error("cannot initiate SIP transaction!");
        return rc;
    }
    ecore_update_ids();
    return 0;
}

bool has_tag(const core_to_t* to) {
    core_uri_param_t* tag = nullptr;
    return to != nullptr && core_uri_param_get_by_name(&to->params, "tag", &tag) == 0;
}

// ---- Redirection -------------------------------------------------------------------------------

bool followed_transport(const core_uri_t* uri) {
    // A missing transport parameter, or one without a value, is accepted like udp. A Contact with
    // transport=tls is passed over and the search goes on with the next one.
    const char* transport = param_value(&uri->params, "transport");
    return transport == nullptr || core_util_strcasecmp(transport, "udp") == 0 ||
           core_util_strcasecmp(transport, "tcp") == 0;
}

// The first Contact of the 3xx with a URI over UDP or TCP.
const core_contact_t* redirect_target(const core_message_t* answer) {
    for (const core_list_node_t* node = answer->contact_list.first; node != nullptr; node = node->next) {
        const auto* contact = static_cast<const core_contact_t*>(node->element);
        if (contact->url != nullptr && followed_transport(contact->url)) return contact;
    }
    return nullptr;
}

// A request-URI and a To carry no URI headers (RFC 3261 19.1.1), whatever the 3xx gave.
void drop_uri_headers(core_uri_t* uri) {
    if (uri != nullptr) core_uri_param_free_list(&uri->headers);
}

// Request-URI and To of the copy from the 3xx's target; the first Route goes when the target
// names the same host with a maddr and the request is outside a dialog.
int retarget(core_message_t* copy, const core_contact_t* target) {
    // Example: the request goes to sip:bob@pbx and the 3xx names sip:bob@pbx;maddr=10.0.0.5. The
    // hosts match and a maddr is given, so the first Route is dropped; otherwise it would still
    // steer the request along the old path. A To tag means a request inside a dialog, whose route
    // set has to stay.
    const char* maddr = param_value(&target->url->params, "maddr");
    if (copy->req_uri != nullptr && copy->req_uri->host != nullptr && target->url->host != nullptr &&
        core_util_strcasecmp(copy->req_uri->host, target->url->host) == 0 && !empty(maddr) &&
        copy->route_list.count > 0 && !has_tag(copy->to)) {
        auto* first = core_list_get_as<core_route_t>(&copy->route_list, 0);
        core_list_remove(&copy->route_list, 0);
        core_route_free(first);
    }
    core_uri_t* uri = nullptr;
    // The clone is made before the old request-URI is freed, so a failure here leaves the copy
    // with a valid URI. The To below follows the same order. If that second clone fails, the URI
    // is already replaced, which is harmless because the caller then discards the whole copy.
    int rc = core_uri_clone(target->url, &uri);
    if (rc != 0) return rc;
    drop_uri_headers(uri);
    core_uri_free(copy->req_uri);
    core_message_set_req_uri(copy, uri);
    core_to_t* to = nullptr;
    if ((rc = core_to_clone(target, &to)) != 0) return rc;
    drop_uri_headers(to->url);
    core_to_free(copy->to);
    copy->to = to;
    return 0;
}

// The 3xx's Diversion headers, in their order, before the copy's other headers.
int prepend_diversions(core_message_t* copy, const core_message_t* answer) {
    // Counts the inserted headers, so they keep their order: with two Diversion headers in the
    // answer, the first goes to position 0 and the second to 1, and the copy's own headers move
    // behind them.
    int position = 0;
    for (const core_list_node_t* node = answer->header_list.first; node != nullptr; node = node->next) {
        const auto* header = static_cast<const core_header_t*>(node->element);
        if (header->name == nullptr || core_util_strcasecmp(header->name, "diversion") != 0) continue;
        core_header_t* copied = nullptr;
        const int rc = core_header_clone(header, &copied);
        if (rc != 0) return rc;
        // The list takes the clone over just when the insertion succeeds; after a failure it has
        // to be freed here.
        if (core_list_add(&copy->header_list, copied, position++) < 0) {
            core_header_free(copied);
            return CORE_NO_MEMORY;
        }
    }
    return 0;
}

// The 3xx steps; -1 when the call layer sees a forward loop (the old transaction is then ended
// and made old enough that the automatic action leaves it).
int follow_redirect(ecore_call_t* call, core_transaction_t* tr, core_message_t* copy) {
    const core_message_t* answer = tr->last_response;
    const core_contact_t* target = redirect_target(answer);
    if (target == nullptr) {
        log_error("contact header");
        return CORE_SYNTAX_ERROR;
    }
    // Retargeting comes before the loop check because the check looks at the new request-URI in
    // the copy.
    int rc = retarget(copy, target);
    if (rc != 0) return rc;
    // A result of 0 means a loop. The Diversion headers are not added in that case, and the error
    // makes ecore_call_redirect_invite discard the copy.
    if (sipua_call_check_forward_loop(call, copy->req_uri) == 0) {
        tr->birth_time -= kLoopSetBack;
        core_engine_set_transaction_state(tr, ICT_TERMINATED);
        return CORE_UNDEFINED_ERROR;
    }
    return prepend_diversions(copy, answer);
}

// CSeq number of the copy: the base text when given, else its own, plus 1.
int next_cseq(core_message_t* copy, const char* base) {
    // Example: with a base of "7" the copy goes out with CSeq 8, whatever it had before; without a
    // base, a copy numbered 5 goes out with 6. The duplicate is made first so that a memory
    // failure keeps the old number intact.
    if (base != nullptr) {
        char* number = core_util_strdup(base);
        if (number == nullptr) return CORE_NO_MEMORY;
        core_util_free(copy->cseq->number);
        copy->cseq->number = number;
    }
    return ecore_increment_cseq(copy);
}

// The copy's changes for its last answer; the copy stays the caller's.
int prepare_resend(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* tr, core_message_t* copy,
                   const char* cseq_number) {
    // The caller has checked that an answer exists and that the copy has a Via and a CSeq with a
    // number; the steps below rely on this and do not test again.
    const core_message_t* answer = tr->last_response;
    const int status = answer->status_code;
    int rc = status >= 300 && status <= 399 ? follow_redirect(call, tr, copy) : 0;
    if (rc != 0) return rc;
    // Old credentials go before new ones are added further down, so the resend does not carry both
    // the refused and the fresh set.
    ecore_remove_authorization_headers(copy);
    if ((rc = next_cseq(copy, cseq_number)) != 0) return rc;
    // The dialog's own counter moves on together with the number used by the resend.
    if (dialog != nullptr && dialog->dialog != nullptr) ++dialog->dialog->local_cseq;
    if ((rc = ecore_update_top_via(copy)) != 0) return rc;
    // For 401 and 407 the answer is passed along because it holds the challenge; for a 3xx or 422
    // there is none, so NULL is passed.
    ecore_add_authentication_information(copy, status == 401 || status == 407 ? answer : nullptr);
    if (status == 422) sipua_call_session_timer_on_422(answer, copy, call->id);
    core_message_force_update(copy);
    return 0;
}

// ---- Replaces ----------------------------------------------------------------------------------

bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// The tags are pointers into the buffer given to parse_replaces, not copies, so that buffer must
// outlive this record. A tag left at NULL means the parameter was not found.
struct replaces_t {
    std::string call_id;
    const char* to_tag = nullptr;
    const char* from_tag = nullptr;
    bool early_only = false;
};

// The comparison is case-sensitive and gives the text behind the prefix: "to-tag=77" with
// "to-tag=" yields "77", any other start yields NULL.
const char* after_prefix(const char* text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// Splits the copy at every ';' into the Call-ID and the parameters; false without both tags.
bool parse_replaces(char* copy, replaces_t* out) {
    // strsep writes a terminator over each ';' in the buffer, which is why a private copy is
    // needed. For "abc@h;to-tag=1;from-tag=2" the first piece is the Call-ID "abc@h", and the loop
    // then finds the tags "1" and "2". Unknown parameters are skipped, and a repeated tag replaces
    // the earlier one.
    char* rest = copy;
    char* part = ::strsep(&rest, ";");
    out->call_id = part;
    while ((part = ::strsep(&rest, ";")) != nullptr) {
        part += std::strspn(part, " \t");
        if (const char* to_tag = after_prefix(part, "to-tag="))
            out->to_tag = to_tag;
        else if (const char* from_tag = after_prefix(part, "from-tag="))
            out->from_tag = from_tag;
    }
    return out->to_tag != nullptr && out->from_tag != nullptr;
}

// The Call-ID has to match exactly, then the tags in either orientation: a dialog with local tag 1
// and remote tag 2 is named by to-tag=1;from-tag=2 as well as by to-tag=2;from-tag=1. A dialog
// that still lacks a tag never matches, since same() rejects NULL.
bool names_dialog(const core_dialog_t* core, const replaces_t& replaces) {
    if (!same(core->call_id, replaces.call_id.c_str())) return false;
    return (same(core->remote_tag, replaces.to_tag) && same(core->local_tag, replaces.from_tag)) ||
           (same(core->local_tag, replaces.to_tag) && same(core->remote_tag, replaces.from_tag));
}

}  // namespace

// ---- Ending a call leg ------------------------------------------------------------------------

int ecore_call_terminate(int call_id, int dialog_id) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    const int found = find_leg(call_id, dialog_id, &call, &dialog);
    if (found != 0) return found;
    // The last outgoing INVITE picks the method. If the dialog is not confirmed and the INVITE has
    // a cancellable answer, such as 180, a CANCEL goes out; in the remaining cases a BYE is sent,
    // which needs an established dialog.
    core_transaction_t* invite = ecore_find_last_out_invite(call, dialog);
    if (!confirmed(dialog) && invite != nullptr && invite->last_response != nullptr &&
        cancellable(status_of(invite)))
        return cancel_invite(invite, nullptr);
    if (dialog == nullptr || dialog->dialog == nullptr) {
        log_error("No established dialog!");
        return CORE_WRONG_STATE;
    }
    // Looked up just when the leg has no outgoing INVITE. A NULL gives status 0 below and so skips
    // the block for pending incoming INVITEs.
    const core_transaction_t* incoming = invite == nullptr ? ecore_find_last_inc_invite(call, dialog) : nullptr;
    const int incoming_status = status_of(incoming);
    if (incoming != nullptr && incoming_status >= 100 && incoming_status <= 199) {
        // A To tag in the request marks a re-INVITE, since the first INVITE of a call carries
        // none.
        const bool in_dialog = incoming->orig_request != nullptr && has_tag(incoming->orig_request->to);
        ecore_call_t* holder = nullptr;
        ecore_dialog_t* held_in = nullptr;
        core_transaction_t* again = nullptr;
        // The lookup by transaction id tells which dialog holds the pending INVITE; that may
        // differ from the one the caller named.
        if (ecore_call_transaction_find(incoming->transactionid, &holder, &held_in, &again) != 0 || held_in == nullptr ||
            again->orig_request == nullptr) {
            log_error("No call here or no transaction for call");
            return CORE_NOT_FOUND;
        }
        const int rc = send_bye(holder, held_in, incoming);
        // One BYE per dialog: the dialog that holds a pending re-INVITE is the one to end.
        if (!in_dialog || held_in == dialog) return rc;
    }
    // Reached when no incoming INVITE is pending, or when a pending re-INVITE was held by another
    // dialog that has just got its own BYE.
    return send_bye(call, dialog, invite != nullptr ? invite : incoming);
}

// Ends a leg by CANCEL alone and never falls back to a BYE: a confirmed dialog or an INVITE with,
// say, a 200 gives the wrong-state code. Unlike ecore_call_terminate, it also accepts an INVITE
// that has no answer yet.
int ecore_call_terminate_with_reason(int call_id, int dialog_id, const char* reason) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    const int found = find_leg(call_id, dialog_id, &call, &dialog);
    if (found != 0) return found;
    core_transaction_t* invite = ecore_find_last_out_invite(call, dialog);
    if (confirmed(dialog) || invite == nullptr || invite->orig_request == nullptr ||
        (invite->last_response != nullptr && !cancellable(status_of(invite))))
        return CORE_WRONG_STATE;
    return cancel_invite(invite, reason);
}

// Takes the request over in every case, as ecore_call_start_transaction frees it on failure. The
// new transaction goes to the front of the dialog's outgoing list before the stack thread is
// woken, so that the thread finds it linked.
int ecore_call_create_transaction(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* request) {
    core_transaction_t* tr = nullptr;
    const int rc = ecore_call_start_transaction(request, NICT, true, call, dialog, &tr);
    if (rc != 0) return rc;
    if (dialog != nullptr) core_list_add(dialog->outgoing, tr, 0);
    ecore_wakeup();
    return 0;
}

// The call and dialog are ignored because a CANCEL's transaction has no owner and is linked in the
// context's list instead of a dialog's.
int ecore_call_create_cancel_transaction(ecore_call_t* /*call*/, ecore_dialog_t* /*dialog*/, core_message_t* cancel) {
    core_transaction_t* tr = nullptr;
    return start_cancel(cancel, &tr);
}

// ---- PRACK -------------------------------------------------------------------------------------

int ecore_call_build_prack(const core_message_t* response, int transaction_id, core_message_t** prack) {
    *prack = nullptr;
    if (response == nullptr) return CORE_UNDEFINED_ERROR;
    if (transaction_id < 0) return CORE_BAD_PARAMETER;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = nullptr;
    if (ecore_call_transaction_find(transaction_id, &call, &dialog, &tr) != 0 || dialog == nullptr ||
        dialog->dialog == nullptr || tr->orig_request == nullptr) {
        log_error("No call here or no transaction for call");
        return CORE_NOT_FOUND;
    }
    const core_message_t* invite = tr->orig_request;
    if (!ecore_message_is_method(invite, "INVITE")) return CORE_BAD_PARAMETER;
    // In this state the INVITE has had a provisional answer and no final one, the period in which
    // a PRACK makes sense.
    if (tr->state != ICT_PROCEEDING) return CORE_WRONG_STATE;
    if (invite->cseq == nullptr || invite->cseq->number == nullptr || invite->cseq->method == nullptr)
        return CORE_SYNTAX_ERROR;
    const char* transport = ecore_transport_protocol(invite);
    core_message_t* made = nullptr;
    int rc = ecore_generate_request_within_dialog(&made, "PRACK", dialog->dialog, transport != nullptr ? transport : "UDP");
    if (rc != 0) return rc;
    // The PRACK goes to the fork that sent the provisional response.
    core_uri_param_t* tag = nullptr;
    // The tag is taken over just when the INVITE's transport is known and the response's To has a
    // tag with a value; otherwise the dialog's own remote tag stays. With forked provisional
    // answers the dialog may hold the tag of another branch.
    if (transport != nullptr && response->to != nullptr && made->to != nullptr &&
        core_uri_param_get_by_name(&response->to->params, "tag", &tag) == 0 && tag->value != nullptr) {
        core_uri_param_t* own = nullptr;
        char* value = core_util_strdup(tag->value);
        if (value == nullptr) {
            core_message_free(made);
            return CORE_NO_MEMORY;
        }
        // An existing tag has its value swapped, otherwise a new parameter is added. Either way
        // the duplicate now belongs to the message and is released with it.
        if (core_uri_param_get_by_name(&made->to->params, "tag", &own) == 0) {
            core_util_free(own->value);
            own->value = value;
        } else if ((rc = core_uri_param_add(&made->to->params, core_util_strdup("tag"), value)) != 0) {
            core_message_free(made);
            return rc;
        }
    }
    ecore_add_authentication_information(made, nullptr);
    *prack = made;
    // The out value is already set at this point, so on an error from here on the caller still
    // owns the message and has to free it.
    const char* rseq = sipua_util_get_header_value(response, "RSeq");
    if (rseq == nullptr) return CORE_BAD_PARAMETER;
    const int acknowledged = core_util_atoi(rseq);
    // Example: with last_rseq 4, an RSeq of 5 keeps the generated CSeq. An RSeq of 4 again, or one
    // that reads as 0, sets the CSeq to that of the response plus 1, so 20 becomes 21.
    if ((acknowledged == 0 || acknowledged <= tr->stack.last_rseq) && response->cseq != nullptr &&
        response->cseq->number != nullptr) {
        char number[16];
        // A 32-bit int wraps as it does on the phone.
        std::snprintf(number, sizeof number, "%i",
                      static_cast<int>(static_cast<unsigned>(core_util_atoi(response->cseq->number)) + 1u));
        char* text = core_util_strdup(number);
        if (text == nullptr) return CORE_NO_MEMORY;
        core_util_free(made->cseq->number);
        made->cseq->number = text;
    }
    tr->stack.last_rseq = acknowledged;
    // RAck joins the RSeq text with the number and method of the INVITE's CSeq: RSeq 5 for an
    // INVITE with CSeq 20 gives "5 20 INVITE".
    char rack[kRackSize];
    std::snprintf(rack, sizeof rack, "%s %s %s", rseq, invite->cseq->number, invite->cseq->method);
    core_message_mark_changed(made);
    return core_message_set_header(made, "RAck", rack);
}

int ecore_call_send_prack(int transaction_id, core_message_t* prack) {
    // The message belongs to this function from the start, so every early return frees it. After
    // the hand-over to ecore_call_start_transaction, that call does so when it fails.
    if (transaction_id < 0 || prack == nullptr) {
        core_message_free(prack);
        return CORE_BAD_PARAMETER;
    }
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = nullptr;
    if (ecore_call_transaction_find(transaction_id, &call, &dialog, &tr) != 0 || dialog == nullptr ||
        dialog->dialog == nullptr || tr->orig_request == nullptr) {
        log_error("No call here or no transaction for call");
        core_message_free(prack);
        return CORE_NOT_FOUND;
    }
    int rc = !ecore_message_is_method(tr->orig_request, "INVITE") ? CORE_BAD_PARAMETER
             : tr->state != ICT_PROCEEDING                          ? CORE_WRONG_STATE
                                                                    : 0;
    if (rc != 0) {
        core_message_free(prack);
        return rc;
    }
    core_transaction_t* sent = nullptr;
    if ((rc = ecore_call_start_transaction(prack, NICT, true, call, dialog, &sent)) != 0) return rc;
    // Counted after the transaction was created, so a PRACK that could not be started leaves the
    // count alone.
    ++dialog->prack_count;
    core_list_add(dialog->outgoing, sent, 0);
    ecore_wakeup();
    return 0;
}

// ---- Resend after 3xx, 401/407 or 422 ------------------------------------------------------------

int ecore_call_redirect_invite(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* tr,
                               const char* cseq_number) {
    // A dialog without an outgoing list is refused up front because the new transaction may have
    // to be linked there.
    if (call == nullptr || tr == nullptr || tr->orig_request == nullptr || tr->last_response == nullptr ||
        (dialog != nullptr && dialog->outgoing == nullptr))
        return CORE_BAD_PARAMETER;
    core_message_t* copy = nullptr;
    int rc = core_message_clone(tr->orig_request, &copy);
    if (rc != 0) {
        log_error("could not clone msg for authentication");
        return rc;
    }
    core_via_t* via = nullptr;
    // Checked here because prepare_resend writes to the CSeq without testing for it.
    if (core_message_get_via(copy, 0, &via) != 0 || copy->cseq == nullptr || copy->cseq->number == nullptr) {
        core_message_free(copy);
        log_error("missing via or cseq header");
        return CORE_SYNTAX_ERROR;
    }
    if ((rc = prepare_resend(call, dialog, tr, copy, cseq_number)) != 0) {
        core_message_free(copy);
        return rc;
    }
    // Must be read before call->outgoing_invite is replaced below, as it steers both the owner
    // record and the way the transactions are relinked.
    const bool first_invite = tr == call->outgoing_invite;
    const int kind = ecore_message_is_method(copy, "INVITE") ? ICT : NICT;
    core_transaction_t* created = nullptr;
    // For the call's first INVITE the owner record names no dialog, because that early dialog is
    // freed below and the record would be left with a dangling pointer.
    if ((rc = ecore_call_start_transaction(copy, kind, true, call, first_invite ? nullptr : dialog, &created)) != 0)
        return rc;
    core_transaction_copy_destinations(&created->stack, &tr->stack);
    ecore_context_t* context = ecore_context_get();
    if (first_invite) {
        // The answered transaction loses its link to the call and moves to the context's list,
        // which frees the call's single INVITE slot for the resend.
        ecore_tr_owner_free(tr);
        core_list_add(&context->transactions, tr, 0);
        call->outgoing_invite = created;
        if (dialog != nullptr) {
            // The early dialog of the old INVITE: the new one forms its own.
            ecore_call_detach_dialog(call, dialog);
            ecore_list_unlink(call->dialogs, dialog);
            ecore_dialog_free(dialog);
        }
    } else if (dialog != nullptr) {
        // Inside a dialog the answered transaction stays where it is and the new one goes in front
        // of it, so the list runs from newest to oldest.
        core_list_add(dialog->outgoing, created, 0);
    } else {
        core_list_add(&context->transactions, created, 0);
    }
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}

// ---- Replaces ----------------------------------------------------------------------------------

int ecore_call_get_refer_to(int dialog_id, char* buffer, size_t size) {
    if (dialog_id <= 0 || buffer == nullptr || size == 0) return CORE_BAD_PARAMETER;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_call_dialog_find(dialog_id, &call, &dialog) != 0 || dialog->dialog == nullptr) {
        log_error("No call here?");
        return CORE_NOT_FOUND;
    }
    const core_transaction_t* last = ecore_find_last_invite(call, dialog);
    const core_dialog_t* core = dialog->dialog;
    if (last == nullptr || last->orig_request == nullptr || core->remote_uri == nullptr ||
        core->remote_uri->url == nullptr) {
        log_error("No transaction for call?");
        return CORE_NOT_FOUND;
    }
    char value[kReplacesSize];
    // The value is written from the receiver's side: the remote tag is the to-tag and the local
    // tag the from-tag. Call-ID abc, remote tag r1 and local tag l1 give
    // "abc;to-tag=r1;from-tag=l1". A missing part becomes empty text.
    std::snprintf(value, sizeof value, "%s;to-tag=%s;from-tag=%s", core->call_id != nullptr ? core->call_id : "",
                  core->remote_tag != nullptr ? core->remote_tag : "", core->local_tag != nullptr ? core->local_tag : "");
    core_uri_t* uri = nullptr;
    // Works on a clone so that the Replaces header does not end up in the dialog's stored remote
    // URI.
    int rc = core_uri_clone(core->remote_uri->url, &uri);
    if (rc != 0) return rc;
    char* name = core_util_strdup("Replaces");
    char* copied = core_util_strdup(value);
    char* text = nullptr;
    // Either duplicate may have failed, so both are released here; on the other path the URI's
    // header list takes them.
    if (name == nullptr || copied == nullptr) {
        core_util_free(name);
        core_util_free(copied);
        rc = CORE_NO_MEMORY;
    } else if ((rc = core_uri_param_add(&uri->headers, name, copied)) == 0) {
        rc = core_uri_to_str(uri, &text);
    }
    core_uri_free(uri);
    // The buffer is written on success alone; a text that does not fit is cut to size - 1
    // characters and terminated.
    if (rc == 0) std::snprintf(buffer, size, "%s", text);
    core_util_free(text);
    return rc;
}

// Gives the id of the call that has a matching dialog, or a negative code: the syntax code when a
// tag is missing, the not-found code when no dialog matches.
int ecore_call_find_by_replaces(const char* value) {
    if (value == nullptr) return CORE_SYNTAX_ERROR;
    char* copy = core_util_strdup(value);
    if (copy == nullptr) return CORE_NO_MEMORY;
    replaces_t replaces;
    replaces.early_only = std::strstr(value, "early-only") != nullptr;
    int result = CORE_SYNTAX_ERROR;
    if (std::strstr(value, "to-tag=") != nullptr && std::strstr(value, "from-tag=") != nullptr &&
        parse_replaces(copy, &replaces)) {
        result = CORE_NOT_FOUND;
        // The search ends with the first match, even when that match gives the wrong-state code,
        // because any result other than not found stops the outer loop.
        for (ecore_call_t* call = ecore_context_get()->calls; call != nullptr && result == CORE_NOT_FOUND;
             call = call->next) {
            for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
                if (dialog->dialog == nullptr || !names_dialog(dialog->dialog, replaces)) continue;
                // With early-only the sender wants to replace a dialog that is still ringing, so a
                // confirmed one is refused instead of being returned.
                result = replaces.early_only && dialog->dialog->state == DIALOG_CONFIRMED ? CORE_WRONG_STATE : call->id;
                break;
            }
        }
    }
    // Freed after the search because the tags in the parsed record point into this copy.
    core_util_free(copy);
    return result;
}

const char* ecore_get_version() { return "3.3.0"; }
