// Call completion: camp-on subscriptions to a busy party for the phone application.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "msg/from.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// Tags the subscriptions made here. The same value is used to subscribe, to unsubscribe and to
// recognise an incoming NOTIFY, so the three must agree.
constexpr int kCallCompletionType = 9;

// A text field of a record from another process, terminated within its width.
void copy_field(char* out, std::size_t size, const char* field, std::size_t width) {
    // The length is bounded by the width of the source field, so a field without a terminator is
    // not read past its end. Text longer than the target is cut.
    std::snprintf(out, size, "%.*s", static_cast<int>(strnlen(field, width)), field);
}

void post_party(MSGID id, const LineContext* line, LPARAM lparam, const sipua_user_info_t& party) {
    sipua_phone_post_msg_ex(id, line->line_id, lparam, sizeof party, &party);
}

sipua_user_info_t own_identity(const LineContext* line) {
    sipua_user_info_t self{};
    copy_field(self.display_name, sizeof self.display_name, line->display_name, sizeof line->display_name);
    copy_field(self.user, sizeof self.user, line->user_name, sizeof line->user_name);
    copy_field(self.host, sizeof self.host, line->server_host, sizeof line->server_host);
    return self;
}

// The position of the first busy-lamp key of the account that watches the user, -1 for none;
// its status byte goes to *status. Walks the key table under the global lock.
int watching_key(const LineContext* line, const char* user, unsigned char* status) {
    const PhoneContext* phone = sipua_phone_context_get();
    if (phone == nullptr) return -1;
    // There must be no return between lock and unlock. A hit therefore ends the loop through its
    // condition on found, and both outcomes reach the unlock.
    sipua_util_global_lock(__FILE__, __LINE__);
    int found = -1;
    if (const sipua_key_table_t* table = phone->key_table) {
        for (unsigned p = 0; p < table->count && found < 0; ++p) {
            const sipua_key_entry_t& key = table->entries[p];
            // A key counts only if it belongs to this account, has a value, is of a type that
            // needs the busy lamp, and names the user regardless of case.
            if (key.line != line->line_id || key.value == nullptr || sipua_cfg_key_type_needs_blf(key.type) != 1 ||
                strcasecmp(key.value, user) != 0)
                continue;
            // The key table may hold more positions than the status array, and a key beyond the
            // array reports status 0.
            found = static_cast<int>(p);
            *status = p < sizeof table->status.status ? table->status.status[p] : 0;
        }
    }
    sipua_util_global_unlock();
    return found;
}

// The party of a From or To header.
sipua_user_info_t party_of(const core_from_t* header) {
    // Starts zeroed, so a missing header or one that cannot be turned into text gives an empty
    // party.
    sipua_user_info_t party{};
    char* text = nullptr;
    if (header != nullptr && core_from_to_str(header, &text) == 0 && text != nullptr)
        sipua_callinfo_get_party(text, &party);
    core_util_free(text);
    return party;
}

bool is_call_completion_subscription(const ecore_event_t* event) {
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_subscribe_dialog_find(event->dialog_id, &subscription, &dialog) != 0 || subscription == nullptr)
        return false;
    // The NOTIFY is judged by the SUBSCRIBE that opened its dialog: the type tag sits on the
    // original request of that transaction.
    const core_transaction_t* subscribe = subscription->outgoing_subscribe;
    return subscribe != nullptr && subscribe->orig_request != nullptr &&
           subscribe->orig_request->app_type == kCallCompletionType;
}

}  // namespace

int sipua_cc_on_start_subscribe(ORV_MsgQueueHelper::msgObject& msg) {
    // The record is null when the message holds none of the expected size, which is refused below
    // together with a missing account.
    const auto* monitored =
        static_cast<const sipua_user_info_t*>(sipua_phone_get_msg_record(msg, sizeof(sipua_user_info_t)));
    LineContext* line = sipua_reg_line_context_get();
    if (monitored == nullptr || line == nullptr) return CORE_UNDEFINED_ERROR;
    // Only 1 starts the monitoring; any other value stops it.
    const bool start = msg.lParam == 1;
    char user[sizeof monitored->user];
    char host[sizeof monitored->host];
    copy_field(user, sizeof user, monitored->user, sizeof monitored->user);
    copy_field(host, sizeof host, monitored->host, sizeof monitored->host);

    unsigned char status = 0;
    // If a busy-lamp key already watches the user and a subscription exists, that one is reused
    // and no SUBSCRIBE is sent. Both conditions must hold, and status has a meaning only when a
    // key was found.
    if (sipua_sub_find_by_uri(user) == 1 && watching_key(line, user, &status) >= 0) {
        const sipua_user_info_t self = own_identity(line);
        if (start) {
            // No answer from the network will arrive on this path, so the success result is posted
            // at once, ahead of the status update. Both carry the account's own identity.
            post_party(PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, line, 1, self);
            // The flag and the stored user let sipua_cc_notify_status accept NOTIFYs of the key's
            // subscription, which do not bear the call-completion type.
            line->cc_monitoring = 1;
            core_util_strncpy(line->cc_monitored_user, user, sizeof line->cc_monitored_user - 1);
        } else {
            // Only the flag is cleared; the key's own subscription stays in place, since the key
            // still needs it.
            line->cc_monitoring = 0;
        }
        // Sent for a start and a stop alike, with the status last known for the key.
        post_party(PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, line, status, self);
        return 0;
    }
    if (!start) {
        // Without a watching key the subscription was made by the code below, so it is ended under
        // the same type.
        sipua_sub_unsubscribe(kCallCompletionType, user, -1);
        return 0;
    }
    char target[256];
    // The host comes from the request, but the port is the account's server port. User 201 at host
    // pbx with port 5070 gives "sip:201@pbx:5070"; port 0 and the default are left out.
    const int port = line->server_port;
    if (port == 0 || port == CORE_SIP_DEFAULT_PORT)
        std::snprintf(target, sizeof target, "sip:%s@%s", user, host);
    else
        std::snprintf(target, sizeof target, "sip:%s@%s:%d", user, host, port);
    char from[600];
    if (sipua_reg_get_account_uri(line, from, sizeof from) != 0) return CORE_UNDEFINED_ERROR;
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "start SUB CC:%s\n", target);
    // Returning 0 means only that the request was handed over. The result message follows from
    // sipua_cc_subscribe_answered.
    sipua_sub_subscribe(kCallCompletionType, target, from, "dialog", nullptr, line->subscribe_cc_expire, -1);
    return 0;
}

void sipua_cc_subscribe_answered(const ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || event == nullptr) return;
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "SUB CC succ\n");
    // The party is the To header of the event's request; without a request an empty party is
    // posted with the success result.
    const sipua_user_info_t party = party_of(event->request != nullptr ? event->request->to : nullptr);
    post_party(PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, line, 1, party);
}

void sipua_cc_notify_status(const ecore_event_t* event, int status) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || event == nullptr || event->request == nullptr) return;
    // The type tag is tried first. Only when it fails and monitoring runs over a busy-lamp key is
    // the From user compared with the stored one.
    bool ours = is_call_completion_subscription(event);
    if (!ours && line->cc_monitoring != 0) {
        const core_from_t* from = event->request->from;
        const char* user = from != nullptr && from->url != nullptr ? from->url->username : nullptr;
        ours = user != nullptr && std::strcmp(user, line->cc_monitored_user) == 0;
    }
    // NOTIFYs of other subscriptions end here, so the phone application gets no completion status
    // for them.
    if (!ours) return;
    post_party(PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, line, status, party_of(event->request->to));
}
