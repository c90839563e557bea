// The reg event package: subscribing to the registration state of the account and the NOTIFY
// bodies (reginfo) that deactivate or shorten it.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "markupkit.h"
#include "msg/records.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kRegSubscriptionType = 2;
// Added to the registration time so that the subscription outlasts the registration it watches: a
// server_expires of 3600 asks for 3630.
constexpr int kSubscriptionLead = 30;
constexpr LPARAM kRegEventDeactivated = 5;

// The order is fixed: event_index returns the position found here and callers compare it with the
// SIPUA_REGINFO_ constants, so "deactivated" gives 5.
constexpr const char* kReginfoEvents[] = {"REGISTERED", "CREATED",      "REFRESHED", "shortened", "expired",
                                          "deactivated", "PROBATION", "UNREGISTERED", "REJECTED"};

// SIPUA_REGINFO_UNKNOWN is both the table length and the result for a null or unlisted name. Case
// is ignored, so the mixed spelling in the table does not matter.
int event_index(const char* name) {
    if (name == nullptr) return SIPUA_REGINFO_UNKNOWN;
    for (int n = 0; n < SIPUA_REGINFO_UNKNOWN; ++n)
        if (strcasecmp(name, kReginfoEvents[n]) == 0) return n;
    return SIPUA_REGINFO_UNKNOWN;
}

}  // namespace

int sipua_reg_sub_after_register(ecore_event_t* /*event*/) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return CORE_UNDEFINED_ERROR;
    if (line->subscribe_register == 0) return 0;
    return sipua_reg_sub_subscribe(line->server_expires + kSubscriptionLead);
}

// The URI is built for server_index, so after a switch of server a new subscription goes to the
// server then current.
int sipua_reg_sub_subscribe(int expires) {
    const LineContext* line = sipua_reg_line_context_get();
    char uri[600];
    if (line == nullptr || sipua_reg_get_server_uri(line->server_index, uri, sizeof uri) != 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rss build uri err\n");
        return CORE_UNDEFINED_ERROR;
    }
    return sipua_sub_subscribe(kRegSubscriptionType, uri, uri, "reg", nullptr, expires, -1);
}

// A 423 answer means the asked interval was too brief, so the subscription is repeated with the
// minimum taken from that answer. Other failures are not retried here.
int sipua_reg_sub_on_failure(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr || event->response->status_code != 423)
        return CORE_UNDEFINED_ERROR;
    return sipua_reg_sub_subscribe(sipua_util_get_min_expires(event->response));
}

// The result is reset before parsing, so a caller may read it even after an error: unknown event,
// expires -1. A reginfo without a contact returns 0 and leaves those values.
int sipua_reg_parse_reginfo(const char* body, std::size_t length, sipua_reginfo_t* out) {
    if (body == nullptr || out == nullptr) return CORE_UNDEFINED_ERROR;
    *out = {SIPUA_REGINFO_UNKNOWN, -1};
    xml_doc_t doc = xml_load_buffer(body, length);
    xml_node_t reginfo = xml_doc_child_by_name(doc, "reginfo");
    if (xml_doc_empty(doc) || xml_node_empty(reginfo)) {
        xml_doc_close(doc);
        return CORE_UNDEFINED_ERROR;
    }
    xml_node_t contact = xml_node_child_by_name(xml_node_child_by_name(reginfo, "registration"), "contact");
    if (!xml_node_empty(contact)) {
        out->event = event_index(xml_node_attribute(contact, "event"));
        const char* expires = xml_node_attribute(contact, "expires");
        if (expires != nullptr) out->expires = std::atoi(expires);
    }
    xml_doc_close(doc);
    return 0;
}

int sipua_reg_notify(ecore_event_t* event) {
    LineContext* line = sipua_reg_line_context_get();
    const char* body = event != nullptr ? sipua_util_get_body(event->request) : nullptr;
    if (line == nullptr || body == nullptr) return CORE_UNDEFINED_ERROR;
    sipua_reginfo_t info{};
    // The return value can be ignored: a body that fails to parse leaves the event unknown, which
    // matches neither branch below.
    sipua_reg_parse_reginfo(body, std::strlen(body), &info);
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "network side change reg expire to %d\n", info.expires);
    // Copied before the registration is restarted or ended, so the message posted afterwards does
    // not read the line again.
    const int account = line->line_id;
    if (info.event == SIPUA_REGINFO_DEACTIVATED) {
        if (line->deactive_retry_register != 0) {
            sipua_reg_restart(account);
        } else {
            // Without deactive_retry_register the account stays down: it is marked inactive,
            // unregistered and reported so, and no new REGISTER is started here.
            line->active = 0;
            sipua_reg_unregister();
            sipua_reg_report_line_state(LS_BE_UNREGISTERED, 0, nullptr);
        }
        sipua_phone_post_msg(PHONE_MSG_REG_EVENT_UPDATE, account, kRegEventDeactivated);
    } else if (info.event == SIPUA_REGINFO_SHORTENED) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg expire set to %d\n", info.expires);
        // A contact without an expires attribute stores -1, the value a new line context starts
        // with.
        line->server_granted_expires = info.expires;
    }
    return 0;
}
