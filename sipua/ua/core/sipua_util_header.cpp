// URI builder, header helpers and the message dump (see sipua_util.h).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"

namespace {

// Reads and edits headers, contacts and bodies of parsed SIP messages, builds URIs and sends
// NOTIFYs inside a dialog. Single headers are read through sipua_util_get_header_value, which
// accepts a null message; any_header serves the checks where repeated headers count. Header and
// body text is returned as a pointer into the message, while the Referred-By URI is a new buffer.
// Account data for outgoing requests comes from the line context or from the last 200 answer to
// the first registration, so the same call can add different headers as the registration state
// changes.
constexpr int kBadArgument = -2;
constexpr std::size_t kSupportedLimit = 199;

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Calls visit(value) for every non-null value of the headers of that name until it returns true.
template <typename Visit>
bool any_header(const core_message_t* message, const char* name, Visit visit) {
    core_header_t* header = nullptr;
    // The lookup returns the position of the header it found, so the next search has to start one
    // past it or it would find the same header again.
    for (int at = core_message_get_header_by_name(message, name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, name, at + 1, &header))
        if (header->value != nullptr && visit(header->value)) return true;
    return false;
}

// Masks the value after each key of the line, up to one of the stop characters or the end;
// an opening quote is kept.
void mask_parameter(std::string& line, const char* key, const char* stops = "\",\r") {
    const std::size_t key_length = std::strlen(key);
    // The search resumes right behind the key, inside the masked text, so it moves forward even
    // when the value was empty. With the default stops, nonce="abc",qop=auth becomes
    // nonce="***",qop=auth.
    for (std::size_t at = 0; (at = line.find(key, at)) != std::string::npos; at += key_length) {
        // Only the whole parameter name: "nonce=" inside "cnonce=" is masked with cnonce.
        if (at > 0 && std::isalpha(static_cast<unsigned char>(line[at - 1]))) continue;
        std::size_t start = at + key_length;
        if (start < line.size() && line[start] == '"') ++start;
        // Without a stop character the search gives npos, which min turns into the end of the
        // line.
        const std::size_t end = std::min(line.find_first_of(stops, start), line.size());
        line.replace(start, end - start, "***");
    }
}

// Credentials and SRTP keys (SDES "inline:" keys, k= lines) never reach the log.
std::string masked(std::string line) {
    // Header names match in any case, the SDP prefixes only in lower case. In the credentials just
    // the three listed parameters are hidden; the user name and realm stay readable. For SRTP the
    // stop at "|" keeps what follows the key, so inline:KEY|2^20 is logged as inline:***|2^20.
    if (strncasecmp(line.c_str(), "Authorization:", 14) == 0 || strncasecmp(line.c_str(), "Proxy-Authorization:", 20) == 0)
        for (const char* key : {"response=", "cnonce=", "nonce="}) mask_parameter(line, key);
    else if (line.compare(0, 9, "a=crypto:") == 0)
        mask_parameter(line, "inline:", "| ;\r");
    else if (line.compare(0, 2, "k=") == 0)
        mask_parameter(line, "k=", "\r");
    return line;
}

}  // namespace

// Builds the text in the order display name, user, host, port, transport, and leaves out empty
// parts, the default port and UDP. User 100, host pbx, port 5070 and transport TCP, with brackets
// and no display name, give <sip:100@pbx:5070;transport=TCP>. The display name is used only with
// brackets. Text too long for the buffer is cut and the result is still 0.
int sipua_util_build_uri(const char* display_name, const char* user, const char* host, int port,
                         const char* transport, int family, int with_brackets, char* out, int size) {
    if (host == nullptr || out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    std::string uri;
    if (with_brackets)
        uri = empty(display_name) ? "<sip:" : "\"" + std::string(display_name) + "\"<sip:";
    else
        uri = "sip:";
    if (!empty(user)) uri += std::string(user) + "@";
    // The square brackets are added here, so an IPv6 host must be passed without them.
    uri += family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
    if (port > 0 && port != CORE_SIP_DEFAULT_PORT) uri += ":" + std::to_string(port);
    if (!empty(transport) && strcasecmp(transport, "UDP") != 0) uri += ";transport=" + std::string(transport);
    if (with_brackets) uri += ">";
    std::snprintf(out, static_cast<std::size_t>(size), "%s", uri.c_str());
    return 0;
}

// Looks at the first header of that name only; if its value is empty the result is NULL, even when
// a later one has text. The pointer belongs to the message and must not be freed or kept beyond
// it.
const char* sipua_util_get_header_value(const core_message_t* message, const char* name) {
    if (message == nullptr) return nullptr;
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(message, name, 0, &header) < 0 || header == nullptr) return nullptr;
    return empty(header->value) ? nullptr : header->value;
}

// The whole header value must equal the tag, case included, whereas sipua_util_require_has accepts
// the tag anywhere in the value.
int sipua_util_supported_has(const core_message_t* message, const char* tag) {
    if (message == nullptr || tag == nullptr) return 0;
    return any_header(message, "Supported", [tag](const char* value) { return std::strcmp(value, tag) == 0; }) ? 1 : 0;
}

int sipua_util_require_has(const core_message_t* message, const char* tag) {
    if (message == nullptr || tag == nullptr) return 0;
    return any_header(message, "Require", [tag](const char* value) { return std::strstr(value, tag) != nullptr; })
               ? 1
               : 0;
}

// Tells a request inside a dialog from one that opens it, since a To tag is present once the
// dialog exists.
int sipua_util_has_to_tag(const core_message_t* message) {
    core_uri_param_t* tag = nullptr;
    return message != nullptr && message->to != nullptr &&
                   core_uri_param_get_by_name(&message->to->params, "tag", &tag) == 0
               ? 1
               : 0;
}

int sipua_util_add_supported(core_message_t* message, const char* tag) {
    if (message == nullptr || tag == nullptr) return kBadArgument;
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(message, "Supported", 0, &header) < 0 || header == nullptr)
        return core_message_set_header(message, "Supported", tag);
    std::string value = std::string(header->value != nullptr ? header->value : "") + "," + tag;
    // The new tag stands last, so when the list grows past 199 characters it is the first to be
    // cut.
    if (value.size() > kSupportedLimit) value.resize(kSupportedLimit);
    // The copy is made before the old value is freed, so a failed allocation leaves the header as
    // it was.
    char* copy = core_util_strdup(value.c_str());
    if (copy == nullptr) return CORE_NO_MEMORY;
    core_util_free(header->value);
    core_header_set_value(header, copy);
    return 0;
}

int sipua_util_get_min_expires(const core_message_t* response) {
    const char* value = sipua_util_get_header_value(response, "Min-Expires");
    // Without a usable header the answer is 30 seconds; a value that doesn't start with a number
    // reads as 0.
    return value != nullptr ? std::atoi(value) : 30;
}

void sipua_util_dump_msg(const char* text) {
    if (text == nullptr) return;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "\n");
    // The text is split before masking because the masks look at how a line begins. Text behind
    // the last line feed is not printed.
    for (const char* line = text; const char* feed = std::strchr(line, '\n'); line = feed + 1) {
        const std::string shown = masked(std::string(line, static_cast<std::size_t>(feed - line)));
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s\n", shown.c_str());
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "\n");
}

const char* sipua_util_get_reason_phrase(const core_message_t* response) {
    return response != nullptr ? response->reason_phrase : nullptr;
}

const char* sipua_util_get_body(const core_message_t* message) {
    if (message == nullptr) return nullptr;
    // Further parts of a multipart body are not looked at; the text stays owned by the message.
    const core_body_t* body = core_list_get_as<core_body_t>(&message->body_list, 0);
    return body != nullptr ? body->body : nullptr;
}

const char* sipua_util_get_replaces(const core_message_t* message) {
    return sipua_util_get_header_value(message, "Replaces");
}

int sipua_util_is_diversion_inhibited(const core_message_t* message) {
    if (message == nullptr) return 0;
    return any_header(message, "Diversion",
                      [](const char* value) { return sipua_util_strcasestr(value, "diversion-inhibited") != nullptr; })
               ? 1
               : 0;
}

// Diversion is preferred and History-Info is read only when it is missing or empty. The result is
// 0 even when neither names a party, so callers have to look at the diverter itself.
int sipua_util_get_diversion(const core_message_t* message, sipua_ext_user_info_t* record) {
    if (message == nullptr || record == nullptr) return CORE_UNDEFINED_ERROR;
    const char* value = sipua_util_get_header_value(message, "Diversion");
    if (value == nullptr) value = sipua_util_get_header_value(message, "History-Info");
    sipua_user_info_t& party = record->diverter;
    if (value == nullptr || sipua_callinfo_get_party(value, &party) != 0) return 0;
    // One privacy rule applies, the strictest first: full clears the whole party, name hides the
    // display name but keeps user and host, and uri does the reverse.
    if (sipua_util_strcasestr(value, "privacy=full") != nullptr) {
        party = sipua_user_info_t{};
    } else if (sipua_util_strcasestr(value, "privacy=name") != nullptr) {
        party.display_name[0] = '\0';
    } else if (sipua_util_strcasestr(value, "privacy=uri") != nullptr) {
        party.user[0] = '\0';
        party.host[0] = '\0';
    }
    return 0;
}

namespace {

// The contact's expires parameter, -1 without one.
int contact_expires(const core_contact_t* contact) {
    // These are the parameters of the Contact header, not those inside its URI. An expires without
    // a value is passed over.
    for (const core_list_node_t* node = contact->params.first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        if (param->name != nullptr && strcasecmp(param->name, "expires") == 0 && param->value != nullptr)
            return std::atoi(param->value);
    }
    return -1;
}

// Two missing texts do not count as equal, so two URIs that both lack a port get no port match.
bool same_text(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

int sipua_util_get_granted_expires(const core_message_t* answer, const core_message_t* request) {
    if (answer == nullptr) return 0;
    // An Expires header settles the matter before any Contact is compared.
    if (const char* expires = sipua_util_get_header_value(answer, "Expires")) return std::atoi(expires);
    const core_contact_t* mine =
        request != nullptr ? core_list_get_as<core_contact_t>(&request->contact_list, 0) : nullptr;
    const core_uri_t* my_uri = mine != nullptr ? mine->url : nullptr;
    int value = -1;
    int best_host = -1;
    int best_port = -1;
    for (const core_list_node_t* node = answer->contact_list.first; node != nullptr; node = node->next) {
        const auto* contact = static_cast<const core_contact_t*>(node->element);
        const core_uri_t* uri = contact->url;
        const int host = my_uri != nullptr && uri != nullptr && same_text(uri->host, my_uri->host) ? 1 : 0;
        const int port = my_uri != nullptr && uri != nullptr && same_text(uri->port, my_uri->port) ? 1 : 0;
        // The host outranks the port, and on a tie the earlier contact stays. If the request's
        // contact is pbx:5062, an answer listing other:5062 with 60, pbx:5070 with 120 and
        // pbx:5062 with 300 moves the value from 60 to 120 to 300. The first contact is taken even
        // when nothing matches.
        if (best_host < 0 || host > best_host || (host == best_host && port > best_port)) {
            value = contact_expires(contact);
            best_host = host;
            best_port = port;
        }
    }
    // A missing expires (-1) and a negative one both come out as 0.
    return value > 0 ? value : 0;
}

int sipua_util_slot_add(sipua_util_slot_t* slots, int count, const char* name, const char* value) {
    // An empty name marks a free slot, so storing one would make the slot look unused.
    if (slots == nullptr || empty(name) || empty(value)) return CORE_UNDEFINED_ERROR;
    for (int i = 0; i < count; ++i) {
        // Names already stored are not compared, so adding the same name twice fills two slots. A
        // full table gives the error below.
        if (slots[i].name[0] != '\0') continue;
        std::snprintf(slots[i].name, sizeof slots[i].name, "%s", name);
        std::snprintf(slots[i].value, sizeof slots[i].value, "%s", value);
        return 0;
    }
    return CORE_UNDEFINED_ERROR;
}

namespace {

// Referred-By (or "b") as name-addr text in a new buffer; NULL when absent or unreadable.
char* referred_by_text(const core_message_t* message) {
    const char* value = sipua_util_get_header_value(message, "Referred-By");
    if (value == nullptr) value = sipua_util_get_header_value(message, "b");
    if (value == nullptr) return nullptr;
    core_from_t* party = nullptr;
    if (core_from_init(&party) != 0) return nullptr;
    char* text = nullptr;
    // The text is reset because a failure must give NULL; the parsed party is freed on both paths,
    // as the text is a buffer of its own.
    if (core_from_parse(party, value) != 0 || core_from_to_str(party, &text) != 0) text = nullptr;
    core_from_free(party);
    return text;
}

}  // namespace

// The caller's buffer must hold at least 100 bytes; longer text is cut. It is emptied first, so it
// reads as an empty string when no Referred-By is found.
int sipua_util_get_referred_by_user(const core_message_t* message, char* out) {
    if (out == nullptr) return kBadArgument;
    out[0] = '\0';
    char* text = referred_by_text(message);
    if (text == nullptr) return CORE_NOT_FOUND;
    std::snprintf(out, 100, "%s", text);
    core_util_free(text);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "refer-by:%s\n", out);
    return 0;
}

// The caller owns the returned text and releases it with core_util_free.
char* sipua_util_get_referred_by_uri(const core_message_t* message) {
    char* text = referred_by_text(message);
    if (text == nullptr) SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "refer-by:ERROR\n");
    return text;
}

int sipua_util_send_notify(int dialog_id, const char* event, const char* content_type, const char* body, int state) {
    core_message_t* notify = nullptr;
    if (const int rc = ecore_call_build_notify(dialog_id, state, &notify)) return rc;
    int rc = empty(event) ? 0 : core_message_set_header(notify, "Event", event);
    // A body goes out only together with its content type; if either is missing the NOTIFY is sent
    // without both.
    if (rc == 0 && !empty(content_type) && body != nullptr) {
        rc = core_message_set_content_type(notify, content_type);
        if (rc == 0) rc = core_message_set_body(notify, body, static_cast<int>(std::strlen(body)));
    }
    if (rc != 0) {
        // Until it is handed to the send call the message belongs to this function, so a failed
        // header or body has to free it here.
        core_message_free(notify);
        return rc;
    }
    return ecore_call_send_request(dialog_id, notify);
}

int sipua_util_add_100rel(core_message_t* response) {
    if (response == nullptr) return kBadArgument;
    const int rc = sipua_util_add_supported(response, "100rel");
    if (rc != 0) return rc;
    if (const int required = core_message_set_header(response, "Require", "100rel")) return required;
    // The number is drawn last, so a failure in the earlier steps uses none up. Drawing it takes
    // the phone lock, which the caller must not hold.
    const std::string rseq = std::to_string(sipua_util_next_rseq());
    return core_message_set_header(response, "rseq", rseq.c_str());
}

int sipua_util_add_proxy_require(core_message_t* request) {
    const LineContext* line = sipua_util_line_context();
    if (request == nullptr || line == nullptr || line->proxy_require[0] == '\0') return 0;
    return core_message_set_header(request, "Proxy-Require", line->proxy_require);
}

namespace {

// The last answer to the account's first registration when it is a 200, else NULL.
const core_message_t* last_registration_ok() {
    const ecore_context_t* context = ecore_context_bound();
    if (context == nullptr || context->registrations == nullptr) return nullptr;
    const core_transaction_t* last = context->registrations->last_transaction;
    const core_message_t* answer = last != nullptr ? last->last_response : nullptr;
    return answer != nullptr && answer->status_code == 200 ? answer : nullptr;
}

}  // namespace

// The text belongs to the stored registration answer and lasts no longer than that does, so copy
// it if it must be kept.
const char* sipua_reg_get_last_reg_header(const char* name) {
    return name != nullptr ? sipua_util_get_header_value(last_registration_ok(), name) : nullptr;
}

int sipua_util_add_service_route(core_message_t* request) {
    const core_message_t* answer = request != nullptr ? last_registration_ok() : nullptr;
    if (answer == nullptr) return 0;
    core_header_t* header = nullptr;
    // Routes are added in the order of the answer's headers. A failure stops the loop, and routes
    // set before it stay in the request.
    for (int at = 0; (at = core_message_get_header_by_name(answer, "Service-Route", at, &header)) >= 0; ++at)
        if (const int rc = core_message_set_route(request, header->value)) return rc;
    return 0;
}

int sipua_util_add_preferred_identity(core_message_t* request, const core_message_t* received) {
    const LineContext* line = sipua_util_line_context();
    if (request == nullptr || line == nullptr) return CORE_UNDEFINED_ERROR;
    constexpr const char* kHeader = "P-Preferred-Identity";
    // An answer to a received message takes the identity it was called under; registration data
    // and the anonymous identity are tried only for requests that start here. When none of them
    // applies, both cases go on to the shared-line number below.
    if (received != nullptr) {
        if (const char* called = sipua_util_get_header_value(received, "P-Called-Party-ID"))
            return core_message_set_header(request, kHeader, called);
    } else {
        if (const char* associated = sipua_reg_get_last_reg_header("P-Associated-URI"))
            return core_message_set_header(request, kHeader, associated);
        // The identity stored for the account is preferred over one made from user name and server
        // host.
        if (line->anonymous_call != 0) {
            if (line->associated_identity[0] != '\0')
                return core_message_set_header(request, kHeader, line->associated_identity);
            const std::string own = "<sip:" + std::string(line->user_name) + "@" + line->server_host + ">";
            return core_message_set_header(request, kHeader, own.c_str());
        }
    }
    if (line->bla_number[0] == '\0' || line->share_line != 2) return 0;
    const std::string bridged = "<sip:" + std::string(line->bla_number) + "@" + line->server_host + ">";
    return core_message_set_header(request, kHeader, bridged.c_str());
}

// These headers are optional: a MAC that can't be read or a header that can't be set is passed
// over, and the result is 0 regardless.
int sipua_util_add_register_extras(core_message_t* request) {
    const LineContext* line = sipua_util_line_context();
    if (request == nullptr || line == nullptr) return 0;
    if (line->register_mac != 0) {
        char mac[32] = {};
        if (sipua_port_get_mac_text(mac, 1) == 0) core_message_set_header(request, "Mac", mac);
    }
    // Line ids count from 0 but the header counts from 1, so line id 0 is sent as 1.
    if (line->register_line != 0) core_message_set_header(request, "Line", std::to_string(line->line_id + 1).c_str());
    return 0;
}

// The parameter goes into the contact's URI, not behind it as a header parameter, so
// contact_expires would not see an expires added here. The position counts from 0, and a null
// value adds a bare name.
int sipua_util_contact_add_param(core_message_t* message, int position, const char* name, const char* value) {
    if (message == nullptr || name == nullptr) return kBadArgument;
    core_contact_t* contact = core_list_get_as<core_contact_t>(&message->contact_list, position);
    if (contact == nullptr || contact->url == nullptr) return CORE_NOT_FOUND;
    // The list takes both copies over, and frees them itself when it fails.
    const int rc = core_uri_param_add(&contact->url->params, core_util_strdup(name),
                                      value != nullptr ? core_util_strdup(value) : nullptr);
    if (rc != 0) return rc;
    message->message_property = 2;  // the cached text no longer matches
    return 0;
}

int sipua_util_call_is_finished(int call_id) {
    ecore_call_t* call = nullptr;
    // An unknown call gives 0, the same answer as a call still running, so 0 does not prove that
    // the call exists.
    if (ecore_call_find(call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "get call status fail\n");
        return 0;
    }
    return call->application != nullptr && call->application->status == SIPUA_CALL_FINISHED ? 1 : 0;
}

namespace {

// The URI as text, cut to the part from "sip:" up to the first ";" after it when it has both.
std::string contact_text(const core_uri_t* uri) {
    char* text = nullptr;
    if (uri == nullptr || core_uri_to_str(uri, &text) != 0 || text == nullptr) return "";
    std::string result = text;
    core_util_free(text);
    // The text sip:100@pbx;transport=tcp is cut to sip:100@pbx. A URI such as
    // sips:100@pbx;transport=tls does not contain "sip:" and is returned whole, parameters
    // included.
    const char* sip = sipua_util_strcasestr(result.c_str(), "sip:");
    if (sip != nullptr && result.find(';') != std::string::npos) {
        const std::size_t start = static_cast<std::size_t>(sip - result.c_str());
        const std::size_t end = result.find(';', start);
        result = result.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return result;
}

}  // namespace

int sipua_util_get_last_invite_contact(ecore_call_t* call, ecore_dialog_t* dialog, char* out, int size) {
    if (out == nullptr || size <= 0) return kBadArgument;
    out[0] = '\0';
    std::string text;
    const core_transaction_t* invite = ecore_find_last_inc_invite(call, dialog);
    // The dialog's remote contact is used only when there is no incoming INVITE to read. An INVITE
    // without a Contact does not fall back to it and ends in CORE_NOT_FOUND.
    if (invite == nullptr || invite->orig_request == nullptr) {
        const core_dialog_t* core = dialog != nullptr ? dialog->dialog : nullptr;
        if (core != nullptr && core->remote_contact_uri != nullptr) text = contact_text(core->remote_contact_uri->url);
    } else {
        const core_contact_t* contact = core_list_get_as<core_contact_t>(&invite->orig_request->contact_list, 0);
        if (contact != nullptr) text = contact_text(contact->url);
    }
    if (text.empty()) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Get last invite contact fail!\n");
        return CORE_NOT_FOUND;
    }
    std::snprintf(out, static_cast<std::size_t>(size), "%s", text.c_str());
    return 0;
}
