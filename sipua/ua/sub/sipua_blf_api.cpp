// Busy-lamp field per key: SUBSCRIBE, phone requests, the NOTIFY handlers, key mapping into the
// status table, the pickup list, failures and retries.
#include "ua/sub/sipua_blf_api.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "slog/slog.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

// Keeps the status byte of every matching key in step with the state of the party it monitors. A
// SUBSCRIBE goes out per key value or for the account's list, and each NOTIFY is parsed into one
// record, which sipua_blf_update_keys maps onto the shared key table under the global lock before
// the table is posted. Terminated subscriptions and failed requests use the same mapping to show
// state 3, and then either subscribe again, wait for a timer or stop. The pickup list has to be
// posted after the key mapping, because it reads the key index stored there.
static_assert(SIPUA_BLF_DIALOGS_MAX * sizeof(key_status) == SIPUA_KEY_STATUS_LIST_SIZE, "ten pickup entries");

namespace {

constexpr int kRegistered = 2;
constexpr int kTerminated = 3;
constexpr int kServerTypeBroadworks = 2;
constexpr int kServerTypeParkPickup = 11;
constexpr int kDefaultPeriod = 1800;
constexpr int kUriSize = 512;
constexpr unsigned kCallPark = 10;
constexpr unsigned kIntercom = 14;
constexpr unsigned kBlf = 16;
constexpr unsigned kBlfOther = 48;

bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }
bool filled(const char* text) { return text != nullptr && text[0] != '\0'; }

bool has_value(const sipua_key_entry_t& entry) { return filled(entry.value); }

// A key counts only when it is bound to this account, has a value and is of a type the
// configuration marks as needing BLF. Every scan of the key table here goes through this test.
bool blf_key_of(const sipua_key_entry_t& entry, int account) {
    return entry.line == account && has_value(entry) && sipua_cfg_key_type_needs_blf(entry.type) == 1;
}

// User and host of a URI text ("sip:" added to user@host without it); false when it has neither.
bool split_uri(const char* text, std::string* user, std::string* host) {
    if (!filled(text)) return false;
    std::string full = text;
    if (std::strchr(text, '@') != nullptr && sipua_util_strcasestr(text, "sip:") == nullptr) full = "sip:" + full;
    core_uri_t* uri = nullptr;
    if (core_uri_init(&uri) != 0) return false;
    // Both parts are required: a URI with a host but no user gives false. The output strings are
    // written only on success, so a caller's empty strings stay empty after a failure.
    const bool parsed = core_uri_parse(uri, full.c_str()) == 0 && uri->username != nullptr && uri->host != nullptr;
    if (parsed) {
        *user = uri->username;
        *host = uri->host;
    }
    core_uri_free(uri);
    return parsed;
}

void replace_text(char** slot, const char* text) {
    // The slot owns its text. The old text is freed before the new one is copied, so text must not
    // point into the same slot; NULL or empty text leaves the slot NULL.
    std::free(*slot);
    *slot = filled(text) ? strdup(text) : nullptr;
}

// Stores the pickup texts of a matching key and gives its status byte.
int status_for_key(sipua_key_entry_t& entry, const sipua_blf_dialog_info_t& record, const LineContext& line) {
    int state = record.state;
    // Ringing counts only while the record's initiator is 0; otherwise state 1 becomes 2, and the
    // pickup branches below treat the party as busy.
    if (state == SIPUA_BLF_RINGING && record.initiator != 0) state = SIPUA_BLF_BUSY;
    int status = state;
    // Mode -1 means not read and adds no bit. Ringing in mode 0 gives 0x01 | 0x40 = 0x41, and 0xC1
    // once the pickup flag is added.
    const bool mode_bits = record.mode == 0 || record.mode == 1;
    if (record.mode == 0) status |= SIPUA_BLF_FLAG_MODE0;
    if (record.mode == 1) status |= SIPUA_BLF_FLAG_MODE1;
    if (entry.type == kCallPark) {
        // A park key keeps the call's texts for ringing and busy alike, but only with a call id,
        // since a pickup needs to name the call.
        if ((state == SIPUA_BLF_RINGING || state == SIPUA_BLF_BUSY) && filled(record.call_id)) {
            replace_text(&entry.pickup_call_id, record.call_id);
            if (filled(record.remote_target)) replace_text(&entry.pickup_target, record.remote_target);
            // A busy call on a park key can be picked up when it is held, or in any case on server
            // type 11. Held without a mode bit gives 0x02 | 0x80 = 0x82.
            if (state == SIPUA_BLF_RINGING || record.held != 0 || line.server_type == kServerTypeParkPickup)
                status |= SIPUA_BLF_FLAG_PICKUP;
        }
    } else if (entry.type == kIntercom || entry.type == kBlf || entry.type == kBlfOther) {
        if (state == SIPUA_BLF_RINGING) {
            // The call id is kept even without a remote target, but the pickup flag below depends
            // on the target alone.
            if (filled(record.call_id)) replace_text(&entry.pickup_call_id, record.call_id);
            if (filled(record.remote_target)) {
                replace_text(&entry.pickup_target, record.remote_target);
                status |= SIPUA_BLF_FLAG_PICKUP;
            }
        } else if (state == SIPUA_BLF_BUSY && record.held != 0 && !mode_bits) {
            // Assigned, not OR-ed: 19 replaces the whole byte. A record with mode 0 or 1 never
            // gets here and stays busy with its mode bit.
            status = SIPUA_BLF_HELD;
            SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "asterisk BLA bits\n");
        }
    }
    return status;
}

// A zeroed record naming the party in state 3 through the key mapping, then the table posted.
void set_party_unknown(const char* entity, const core_message_t* notify) {
    sipua_blf_dialog_info_t record{};
    std::snprintf(record.entity, sizeof record.entity, "%s", entity);
    record.state = SIPUA_BLF_UNKNOWN;
    // The zeroed record would otherwise read as mode 0 and add flag 0x40 to the unknown state.
    record.mode = -1;
    sipua_blf_update_keys(ecore_context_line_index(), &record, notify);
    sipua_blf_post_status_table();
}

bool aor_of(const core_from_t* party, char (&out)[kUriSize]) {
    // Emptied first, so callers that ignore the result work with an empty string rather than stack
    // contents.
    out[0] = '\0';
    return party != nullptr && party->url != nullptr && sipua_reg_get_aor_uri(party->url, out, sizeof out) == 0;
}

// A To tag is present only once a dialog exists, so this tells a refresh from an initial
// SUBSCRIBE.
bool has_tag(const core_from_t* party) {
    core_uri_param_t* tag = nullptr;
    return party != nullptr && core_uri_param_get_by_name(&party->params, "tag", &tag) == 0 && tag != nullptr &&
           filled(tag->value);
}

}  // namespace

// ---- Subscriptions and phone requests ---------------------------------------------------------

int sipua_blf_key_sub_enabled() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr && line->server_type != kServerTypeBroadworks && line->blf.list_uri[0] == '\0' ? 1 : 0;
}

int sipua_line_blf_subscribe_period() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->blf.period : kDefaultPeriod;
}

int sipua_blf_subscribe(const char* uri, int expires) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->line_state != kRegistered) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "not registered\n");
        return -1;
    }
    if (uri == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "BLF SUB uri null\n");
        return -1;
    }
    char to[kUriSize];
    // Three forms are accepted: "201" is completed with the account's server host and port,
    // "201@pbx" becomes "sip:201@pbx", and text that already contains "sip:" is taken as it is.
    if (std::strchr(uri, '@') == nullptr)
        sipua_util_build_uri(nullptr, uri, line->server_host, line->server_port, nullptr, line->address_family, 0, to,
                             sizeof to);
    else if (std::strstr(uri, "sip:") != nullptr)
        std::snprintf(to, sizeof to, "%s", uri);
    else
        std::snprintf(to, sizeof to, "sip:%s", uri);
    char from[kUriSize];
    if (sipua_reg_get_server_uri(sipua_reg_current_server(), from, sizeof from) != 0) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "build BLF uri error\n");
        return -1;
    }
    const char* event = line->blf.event == 1 ? "presence" : "dialog";
    // The type follows the account's configuration and not the uri argument: with a list URI
    // configured, whatever is passed goes out as a list subscription. The phone's per-key request
    // is therefore refused earlier for such an account.
    const int type = line->blf.list_uri[0] != '\0' ? SIPUA_SUB_TYPE_BLF_LIST : SIPUA_SUB_TYPE_BLF;
    return sipua_sub_subscribe(type, to, from, event, nullptr, expires, 0) == 0 ? 0 : -1;
}

int sipua_blf_key_is_unsubscribed(const char* uri) {
    PhoneContext* phone = sipua_phone_context_get();
    if (!filled(uri) || phone == nullptr) return 0;
    const int account = ecore_context_line_index();
    bool keyed = false;
    // The lock covers only the scan of the shared key table and is released before the
    // subscription lookup.
    sipua_util_global_lock(__FILE__, __LINE__);
    const sipua_key_table_t* table = phone->key_table;
    for (unsigned p = 0; table != nullptr && p < table->count && !keyed; ++p)
        keyed = blf_key_of(table->entries[p], account) && same(table->entries[p].value, uri);
    sipua_util_global_unlock();
    // 0 has two meanings here: no key wants this party, or a subscription to it already exists. In
    // both cases callers send nothing.
    return keyed && sipua_sub_find_by_uri(uri) == 0 ? 1 : 0;
}

int sipua_blf_on_subscribe_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const char* uri = sipua_phone_get_msg_text(msg);
    const LineContext* line = sipua_reg_line_context_get();
    // With a list URI configured the list covers the keys, so a per-key request is turned down
    // with -1.
    if (uri == nullptr || line == nullptr || line->blf.list_uri[0] != '\0') return -1;
    if (line->server_type == kServerTypeBroadworks) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "server type is broadsoft,disable BLF\n");
        return -1;
    }
    return sipua_blf_subscribe(uri, line->blf.period);
}

int sipua_blf_on_unsubscribe_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const char* uri = sipua_phone_get_msg_text(msg);
    const LineContext* line = sipua_reg_line_context_get();
    if (uri == nullptr || line == nullptr) return -1;
    if (line->server_type == kServerTypeBroadworks) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "server type is broadsoft,disable BLF\n");
        return -1;
    }
    // Unlike the subscribe request, this one is not refused when a list URI is configured; the
    // type passed is always the per-key one.
    return sipua_sub_unsubscribe(SIPUA_SUB_TYPE_BLF, uri, -1);
}

// ---- NOTIFY ------------------------------------------------------------------------------------

int sipua_blf_on_notify_state(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->subscription_state != kTerminated) return 0;
    const core_message_t* notify = event->request;
    char party[kUriSize];
    // The notifier is the From party of a NOTIFY, so the monitored address is read there; for
    // failed requests it is read from To.
    aor_of(notify->from, party);
    // Done before the retry decision, so the keys show unknown even when no new subscription
    // follows.
    set_party_unknown(party, notify);
    int retry = 0;
    int seconds = 0;
    sipua_notify_get_retry(event, &retry, &seconds);
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return 0;
    // A list account resubscribes its list at once, whatever retry advice the NOTIFY carried; the
    // rules below are for per-key subscriptions.
    if (event->type == ECORE_SUBSCRIPTION_NOTIFY && line->blf.list_uri[0] != '\0') return sipua_blf_list_subscribe();
    if (retry != 1) return 0;
    if (seconds > 0) {
        // One timer id serves the whole account, so a later termination replaces the pending wait.
        // The timer takes milliseconds: 30 s is set as 30000.
        sipua_disp_hooks()->kill_timer(SIPUA_TIMER_BLF_RETRY);
        sipua_disp_hooks()->set_timer(SIPUA_TIMER_BLF_RETRY, seconds * 1000);
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "BLF SUB probation, RESUB after %d s\n", seconds);
        return 0;
    }
    // An immediate retry needs an active account, a user in the From address and a key that still
    // wants the party without having a live subscription; this prevents a duplicate SUBSCRIBE.
    const bool has_user = notify->from != nullptr && notify->from->url != nullptr && filled(notify->from->url->username);
    if (line->active != 0 && has_user && sipua_blf_key_is_unsubscribed(party) == 1)
        sipua_blf_subscribe(party, line->blf.period);
    return 0;
}

int sipua_blf_on_notify_body(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "Notify event is NULL!\n");
        return -1;
    }
    // Has to run first: it takes every NOTIFY without a Content-Type, which is why content_type
    // can be dereferenced further down.
    if (sipua_blf_list_on_notify(event) == 1) return 0;
    // sipua_blf_on_notify_state has already set these keys to unknown; a last body must not light
    // them again.
    if (event->subscription_state == kTerminated) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "BLF notify is terminated\n");
        return 0;
    }
    const core_message_t* notify = event->request;
    core_body_t* body = nullptr;
    if (core_message_get_body(notify, 0, &body) < 0 || body == nullptr || body->body == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "bxdip param err\n");
        return -1;
    }
    sipua_blf_dialog_info_t record;
    // A body that cannot be parsed leaves the keys at their previous status.
    if (sipua_blf_parse_body(notify->content_type->subtype, body->body, body->length, &record) != 0) return -1;
    // Receives the state as parsed, because the key mapping below may overwrite record.state with
    // unknown for an inactive account.
    sipua_cc_notify_status(event, record.state);
    const int account = ecore_context_line_index();
    // Stores the matched key's index in the record, which the pickup list reads afterwards.
    sipua_blf_update_keys(account, &record, notify);
    sipua_blf_post_status_table();
    const PhoneContext* phone = sipua_phone_context_get();
    if (phone != nullptr && phone->blf_pickup_indication != 0) sipua_blf_post_pickup_list(account, &record);
    return 0;
}

// ---- Keys --------------------------------------------------------------------------------------

void sipua_blf_update_keys(int account, sipua_blf_dialog_info_t* record, const core_message_t* notify) {
    const LineContext* line = sipua_reg_line_context_get();
    PhoneContext* phone = sipua_phone_context_get();
    if (line == nullptr || phone == nullptr || record == nullptr) return;
    // An inactive account shows unknown whatever the body said. The caller's record is changed
    // too, not just the keys.
    if (line->active == 0) record->state = SIPUA_BLF_UNKNOWN;
    std::string entity_user;
    std::string entity_host;
    // The result is not checked: on failure both strings stay empty, and a match has to come from
    // the exact value or the From address.
    split_uri(record->entity, &entity_user, &entity_host);
    const char* from_user = nullptr;
    const char* from_host = nullptr;
    if (notify != nullptr && notify->from != nullptr && notify->from->url != nullptr) {
        from_user = notify->from->url->username;
        from_host = notify->from->url->host;
    }
    sipua_util_global_lock(__FILE__, __LINE__);
    sipua_key_table_t* table = phone->key_table;
    for (unsigned p = 0; table != nullptr && p < table->count; ++p) {
        sipua_key_entry_t& entry = table->entries[p];
        if (!blf_key_of(entry, account)) continue;
        std::string user;
        std::string host;
        // A key value without a host, such as "201", is taken as a user on the account's own
        // server.
        if (!split_uri(entry.value, &user, &host)) {
            user = entry.value;
            host = line->server_host;
        }
        // Either the whole value equals the entity, or user and host both agree, each with the
        // entity or the From address. Key "201" on server host "pbx" differs from the entity
        // "sip:201@pbx" as text, but user 201 matches and "pbx" is found in the entity, so the key
        // matches.
        const bool match = same(entry.value, record->entity) ||
                           ((same(user.c_str(), entity_user.c_str()) || same(user.c_str(), from_user)) &&
                            ((!host.empty() && sipua_util_strcasestr(record->entity, host.c_str()) != nullptr) ||
                             same(host.c_str(), from_host)));
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO,
                  "key: value=%s username=%s host=%s XML: value=%s username=%s host=%s is_matc:%d\n", entry.value,
                  user.c_str(), host.c_str(), record->entity, entity_user.c_str(), entity_host.c_str(), match ? 1 : 0);
        if (!match) continue;
        // Old pickup texts go first, since status_for_key writes them only for some states;
        // otherwise an idle key would keep the previous call's id and target.
        replace_text(&entry.pickup_call_id, nullptr);
        replace_text(&entry.pickup_target, nullptr);
        const int status = status_for_key(entry, *record, *line);
        table->status.status[p] = static_cast<unsigned char>(status);
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "key %d: status change to %d\n", static_cast<int>(p), status);
        // Several keys may monitor the same party and all get the status, but the record keeps
        // only the last index, so the pickup list names that one.
        record->key_index = static_cast<int>(p);
    }
    sipua_util_global_unlock();
}

void sipua_blf_post_pickup_list(int account, const sipua_blf_dialog_info_t* record) {
    if (record == nullptr) return;
    key_status list[SIPUA_BLF_DIALOGS_MAX] = {};
    // Bounded by the array as well as the count; entries beyond the count stay zeroed.
    for (int i = 0; i < record->incoming_count && i < SIPUA_BLF_DIALOGS_MAX; ++i) {
        key_status& entry = list[i];
        entry.key = record->key_index;
        entry.account = account;
        entry.status = record->incoming[i].state;
        std::snprintf(entry.remote_name, sizeof entry.remote_name, "%s", record->incoming[i].remote_name);
        std::snprintf(entry.local_name, sizeof entry.local_name, "%s", record->local_name);
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_INFO, "key: [%d] line: [%d] call: [%d] %s <-> %s status: [%d]\n",
                  entry.key, entry.account, i, entry.remote_name, entry.local_name, entry.status);
    }
    // The full array is sent whatever the count: 10 entries of 212 bytes, 2120 bytes in all.
    sipua_phone_post_msg_ex(PHONE_MSG_KEY_STATUS_UPDATE_TO_UI, 0, 0, SIPUA_KEY_STATUS_LIST_SIZE, list);
}

void sipua_blf_post_key_status() { sipua_blf_post_status_table(); }

// ---- Failures ----------------------------------------------------------------------------------

int sipua_blf_on_failure(ecore_event_t* event) {
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "BLF SUB fail\n");
    if (event == nullptr || event->request == nullptr) return -1;
    const core_message_t* request = event->request;
    // 0 stands for a request that failed without any response.
    const int status = event->response != nullptr ? event->response->status_code : 0;
    const bool challenge = status == 401 || status == 407;
    char party[kUriSize];
    aor_of(request->to, party);
    // A 401 or 407 to a per-key SUBSCRIBE only asks for credentials, so the lamps stay as they
    // are. Any other outcome sets the party's keys to 3.
    if (!(request->app_type == SIPUA_SUB_TYPE_BLF && challenge)) set_party_unknown(party, nullptr);
    const bool refresh = has_tag(request->to);
    switch (status) {
        case 0:
        case 401:
        case 407: return 0;
        case 423: {
            // 423 means the requested period was too short, so the SUBSCRIBE is repeated with the
            // server's minimum in place of the configured period.
            const int expires = sipua_util_get_min_expires(event->response);
            SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "423 expire:%d\n", expires);
            return sipua_blf_subscribe(party, expires);
        }
        case 400:
        case 481:
            if (refresh) {
                // The removal must come before the retry: sipua_blf_retry sends nothing while a
                // live subscription to the party still exists.
                ecore_subscribe_remove(event->subscription_id);
                return sipua_blf_retry(event);
            }
            SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "%d for init SUB,don't try again\n", status);
            return 0;
        // Other codes are not retried; a failed refresh also gives up its local subscription.
        default:
            if (refresh) ecore_subscribe_remove(event->subscription_id);
            return 0;
    }
}

int sipua_blf_retry(ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    PhoneContext* phone = sipua_phone_context_get();
    if (event == nullptr || event->request == nullptr || line == nullptr || line->line_state != kRegistered ||
        phone == nullptr) {
        SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_ERROR, "bsfrs param err\n");
        return -1;
    }
    SLOG_LINE(SLOG_MODULE_BLF, SLOG_LEVEL_NOTICE, "BLF SUB retry\n");
    char party[kUriSize];
    aor_of(event->request->to, party);
    // Nothing is sent, and 0 returned, when no key has exactly this address as its value or a
    // subscription is already there.
    if (sipua_blf_key_is_unsubscribed(party) != 1) return 0;
    const int account = ecore_context_line_index();
    sipua_util_global_lock(__FILE__, __LINE__);
    sipua_key_table_t* table = phone->key_table;
    // Compares the whole value only, without the user and host matching of sipua_blf_update_keys,
    // and leaves the pickup texts alone.
    for (unsigned p = 0; table != nullptr && p < table->count; ++p)
        if (blf_key_of(table->entries[p], account) && same(table->entries[p].value, party))
            table->status.status[p] = SIPUA_BLF_UNKNOWN;
    sipua_util_global_unlock();
    sipua_blf_post_status_table();
    return sipua_blf_subscribe(party, line->blf.period);
}
