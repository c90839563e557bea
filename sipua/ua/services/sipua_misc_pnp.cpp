// Plug-and-play provisioning by SIP (SUBSCRIBE to "ua-profile", the url NOTIFY, the state
// query) and the pushed-XML NOTIFY of hot desking.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/from.h"
#include "msg/media_type.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_profile.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr const char* kAutopFile = "/trelvik/config/Setting/autop.cfg";
constexpr const char* kNetworkFile = "/trelvik/config/Network/Network.cfg";
constexpr const char* kSettingFile = "/trelvik/config/Setting/Setting.cfg";
// Marks the plug-and-play SUBSCRIBE, so that keep_subscription_ids can find it among the context's
// subscriptions.
constexpr int kPnpType = 10;
constexpr int kNextHopOption = 5;
constexpr int kBroadcastPort = 8060;
// Size of the URI buffer in sipua_misc_pnp_subscribe, which is also posted whole as the start
// record.
constexpr int kStartRecordSize = 100;
// Firmware whose second version number is this or above does not provision by SIP.
constexpr int kNoPnpFirmware = 70;

bool pnp_firmware() {
    const PhoneContext* phone = sipua_phone_context_get();
    // A second number of 69 still provisions by SIP and 70 does not. Without a phone context the
    // firmware counts as able to.
    return phone == nullptr || phone->firmware_numbers[1] < kNoPnpFirmware;
}

// Read from the profile on each call, so a changed setting applies without a restart. A missing
// entry means off.
int pnp_enabled() { return orvGetProfileInt(kAutopFile, "PNP", "Pnp", 0); }

std::string call_id_text(const core_call_id_t* call_id) {
    if (call_id == nullptr || call_id->number == nullptr) return "";
    // Gives "number@host", or the number alone when there is no host. A missing Call-ID gives an
    // empty text, which answers_our_subscription must not take for a match.
    return call_id->host != nullptr ? std::string(call_id->number) + "@" + call_id->host : call_id->number;
}

// The returned text belongs to the header and is valid only as long as that header is; a missing
// tag gives an empty string, not null.
const char* tag_of(const core_from_t* header) {
    core_uri_param_t* tag = nullptr;
    if (header == nullptr || core_uri_param_get_by_name(&header->params, "tag", &tag) != 0 || tag->value == nullptr)
        return "";
    return tag->value;
}

// Keeps the Call-ID and From tag of the plug-and-play SUBSCRIBE that the subscription layer made:
// the transaction's own copies, since its request is taken only when the stack thread sends it.
void keep_subscription_ids(LineContext* line) {
    // Cleared first, so if no matching SUBSCRIBE is found the identifiers of an earlier one cannot
    // go on accepting NOTIFYs.
    line->pnp_call_id[0] = '\0';
    line->pnp_from_tag[0] = '\0';
    for (const ecore_subscribe_t* sub = ecore_context_get()->subscriptions; sub != nullptr; sub = sub->next) {
        const core_transaction_t* tr = sub->outgoing_subscribe;
        if (tr == nullptr || tr->stack.app_type != kPnpType) continue;
        core_util_strncpy(line->pnp_call_id, call_id_text(tr->callid).c_str(), sizeof line->pnp_call_id - 1);
        core_util_strncpy(line->pnp_from_tag, tag_of(tr->from), sizeof line->pnp_from_tag - 1);
        return;
    }
}

// A NOTIFY of our SUBSCRIBE carries its Call-ID and our From tag as To tag (RFC 6665).
bool answers_our_subscription(const LineContext* line, const core_message_t* notify) {
    // The check for an empty stored Call-ID comes first, because before any SUBSCRIBE it would
    // equal the empty text of a NOTIFY without a Call-ID.
    return line->pnp_call_id[0] != '\0' && call_id_text(notify->call_id) == line->pnp_call_id &&
           std::strcmp(tag_of(notify->to), line->pnp_from_tag) == 0;
}

bool subtype_is(const core_content_type_t* type, const char* subtype) {
    // Only the subtype is compared, without regard to case, so the main type plays no part in the
    // decision.
    return type->subtype != nullptr && strcasecmp(type->subtype, subtype) == 0;
}

const core_body_t* first_body(const core_message_t* message) {
    core_body_t* body = nullptr;
    if (core_message_get_body(message, 0, &body) != 0 || body == nullptr || body->body == nullptr) return nullptr;
    return body;
}

void post_provisioning_url(const LineContext* line) {
    // The url goes out only on firmware that provisions by SIP, on a direct-IP account, and once a
    // url is stored.
    if (!pnp_firmware() || line->direct_ip == 0 || line->provisioning_url[0] == '\0') return;
    sipua_autop_post_msg_ex(AP_MSG_AUTOP_WITH_PNP, 0, 0, sizeof line->provisioning_url, line->provisioning_url);
}

bool received_outside_subscription(const ecore_event_t* event) {
    return event != nullptr && event->type == ECORE_MESSAGE_NEW && event->request != nullptr;
}

}  // namespace

void sipua_misc_pnp_subscribe() {
    // Nothing is sent unless plug-and-play is on, and the network profile's check of the
    // provisioning result before registering must not be set to 1.
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || pnp_enabled() == 0 ||
        orvGetProfileInt(kNetworkFile, "REGSURGE", "CheckAutopResultBeforRegister", 0) == 1)
        return;
    char mac[SIPUA_PORT_MAC_TEXT_SIZE] = {};
    sipua_port_get_mac_text(mac, 0);
    char vendor[64] = {};
    orvGetProfileString(kSettingFile, "PhoneSetting", "VendorName", vendor, sizeof vendor, "Trelvik");
    char model[64] = {};
    sipua_port_get_model_name(model);
    const PhoneContext* phone = sipua_phone_context_get();
    const char* version = phone != nullptr ? phone->firmware_version : "";

    char uri[kStartRecordSize] = {};
    char next_hop[64];
    if (orvGetProfileInt(kAutopFile, "PNP", "PnpMethod", 0) == 1) {
        std::snprintf(uri, sizeof uri, "<sip:MAC%s@255.255.255.255:%d>", mac, kBroadcastPort);
        std::snprintf(next_hop, sizeof next_hop, "%s %d", "255.255.255.255", kBroadcastPort);
    } else {
        std::snprintf(uri, sizeof uri, "<sip:MAC%s@224.0.1.75>", mac);
        std::snprintf(next_hop, sizeof next_hop, "%s %d", "224.0.1.75", CORE_SIP_DEFAULT_PORT);
    }
    char event[256];
    std::snprintf(event, sizeof event, "ua-profile;profile-type=\"device\";vendor=\"%s\";model=\"%s\";version=\"%s\"",
                  vendor, model, version);
    // The next hop is a stack-wide option, so it is set just around the call that makes the
    // SUBSCRIBE and emptied afterwards. Left in place, it would steer later requests to the
    // broadcast or multicast address.
    ecore_set_option(kNextHopOption, next_hop);
    sipua_sub_subscribe(kPnpType, uri, uri, event, nullptr, 0, -1);
    // Must follow the subscribe call, since it searches the subscriptions which that call has just
    // added to.
    keep_subscription_ids(line);
    ecore_set_option(kNextHopOption, "");
    // Tells the provisioning task which URI was used, in a record of fixed size with zeros after
    // the text.
    sipua_autop_post_msg_ex(AP_MSG_AUTOP_PNP_START_SUBSCRIBE, 0, 0, sizeof uri, uri);
}

void sipua_misc_pnp_notify(const ecore_event_t* event) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || !pnp_firmware()) return;
    if (pnp_enabled() == 0) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "PNP disable\n");
        return;
    }
    // Only a new message event that carries a request goes further; everything below reads that
    // request.
    if (!received_outside_subscription(event)) return;
    const core_message_t* notify = event->request;
    const core_content_type_t* type = core_message_get_content_type(notify);
    if (type == nullptr) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "PNP content null\n");
        return;
    }
    const core_body_t* body = first_body(notify);
    // Other content types and NOTIFYs without a body are dropped silently, before the subscription
    // is compared.
    if (!subtype_is(type, "url") || body == nullptr) return;
    // Checked before anything is stored, so a NOTIFY of another subscription leaves the present
    // url untouched.
    if (!answers_our_subscription(line, notify)) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_WARNING, "PNP notify of no subscription of ours ignored\n");
        return;
    }
    // The body's length bounds the copy, so no terminator is needed there. A length of 0 or less
    // stores an empty url, after which nothing is posted.
    std::snprintf(line->provisioning_url, sizeof line->provisioning_url, "%.*s",
                  static_cast<int>(body->length > 0 ? body->length : 0), body->body);
    post_provisioning_url(line);
}

int sipua_misc_pnp_answers_subscription(const core_message_t* notify) {
    const ecore_context_t* context = ecore_context_bound();
    const LineContext* line = context != nullptr ? context->line_context : nullptr;
    // The result is 0 for a match and -1 otherwise, so it must not be used as a truth value.
    return line != nullptr && notify != nullptr && answers_our_subscription(line, notify) ? 0 : -1;
}

int sipua_misc_on_query_pnp_state(ORV_MsgQueueHelper::msgObject& /*msg*/) {
    const LineContext* line = sipua_reg_line_context_get();
    // Posts the stored url again for an asker that came after the NOTIFY. Before any url has
    // arrived, nothing is posted and the result is still 0.
    if (line != nullptr) post_provisioning_url(line);
    return 0;
}

void sipua_misc_hotdesk_notify(const ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || !received_outside_subscription(event)) return;
    const core_content_type_t* type = core_message_get_content_type(event->request);
    if (type == nullptr) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "hoy desking content null\n");
        // A NOTIFY without a content type is still reported, but without a record, so the phone
        // application can tell it from one that brings XML.
        sipua_phone_post_msg(PHONE_MSG_XML_SIP_NOTIFY, line->line_id, -1);
        return;
    }
    const core_body_t* body = first_body(event->request);
    if (!subtype_is(type, "xml") || body == nullptr) return;
    // The length ends at the first zero byte or at the body's stated length, whichever comes
    // first, and a negative length counts as 0. The terminator is not included in what is posted.
    const int length = static_cast<int>(strnlen(body->body, body->length > 0 ? static_cast<std::size_t>(body->length) : 0));
    sipua_phone_post_msg_ex(PHONE_MSG_XML_SIP_NOTIFY, line->line_id, -1, length, body->body);
}

int sipua_misc_in_sub_accept() { return 0; }
