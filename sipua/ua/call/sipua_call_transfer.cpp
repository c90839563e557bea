// Call transfer: the transferor's REFER and its NOTIFYs, the transferee's new call and its sipfrag
// reports, the INVITE with Replaces, and the REFER outside calls.
#include "ua/call/sipua_call_transfer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

constexpr int kAccepted = 202;
// Also the border between provisional and final statuses: anything below it is progress, anything
// from it upward ends the REFER's subscription.
constexpr int kOk = 200;
constexpr int kRinging = 180;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kUnsupportedScheme = 416;
constexpr int kDeclined = 603;
constexpr int kDefaultPort = 5060;
constexpr int kHangupRetries = 10;
// State argument of sipua_util_send_notify: active while the new call is still in progress,
// terminated with the last report, after which the transferor expects no more NOTIFYs.
constexpr int kSubscriptionActive = 2;
constexpr int kSubscriptionTerminated = 3;
// Dialog states of the stack: trying, ringing, established, BYE received.
constexpr int kDialogTrying = 2;
// answer_replacing compares the range from kDialogTrying to this value, so the numeric order
// matters: states 2, 3 and 4 all count as a dialog that is not yet established.
constexpr int kDialogRinging = 4;
constexpr int kDialogEstablished = 5;
constexpr int kDialogByeReceived = 11;
// Reason value for ending a target call that is not established: the far end can tell that the
// call was taken care of elsewhere rather than abandoned.
constexpr const char* kCompletedElsewhere = "SIP;cause=200;text=\"Call completed elsewhere\"";

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }
const char* shown(const char* text) { return text != nullptr ? text : ""; }

// Frees a library text when the scope ends.
struct owned_text_t {
    // The object owns this text, so it must not be copied: both destructors would free the same
    // pointer. Library functions that return a text through a pointer get the address of this
    // field.
    char* text = nullptr;
    ~owned_text_t() { core_util_free(text); }
    std::string str() const { return text != nullptr ? text : ""; }
};

// Same ownership rule as owned_text_t, for a parsed name-addr: the URI set into it is released
// with it, so pointers taken from it end with the scope.
struct owned_from_t {
    core_from_t* from = nullptr;
    ~owned_from_t() { core_from_free(from); }
};

// The flag is inverted from a usual success value: 1 reports a failed transfer, 0 a successful
// one.
void post_result(int call_id, int failed) { sipua_phone_post_msg(PHONE_MSG_TRANSFER_RESULT, call_id, failed); }

// The call's first dialog id, -1 without one.
int first_dialog_id(const ecore_call_t* call) { return call != nullptr && call->dialogs != nullptr ? call->dialogs->id : -1; }

// Removes the parameter of that name from the list.
void drop_param(core_list_t* params, const char* name) {
    // Removes every match, not just the first. The index stays put after a removal because the
    // next entry has moved into that position; advancing there would skip it.
    for (int at = 0; at < core_list_size(params);) {
        auto* param = core_list_get_as<core_uri_param_t>(params, at);
        if (param != nullptr && param->name != nullptr && core_util_strcasecmp(param->name, name) == 0) {
            core_list_remove(params, at);
            core_uri_param_free(param);
        } else {
            ++at;
        }
    }
}

// Null both for a missing parameter and for one without a value, so callers cannot tell these
// apart. The text still belongs to the list: copy it before the parameter is dropped or the list
// freed.
const char* param_value(const core_list_t* params, const char* name) {
    core_uri_param_t* param = nullptr;
    return core_uri_param_get_by_name(params, name, &param) == 0 && param != nullptr ? param->value : nullptr;
}

// The URI itself must not be null; a missing scheme simply gives false.
bool is_tel(const core_uri_t* uri) { return uri->scheme != nullptr && core_util_strcasecmp(uri->scheme, "tel") == 0; }

// ---- Transferor ---------------------------------------------------------------------------------

// The target's remote Contact when ReferToUseContact asks for it, else the text.
int parse_target(const LineContext& line, int target_call, const char* text, core_from_t* target) {
    // The Contact is used only if the target call exists and its first dialog already knows one.
    // Otherwise the text is parsed, also for an attended transfer. Success guarantees a non-null
    // target->url, which build_refer_to relies on.
    ecore_call_t* call = nullptr;
    if (line.refer_to_use_contact != 0 && target_call > 0 && ecore_call_find(target_call, &call) == 0 &&
        call->dialogs != nullptr && call->dialogs->dialog != nullptr &&
        call->dialogs->dialog->remote_contact_uri != nullptr && call->dialogs->dialog->remote_contact_uri->url != nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "refer-to use remote contact\n");
        // The dialog keeps its own URI: the clone becomes part of the target, which is later
        // changed by complete_target_uri and add_replaces and then freed.
        core_uri_t* copy = nullptr;
        if (core_uri_clone(call->dialogs->dialog->remote_contact_uri->url, &copy) != 0) return -1;
        core_from_set_url(target, copy);
        return 0;
    }
    return core_from_parse(target, text) == 0 && target->url != nullptr ? 0 : -1;
}

// The server port when the URI has none, no port "0", and user=phone for a number.
void complete_target_uri(const LineContext& line, core_uri_t* uri) {
    // A URI held as opaque text, such as a tel URI, has no separate host, port or parameter list
    // to complete.
    if (uri->opaque != nullptr) return;
    // With server port 5070, sip:200@host becomes sip:200@host:5070; with 5060 or an unset 0
    // nothing is added, as 5060 is the SIP default. An explicit port is kept unless it is "0".
    if (uri->port == nullptr && line.server_port != kDefaultPort && line.server_port != 0)
        core_uri_set_port(uri, core_util_strdup(std::to_string(line.server_port).c_str()));
    else if (uri->port != nullptr && std::strcmp(uri->port, "0") == 0)
        core_uri_set_port(uri, nullptr);
    // An existing user parameter with a value wins over the setting.
    if (line.user_equal_phone == 0 || empty(uri->username) || param_value(&uri->params, "user") != nullptr) return;
    // One letter anywhere makes the user part a name: "200", "+4930" and "*72" get user=phone,
    // "bob1" does not.
    for (const char* c = uri->username; *c != '\0'; ++c)
        if (std::isalpha(static_cast<unsigned char>(*c))) return;
    core_uri_param_add(&uri->params, core_util_strdup("user"), core_util_strdup("phone"));
}

// The attended target that has no established dialog is cancelled instead of referred to.
void cancel_target(ecore_call_t* target) {
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "Call dialog not established!\n");
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "Attend transfer build replace header!\n");
    target->retry_count = kHangupRetries;
    // The id is copied first, so the steps after the terminate no longer touch the call object.
    // Status and phone message change only if the terminate succeeded.
    const int id = target->id;
    if (ecore_call_terminate_with_reason(id, first_dialog_id(target), kCompletedElsewhere) == 0) {
        sipua_call_set_status(id, SIPUA_CALL_FINISHED);
        sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, id, 0);
    }
}

// Replaces naming the target's dialog goes into the URI: a URI header of a SIP URI, a parameter
// of a tel URI.
int add_replaces(const ecore_dialog_t* dialog, core_uri_t* uri) {
    // The tags are written from the view of the far end, which will receive the INVITE with this
    // Replaces: its local tag is our remote one and goes into to-tag. Call id "a1", remote tag "r"
    // and local tag "l" give "a1;to-tag=r;from-tag=l". Swapping the tags would keep the far end
    // from finding its dialog.
    const core_dialog_t* core = dialog->dialog;
    char value[768];
    std::snprintf(value, sizeof value, "%s;to-tag=%s;from-tag=%s", core->call_id != nullptr ? core->call_id : "",
                  core->remote_tag != nullptr ? core->remote_tag : "", core->local_tag != nullptr ? core->local_tag : "");
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "build replaces header:%s\n", value);
    if (uri->opaque == nullptr)
        return core_uri_param_add(&uri->headers, core_util_strdup("Replaces"), core_util_strdup(value));
    // The value contains semicolons and equal signs of its own; unescaped, they would end the
    // Replaces parameter early and read as further parameters of the tel URI.
    owned_text_t escaped{core_uri_escape_param(value)};
    const std::string opaque = std::string(uri->opaque) + ";Replaces=" + escaped.str();
    // The old text may go only now, since the new one was built from it.
    core_util_free(uri->opaque);
    uri->opaque = core_util_strdup(opaque.c_str());
    return uri->opaque != nullptr ? 0 : CORE_NO_MEMORY;
}

// Referred-By: the account's address of record, or the REFER's From without tag and URI headers.
std::string referred_by_of(const LineContext& line, const core_message_t* refer) {
    // The From is that of the REFER already built, so this must run after ecore_call_build_refer.
    // An empty result means that no identity could be made; send_refer then logs it and sends the
    // REFER without Referred-By.
    const PhoneContext* phone = sipua_phone_context_get();
    if (phone != nullptr && phone->refer_by_auto_build == 1) {
        char aor[512] = "";
        return sipua_reg_get_account_uri(&line, aor, sizeof aor) == 0 ? aor : "";
    }
    owned_from_t from;
    if (refer->from == nullptr || core_from_clone(refer->from, &from.from) != 0) return "";
    // The tag belongs to this one dialog and has no meaning in a Referred-By. The work is done on
    // a clone, so the REFER's own From keeps its tag.
    drop_param(&from.from->params, "tag");
    if (from.from->url != nullptr) core_uri_param_free_list(&from.from->url->headers);
    owned_text_t text;
    return core_from_to_str(from.from, &text.text) == 0 ? text.str() : "";
}

// The REFER in the call's dialog; a failure is reported as the transfer's result.
int send_refer(const LineContext& line, int call_id, const std::string& refer_to) {
    // A call that is unknown or has no dialog gives -1 and fails like a REFER that could not be
    // built. Success posts nothing here: the outcome is known only when the far end's NOTIFY
    // reaches sipua_transfer_on_notify or the REFER is rejected.
    ecore_call_t* call = nullptr;
    const int dialog_id = ecore_call_find(call_id, &call) == 0 ? first_dialog_id(call) : -1;
    core_message_t* refer = nullptr;
    if (dialog_id <= 0 || ecore_call_build_refer(dialog_id, refer_to.c_str(), &refer) != 0 || refer == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Refer Message built fail!\n");
        post_result(call_id, 1);
        return -1;
    }
    const std::string referred_by = referred_by_of(line, refer);
    if (referred_by.empty())
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "build refer-by fail\n");
    else
        core_message_set_header(refer, "Referred-By", referred_by.c_str());
    if (line.refer_event_header == 1) core_message_set_header(refer, "event", "refer");
    if (ecore_call_send_request(dialog_id, refer) != 0) {
        post_result(call_id, 1);
        return -1;
    }
    return 0;
}

// The Refer-To of a transfer of the call to the target text (attended: with the target call's
// Replaces); "" when no REFER goes out, the outcome then already reported.
int build_refer_to(const LineContext& line, int call_id, int target_call, const char* text, std::string& refer_to) {
    // Returns 0 with refer_to filled, -1 on an error, and 1 when the transfer was settled without
    // a REFER by ending a call. The caller must send only on 0. The URI is completed before
    // Replaces is added, and written out last, so that the text holds every change.
    owned_from_t target;
    if (core_from_init(&target.from) != 0 || parse_target(line, target_call, text, target.from) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "refer target parse fail:%s\n", text);
        post_result(call_id, 1);
        return -1;
    }
    core_uri_t* uri = target.from->url;
    complete_target_uri(line, uri);
    // A target call above 0 makes the transfer attended; otherwise it is blind and the URI goes
    // out without Replaces.
    if (target_call > 0) {
        ecore_call_t* other = nullptr;
        if (ecore_call_find(target_call, &other) != 0) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "tran call not found\n");
            post_result(call_id, 1);
            return -1;
        }
        // Recorded before the dialog is checked, so the link to the target call is kept even if
        // the target is cancelled below.
        if (sipua_call_ext_t* ext = sipua_call_get_ext(call_id)) ext->transfer_peer_call = target_call;
        const ecore_dialog_t* dialog = other->dialogs;
        // Only an established dialog can be named in Replaces here. A target that is still ringing
        // is cancelled and the transfer reported as failed, while the transferred call itself is
        // left alone.
        if (dialog == nullptr || dialog->dialog == nullptr || dialog->state != kDialogEstablished) {
            cancel_target(other);
            post_result(call_id, 1);
            return 1;
        }
        if (add_replaces(dialog, uri) != 0) {
            post_result(call_id, 1);
            return -1;
        }
        // A target known only as "anonymous" has no address that the transferee could dial. The
        // transferred call is hung up through the same handler as a hang-up request, and the
        // failure is posted for the target call, not for call_id.
        if (uri->username != nullptr && std::strcmp(uri->username, "anonymous") == 0) {
            ORV_MsgQueueHelper::msgObject hangup(SIP_MSG_CALL_HANGUP, static_cast<WPARAM>(call_id), 0, nullptr, 0,
                                                 nullptr);
            sipua_call_on_hangup_msg(hangup);
            post_result(target_call, 1);
            return 1;
        }
    }
    // The bracketed form writes the whole name-addr, as in <sip:200@host>; the other form writes
    // only the URI, without display name or name-addr parameters.
    owned_text_t written;
    const int rc = line.refer_to_brackets != 0 ? core_from_to_str(target.from, &written.text)
                                               : core_uri_to_str(uri, &written.text);
    if (rc != 0) {
        post_result(call_id, 1);
        return -1;
    }
    refer_to = written.str();
    return 0;
}

// The status code of a sipfrag body: the number after its first blank, 0 without one.
int sipfrag_status(const char* body) {
    // "SIP/2.0 200 OK" gives 200. Text after the blank that is no number also gives 0, which the
    // caller ignores like a provisional status.
    const char* blank = body != nullptr ? std::strchr(body, ' ') : nullptr;
    return blank != nullptr ? std::atoi(blank + 1) : 0;
}

// ---- Refer-To -----------------------------------------------------------------------------------

// Moves the URI header's unescaped value out (removed from the URI).
std::string take_header(core_uri_t* uri, const char* name) {
    // The value is copied before the drop, because the pointer belongs to the parameter that
    // drop_param frees.
    const char* value = param_value(&uri->headers, name);
    std::string copy = value != nullptr ? value : "";
    drop_param(&uri->headers, name);
    return copy;
}

// The tel URI's parameter of that name in its opaque text, "" when absent.
std::string tel_param(const char* opaque, const char* name) {
    // The leading semicolon in the key makes the match start at a whole parameter name. In
    // "+4930;method=INVITE;x=1" the name "method" gives "INVITE": the value stops at the next
    // semicolon or question mark.
    const std::string key = std::string(";") + name + "=";
    const char* at = sipua_util_strcasestr(opaque, key.c_str());
    if (at == nullptr) return "";
    const char* value = at + key.size();
    const std::string raw(value, std::strcspn(value, ";?"));
    // Unescaping works in place, so it gets a writable copy of the cut-out value.
    owned_text_t text{core_util_strdup(raw.c_str())};
    if (text.text == nullptr) return "";
    core_uri_unescape(text.text);
    return text.str();
}

// The method a Refer-To URI asks for; "" when none.
std::string refer_method(const core_uri_t* uri, const core_from_t* name_addr) {
    // The URI's own parameter goes first, then one placed after the closing bracket of the
    // name-addr, and for an opaque URI the one in its text. Pass a null name_addr when the header
    // had no brackets.
    const char* method = uri->opaque != nullptr ? nullptr : param_value(&uri->params, "method");
    if (method == nullptr && name_addr != nullptr) method = param_value(&name_addr->params, "method");
    if (method != nullptr) return method;
    return uri->opaque != nullptr ? tel_param(uri->opaque, "method") : "";
}

// Always returns -1, so a parser can store the status to answer with and leave in one statement.
int refuse(sipua_refer_target_t* target, int status) {
    target->refusal = status;
    return -1;
}

// Replaces, Rcid and X-sipX-Authidentity out, then the URI bare of parameters and headers.
int take_callee(core_uri_t* uri, sipua_refer_target_t* target) {
    // Changes the URI, so whatever else is needed from its parameters, such as the method, must be
    // read before. The tel branch works on text: "+4930;Replaces=x" leaves the callee "tel:+4930".
    // Rcid and the identity are read only from URI headers, so they stay empty there.
    if (uri->opaque != nullptr) {
        target->replaces = tel_param(uri->opaque, "Replaces");
        target->callee = std::string(uri->scheme) + ":" + std::string(uri->opaque, std::strcspn(uri->opaque, ";?"));
    } else {
        // These three must be taken before the header list is freed. Writing the URI after both
        // lists are gone keeps Replaces and parameters such as transport out of the callee.
        target->replaces = take_header(uri, "Replaces");
        target->rcid = take_header(uri, "Rcid");
        target->auth_identity = take_header(uri, "X-sipX-Authidentity");
        core_uri_param_free_list(&uri->params);
        core_uri_param_free_list(&uri->headers);
        owned_text_t text;
        if (core_uri_to_str(uri, &text.text) != 0) return -1;
        target->callee = text.str();
    }
    // Rejects a callee with nothing after the colon: for "sip" the text must be longer than the 4
    // characters of "sip:".
    return target->callee.size() > std::strlen(uri->scheme) + 1 ? 0 : -1;
}

// ---- Transfer target ----------------------------------------------------------------------------

// Answers the new call's INVITE with a bare status.
void answer_new_call(int new_call, int status) {
    // Does nothing if the call is gone or has no incoming INVITE to answer.
    ecore_call_t* call = nullptr;
    if (ecore_call_find(new_call, &call) == 0 && call->incoming_invite != nullptr)
        sipua_call_answer_request(call->incoming_invite->transactionid, status);
}

// The answer to the new INVITE by the replaced call's dialog state; -1 when the dialog is over.
int answer_replacing(int new_call, ecore_call_t* old, bool offer_in_invite) {
    // The old call must still exist, so the caller ends it only afterwards. A call without a
    // dialog counts as trying. An early incoming call, or one without a dialog, makes the new one
    // ring with 180; an early outgoing call lets the new one be answered at once, since the user
    // was already waiting for that party.
    const ecore_dialog_t* dialog = old->dialogs;
    const int state = dialog != nullptr ? dialog->state : kDialogTrying;
    if (state == kDialogEstablished) {
        // An INVITE without a body brings no offer, so the 200 has to carry this side's SDP. With
        // an offer, an old call still marked as alerting only rings; otherwise the new call goes
        // through the normal answer path.
        if (!offer_in_invite)
            sipua_call_send_answer_sdp(new_call, "INVITE", kOk);
        else if (sipua_call_state_of(old) == SIPUA_CALL_ALERTED)
            answer_new_call(new_call, kRinging);
        else
            sipua_call_on_request_answered(new_call, "INVITE");
        return 0;
    }
    if (state >= kDialogTrying && state <= kDialogRinging) {
        if (dialog != nullptr && dialog->dialog != nullptr)
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "dialog type:%d\n", dialog->dialog->type);
        if (dialog == nullptr || old->incoming_invite != nullptr)
            answer_new_call(new_call, kRinging);
        else
            sipua_call_on_request_answered(new_call, "INVITE");
        return 0;
    }
    // RFC 3891: a dialog that is over cannot be replaced.
    answer_new_call(new_call, kDeclined);
    sipua_call_set_status(new_call, SIPUA_CALL_FINISHED);
    return -1;
}

}  // namespace

// ---- Transferor ---------------------------------------------------------------------------------

int sipua_transfer_on_request(ORV_MsgQueueHelper::msgObject& msg) {
    // wParam is the call to transfer and lParam the target call of an attended transfer. The text
    // is required in both cases, even if the target's Contact later replaces it.
    const LineContext* line = sipua_util_line_context();
    const char* text = sipua_phone_get_msg_text(msg);
    if (line == nullptr || empty(text)) return -1;
    const int call_id = static_cast<int>(msg.wParam);
    const int target_call = static_cast<int>(msg.lParam);
    std::string refer_to;
    const int built = build_refer_to(*line, call_id, target_call, text, refer_to);
    // A positive result is no error for the caller: the transfer was settled without a REFER and
    // its outcome already posted.
    if (built != 0) return built < 0 ? -1 : 0;
    return send_refer(*line, call_id, refer_to);
}

void sipua_transfer_refer_failed(ecore_event_t* event) {
    if (event != nullptr && event->response != nullptr) post_result(event->call_id, 1);
}

// Always returns 0. The checks sort out NOTIFYs that are not about a transfer sent from here; only
// a final status leads to a result, so "SIP/2.0 100 Trying" or a body without a status is passed
// over.
int sipua_transfer_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    const char* value = sipua_notify_get_event(event->request);
    if (value == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "tnh event null\n");
        return 0;
    }
    const sipua_call_ext_t* ext = ecore_call_get_reference(event->call_id);
    // In a conference, REFERs move calls in; their NOTIFYs must not be reported as the result of a
    // transfer.
    if (ext != nullptr && ext->conference != 0) return 0;
    const PhoneContext* phone = sipua_phone_context_get();
    // sipua_transfer_on_refer sets this field to the call's own id when the call received a REFER,
    // so here this side is the transferee and has no transfer result to post.
    if (phone != nullptr && phone->transfer_no_check_state == 1 && ext != nullptr &&
        ext->refer_origin_call == event->call_id)
        return 0;
    // A search rather than a comparison, because the event value may carry an id, as in
    // "refer;id=2".
    if (sipua_util_strcasestr(value, "refer") == nullptr) return 0;
    const int status = sipfrag_status(sipua_util_get_body(event->request));
    if (status < kOk) return 0;
    // Only exactly 200 counts as success; every higher status, redirections included, is a failure
    // and leaves the call up.
    if (status > kOk) {
        post_result(event->call_id, 1);
        return 0;
    }
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The dialog is looked up first because its state decides about the hang-up. If it is gone,
    // the call is searched by id, and the transfer still counts as successful when neither is
    // found.
    if (event->dialog_id <= 0 || ecore_call_dialog_find(event->dialog_id, &call, &dialog) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "No call here?\n");
        dialog = nullptr;
        if (ecore_call_find(event->call_id, &call) != 0) call = nullptr;
    }
    const int call_id = call != nullptr ? call->id : event->call_id;
    // A dialog that has received a BYE is already being ended by the far end, so it gets no second
    // hang-up. The success is posted in all of these cases.
    if (phone != nullptr && phone->hangup_after_transfer != 0 && call != nullptr &&
        (dialog == nullptr || dialog->state != kDialogByeReceived)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "tran succ,term call %d\n", call_id);
        sipua_call_terminate(call_id, dialog != nullptr ? dialog->id : first_dialog_id(call));
    } else if (phone == nullptr || phone->hangup_after_transfer == 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "tran succ, don't term call\n");
    }
    post_result(call_id, 0);
    return 0;
}

// ---- Transferee ---------------------------------------------------------------------------------

int sipua_transfer_parse_refer_to(const core_message_t* message, sipua_refer_target_t* target,
                                  sipua_user_info_t* party) {
    // The target is reset first, so after a failure only the refusal status is meaningful: 400 for
    // a missing or unreadable header, 416 for a scheme other than sip, sips or tel, 403 for a
    // method other than INVITE. Both callers answer the REFER with it.
    if (target == nullptr || party == nullptr) return -1;
    *target = sipua_refer_target_t{};
    const char* value = sipua_util_get_header_value(message, "Refer-To");
    // "r" is the compact form of Refer-To.
    if (value == nullptr) value = sipua_util_get_header_value(message, "r");
    if (value == nullptr) return refuse(target, kBadRequest);
    owned_from_t name_addr;
    core_uri_t* bare = nullptr;
    core_uri_t* uri = nullptr;
    // With brackets the URI belongs to name_addr, without them to bare. Either way it is freed on
    // return, which is why the results are copied into strings.
    if (std::strchr(value, '<') != nullptr && std::strchr(value, '>') != nullptr) {
        if (core_from_init(&name_addr.from) != 0 || core_from_parse(name_addr.from, value) != 0) return refuse(target, kBadRequest);
        uri = name_addr.from->url;
    } else if (core_uri_init(&bare) == 0) {
        if (core_uri_parse(bare, value) == 0) uri = bare;
    }
    struct free_bare_t {
        core_uri_t* uri;
        ~free_bare_t() { core_uri_free(uri); }
    } free_bare{bare};
    if (uri == nullptr || uri->scheme == nullptr) return refuse(target, kBadRequest);
    if (core_util_strcasecmp(uri->scheme, "sip") != 0 && core_util_strcasecmp(uri->scheme, "sips") != 0 && !is_tel(uri))
        return refuse(target, kUnsupportedScheme);
    // Has to come before take_callee, which frees the parameters holding the method. No method at
    // all means INVITE.
    const std::string method = refer_method(uri, name_addr.from);
    if (!method.empty() && core_util_strcasecmp(method.c_str(), "INVITE") != 0) return refuse(target, kForbidden);
    sipua_callinfo_get_party(value, party);
    if (take_callee(uri, target) != 0) return refuse(target, kBadRequest);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE,
              "refer to: Callee=%s Rcid=%s ReferBy=%s Replace=%s XsipXAuthidentity=%s\n", target->callee.c_str(),
              target->rcid.c_str(), shown(sipua_util_get_header_value(message, "Referred-By")),
              target->replaces.c_str(), target->auth_identity.c_str());
    return 0;
}

// The REFER is accepted before the new call exists, so from then on its fate can be told only by
// NOTIFYs. The new call stores the REFER's dialog, through which sipua_transfer_notify_progress
// later sends them.
void sipua_transfer_on_refer(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return;
    const int call_id = event->call_id;
    sipua_refer_target_t target;
    sipua_user_info_t party{};
    if (sipua_transfer_parse_refer_to(event->request, &target, &party) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "refer-to null\n");
        sipua_call_answer_request(event->transaction_id, target.refusal);
        return;
    }
    sipua_call_answer_request(event->transaction_id, kAccepted);
    sipua_util_phone_lock();
    // The id is drawn under the phone lock, so that two threads cannot get the same one.
    const int new_call = sipua_util_next_call_id();
    sipua_util_phone_unlock();
    owned_text_t referred_by{sipua_util_get_referred_by_uri(event->request)};
    // Without a Referred-By the URI of the REFER's From stands in, in brackets, so the new INVITE
    // still names who transferred the call.
    if (referred_by.text == nullptr && event->request->from != nullptr && event->request->from->url != nullptr) {
        owned_text_t uri;
        if (core_uri_to_str(event->request->from->url, &uri.text) == 0)
            referred_by.text = core_util_strdup(("<" + uri.str() + ">").c_str());
    }
    // Posted before the INVITE is built, so the phone application learns the new call id before it
    // hears of that call's progress.
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_BE_TRANSFERED, call_id, new_call, sizeof party, &party);

    std::string callee = target.callee;
    sipua_invite_option_t options{};
    // The options only point into callee, target and referred_by; these must stay alive and
    // unchanged until sipua_call_build_invite returns. Absent values are passed as null, not as
    // empty texts.
    options.target = callee.data();
    options.replaces = target.replaces.empty() ? nullptr : target.replaces.data();
    options.referred_by = referred_by.text;
    options.rcid = target.rcid.empty() ? nullptr : target.rcid.data();
    options.auth_identity = target.auth_identity.empty() ? nullptr : target.auth_identity.data();
    options.video = 0;
    const PhoneContext* phone = sipua_phone_context_get();
    options.preview = phone != nullptr && phone->call_preview_optional == 1 ? 1 : 0;
    if (sipua_call_build_invite(new_call, &options) != 0) {
        // The REFER's implicit subscription still gets its final NOTIFY.
        sipua_util_send_notify(event->dialog_id, "refer", "message/sipfrag", "SIP/2.0 503 Service Unavailable\r\n",
                               kSubscriptionTerminated);
        return;
    }
    sipua_call_set_status(new_call, SIPUA_CALL_INVITING);
    // refer_notify_dialog leads back to the REFER for the progress reports, refer_origin_call to
    // the call that was transferred.
    if (sipua_call_ext_t* placed = sipua_call_get_ext(new_call)) {
        placed->refer_notify_dialog = event->dialog_id;
        placed->refer_origin_call = call_id;
    }
    // Marks the referred call with its own id, the sign by which sipua_transfer_on_notify skips
    // its NOTIFYs.
    if (phone != nullptr && phone->transfer_no_check_state == 1)
        if (sipua_call_ext_t* referred = sipua_call_get_ext(call_id)) referred->refer_origin_call = call_id;
}

void sipua_transfer_notify_progress(const ecore_event_t* event) {
    if (event == nullptr) return;
    // Only calls placed for a REFER have a notify dialog above 0; events of other calls end here.
    sipua_call_ext_t* ext = ecore_call_get_reference(event->call_id);
    if (ext == nullptr || ext->refer_notify_dialog <= 0) return;
    const core_message_t* response = event->response;
    // An event without a response, such as a timeout, is reported as 480, which is final, so the
    // transferor is not left waiting.
    const int status = response != nullptr ? response->status_code : 480;
    const char* phrase = response != nullptr ? sipua_util_get_reason_phrase(response) : "Temporarily Unavailable";
    char body[160];
    std::snprintf(body, sizeof body, "SIP/2.0 %d %s\r\n", status, phrase != nullptr ? phrase : "");
    const int dialog_id = ext->refer_notify_dialog;
    const bool final = status >= kOk;
    // Cleared before the final NOTIFY goes out, so later events of the call report nothing more. A
    // 180 is sent with the subscription active and keeps the field; a 200 or 486 terminates it.
    if (final) ext->refer_notify_dialog = -1;
    sipua_util_send_notify(dialog_id, "refer", "message/sipfrag", body,
                           final ? kSubscriptionTerminated : kSubscriptionActive);
}

// ---- Transfer target ----------------------------------------------------------------------------

int sipua_transfer_on_invite_replaces(ecore_event_t* event) {
    // Returns -2 when there is nothing to replace, with the new call untouched, and -1 when the
    // replacement was begun but failed or the new call cannot be used. Callers can treat an INVITE
    // with -2 differently.
    if (event == nullptr || event->request == nullptr) return -1;
    const char* replaces = sipua_util_get_replaces(event->request);
    if (replaces == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "replace header null\n");
        return -2;
    }
    const int old_id = ecore_call_find_by_replaces(replaces);
    if (old_id <= 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "no matching call with replace header\n");
        return -2;
    }
    const int new_id = event->call_id;
    ecore_call_t* call = nullptr;
    if (ecore_call_find(new_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "tran new call not found\n");
        return -1;
    }
    if (call->incoming_invite == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "last tran not found\n");
        return -1;
    }
    sipua_call_save_offer(new_id, event->request);
    ecore_call_t* old = nullptr;
    // If both ids are the same, the search is skipped and old stays null, so a call is never
    // replaced by itself.
    if (old_id == new_id || ecore_call_find(old_id, &old) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call to replace or new call is not found!\n");
        sipua_call_terminate(new_id, first_dialog_id(call));
        if (old != nullptr && old_id != new_id) sipua_call_terminate(old_id, first_dialog_id(old));
        return -1;
    }
    sipua_call_set_status(new_id, SIPUA_CALL_ALERTED);
    sipua_ext_user_info_t record{};
    sipua_callinfo_get_user_info(event->request, &record, sipua_util_source_is_server(event));
    // Only a hold set on this side carries over; a held status without the local flag does not
    // count.
    const bool held = sipua_call_get_status(old_id) == SIPUA_CALL_HELD && sipua_call_get_local_hold(old_id) != 0;
    // Set before the answer is made, since answer_replacing may establish the new call at once.
    if (held) sipua_call_set_local_hold(new_id, 1);
    // Hands the phone application both ids while the old call still exists, so it can link the new
    // call to the old one before the old one ends.
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_REPLACED, old_id, new_id, sizeof record, &record);
    const bool offer_in_invite = sipua_util_get_body(event->request) != nullptr;
    // The offer was saved above without looking at the body; without a body there is none, and the
    // saved state is dropped before answering.
    if (!offer_in_invite) sipua_call_drop_offer(new_id);
    const int rc = answer_replacing(new_id, old, offer_in_invite);
    // The hold of the replaced call carries over, also past the establishment of the new one.
    if (held && rc == 0) sipua_call_set_status(new_id, SIPUA_CALL_HELD);
    // Comes last because answer_replacing reads the old call's dialog. It also runs when the new
    // call was declined, as the old dialog is over then.
    sipua_call_terminate(old_id, first_dialog_id(old));
    return rc;
}

// Places no call itself: after the checks the callee goes to the phone application as a command.
// The REFER belongs to no call, so it is answered through the message functions, not the call
// ones.
void sipua_transfer_on_refer_out_of_call(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "recv refer out of call\n");
    const LineContext* line = sipua_util_line_context();
    // Only the account's servers may make the phone dial.
    if (line == nullptr || line->direct_ip != 0 || sipua_util_source_is_server(event) != 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "refer out of call from no server refused\n");
        ecore_message_send_answer(event->transaction_id, kForbidden, nullptr);
        return;
    }
    sipua_refer_target_t target;
    sipua_user_info_t party{};
    if (sipua_transfer_parse_refer_to(event->request, &target, &party) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "refer-to null\n");
        ecore_message_send_answer(event->transaction_id, target.refusal, nullptr);
        return;
    }
    core_message_t* answer = nullptr;
    if (ecore_message_build_answer(event->transaction_id, kAccepted, &answer) == 0)
        ecore_message_send_answer(event->transaction_id, kAccepted, answer);
    // The size includes the closing zero, so the receiver gets a complete text: "tel:123" is sent
    // as 8 bytes.
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_CONTROL_CMD, ecore_context_line_index(), 1,
                            static_cast<int>(target.callee.size() + 1), target.callee.c_str());
}
