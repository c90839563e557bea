// Hoteling, call-centre status and call-park subscriptions: subscribing, the guest log-on and
// log-off, the NOTIFY handlers and the re-subscription after 481.
#include "ua/sub/sipua_hoteling_api.h"

#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "markupkit.h"
#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kExpires = 3600;
constexpr int kUriSize = 600;
constexpr int kBodyLimit = 4096;
constexpr int kTerminated = 3;
constexpr int kSubscriptionGone = 481;
constexpr int kDefaultPort = 5060;
constexpr const char* kHotelingEvent = "x-broadworks-hoteling";
constexpr const char* kHotelingType = "application/x-broadworks-hoteling+xml";
// SetHoteling carries no namespace of its own; this one is built from the package name.
constexpr const char* kHotelingNamespace = "urn:x-broadworks-hoteling";

// What sets one package apart from another when subscribing; subscribe() takes everything else
// from the line context.
struct package_t {
    int type;
    const char* event;
    const char* tag;  // of "%s param err"
};

constexpr package_t kHoteling = {SIPUA_SUB_TYPE_HOTELING, kHotelingEvent, "hss"};
constexpr package_t kCallCenter = {SIPUA_SUB_TYPE_CALL_CENTER, "x-broadworks-call-center-status", "bccs"};
constexpr package_t kCallPark = {SIPUA_SUB_TYPE_CALLPARK, "x-broadworks-callpark", "bcss"};

// To: the account's URI; From: the same with the display name.
int subscribe(const package_t& package) {
    // The line context is read anew at each call, so a subscription made again after a 481 uses
    // the account's current user, server and port.
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "%s param err\n", package.tag);
        return CORE_UNDEFINED_ERROR;
    }
    char to[kUriSize];
    char from[kUriSize];
    sipua_util_build_uri(nullptr, line->user_name, line->server_host, line->server_port, nullptr,
                         line->address_family, 1, to, sizeof to);
    sipua_util_build_uri(line->display_name, line->user_name, line->server_host, line->server_port, nullptr,
                         line->address_family, 1, from, sizeof from);
    return sipua_sub_subscribe(package.type, to, from, package.event, nullptr, kExpires, -1);
}

// The first step every package makes with a NOTIFY; false (logged) when it stops there.
bool notify_accepted(const ecore_event_t* event, const char* name, int* result) {
    *result = 0;
    // Only a missing event or request is an error for the caller. The later stops leave the result
    // at 0, so a discarded NOTIFY counts as handled.
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Notify is NULL!\n");
        *result = CORE_UNDEFINED_ERROR;
        return false;
    }
    if (event->dialog_id <= 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "%s notify discard\n", name);
        return false;
    }
    // Checked before the content type, so the last NOTIFY of a subscription is dropped quietly
    // even when it has no body.
    if (event->subscription_state == kTerminated) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "%s notify terminited discard\n", name);
        return false;
    }
    // Once this has passed, type and subtype are not NULL, which is_application relies on.
    const core_content_type_t* type = event->request->content_type;
    if (type == nullptr || type->type == nullptr || type->subtype == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "%s content null\n", name);
        return false;
    }
    return true;
}

// Call only after notify_accepted, as the content type is used unchecked. A NULL subtype accepts
// every application type.
bool is_application(const core_message_t* request, const char* subtype) {
    const core_content_type_t* type = request->content_type;
    return strcasecmp(type->type, "application") == 0 && (subtype == nullptr || strcasecmp(type->subtype, subtype) == 0);
}

// Gives the first body or NULL; it still belongs to the request and must not be freed. A negative
// length is refused because hoteling_event casts it to size_t. A length of 0 passes.
const core_body_t* first_body(const core_message_t* request) {
    core_body_t* body = nullptr;
    if (core_message_get_body(request, 0, &body) < 0 || body == nullptr || body->body == nullptr || body->length < 0)
        return nullptr;
    return body;
}

// The SetHoteling document; false when it would pass the limit.
bool set_hoteling_body(const char* guest_address, const char* nonce, const char* response, std::string* body) {
    *body = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
    *body += std::string("<SetHoteling xmlns=\"") + kHotelingNamespace + "\">\r\n";
    // The empty element is the log-off; a log-on names the guest. The address is escaped because a
    // character such as & in the user name would break the document.
    if (guest_address != nullptr)
        *body += "<guestAddress>" + sipua_util_xml_escaped(guest_address) + "</guestAddress>\r\n";
    else
        *body += "<guestAddress/>\r\n";
    // Present only in the answer to a challenge. The response goes in unescaped, being a
    // hexadecimal digest, while the nonce is the server's text and is escaped.
    if (nonce != nullptr)
        *body += "<authenticationData>\r\n<nonce>" + sipua_util_xml_escaped(nonce) +
                 "</nonce>\r\n<algorithm>MD5</algorithm>\r\n<response>" + response +
                 "</response>\r\n</authenticationData>\r\n";
    *body += "</SetHoteling>\r\n";
    // The limit applies to the finished document with its escapes: 4096 bytes still pass, 4097 do
    // not.
    return body->size() <= static_cast<size_t>(kBodyLimit);
}

// Sends the document as a refresh inside the existing dialog, so log-on and log-off create no new
// subscription. Returns the first error met.
int send_set_hoteling(int dialog_id, const std::string& body) {
    core_message_t* request = nullptr;
    int rc = ecore_subscribe_build_refresh_request(dialog_id, &request);
    if (rc != 0) return rc;
    // The chain stops at the first failing step and rc keeps its code. The request is still owned
    // here, so it is freed before returning; once handed to the send call it is not touched again.
    if ((rc = core_message_replace_header(request, "Expires", std::to_string(kExpires).c_str())) != 0 ||
        (rc = core_message_set_header(request, "Event", kHotelingEvent)) != 0 ||
        (rc = core_message_set_content_type(request, kHotelingType)) != 0 ||
        (rc = core_message_set_body(request, body.data(), static_cast<int>(body.size()))) != 0) {
        core_message_free(request);
        return rc;
    }
    return ecore_subscribe_send_refresh_request(dialog_id, request);
}

// The first parameter tells the two cases apart: 1 with the address as extra data, 0 without any.
// The length leaves out the terminating NUL, so the receiver has to go by the size.
void post_guest(const char* address) {
    if (address == nullptr) {
        sipua_phone_post_msg(PHONE_MSG_HOTELING_STATUS_UPDATE, 0, 0);
        return;
    }
    sipua_phone_post_msg_ex(PHONE_MSG_HOTELING_STATUS_UPDATE, 1, 0, static_cast<int>(std::strlen(address)), address);
}

// The HotelingEvent document: a guest, no guest, or the server's challenge.
void hoteling_event(const core_body_t& body) {
    // The texts read below belong to the document, so it is closed only after they have been
    // posted or sent, and on every way out.
    xml_doc_t doc = xml_load_buffer(body.body, static_cast<size_t>(body.length));
    xml_node_t root = xml_doc_child_by_name(doc, "HotelingEvent");
    if (xml_doc_empty(doc) || xml_node_empty(root)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "hoteling xml parse err\n");
        xml_doc_close(doc);
        return;
    }
    const char* guest = xml_node_text(xml_node_child_by_name(root, "guestAddress"));
    xml_node_t authentication = xml_node_child_by_name(root, "authenticationData");
    // The order decides: a guest address wins even when authentication data is present. With
    // neither, no guest is logged on and the phone application is told so. Authentication data
    // alone is a challenge, answered here without a report.
    if (guest != nullptr && guest[0] != '\0') {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "hoteling guestAddress=%s\n", guest);
        post_guest(guest);
    } else if (xml_node_empty(authentication)) {
        post_guest(nullptr);
    } else {
        const char* nonce = xml_node_text(xml_node_child_by_name(authentication, "nonce"));
        const LineContext* line = sipua_reg_line_context_get();
        // Answers with the credentials kept by the last log-on message. When none were kept the
        // user is empty, and sipua_hoteling_send refuses the log-on, leaving the challenge
        // unanswered.
        if (nonce != nullptr && nonce[0] != '\0' && line != nullptr)
            sipua_hoteling_send(1, &line->hoteling_credentials, nonce);
    }
    xml_doc_close(doc);
}

// A 481 means the server no longer knows the subscription, so refreshing it cannot succeed. The
// old one is removed first, then a new SUBSCRIBE starts afresh. Its result is dropped; the failure
// counts as handled either way.
int resubscribe_after_481(const ecore_event_t* event, int (*subscribe_again)()) {
    if (event == nullptr || event->response == nullptr || event->response->status_code != kSubscriptionGone) return 0;
    ecore_subscribe_remove(event->subscription_id);
    subscribe_again();
    return 0;
}

}  // namespace

int sipua_hoteling_subscribe() { return subscribe(kHoteling); }
int sipua_callpark_subscribe() { return subscribe(kCallPark); }
int sipua_callcenter_subscribe() { return subscribe(kCallCenter); }

// The NULL user sets no filter, so all subscriptions of the type end.
int sipua_callcenter_unsubscribe() { return sipua_sub_unsubscribe(SIPUA_SUB_TYPE_CALL_CENTER, nullptr, -1); }

int sipua_hoteling_on_action_msg(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.wParam == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "hoteling Action logout\n");
        sipua_hoteling_send(0, nullptr, nullptr);
        return 0;
    }
    if (msg.wParam != 1) return 0;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "hoteling Action login\n");
    const char* fields[2] = {nullptr, nullptr};
    LineContext* line = sipua_reg_line_context_get();
    // All checks come before the wipe below, so a malformed message or an empty user leaves the
    // credentials of the previous log-on in place.
    if (sipua_phone_get_msg_fields(msg, 2, SIPUA_HOTELING_FIELD_SIZE, fields) != 1 || fields[0][0] == '\0' ||
        line == nullptr)
        return 0;
    sipua_hoteling_credentials_t& kept = line->hoteling_credentials;
    // Wiped before the copy so that no tail of a longer old password stays behind a shorter new
    // one; the compiler may not drop explicit_bzero as it may a plain memset. The copies below
    // need terminated fields that fit their members.
    explicit_bzero(&kept, sizeof kept);
    std::memcpy(kept.user, fields[0], std::strlen(fields[0]) + 1);
    std::memcpy(kept.password, fields[1], std::strlen(fields[1]) + 1);
    // The first attempt carries no nonce. If the server challenges it in a NOTIFY, hoteling_event
    // sends again with the nonce and the credentials kept here.
    sipua_hoteling_send(1, &kept, nullptr);
    return 0;
}

// The values run opposite to the hoteling action: here 0 switches on and 1 switches off. Others do
// nothing.
int sipua_callcenter_on_action_msg(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.wParam == 0) sipua_callcenter_subscribe();
    if (msg.wParam == 1) sipua_callcenter_unsubscribe();
    return 0;
}

int sipua_hoteling_guest_address(const char* user, const char* host, int port, int family, char* out, int size) {
    if (user == nullptr || host == nullptr || out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    const bool ipv6 = family == AF_INET6 || sipua_util_is_ipv6_literal(host) == 1;
    std::string address = std::string(user) + "@" + (ipv6 ? "[" + std::string(host) + "]" : std::string(host));
    // The default port is left out: user "2001" at "pbx" gives "2001@pbx" for port 5060 and
    // "2001@pbx:5070" for port 5070.
    if (port != 0 && port != kDefaultPort) address += ":" + std::to_string(port);
    // An address as long as the buffer is refused too, since the NUL needs a byte: "2001@pbx" has
    // 8 characters and needs size 9. The buffer stays untouched on failure.
    if (address.size() >= static_cast<size_t>(size)) return CORE_UNDEFINED_ERROR;
    std::memcpy(out, address.c_str(), address.size() + 1);
    return 0;
}

int sipua_hoteling_send(int logon, const sipua_hoteling_credentials_t* credentials, const char* nonce) {
    const LineContext* line = sipua_reg_line_context_get();
    // A log-off passes without line context or credentials, because its document names no guest.
    if (logon != 0 && (line == nullptr || credentials == nullptr || credentials->user[0] == '\0')) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "hoteling param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    char guest[kUriSize] = "";
    ecore_hashhex_t response = "";
    if (logon != 0) {
        if (sipua_hoteling_guest_address(credentials->user, line->server_host, line->server_port,
                                         line->address_family, guest, sizeof guest) != 0) {
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "hoteling param err\n");
            return CORE_UNDEFINED_ERROR;
        }
        // The password itself never enters the document, only this digest over password and nonce.
        // Without a nonce the response stays empty and set_hoteling_body leaves the whole
        // authentication block out.
        if (nonce != nullptr) ecore_md5_hex_colon_pair(credentials->password, nonce, response);
    }
    std::string body;
    if (!set_hoteling_body(logon != 0 ? guest : nullptr, logon != 0 ? nonce : nullptr, response, &body)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "hoteling body over %d bytes\n", kBodyLimit);
        return CORE_UNDEFINED_ERROR;
    }
    // The same document goes to each hoteling subscription, in its first dialog. One without a
    // dialog is skipped, as there is nothing to refresh. A failed send is logged and the loop goes
    // on, so the 0 below does not prove that anything was sent.
    for (ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_HOTELING, nullptr); s != nullptr;
         s = sipua_sub_next_of_type(s, SIPUA_SUB_TYPE_HOTELING, nullptr))
        if (s->dialogs != nullptr && send_set_hoteling(s->dialogs->id, body) != 0)
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "hoteling SUBSCRIBE not sent\n");
    return 0;
}

int sipua_hoteling_on_notify(ecore_event_t* event) {
    int result = 0;
    if (!notify_accepted(event, "hoteling", &result)) return result;
    // Content outside the application type is ignored silently, while another application subtype
    // or a missing body is logged as an error.
    if (!is_application(event->request, nullptr)) return 0;
    const core_body_t* body = first_body(event->request);
    if (!is_application(event->request, "x-broadworks-hoteling+xml") || body == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "hoteling xml parse err\n");
        return 0;
    }
    hoteling_event(*body);
    return 0;
}

int sipua_callcenter_on_notify(ecore_event_t* event) {
    int result = 0;
    if (!notify_accepted(event, "call center", &result)) return result;
    char* text = nullptr;
    size_t length = 0;
    if (core_message_body_to_str(event->request, &text, &length) != 0 || text == nullptr) return 0;
    // The text is posted whole, whatever its content type, with one byte more than its length for
    // the terminating NUL. It is this function's own copy and is freed after posting.
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_CENTER_STATUS, ecore_context_line_index(), 0, static_cast<int>(length) + 1,
                            text);
    core_util_free(text);
    return 0;
}

int sipua_callpark_on_notify(ecore_event_t* event) {
    int result = 0;
    if (!notify_accepted(event, "callpark", &result)) return result;
    const core_body_t* body = first_body(event->request);
    if (!is_application(event->request, "x-broadworks-callpark-info+xml") || body == nullptr) return 0;
    // Posted as raw bytes with the body's own length, so unlike the call-centre text no NUL is
    // counted in.
    sipua_phone_post_msg_ex(PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY, ecore_context_line_index(), 0, body->length,
                            body->body);
    return 0;
}

// Handing over the package's own subscribe function makes the new subscription of the same type as
// the lost one.
int sipua_hoteling_on_failure(ecore_event_t* event) { return resubscribe_after_481(event, sipua_hoteling_subscribe); }
int sipua_callpark_on_failure(ecore_event_t* event) { return resubscribe_after_481(event, sipua_callpark_subscribe); }
