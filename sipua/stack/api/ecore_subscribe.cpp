// Outgoing subscriptions: first SUBSCRIBE, refreshes and unsubscribes in the subscription dialog,
// resends with credentials, in-dialog requests and NOTIFY, removal and the finders.
#include "stack/api/ecore_subscribe.h"

#include <cstdio>
#include <cstring>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_retry.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"

namespace {

// Period in seconds assumed when a SUBSCRIBE has no Expires, an empty one or a negative one.
constexpr int kDefaultPeriod = 3600;
// A subscription is refreshed once less than this is left of its period.
constexpr int kRefreshMargin = 60;
// Server type whose presence dialogs may come back with From and To turned round.
constexpr int kServerTypeReversedPresence = 8;
// This value of the request's app_type and the listen setting below must both match before an
// automatic refresh over UDP gets a TCP Contact.
constexpr int kBlfListType = 4;
constexpr int kListenAdaptiveTcpForLists = 2;

// The values are consecutive, and ecore_subscribe_build_notify() relies on that: it accepts
// everything from kPending to kTerminated with one range check.
enum subscription_state_t { kPending = 1, kActive = 2, kTerminated = 3 };


void log_error(const char* text) { ecore_build_log_error(text); }

// The states compared are those of a non-INVITE client transaction, so this fits outgoing requests
// only. A transaction that still waits for its final response counts as running.
bool running(const core_transaction_t* tr) { return tr->state != NICT_COMPLETED && tr->state != NICT_TERMINATED; }

// Null at any missing link, which lets the callers fall back to another transaction or to UDP.
const char* top_via_transport(const core_transaction_t* tr) {
    return tr != nullptr && tr->orig_request != nullptr ? ecore_transport_protocol(tr->orig_request) : nullptr;
}

// resend() puts its copy into outgoing_subscribe, so after a challenge this is the resent
// SUBSCRIBE and not the one sent at the very start.
const core_message_t* first_request(const ecore_subscribe_t* subscription) {
    const core_transaction_t* tr = subscription->outgoing_subscribe;
    return tr != nullptr ? tr->orig_request : nullptr;
}

// The subscription and dialog of a dialog id; false when the id names no dialog (also when it
// is a subscription's own id).
bool find_dialog(int dialog_id, ecore_subscribe_t** subscription, ecore_dialog_t** dialog) {
    return ecore_subscribe_dialog_find(dialog_id, subscription, dialog) == 0 && *dialog != nullptr;
}

// True when the first SUBSCRIBE of a server of type 8 asked for "presence" and the request's To
// tag is that SUBSCRIBE's From tag (or neither has one): the dialog runs the other way round.
bool reversed_presence(const ecore_subscribe_t* subscription, const core_message_t* request) {
    // Example: the first SUBSCRIBE went out with From tag "a", and the request just built for the
    // dialog has To tag "a". Its To then names the phone itself, so the caller has to swap both
    // headers. The event is compared with case, so "Presence" does not count.
    if (ecore_context_get()->options2.server_type != kServerTypeReversedPresence) return false;
    const core_message_t* first = first_request(subscription);
    if (first == nullptr) return false;
    const char* event = sipua_notify_get_event(first);
    return event != nullptr && std::strcmp(event, "presence") == 0 && core_to_tag_match(first->from, request->to) == 0;
}

// From and To of the request, each replaced by a copy of the other.
int exchange_from_and_to(core_message_t* request) {
    // Both clones are made before either original is freed, so a failure leaves the request with
    // its own From and To.
    core_from_t* from = nullptr;
    core_to_t* to = nullptr;
    int rc = core_from_clone(request->to, &from);
    if (rc == 0) rc = core_to_clone(request->from, &to);
    if (rc != 0) {
        core_from_free(from);
        return rc;
    }
    core_from_free(request->from);
    core_to_free(request->to);
    request->from = from;
    request->to = to;
    core_message_mark_changed(request);
    return 0;
}

// Copies every Accept, Event, Supported and Call-Info of the last SUBSCRIBE, in that order. A
// failing Accept, Event or Supported copy ends the copying of its kind; a failing Call-Info
// copy is returned.
int copy_refresh_headers(const core_message_t* last, core_message_t* request) {
    // Position -1 appends, which keeps the order of the headers. Accept has a parsed list of its
    // own, while Event and Supported are found by name among the other headers.
    for (int i = 0; i < core_list_size(&last->accept_list); ++i) {
        core_accept_t* copy = nullptr;
        if (core_content_type_clone(core_list_get_as<core_accept_t>(&last->accept_list, i), &copy) != 0 ||
            core_list_add(&request->accept_list, copy, -1) < 0) {
            core_content_type_free(copy);
            log_error("Error in Accept header\n");
            break;
        }
    }
    // The break inside ends just the header kind at hand: after a failed Event copy the Supported
    // headers are still tried, and the function can still return 0.
    const struct {
        const char* name;
        const char* error;
    } kGeneric[] = {{"Event", "Error in Event header\n"}, {"supported", "Error in Supported header\n"}};
    for (const auto& kind : kGeneric) {
        core_header_t* header = nullptr;
        // Each search starts one position behind the last hit, so repeated headers of the same
        // name are all copied; a negative position ends the loop.
        for (int at = core_message_get_header_by_name(last, kind.name, 0, &header); at >= 0;
             at = core_message_get_header_by_name(last, kind.name, at + 1, &header)) {
            core_header_t* copy = nullptr;
            if (core_header_clone(header, &copy) != 0 || core_list_add(&request->header_list, copy, -1) < 0) {
                core_header_free(copy);
                log_error(kind.error);
                break;
            }
        }
    }
    for (int i = 0; i < core_list_size(&last->call_info_list); ++i) {
        core_call_info_t* copy = nullptr;
        // Unlike the kinds above, a failure here is handed to the caller, which then drops the
        // whole request. A copy that could not be linked is freed first, because no list owns it.
        int rc = core_call_info_clone(core_list_get_as<core_call_info_t>(&last->call_info_list, i), &copy);
        if (rc == 0 && core_list_add(&request->call_info_list, copy, -1) < 0) rc = CORE_NO_MEMORY;
        if (rc != 0) {
            core_call_info_free(copy);
            return rc;
        }
    }
    core_message_mark_changed(request);
    return 0;
}

// Sets the value of the first Expires, or adds one.
int set_expires(core_message_t* request, const char* value) {
    const int rc = ecore_replace_header_value(request, "Expires", value);
    // Only a missing header leads to adding one. Other codes, such as a lack of memory, are passed
    // on, so the request does not end up with two Expires headers.
    return rc == CORE_NOT_FOUND ? core_message_set_header(request, "Expires", value) : rc;
}

// Gives the copy's To the dialog's remote tag when it has none.
int restore_to_tag(core_message_t* copy, const ecore_dialog_t* dialog) {
    // The first SUBSCRIBE left without a To tag, since no dialog existed yet. Once the dialog
    // knows the peer's tag, a copy sent inside it must carry that tag to be matched to the dialog.
    // Without a known tag the copy stays as it is.
    if (dialog == nullptr || dialog->dialog == nullptr || dialog->dialog->remote_tag == nullptr || copy->to == nullptr)
        return 0;
    core_uri_param_t* tag = nullptr;
    // A tag that is already there is kept, also when it differs from the dialog's.
    if (core_uri_param_get_by_name(&copy->to->params, "tag", &tag) == 0) return 0;
    char* name = core_util_strdup("tag");
    char* value = core_util_strdup(dialog->dialog->remote_tag);
    if (name == nullptr || value == nullptr) {
        core_util_free(name);
        core_util_free(value);
        return CORE_NO_MEMORY;
    }
    core_message_mark_changed(copy);
    return core_uri_param_add(&copy->to->params, name, value);
}

// The copy of the last SUBSCRIBE for a resend: restored To tag, CSeq + 1 (also the dialog's
// local CSeq) and a new branch. NULL copy on failure.
int copy_for_resend(const core_transaction_t* last, ecore_dialog_t* dialog, core_message_t** copy) {
    // Works on a clone, so the last transaction keeps its request unchanged. The caller adds what
    // differs between its two forms, credentials or "Expires: 0".
    int rc = core_message_clone(last->orig_request, copy);
    if (rc != 0) {
        log_error("could not clone msg for authentication\n");
        *copy = nullptr;
        return rc;
    }
    core_via_t* via = nullptr;
    if (core_message_get_via(*copy, 0, &via) != 0 || (*copy)->cseq == nullptr || (*copy)->cseq->number == nullptr) {
        log_error("missing via or cseq header\n");
        rc = CORE_SYNTAX_ERROR;
    }
    if (rc == 0) rc = restore_to_tag(*copy, dialog);
    if (rc == 0) rc = ecore_increment_cseq(*copy);
    // Keeps the dialog's counter in step with the copy: when CSeq 4 is resent as 5, the next
    // request built in the dialog must not use 5 again. Without a dialog there is no counter to
    // raise.
    if (rc == 0 && dialog != nullptr && dialog->dialog != nullptr) ++dialog->dialog->local_cseq;
    if (rc == 0) rc = ecore_update_top_via(*copy);
    if (rc != 0) {
        core_message_free(*copy);
        *copy = nullptr;
    }
    return rc;
}

// The resend family of the SUBSCRIBE: with credentials for the last answer, or as unsubscribe
// with the old credentials kept and "Expires: 0".
int resend(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, core_transaction_t* last, bool unsubscribe) {
    // A null dialog is allowed, because the first SUBSCRIBE can be challenged before any dialog
    // exists. A given dialog must have its outgoing list.
    if (subscription == nullptr || (dialog != nullptr && dialog->outgoing == nullptr)) return CORE_BAD_PARAMETER;
    if (last == nullptr) last = ecore_find_last_out_subscribe(subscription, dialog);
    // Credentials are computed from the last answer, so that form needs one. An unsubscribe needs
    // only the request to copy and can go out while the answer is still open.
    if (last == nullptr || last->orig_request == nullptr || (!unsubscribe && last->last_response == nullptr))
        return CORE_NOT_FOUND;
    // Decides where the new transaction is kept: the subscription's own one is replaced in
    // outgoing_subscribe, any other resend goes to the head of the dialog's outgoing list.
    const bool own = last == subscription->outgoing_subscribe;
    if (!own && dialog == nullptr) return CORE_BAD_PARAMETER;  // nowhere to keep the resend
    core_message_t* copy = nullptr;
    int rc = copy_for_resend(last, dialog, &copy);
    if (rc != 0) return rc;
    // The result of adding credentials is ignored in the other branch, so the copy goes out even
    // when none are found; a failure to set Expires ends the resend.
    if (unsubscribe)
        rc = set_expires(copy, "0");
    else
        ecore_add_authentication_information(copy, last->last_response);
    if (rc != 0) {
        core_message_free(copy);
        return rc;
    }
    core_message_force_update(copy);
    core_transaction_t* created = nullptr;
    // From here on the copy belongs to the callee, which also frees it on failure. That is why the
    // return below has no free of its own.
    rc = ecore_start_owned_nict(copy, subscription, nullptr, dialog, own ? nullptr : dialog->outgoing, &created);
    if (rc != 0) return rc;
    // The old transaction is handed over only after the new one exists, so a failed resend leaves
    // outgoing_subscribe as it was.
    if (own) {
        ecore_transaction_hand_over(last);
        subscription->outgoing_subscribe = created;
    }
    ecore_update_ids();
    ecore_wakeup();
    return 0;
}

// A running NOTIFY of the dialog, which a new request must wait for.
bool notify_running(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    // Looks at the newest outgoing NOTIFY only; a dialog that has sent none is free for a new
    // request.
    const core_transaction_t* notify = ecore_subscribe_find_last_notify(subscription, dialog);
    return notify != nullptr && running(notify);
}

// Seconds left of the period since the last SUBSCRIBE, 0 once passed.
int seconds_left(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    const core_transaction_t* last = ecore_find_last_out_subscribe(subscription, dialog);
    // Example: sent at 1000 with a period of 3600, at 1600 there are 3000 seconds left; at 5000
    // the sum is -400 and the result 0. Without any SUBSCRIBE the full period counts.
    const int left = last != nullptr ? last->birth_time + subscription->refresh_period - ecore_now_seconds()
                                     : subscription->refresh_period;
    return left > 0 ? left : 0;
}

// A null list is treated as an empty one, so callers can pass the lists of a dialog unchecked.
core_transaction_t* with_id(const core_list_t* list, int transaction_id) {
    if (list == nullptr) return nullptr;
    for (const core_list_node_t* node = list->first; node != nullptr; node = node->next) {
        auto* tr = static_cast<core_transaction_t*>(node->element);
        if (tr->transactionid == transaction_id) return tr;
    }
    return nullptr;
}

}  // namespace

// ---- First SUBSCRIBE ------------------------------------------------------------------------------

int ecore_subscribe_build_initial_request(core_message_t** request, const char* to, const char* from,
                                          const char* route, const char* event, int expires) {
    *request = nullptr;
    if (to == nullptr || to[0] == '\0' || from == nullptr || from[0] == '\0' || event == nullptr || event[0] == '\0')
        return CORE_BAD_PARAMETER;
    // An empty route means the same as none.
    if (route != nullptr && route[0] == '\0') route = nullptr;
    // The address is parsed once for checking alone and the result thrown away, so a malformed To
    // is refused with the parser's code before any request is built.
    core_to_t* check = nullptr;
    int rc = core_to_init(&check);
    if (rc != 0) return rc;
    rc = core_to_parse(check, to);
    core_to_free(check);
    if (rc != 0) return rc;
    // The request is built in a local pointer and published at the very end. On failure it is
    // freed here, and the caller's *request stays null.
    core_message_t* made = nullptr;
    rc = ecore_generate_request_out_of_dialog(&made, "SUBSCRIBE", to, ecore_context_get()->transport_name, from, route);
    if (rc != 0) return rc;
    char number[16];
    std::snprintf(number, sizeof number, "%i", expires);
    // The expiry goes into the header exactly as given, with no limits applied; a negative one is
    // written too and later read by ecore_subscribe_set_refresh_interval() as 3600.
    rc = ecore_dialog_add_contact(made, nullptr);
    if (rc == 0) rc = core_message_set_header(made, "Expires", number);
    if (rc == 0) rc = core_message_set_header(made, "Event", event);
    if (rc != 0) {
        core_message_free(made);
        return rc;
    }
    *request = made;
    return 0;
}

int ecore_subscribe_send_initial_request(core_message_t* request) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    // The request is taken over from here on, so it is also freed when no record can be made.
    if (ecore_subscribe_init(&subscription) != 0) {
        log_error("cannot subscribe.");
        core_message_free(request);
        return CORE_NO_MEMORY;
    }
    subscription->refresh_period = kDefaultPeriod;
    // The period has to be read before the request is handed to ecore_start_owned_nict(), which
    // frees it on failure.
    ecore_subscribe_set_refresh_interval(subscription, request);
    core_transaction_t* created = nullptr;
    // There is no dialog yet and no list is given, so the transaction is held by
    // outgoing_subscribe alone.
    const int rc = ecore_start_owned_nict(request, subscription, nullptr, nullptr, nullptr, &created);
    if (rc != 0) {
        // The callee has already freed the request; just the new record is left, and it is not
        // linked anywhere yet.
        ecore_subscribe_free(subscription);
        return rc;
    }
    subscription->outgoing_subscribe = created;
    ecore_context_t* context = ecore_context_get();
    ecore_list_link_first(context->subscriptions, subscription);
    ecore_update_ids();
    ecore_wakeup();
    // The record starts zeroed, its id included, so the id is read only at the end, after linking
    // and ecore_update_ids(). Callers use this value to find the subscription again.
    return subscription->id;
}

// ---- Refresh and unsubscribe -----------------------------------------------------------------------

int ecore_subscribe_build_refresh_request(int dialog_id, core_message_t** request) {
    *request = nullptr;
    // Takes the id of a dialog. The id of the subscription itself finds no dialog and ends as
    // CORE_NOT_FOUND.
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_dialog(dialog_id, &subscription, &dialog)) {
        log_error("No subscribe here?\n");
        return CORE_NOT_FOUND;
    }
    // The refresh stays on the transport of the last SUBSCRIBE, so a subscription made over TCP is
    // not refreshed over UDP. UDP is used only when that transport cannot be read.
    const char* transport = top_via_transport(ecore_find_last_out_subscribe(subscription, dialog));
    core_message_t* made = nullptr;
    int rc = ecore_generate_request_within_dialog(&made, "SUBSCRIBE", dialog->dialog,
                                                  transport != nullptr ? transport : "UDP");
    if (rc != 0) return rc;
    // The type marks must travel along, because ecore_subscribe_automatic_refresh() reads app_type
    // from the new request to recognise a BLF list.
    if (const core_message_t* first = first_request(subscription)) {
        made->app_type = first->app_type;
        made->app_value = first->app_value;
    }
    if (reversed_presence(subscription, made) && (rc = exchange_from_and_to(made)) != 0) {
        core_message_free(made);
        return rc;
    }
    // There is no answer to a fresh request yet, so null asks for the cached credentials. The
    // result is ignored: without any, the request goes out plain and a challenge can be answered
    // by a resend.
    ecore_add_authentication_information(made, nullptr);
    *request = made;
    return 0;
}

int ecore_subscribe_send_refresh_request(int dialog_id, core_message_t* request) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The checks share one result code so that a single place frees the request; apart from a null
    // request, the caller never has to free it after this call.
    int rc = dialog_id <= 0 ? CORE_BAD_PARAMETER : 0;
    if (rc == 0 && !find_dialog(dialog_id, &subscription, &dialog)) {
        log_error("No subscribe here?\n");
        rc = CORE_NOT_FOUND;
    }
    if (rc != 0) {
        core_message_free(request);
        return rc;
    }
    // The record follows the Expires of the request being sent: a request with 600 sets the period
    // to 600, one without the header to 3600, and an unsubscribe to 0.
    subscription->refresh_period = kDefaultPeriod;
    ecore_subscribe_set_refresh_interval(subscription, request);
    core_transaction_t* created = nullptr;
    // The new transaction goes to the head of the dialog's list.
    rc = ecore_start_owned_nict(request, subscription, nullptr, dialog, dialog->outgoing, &created);
    if (rc != 0) return rc;
    ecore_wakeup();
    return 0;
}

int ecore_subscribe_automatic_refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                      core_transaction_t* last, int unsubscribe) {
    // The dialog is required here, because the request is built from it and found again by its id
    // when it is sent.
    if (subscription == nullptr || dialog == nullptr || last == nullptr || last->orig_request == nullptr)
        return CORE_BAD_PARAMETER;
    core_message_t* request = nullptr;
    int rc = ecore_subscribe_build_refresh_request(dialog->id, &request);
    if (rc != 0) return rc;
    const core_message_t* previous = last->orig_request;
    // Only the value 1 unsubscribes; any other refreshes with the Expires text of the last
    // SUBSCRIBE. If that one had none, none is added here, and the period becomes the default when
    // the request is sent.
    if (unsubscribe == 1) {
        rc = core_message_set_header(request, "Expires", "0");
    } else {
        core_header_t* expires = nullptr;
        if (core_message_get_header_by_name(previous, "expires", 0, &expires) >= 0 && expires->value != nullptr)
            rc = core_message_set_header(request, "Expires", expires->value);
    }
    // Runs after Expires is set and leaves that header alone. Log-only failures inside it do not
    // stop the refresh.
    if (rc == 0) rc = copy_refresh_headers(previous, request);
    if (rc != 0) {
        core_message_free(request);
        return rc;
    }
    // A BLF list is refreshed over TCP when the phone listens adaptively on both transports.
    if (sipua_cfg_get_listen_adaptive() == kListenAdaptiveTcpForLists && request->app_type == kBlfListType &&
        std::strcmp(ecore_context_get()->transport_name, "UDP") == 0)
        sipua_util_contact_add_param(request, 0, "transport", "TCP");
    // Hands over the request in every case, so no free follows. This call also takes the new
    // period from the Expires set above.
    return ecore_subscribe_send_refresh_request(dialog->id, request);
}

// ---- Resends ------------------------------------------------------------------------------------------

int ecore_subscribe_send_request_with_credential(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                                 core_transaction_t* last) {
    // Without an answer on the last transaction this ends as CORE_NOT_FOUND, since there is no
    // challenge to build credentials from.
    return resend(subscription, dialog, last, false);
}

int ecore_subscribe_send_unsubscribe_with_credential(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                                     core_transaction_t* last) {
    // Leaves refresh_period as it is, in contrast to an unsubscribe through
    // ecore_subscribe_automatic_refresh(), which sets it to 0.
    return resend(subscription, dialog, last, true);
}

// ---- Requests inside the subscription dialog -------------------------------------------------------

int ecore_subscribe_build_request(int dialog_id, const char* method, core_message_t** request) {
    *request = nullptr;
    if (method == nullptr || method[0] == '\0' || dialog_id <= 0) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_dialog(dialog_id, &subscription, &dialog)) {
        log_error("No out going subscription here?\n");
        return CORE_NOT_FOUND;
    }
    // One request at a time: while the newest NOTIFY has no final result, no further one is built,
    // whatever its method.
    if (notify_running(subscription, dialog)) return CORE_WRONG_STATE;
    // The last NOTIFY shows the transport most recently used in this direction. Before the first
    // NOTIFY the SUBSCRIBE of the subscription decides, and UDP is the last resort.
    const char* transport = top_via_transport(ecore_subscribe_find_last_notify(subscription, dialog));
    if (transport == nullptr) transport = top_via_transport(subscription->outgoing_subscribe);
    return ecore_generate_request_within_dialog(request, method, dialog->dialog,
                                                transport != nullptr ? transport : "UDP");
}

int ecore_subscribe_send_request(int dialog_id, core_message_t* request) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    int rc = dialog_id <= 0 ? CORE_BAD_PARAMETER : 0;
    if (rc == 0 && !find_dialog(dialog_id, &subscription, &dialog)) {
        log_error("No outgoing subscription here?\n");
        rc = CORE_NOT_FOUND;
    }
    // Checked again although the build function did so, because a NOTIFY may have been started
    // between building and sending. The test on rc comes first, since subscription and dialog are
    // set only after a successful search.
    if (rc == 0 && notify_running(subscription, dialog)) rc = CORE_WRONG_STATE;
    if (rc != 0) {
        core_message_free(request);
        return rc;
    }
    core_transaction_t* created = nullptr;
    rc = ecore_start_owned_nict(request, subscription, nullptr, dialog, dialog->outgoing, &created);
    if (rc != 0) return rc;
    ecore_wakeup();
    return 0;
}

int ecore_subscribe_build_notify(int dialog_id, int state, int reason, core_message_t** request) {
    *request = nullptr;
    // A state outside 1 to 3 is refused here, because the text function would write it as
    // "pending".
    if (dialog_id <= 0 || state < kPending || state > kTerminated) return CORE_BAD_PARAMETER;
    core_message_t* made = nullptr;
    // Does the search for the dialog and the check for a running NOTIFY, so their codes come back
    // unchanged.
    int rc = ecore_subscribe_build_request(dialog_id, "NOTIFY", &made);
    if (rc != 0) return rc;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The same id was found by the call above, so the result is not tested again; the search is
    // repeated only to get the two pointers.
    find_dialog(dialog_id, &subscription, &dialog);
    char text[64];
    // The time left is worked out for each state but shows up in the pending text only. The
    // longest text, "terminated;reason=deactivated", has 29 characters and fits easily.
    ecore_subscription_state_text(state, reason, seconds_left(subscription, dialog), text, sizeof text);
    rc = core_message_set_header(made, "Subscription-State", text);
    if (rc != 0) {
        core_message_free(made);
        return rc;
    }
    *request = made;
    return 0;
}

void ecore_subscription_state_text(int state, int reason, int left, char* text, size_t size) {
    // Reasons of a terminating NOTIFY by number; any other is "noresource".
    static const char* const kReasons[] = {"deactivated", "probation", "rejected", "timeout", "giveup", "noresource"};
    // The count follows the table, and its last entry is the fallback, so a new reason has to be
    // put before "noresource".
    constexpr int kCount = static_cast<int>(sizeof kReasons / sizeof kReasons[0]);
    // Examples: state 1 with 120 left gives "pending;expires=120", state 3 with reason 3 gives
    // "terminated;reason=timeout", and reason 9 or -1 gives "terminated;reason=noresource". States
    // other than 2 and 3 are written as pending.
    if (state == kActive)
        std::snprintf(text, size, "active");
    else if (state == kTerminated)
        std::snprintf(text, size, "terminated;reason=%s", reason >= 0 && reason < kCount ? kReasons[reason] : kReasons[kCount - 1]);
    else
        std::snprintf(text, size, "pending;expires=%d", left > 0 ? left : 0);
}

// ---- The subscription record ---------------------------------------------------------------------

int ecore_subscribe_remove(int id) {
    if (id <= 0) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The id may be that of the subscription or of one of its dialogs. In both cases the whole
    // subscription goes, with all its dialogs, and nothing is sent to the server.
    if (ecore_subscribe_dialog_find(id, &subscription, &dialog) != 0) {
        log_error("No outgoing subscription here?\n");
        return CORE_NOT_FOUND;
    }
    // Must come before the free, which clears the record together with its link to the next one.
    ecore_list_unlink(ecore_context_get()->subscriptions, subscription);
    ecore_subscribe_free(subscription);
    return 0;
}

int ecore_subscribe_init(ecore_subscribe_t** subscription) {
    // Gives a zeroed record that is not linked yet: id and period are 0 and there are no dialogs
    // or transactions. The caller sets the period and links it.
    if (subscription == nullptr) return CORE_BAD_PARAMETER;
    *subscription = static_cast<ecore_subscribe_t*>(core_util_malloc(sizeof(ecore_subscribe_t)));
    if (*subscription == nullptr) return CORE_NO_MEMORY;
    std::memset(*subscription, 0, sizeof(ecore_subscribe_t));
    return 0;
}

void ecore_subscribe_free(ecore_subscribe_t* subscription) {
    if (subscription == nullptr) return;
    // The nonce is dropped first, while the record still has both transactions that identify it.
    // They are handed over afterwards and not freed here, so the pointers must not be used after
    // that.
    ecore_drop_nonce_of(subscription->incoming_transaction, subscription->outgoing_subscribe);
    ecore_dialog_free_all(&subscription->dialogs);
    ecore_transaction_hand_over(subscription->incoming_transaction);
    ecore_transaction_hand_over(subscription->outgoing_subscribe);
    // The caller has to unlink the record before this call, since the list pointers are wiped as
    // well.
    std::memset(subscription, 0, sizeof *subscription);
    core_util_free(subscription);
}

int ecore_subscribe_set_refresh_interval(ecore_subscribe_t* subscription, const core_message_t* message) {
    if (subscription == nullptr || message == nullptr) return CORE_BAD_PARAMETER;
    subscription->refresh_period = kDefaultPeriod;
    core_header_t* expires = nullptr;
    if (core_message_get_header_by_name(message, "Expires", 0, &expires) >= 0 && expires->value != nullptr &&
        expires->value[0] != '\0') {
        const int seconds = core_util_atoi(expires->value);
        // 0 is kept as a real value, the mark of an unsubscribe. "600" gives 600, "-5" gives 3600,
        // and a missing or empty header leaves the 3600 set above.
        subscription->refresh_period = seconds < 0 ? kDefaultPeriod : seconds;
    }
    return 0;
}

// ---- Finders ---------------------------------------------------------------------------------------

core_transaction_t* ecore_find_last_out_subscribe(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    // The dialog's own list comes first, because refreshes are kept there and are newer than the
    // SUBSCRIBE that created the subscription. That one is the answer as long as the dialog has
    // sent none.
    core_transaction_t* last = ecore_find_last_out_transaction(nullptr, dialog, "SUBSCRIBE");
    if (last != nullptr) return last;
    return subscription != nullptr ? subscription->outgoing_subscribe : nullptr;
}

core_transaction_t* ecore_find_last_inc_notify(ecore_subscribe_t* /*subscription*/, ecore_dialog_t* dialog) {
    // Searches the dialog alone; the subscription has no part in the result.
    return ecore_find_last_inc_transaction(nullptr, dialog, "NOTIFY");
}

core_transaction_t* ecore_subscribe_find_last_notify(ecore_subscribe_t* /*subscription*/, ecore_dialog_t* dialog) {
    // Counterpart of the finder above for the NOTIFY requests the phone sends; it is what
    // notify_running() and the transport choice rest on.
    return ecore_find_last_out_transaction(nullptr, dialog, "NOTIFY");
}

int ecore_subscribe_transaction_find(int transaction_id, ecore_subscribe_t** subscription, ecore_dialog_t** dialog,
                                     core_transaction_t** transaction) {
    *subscription = nullptr;
    *dialog = nullptr;
    *transaction = nullptr;
    for (ecore_subscribe_t* candidate = ecore_context_get()->subscriptions; candidate != nullptr;
         candidate = candidate->next) {
        // The two transactions outside any dialog are tried first. A hit here leaves *dialog null
        // although the result is 0, so callers must be ready for that.
        for (core_transaction_t* own : {candidate->incoming_transaction, candidate->outgoing_subscribe}) {
            if (own != nullptr && own->transactionid == transaction_id) {
                *subscription = candidate;
                *transaction = own;
                return 0;
            }
        }
        // Incoming requests are searched before outgoing ones in each dialog, and the first match
        // ends the search through all subscriptions.
        for (ecore_dialog_t* in = candidate->dialogs; in != nullptr; in = in->next) {
            core_transaction_t* found = with_id(in->incoming, transaction_id);
            if (found == nullptr) found = with_id(in->outgoing, transaction_id);
            if (found != nullptr) {
                *subscription = candidate;
                *dialog = in;
                *transaction = found;
                return 0;
            }
        }
    }
    return CORE_NOT_FOUND;
}

int ecore_subscribe_need_refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, int now) {
    if (subscription == nullptr) return CORE_BAD_PARAMETER;
    const core_transaction_t* last = ecore_find_last_out_subscribe(subscription, dialog);
    // Without any SUBSCRIBE the answer is 0, the same value as for a refresh that is due.
    if (last == nullptr) return 0;
    // 0 means due and -1 not yet, the reverse of what a yes-or-no reading suggests. Sent at 1000
    // with a period of 3600, the result is -1 up to 4540 and 0 from 4541 on, when less than 60
    // seconds are left.
    return now - last->birth_time <= subscription->refresh_period - kRefreshMargin ? -1 : 0;
}
