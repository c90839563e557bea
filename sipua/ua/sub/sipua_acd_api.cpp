// ACD agent state: the agent's actions, the presence subscription and its events, PIDF status
// parsing, availability by NOTIFY or PUBLISH, and the check timer.
#include "ua/sub/sipua_acd_api.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "markupkit.h"
#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_message.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// Delay of the subscription check in milliseconds, so 100 seconds.
constexpr int kCheckMs = 100000;
constexpr int kTerminated = 3;
// State and reason handed to ecore_subscribe_build_notify for each status NOTIFY.
constexpr int kActive = 2;
constexpr int kReasonOne = 1;
// With this server type the status goes out by PUBLISH and the rpid activities of a received
// document count; other types get a NOTIFY inside the subscription's dialog.
constexpr int kServerTypePublish = 8;
// Together with the PUBLISH type, the only server types whose lost subscription is made anew after
// a 481.
constexpr int kServerTypeResubscribe = 10;
// A 401 or 407 counts as a failed login only once the retry count is above this, so from 3 on.
constexpr int kCredentialTries = 2;
constexpr int kUriSize = 512;
constexpr int kFromSize = 600;
// Largest document in bytes; a longer one is not sent and the call fails.
constexpr int kBodyLimit = 4096;
constexpr int kAgentFields = 2;
constexpr int kAgentFieldSize = 100;

constexpr const char* kAllow =
    "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, MESSAGE";
constexpr const char* kAllowEvents = "talk,hold,conference,refer,check-sync";
constexpr const char* kPidfType = "application/pidf+xml";

// Process-wide tuple ids of the documents sent, one counter per kind.
std::atomic<int> g_notify_tuple{1000};
// Atomic because one counter serves all threads of the process; the first document of each kind
// carries 1000.
std::atomic<int> g_publish_tuple{1000};

// The values arrive as the message's lParam. Available and unavailable equal the statuses 1 and 2
// that are shown and sent, so availability() passes the action on as the status.
enum action_t { kLogin = 0, kAvailable = 1, kUnavailable = 2, kLogout = 3 };

// The ACD record lives in the context bound to the calling thread; NULL when none is bound.
// login() and logout() use it unchecked because sipua_acd_on_action has tested it.
sipua_acd_record_t* record() {
    ecore_context_t* context = ecore_context_bound();
    return context != nullptr ? &context->acd : nullptr;
}

// Reports the status of the key named by the reference to the phone side; the record and the line
// context stay untouched.
void post_status(int reference, int status) { sipua_phone_post_msg(PHONE_MSG_ACD_STATUS_UPDATE, reference, status); }

// The pending timer is killed first, so a repeated login starts the full delay again.
void restart_timer() {
    sipua_disp_hooks()->kill_timer(SIPUA_TIMER_ACD_CHECK);
    sipua_disp_hooks()->set_timer(SIPUA_TIMER_ACD_CHECK, kCheckMs);
}

void kill_timer() { sipua_disp_hooks()->kill_timer(SIPUA_TIMER_ACD_CHECK); }

// A live type-13 subscription carries the reference.
bool subscription_of(int reference) {
    // Starting from nullptr gives the first subscription of the type; each step also sets the
    // request whose app_value holds the reference.
    const core_message_t* request = nullptr;
    for (ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_ACD, &request); s != nullptr;
         s = sipua_sub_next_of_type(s, SIPUA_SUB_TYPE_ACD, &request))
        if (request->app_value == reference) return true;
    return false;
}

// The login is this worker's and asked for or holds its subscription.
bool login_of_this_account(const sipua_acd_record_t& acd) {
    // The account is compared too, since the record may name a login made for another line. After
    // a logout or a failed login this is false, which stops the check timer's renewal.
    return (acd.state == SIPUA_ACD_LOGIN_REQUESTED || acd.state == SIPUA_ACD_LOGGED_IN) &&
           acd.account == ecore_context_line_index();
}

// The agent as a URI: an address with an at sign as it stands, else the user on the current
// server in angle brackets.
bool agent_uri(const LineContext& line, const char* agent, char (&out)[kUriSize]) {
    // The at sign decides: 2001@pbx is copied as it is, while 2001 on server pbx with port 5070
    // becomes <sip:2001@pbx:5070>. False only when the URI cannot be built.
    if (std::strchr(agent, '@') != nullptr) {
        std::snprintf(out, sizeof out, "%s", agent);
        return true;
    }
    return sipua_util_build_uri(nullptr, agent, line.server_host, line.server_port, nullptr, line.address_family, 1,
                                out, sizeof out) == 0;
}

// The account's own URI on the current server, used as From of both SUBSCRIBE and PUBLISH.
bool account_uri(char (&out)[kFromSize]) {
    return sipua_reg_get_server_uri(sipua_reg_current_server(), out, sizeof out) == 0;
}

// The text of the request's To URI, escaped for an attribute.
std::string entity_of(const core_message_t* request) {
    // Allocated by core_uri_to_str and freed here once the escaped copy exists. A missing To or a
    // failed conversion gives an empty entity, and the document is still built.
    char* text = nullptr;
    if (request->to == nullptr || request->to->url == nullptr || core_uri_to_str(request->to->url, &text) != 0)
        return "";
    const std::string entity = sipua_util_xml_escaped(text);
    core_util_free(text);
    return entity;
}

// Statuses other than 1 and 2 read "unknown", so a logout (3) sent by NOTIFY carries that text.
const char* basic_of(int status) { return status == 1 ? "open" : status == 2 ? "closed" : "unknown"; }

// Fills a NOTIFY or a PUBLISH with its document. The first failing step skips the later ones and
// its code is returned; the request stays the caller's to free. The expiry is used for PUBLISH
// only.
int set_headers(core_message_t* request, const std::string& body, bool publish, int expires) {
    int rc = core_message_set_content_type(request, kPidfType);
    if (rc == 0) rc = core_message_set_header(request, "Event", "presence");
    if (rc == 0 && publish) rc = core_message_replace_header(request, "Max-Forwards", "70");
    if (rc == 0) rc = core_message_set_header(request, "Allow", kAllow);
    if (rc == 0 && !publish) rc = core_message_set_header(request, "Allow-Events", kAllowEvents);
    if (rc == 0 && !publish) rc = core_message_set_header(request, "Supported", "gruu, path");
    if (rc == 0 && publish) rc = core_message_set_header(request, "Expires", std::to_string(expires).c_str());
    if (rc == 0) rc = core_message_set_body(request, body.data(), static_cast<int>(body.size()));
    return rc;
}

// The credentials of the agent, unless the same ones are stored already.
void add_agent_credentials(const char* agent, const char* password) {
    // An entry matches only with the same user, id and password and an empty realm, so repeated
    // logins do not pile up equal entries, while a changed password adds a new one.
    for (const ecore_auth_info_t* info = ecore_context_get()->credentials; info != nullptr; info = info->next)
        if (std::strcmp(info->username, agent) == 0 && std::strcmp(info->userid, agent) == 0 &&
            std::strcmp(info->password, password) == 0 && info->realm[0] == '\0')
            return;
    ecore_add_authentication_info(agent, agent, password, nullptr, nullptr);
}

// Reuses a live subscription or starts a new one, then publishes for server type 8.
// sipua_acd_on_action guarantees the record and the line.
void login(const ORV_MsgQueueHelper::msgObject& msg, int reference, const LineContext& line) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD login action\n");
    sipua_acd_record_t& acd = *record();
    // Both tests are needed: the state may still say logged in although its subscription is gone,
    // and then the login has to run again.
    if (login_of_this_account(acd) && subscription_of(acd.reference)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SUB exist, no need to sub\n");
        // The key still needs an answer, so it gets the status stored with the line.
        post_status(reference, line.acd_status);
        return;
    }
    const char* fields[kAgentFields] = {nullptr, nullptr};
    const int given = sipua_phone_get_msg_fields(msg, kAgentFields, kAgentFieldSize, fields);
    // The message's fields could not be read; record, timer and subscription stay as they were.
    if (given < 0) return;
    if (given == 1 && fields[0][0] != '\0') {
        acd.reference = reference;
        std::snprintf(acd.agent_uri, sizeof acd.agent_uri, "%s", fields[0]);
        acd.account = ecore_context_line_index();
        // Set before the SUBSCRIBE goes out, so that the check timer may repeat it if no
        // subscription comes of it.
        acd.state = SIPUA_ACD_LOGIN_REQUESTED;
        restart_timer();
        add_agent_credentials(acd.agent_uri, fields[1]);
        sipua_acd_subscribe(reference, acd.agent_uri);
    }
    // Publishing comes last because sipua_acd_publish takes the agent from the record filled
    // above. The key shows available only once the PUBLISH was handed over without error.
    if (line.server_type == kServerTypePublish && sipua_acd_publish(reference, kLogin) == 0) post_status(reference, 1);
}

void availability(int reference, int action, const LineContext& line) {
    if (action == kAvailable)
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD avail action\n");
    else
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD uavail Action\n");
    // With NOTIFY no status is posted here; with PUBLISH it is posted as soon as the request was
    // sent without error.
    if (line.server_type != kServerTypePublish)
        sipua_acd_set_status(reference, action);
    else if (sipua_acd_publish(reference, action) == 0)
        post_status(reference, action);
}

// The status goes out before the unsubscribe because sipua_acd_set_status needs the dialog of the
// live subscription. The key is then set to 0 without waiting for an answer, and whether the sends
// succeeded is not looked at.
void logout(int reference, const LineContext& line) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD logout Action\n");
    if (line.server_type == kServerTypePublish)
        sipua_acd_publish(reference, kLogout);
    else
        sipua_acd_set_status(reference, kLogout);
    sipua_acd_unsubscribe(reference);
    post_status(reference, 0);
    // sipua_acd_on_answered later turns this into the confirmed logout, when the SUBSCRIBE with
    // Expires 0 is answered.
    record()->state = SIPUA_ACD_LOGGED_OUT;
    kill_timer();
}

// Times the failed SUBSCRIBE's dialog (or the subscription, before it has one) was resent with
// credentials.
int credential_tries(const ecore_event_t* event) {
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The dialog's id is preferred; a first SUBSCRIBE that failed has no dialog yet, so the
    // subscription's id is used.
    const int id = event->dialog_id > 0 ? event->dialog_id : event->subscription_id;
    // Counts as no tries, so a failure that cannot be matched to a subscription does not end the
    // login.
    if (ecore_subscribe_dialog_find(id, &subscription, &dialog) != 0 || subscription == nullptr) return 0;
    return dialog != nullptr ? dialog->retry_count : subscription->retry_count;
}

// The status of the person's rpid activities (server type 8).
int refined(xml_node_t presence, int status) {
    xml_node_t activities = xml_node_child_by_name(xml_node_child_by_name(presence, "dm:person"), "rpid:activities");
    if (status == 1 && (!xml_node_empty(xml_node_child_by_name(activities, "rpid:on-the-phone")) ||
                        !xml_node_empty(xml_node_child_by_name(activities, "rpid:busy"))))
        status = 2;
    else if (status == 2 && !xml_node_empty(xml_node_child_by_name(activities, "rpid:unknown")))
        status = 0;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "acd xml status=%d\n", status);
    return status;
}

// The reference stored with our last SUBSCRIBE comes first; if it cannot be found, the value on
// the event's own request serves.
int reference_of(const ecore_event_t* event) {
    const int value = sipua_acd_sub_value(event->subscription_id);
    return value >= 0 ? value : event->request->app_value;
}

}  // namespace

// Entry for the agent's key actions: wParam is the key's reference, lParam the action. It answers
// 0 in every case, also for an unknown action or without an account.
int sipua_acd_on_action(ORV_MsgQueueHelper::msgObject& msg) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || record() == nullptr) return 0;
    const int reference = static_cast<int>(msg.wParam);
    switch (msg.lParam) {
        case kLogin: login(msg, reference, *line); break;
        case kAvailable:
        case kUnavailable: availability(reference, static_cast<int>(msg.lParam), *line); break;
        case kLogout: logout(reference, *line); break;
        default: break;
    }
    return 0;
}

// Sends a SUBSCRIBE for presence from the account to the agent, with the line's ACD expiry. The
// reference travels along so that later events and searches can be tied to the key. The record's
// state is left to the callers.
int sipua_acd_subscribe(int reference, const char* agent) {
    if (agent == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SUB uri null!\n");
        return CORE_UNDEFINED_ERROR;
    }
    const LineContext* line = sipua_reg_line_context_get();
    char to[kUriSize];
    char from[kFromSize];
    if (line == nullptr || !agent_uri(*line, agent, to) || !account_uri(from)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "build SUB uri error\n");
        return CORE_UNDEFINED_ERROR;
    }
    return sipua_sub_subscribe(SIPUA_SUB_TYPE_ACD, to, from, "presence", nullptr, line->subscribe_acd_expire,
                               reference);
}

int sipua_acd_unsubscribe(int reference) { return sipua_sub_unsubscribe(SIPUA_SUB_TYPE_ACD, nullptr, reference); }

// Finds the key's reference by way of the last SUBSCRIBE sent for the subscription, whose original
// request carries it. Negative results are errors, so callers test for 0 or above.
int sipua_acd_sub_value(int subscription_id) {
    if (subscription_id <= 0) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_subscribe_dialog_find(subscription_id, &subscription, &dialog) != 0 || subscription == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "No subscribe here?\n");
        return CORE_NOT_FOUND;
    }
    const core_transaction_t* last = ecore_find_last_out_subscribe(subscription, subscription->dialogs);
    if (last == nullptr || last->orig_request == nullptr) return CORE_UNDEFINED_ERROR;
    return last->orig_request->app_value;
}

// Takes the same path as sipua_acd_sub_value but compares the request's type. Errors come back as
// codes of their own, so only a result of exactly 1 means yes.
int sipua_acd_sub_is_acd(int subscription_id) {
    if (subscription_id <= 0) return CORE_BAD_PARAMETER;
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_subscribe_dialog_find(subscription_id, &subscription, &dialog) != 0 || subscription == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "No subscribe here?\n");
        return CORE_NOT_FOUND;
    }
    const core_transaction_t* last = ecore_find_last_out_subscribe(subscription, subscription->dialogs);
    if (last == nullptr || last->orig_request == nullptr) return CORE_UNDEFINED_ERROR;
    return last->orig_request->app_type == SIPUA_SUB_TYPE_ACD ? 1 : 0;
}

// Turns a presence NOTIFY into a key status. The end of the subscription is handled before the
// content is looked at, since a final NOTIFY need not carry a document.
int sipua_acd_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Notify is NULL!\n");
        return CORE_UNDEFINED_ERROR;
    }
    if (event->dialog_id <= 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "acd notify discard\n");
        return 0;
    }
    sipua_acd_record_t* acd = record();
    if (event->subscription_state == kTerminated) {
        post_status(reference_of(event), 0);
        // The state leaves the logged-in values and the timer stops, so the ended subscription is
        // not renewed by the check.
        if (acd != nullptr) acd->state = SIPUA_ACD_NONE;
        kill_timer();
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "acd notify terminated discard\n");
        return 0;
    }
    const core_content_type_t* type = event->request->content_type;
    if (type == nullptr || type->type == nullptr || type->subtype == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "acd content null\n");
        return CORE_UNDEFINED_ERROR;
    }
    core_body_t* body = nullptr;
    // Another content type or an absent body is no error: it is accepted without changing the key.
    if (strcasecmp(type->type, "application") != 0 || strcasecmp(type->subtype, "pidf+xml") != 0 ||
        core_message_get_body(event->request, 0, &body) < 0 || body == nullptr || body->body == nullptr)
        return 0;
    const int status = sipua_acd_parse_pidf(body->body, body->length);
    // A document without a basic status gives an error code, and the key keeps what it shows.
    if (status >= 0) post_status(reference_of(event), status);
    return 0;
}

// Handles the success of a SUBSCRIBE. Login and logout share this path and are told apart by the
// Expires header of our own request, not of the response.
int sipua_acd_on_answered(ecore_event_t* event) {
    sipua_acd_record_t* acd = record();
    LineContext* line = sipua_reg_line_context_get();
    if (event == nullptr || event->request == nullptr || acd == nullptr || line == nullptr) return CORE_UNDEFINED_ERROR;
    const int reference = event->request->app_value;
    const char* expires = sipua_util_get_header_value(event->request, "Expires");
    if (expires == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SUBSCRIBE without expire!\n");
        return CORE_UNDEFINED_ERROR;
    }
    // Expires 0 was the unsubscribe, so its answer confirms the logout.
    if (core_util_atoi(expires) == 0) {
        acd->state = SIPUA_ACD_LOGOUT_CONFIRMED;
        post_status(reference, 0);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "logout ACD succ\n");
        return 0;
    }
    acd->state = SIPUA_ACD_LOGGED_IN;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "login ACD succ\n");
    // A To tag marks a refresh inside an existing dialog; only the first SUBSCRIBE goes on to
    // announce a status, so refreshes leave the agent's choice alone.
    if (sipua_util_has_to_tag(event->request)) return 0;
    // After power-on, or with no stored status, the agent starts available: flag 1 with stored 2
    // gives 1, flag 0 with stored 2 gives 2.
    const int status = line->power_on_registration != 0 || line->acd_status == 0 ? 1 : line->acd_status;
    post_status(reference, status);
    sipua_acd_set_status(reference, status);
    // Cleared after use, so that a later login takes up the stored status again.
    line->power_on_registration = 0;
    return 0;
}

// Sorts the failure of a SUBSCRIBE by its response code: refusals end the login, credential
// requests are given some tries, and a lost dialog may be subscribed anew. Other codes return an
// error and leave the state as it is.
int sipua_acd_on_failure(ecore_event_t* event) {
    sipua_acd_record_t* acd = record();
    LineContext* line = sipua_reg_line_context_get();
    if (event == nullptr || event->request == nullptr || acd == nullptr || line == nullptr) return CORE_UNDEFINED_ERROR;
    const int reference = event->request->app_value;
    // Worked out before the flag is cleared on the next line: 3 after power-on or with a stored
    // status, otherwise 0.
    const int status = line->power_on_registration != 0 || line->acd_status != 0 ? 3 : 0;
    line->power_on_registration = 0;
    // The state is kept, so a login still requested or held can be renewed by the check timer.
    if (event->response == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "ACD SUB no response\n");
        return 0;
    }
    const int code = event->response->status_code;
    switch (code) {
        case 403:
        case 404:
        case 406:
            post_status(reference, status);
            acd->state = SIPUA_ACD_LOGIN_FAILED;
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD SUB dialog fail with %d\n", code);
            return 0;
        case 401:
        case 407:
            // Up to two tries the state and the key stay as they are, because the login may still
            // succeed with credentials.
            if (credential_tries(event) > kCredentialTries) {
                post_status(reference, status);
                acd->state = SIPUA_ACD_LOGIN_FAILED;
                SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD SUB dialog fail with auth fail\n");
            }
            return 0;
        case 481:
            acd->state = SIPUA_ACD_LOGIN_FAILED;
            if (line->server_type != kServerTypeResubscribe && line->server_type != kServerTypePublish) return 0;
            // With a To tag the server has lost a running dialog, so a new subscription can help;
            // a first SUBSCRIBE answered 481 is only reported.
            if (sipua_util_has_to_tag(event->request)) {
                SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD RESUB fail, try again\n");
                // The old subscription goes first, so that searches by reference do not find it
                // beside the new one. The state stays at failed until sipua_acd_on_answered sets
                // it to logged in.
                ecore_subscribe_remove(event->subscription_id);
                sipua_acd_subscribe(acd->reference, acd->agent_uri);
            } else {
                SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "481 for init SUB, no need to try again \n");
                post_status(reference, status);
            }
            return 0;
        default: return CORE_UNDEFINED_ERROR;
    }
}

// Returns 1 for open, 2 for closed and 0 for other text, or an error code when the document has no
// basic element. The text is compared with its case.
int sipua_acd_parse_pidf(const char* body, int length) {
    if (body == nullptr || length <= 0) return CORE_UNDEFINED_ERROR;
    xml_doc_t doc = xml_load_buffer(body, static_cast<size_t>(length));
    xml_node_t presence = xml_doc_child_by_name(doc, "presence");
    xml_node_t basic = xml_node_child_by_name(
        xml_node_child_by_name(xml_node_child_by_name(presence, "tuple"), "status"), "basic");
    // The chain of child lookups is checked once, at its end; the document is closed on this path
    // too.
    if (xml_node_empty(basic)) {
        xml_doc_close(doc);
        return CORE_UNDEFINED_ERROR;
    }
    int status = 0;
    const char* text = xml_node_text(basic);
    if (text == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Status string NULL!\n");
    } else {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "presence state=%s\n", text);
        status = std::strcmp(text, "open") == 0 ? 1 : std::strcmp(text, "closed") == 0 ? 2 : 0;
    }
    const LineContext* line = sipua_reg_line_context_get();
    // Has to run before the document is closed, as it reads further nodes of it.
    if (line != nullptr && line->server_type == kServerTypePublish) status = refined(presence, status);
    xml_doc_close(doc);
    return status;
}

// Sends the status as a NOTIFY in the first dialog of each ACD subscription with this reference.
// Subscriptions still without a dialog are passed over, and the answer is 0 even when nothing was
// sent.
int sipua_acd_set_status(int reference, int status) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "change key %d status to %d\n", reference, status);
    const core_message_t* request = nullptr;
    for (ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_ACD, &request); s != nullptr;
         s = sipua_sub_next_of_type(s, SIPUA_SUB_TYPE_ACD, &request))
        if (s->dialogs != nullptr && request->app_value == reference)
            sipua_acd_notify_status(s->dialogs->id, reference, status);
    return 0;
}

// Builds the NOTIFY first because the document's entity is taken from its To header, then adds
// headers and body and sends it in the dialog.
int sipua_acd_notify_status(int dialog_id, int /*reference*/, int status) {
    core_message_t* request = nullptr;
    if (ecore_subscribe_build_notify(dialog_id, kActive, kReasonOne, &request) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "acd notify build fail\n");
        return CORE_UNDEFINED_ERROR;
    }
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" +
                             entity_of(request) + "\">\r\n<tuple id=\"" + std::to_string(g_notify_tuple++) +
                             "\">\r\n<status><basic>" + basic_of(status) +
                             "</basic></status>\r\n</tuple>\r\n</presence>\r\n";
    // The request is still owned here and has to be freed on failure; once passed to the send call
    // it is not touched again.
    if (body.size() > static_cast<size_t>(kBodyLimit) || set_headers(request, body, false, 0) != 0) {
        core_message_free(request);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "acd notify build fail\n");
        return CORE_UNDEFINED_ERROR;
    }
    return ecore_subscribe_send_request(dialog_id, request) == 0 ? 0 : CORE_UNDEFINED_ERROR;
}

// Sends the agent's status outside any dialog, with the agent taken from the record, so a login
// must have stored it before.
int sipua_acd_publish(int /*reference*/, int action) {
    const LineContext* line = sipua_reg_line_context_get();
    const sipua_acd_record_t* acd = record();
    char to[kUriSize];
    char from[kFromSize];
    if (line == nullptr || acd == nullptr || !agent_uri(*line, acd->agent_uri, to) || !account_uri(from)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "build PUBLISH uri error\n");
        return CORE_UNDEFINED_ERROR;
    }
    core_message_t* request = nullptr;
    if (ecore_message_build_request(&request, "PUBLISH", to, from, nullptr) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "send out dialog publish fail!\n");
        return CORE_UNDEFINED_ERROR;
    }
    // Only an action outside login, available and unavailable closes the tuple: logout gives
    // closed/unknown, unavailable gives open/busy, login and available give open/unknown.
    const bool closed = action != kLogin && action != kAvailable && action != kUnavailable;
    const char* basic = closed ? "closed" : "open";
    const char* activity = action == kUnavailable ? "busy" : "unknown";
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"\r\n"
        "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" entity=\"" +
        entity_of(request) + "\">\r\n<tuple id=\"" + std::to_string(g_publish_tuple++) +
        "\">\r\n<status>\r\n<basic>" + basic + "</basic>\r\n</status>\r\n</tuple>\r\n"
        "<dm:person id=\"***\">\r\n<rpid:activities>\r\n<rpid:" + activity +
        "/>\r\n</rpid:activities>\r\n</dm:person>\r\n</presence>\r\n";
    // The tests run in order and stop at the first failure: size, then Contact, then headers and
    // body. The request is freed once for all of them.
    if (body.size() > static_cast<size_t>(kBodyLimit) || ecore_dialog_add_contact(request, nullptr) != 0 ||
        set_headers(request, body, true, line->subscribe_acd_expire) != 0) {
        core_message_free(request);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "send out dialog publish fail!\n");
        return CORE_UNDEFINED_ERROR;
    }
    return ecore_message_send_request(request) == 0 ? 0 : CORE_UNDEFINED_ERROR;
}

// Renews a login whose subscription has vanished, using the reference and agent kept in the
// record. Without a login of this line it does nothing.
void sipua_acd_on_timer() {
    sipua_acd_record_t* acd = record();
    if (acd == nullptr || !login_of_this_account(*acd)) return;
    if (subscription_of(acd->reference)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD SUB exist,do nothing\n");
        return;
    }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "ACD SUB didn't exist, RESUB ACD\n");
    sipua_acd_subscribe(acd->reference, acd->agent_uri);
}

// Without a bound context the agent counts as not logged in.
int sipua_acd_agent_state() {
    const sipua_acd_record_t* acd = record();
    return acd != nullptr ? acd->state : SIPUA_ACD_NONE;
}
