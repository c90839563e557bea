// Dispatch of an account worker: the message and event tables, timers and the idle-tick drain.
#include "ua/core/sipua_dispatch.h"

#include <cstdio>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_incoming.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/call/sipua_call_conf_api.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/dns/sipua_dns.h"
#include "ua/message/sipua_message.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_acd_api.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_featurekey_api.h"
#include "ua/sub/sipua_gcs_api.h"
#include "ua/sub/sipua_hoteling_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sca_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// These codes are compared with the wParam of BROAD_MSG_CONFIG_CHANGE in on_config_area. kAreaDns
// doubles as the upper bound there, so a new area above 44 would be dropped until that test is
// widened.
constexpr int kAreaAccount = 3;       // ST_ACCOUNT
constexpr int kAreaNetwork = 9;       // ST_NETWORK
constexpr int kAreaFeatureSync = 37;  // ST_FEATURE_SYNC
constexpr int kAreaDns = 44;          // ST_DNS

constexpr int kEventWaitMs = 50;
constexpr int kRebootRetryMs = 30000;
// Used when the registration started by the reboot timer fails at once. It is much shorter than
// the first delay of 30 s.
constexpr int kRetryAfterFailMs = 3000;
constexpr long kSrvTtlLimitSeconds = 86400;  // keeps ttl x 1000 + 3000 inside 32 bits
// Servers are numbered 0..3. The number travels in the low byte of a server timer id and in the
// wParam of SIP_MSG_SRV_TTL_TIMER, and both are checked against this bound.
constexpr int kServers = 4;

// The small functions from here on adapt module calls to the hook signatures. They look up the
// line at the time of the call, so they have to run in the context of the account they are meant
// for.
void sub_check(int flags) { sipua_sub_check_timer(ecore_context_line_index(), flags); }
int register_server(int server) { return sipua_reg_register_server(sipua_reg_line_context_get(), server); }
void report_state(int state) { sipua_reg_report_line_state(state, -1, nullptr); }
void unregister_for_reboot() { sipua_reg_unregister_for_reboot(); }
void unregister() { sipua_reg_unregister(); }
void restart() { sipua_reg_restart(ecore_context_line_index()); }
int feature_key_sync_setting() { return sipua_cfg_get_int(SIPUA_CFG_FEATURE_KEY_SYNC); }
void feature_key_subscribe() { sipua_feature_key_subscribe(nullptr); }

// The initialisers are positional and must follow the member order of sipua_disp_hooks_t. Several
// neighbours share the signature void(), so two swapped entries would still compile and call the
// wrong action.
constexpr sipua_disp_hooks_t kProgramHooks = {
    timerSetThreadTimer,
    timerKillThreadTimer,
    sub_check,       // sub_check_timer
    sipua_acd_on_timer,
    feature_key_subscribe,
    sipua_feature_key_unsubscribe,
    register_server,
    sipua_reg_replace_switched,
    report_state,    // reg_report_line_state
    sipua_reg_current_server,
    sipua_reg_probe_primary,
    sipua_reg_forget_target,
    unregister_for_reboot,
    unregister,      // reg_on_unregister_msg
    restart,         // reg_restart
    feature_key_sync_setting,
};
// The changeable copy that the handlers below call through. It is a plain struct without a lock,
// so its members are to be replaced only while no worker is dispatching.
sipua_disp_hooks_t g_hooks = kProgramHooks;

bool logs_app_event(MSGID id) {
    return id != TM_IDLE && id != TM_TIMER && id != SIP_MSG_QUERY_LINE_STATE && id != BROAD_MSG_LINE_STATE_CHANGE;
}

// The periodic actions under the context lock; their due flag is cleared first, so an answer
// during the pass flags them again.
void run_automatic_actions() {
    ecore_take_actions_due();
    ecore_lock();
    ecore_automatic_action();
    ecore_unlock();
}

// Drops a pending timer of the same id before setting it, so the full interval counts from now and
// not from the earlier start.
void restart_timer(uintptr_t id, int interval_ms) {
    g_hooks.kill_timer(id);
    g_hooks.set_timer(id, interval_ms);
}

// Unregisters a registered account, restarts any other that is not unregistering.
void restart_or_unregister(LineContext* line) {
    // Cleared in every state. For a line in LS_UNREGISTERING this is the only effect: the
    // unregistration under way is left to go on.
    line->active = 0;
    if (line->line_state == LS_REGISTERED)
        g_hooks.reg_on_unregister_msg();
    else if (line->line_state != LS_UNREGISTERING)
        g_hooks.reg_restart();
}

// Lines in direct-IP mode ignore configuration changes altogether. Account changes carry a line id
// in `value` and concern that line only, while network and DNS changes concern each account that
// gets the message. For example, area 3 with value 2 acts only where line_id is 2, but area 9 acts
// whatever the value.
void on_config_area(LineContext* line, WPARAM area, LPARAM value) {
    if (area > kAreaDns || line->direct_ip != 0) return;
    if ((area == kAreaAccount && value == line->line_id) || area == kAreaNetwork || area == kAreaDns) {
        restart_or_unregister(line);
    } else if (area == kAreaFeatureSync) {
        // The setting is read afresh, since this message reports its change. Any value but 1
        // unsubscribes whatever the registration state; 1 subscribes only a registered line, and
        // otherwise nothing is done here.
        if (g_hooks.feature_key_sync_setting() != 1)
            g_hooks.feature_key_unsubscribe();
        else if (line->line_state == LS_REGISTERED)
            g_hooks.feature_key_subscribe();
    }
}

// A direct-IP line or one that is not registered restarts whatever the family, and that includes a
// line that is just unregistering, unlike in restart_or_unregister. A registered line is
// unregistered only when the changed family is its own; a change of the other family leaves its
// registration alone.
void on_network_change(LineContext* line, WPARAM family) {
    if (line->direct_ip != 0 || line->line_state != LS_REGISTERED)
        g_hooks.reg_restart();
    else if (static_cast<WPARAM>(line->address_family) == family)
        g_hooks.reg_on_unregister_msg();
}

// Timers of the 0x3000 .. 0x3400 families; `server` is the low byte.
void on_server_timer(uintptr_t id, uintptr_t family, int server) {
    // `id` is the whole timer id, family plus server, and is what kill_timer and set_timer need;
    // `family` only selects the action.
    switch (family) {
        case SIPUA_TIMER_REG_RETRY:
            // Killed before the registration is tried, so a timer that the attempt sets under the
            // same id is not removed again.
            g_hooks.kill_timer(id);
            // A zero result means that nothing was replaced for this server, and a plain
            // registration is started instead. With any other result the work for this timer is
            // done.
            if (g_hooks.reg_replace_switched(server) == 0) g_hooks.reg_register_server(server);
            break;
        case SIPUA_TIMER_REG_REBOOT:
            g_hooks.kill_timer(id);
            // A non-zero result is a failed start: the failure is reported and the same id is set
            // again, now for 3 s. This repeats until a registration can be started, because each
            // expiry comes back to this case.
            if (g_hooks.reg_register_server(server) != 0) {
                g_hooks.reg_report_line_state(LS_REGISTER_FAIL);
                g_hooks.set_timer(id, kRetryAfterFailMs);
            }
            break;
        case SIPUA_TIMER_FAILBACK: {
            // Failback concerns a return to server 0, so only the id with low byte 0 has a
            // meaning. The timer is not killed here, unlike in the other families.
            if (server != 0) break;
            const LineContext* line = sipua_reg_line_context_get();
            // The primary is probed only when redundancy_type is 1, a second registrar is
            // configured and the current server is not 0. When the line is already on server 0
            // there is nothing to return to.
            if (line != nullptr && line->redundancy_type == 1 && line->registrars[1].host[0] != '\0' &&
                g_hooks.reg_current_server() != 0)
                g_hooks.reg_probe_primary();
            break;
        }
        case SIPUA_TIMER_DNS_TARGET:
            g_hooks.kill_timer(id);
            g_hooks.reg_forget_target(server);
            break;
        case SIPUA_TIMER_SRV_TTL:
            // Set by sipua_worker_on_srv_ttl. The old timer goes before the lookup, so one that
            // the lookup sets anew for this server stays.
            g_hooks.kill_timer(id);
            sipua_dns_resolve_configured_server(server);
            break;
        default: break;
    }
}

}  // namespace

// Searched from the top by id, so the order of the rows is free but a second row with the same id
// would never be reached. Some handlers serve two rows and may tell them apart by msg.message, as
// the config-change and reboot handlers do. A list shorter than SIPUA_APP_MSG_ROWS still compiles
// and leaves zeroed rows with null handlers at the end.
const sipua_app_msg_row_t sipua_app_msg_table[SIPUA_APP_MSG_ROWS] = {
    {TM_IDLE, "TM_IDLE", sipua_worker_on_idle},
    {TM_TIMER, "TM_TIMER", sipua_worker_on_timer},
    {SIP_MSG_REGISTRATION_START, "SIP_MSG_REGISTRATION_START", sipua_reg_on_start_msg},
    {SIP_MSG_UNREGISTER, "SIP_MSG_UNREGISTER", sipua_reg_on_unregister_msg},
    {SIP_MSG_CALL_INVITE, "SIP_MSG_CALL_INVITE", sipua_call_on_invite_msg},
    {SIP_MSG_ANSWER_CALL, "SIP_MSG_ANSWER_CALL", sipua_call_on_answer_msg},
    {SIP_MSG_CALL_HANGUP, "SIP_MSG_CALL_HANGUP", sipua_call_on_hangup_msg},
    {SIP_MSG_CALL_HOLD, "SIP_MSG_CALL_HOLD", sipua_call_on_hold_msg},
    {SIP_MSG_REFUSE_CALL, "SIP_MSG_REFUSE_CALL", sipua_call_on_refuse_msg},
    {SIP_MSG_REQUEST_FORWARD, "SIP_MSG_REQUEST_FORWARD", sipua_call_on_forward_msg},
    {SIP_MSG_REQUEST_TRANSFER, "SIP_MSG_REQUEST_TRANSFER", sipua_transfer_on_request},
    {SIP_MSG_CALL_SEND_DTMF, "SIP_MSG_CALL_SEND_DTMF", sipua_info_on_dtmf_msg},
    {SIP_MSG_SEND_INFO_REQUEST, "SIP_MSG_SEND_INFO_REQUEST", sipua_info_on_info_msg},
    {SIP_MSG_RECORD_START, "SIP_MSG_RECORD_START", sipua_info_on_record_msg},
    {SIP_MSG_QUERY_LINE_STATE, "SIP_MSG_QUERY_LINE_STATE", sipua_reg_on_query_line_state},
    {SIP_MSG_CALL_VIDEO_CONTROL, "SIP_MSG_CALL_VIDEO_CONTROL", sipua_call_on_video_msg},
    {BROAD_MSG_CONFIG_CHANGE, "BROAD_MSG_CONFIG_CHANGE", sipua_worker_on_config_change},
    {SIP_MSG_NETWORK_CHANGED, "SIP_MSG_NETWORK_CHANGED", sipua_worker_on_config_change},
    {BROAD_MSG_DEVICE_REBOOT, "BROAD_MSG_DEVICE_REBOOT", sipua_worker_on_reboot},
    {BROAD_MSG_RESET, "BROAD_MSG_RESET", sipua_worker_on_reboot},
    {SIP_MSG_DEBUG, "SIP_MSG_DEBUG", sipua_disp_no_app_handler},
    {SIP_MSG_BLF_UNSUBSCRIBE, "SIP_MSG_BLF_UNSUBSCRIBE", sipua_blf_on_unsubscribe_msg},
    {SIP_MSG_BLF_SUBSCRIBE, "SIP_MSG_BLF_SUBSCRIBE", sipua_blf_on_subscribe_msg},
    {SIP_MSG_BLF_LIST_STATUS_UPDATE, "SIP_MSG_BLF_LIST_STATUS_UPDATE", sipua_blf_list_on_resend_msg},
    {SIP_MSG_BLF_LIST_RE_SUBSCRIBE, "SIP_MSG_BLF_LIST_RE_SUBSCRIBE", sipua_blf_list_on_resubscribe_msg},
    {SIP_MSG_SEND_SMS, "SIP_MSG_SEND_SMS", sipua_msg_send_sms},
    {SIP_MSG_CALL_CONFERENCE, "SIP_MSG_CALL_CONFERENCE", sipua_conf_on_conference},
    {SIP_MSG_OEM_FLASH, "SIP_MSG_OEM_FLASH", sipua_info_on_flash_msg},
    {SIP_MSG_BLA_SEIZE_LINE, "SIP_MSG_BLA_SEIZE_LINE", sipua_sca_on_seize_msg},
    {SIP_MSG_BLA_PUBLIC_HOLD, "SIP_MSG_BLA_PUBLIC_HOLD", sipua_sca_on_public_hold_msg},
    {SIP_MSG_BLA_PRIVATE_HOLD, "SIP_MSG_BLA_PRIVATE_HOLD", sipua_sca_on_private_hold_msg},
    {SIP_MSG_QUERY_PNP_STATE, "SIP_MSG_QUERY_PNP_STATE", sipua_misc_on_query_pnp_state},
    {SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, "SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE", sipua_cc_on_start_subscribe},
    {SIP_MSG_CONF_ADD_USER, "SIP_MSG_CONF_ADD_USER", sipua_conf_on_add_user},
    {SIP_MSG_LINE_CTRL, "SIP_MSG_LINE_CTRL", sipua_reg_on_unregister_msg},
    {SIP_MSG_FEATURE_KEY_SYNC, "SIP_MSG_FEATURE_KEY_SYNC", sipua_feature_key_on_sync_msg},
    {SIP_MSG_SCA_RE_SUBSCRIBE, "SIP_MSG_SCA_RE_SUBSCRIBE", sipua_sca_on_resubscribe_msg},
    {SIP_MSG_ACD_ACTION, "SIP_MSG_ACD_ACTION", sipua_acd_on_action},
    {SIP_MSG_CONF_PRIVATE_CHAT, "SIP_MSG_CONF_PRIVATE_CHAT", sipua_call_on_private_chat},
    {SIP_MSG_BRANNOC_PBX_BUTTON_STATUS_UPDATE, "SIP_MSG_BRANNOC_PBX_BUTTON_STATUS_UPDATE",
     sipua_pbx_send_button_status},
    {SIP_MSG_SEND_REQUEST_OUT_OF_DIALOG, "SIP_MSG_SEND_REQUEST_OUT_OF_DIALOG", sipua_info_on_out_of_dialog_msg},
    {SIP_MSG_SEND_UC_INFO, "SIP_MSG_SEND_UC_INFO", sipua_info_on_uc_info_msg},
    {SIP_MSG_HOTELING_ACTION, "SIP_MSG_HOTELING_ACTION", sipua_hoteling_on_action_msg},
    {SIP_MSG_SRV_TTL_TIMER, "SIP_MSG_SRV_TTL_TIMER", sipua_worker_on_srv_ttl},
    {SIP_MSG_CALL_CENTER_STATUS_ACTION, "SIP_MSG_CALL_CENTER_STATUS_ACTION", sipua_callcenter_on_action_msg},
    {SIP_MSG_GCS_SUBSCRIBE, "SIP_MSG_GCS_SUBSCRIBE", sipua_gcs_on_subscribe_msg},};

// Indexed directly by event type, so the row of type n must stand at position n. An event added in
// the middle of the enum needs its row at the same place; otherwise the rows after it no longer
// match and their events are logged as unknown and freed unhandled. The closing ECORE_EVENT_COUNT
// row is never returned by the lookup, which rejects that value.
const sipua_ecore_event_row_t sipua_ecore_event_table[SIPUA_ECORE_EVENT_ROWS] = {
    {ECORE_REGISTRATION_NEW, "ECORE_REGISTRATION_NEW", sipua_disp_no_event_handler},
    {ECORE_REGISTRATION_SUCCESS, "ECORE_REGISTRATION_SUCCESS", sipua_reg_on_success},
    {ECORE_REGISTRATION_FAILURE, "ECORE_REGISTRATION_FAILURE", sipua_reg_on_failure},
    {ECORE_REGISTRATION_REFRESHED, "ECORE_REGISTRATION_REFRESHED", sipua_disp_no_event_handler},
    {ECORE_REGISTRATION_TERMINATED, "ECORE_REGISTRATION_TERMINATED", sipua_disp_no_event_handler},
    {ECORE_CALL_INVITE, "ECORE_CALL_INVITE", sipua_call_on_invite},
    {ECORE_CALL_REINVITE, "ECORE_CALL_REINVITE", sipua_call_on_reinvite},
    {ECORE_CALL_NOANSWER, "ECORE_CALL_NOANSWER", sipua_call_on_noanswer},
    {ECORE_CALL_PROCEEDING, "ECORE_CALL_PROCEEDING", sipua_call_on_proceeding},
    {ECORE_CALL_RINGING, "ECORE_CALL_RINGING", sipua_call_on_ringing},
    {ECORE_CALL_ANSWERED, "ECORE_CALL_ANSWERED", sipua_call_on_answered},
    {ECORE_CALL_REDIRECTED, "ECORE_CALL_REDIRECTED", sipua_call_on_redirected},
    {ECORE_CALL_REQUESTFAILURE, "ECORE_CALL_REQUESTFAILURE", sipua_call_on_request_failure},
    {ECORE_CALL_SERVERFAILURE, "ECORE_CALL_SERVERFAILURE", sipua_call_on_server_failure},
    {ECORE_CALL_GLOBALFAILURE, "ECORE_CALL_GLOBALFAILURE", sipua_call_on_global_failure},
    {ECORE_CALL_ACK, "ECORE_CALL_ACK", sipua_call_on_ack},
    {ECORE_CALL_CANCELLED, "ECORE_CALL_CANCELLED", sipua_call_on_cancelled},
    {ECORE_CALL_TIMEOUT, "ECORE_CALL_TIMEOUT", sipua_call_on_timeout},
    {ECORE_CALL_MESSAGE_NEW, "ECORE_CALL_MESSAGE_NEW", sipua_msg_on_call_message_new},
    {ECORE_CALL_MESSAGE_PROCEEDING, "ECORE_CALL_MESSAGE_PROCEEDING", sipua_msg_on_call_message_proceeding},
    {ECORE_CALL_MESSAGE_ANSWERED, "ECORE_CALL_MESSAGE_ANSWERED", sipua_msg_on_call_message_answered},
    {ECORE_CALL_MESSAGE_REDIRECTED, "ECORE_CALL_MESSAGE_REDIRECTED", sipua_call_on_call_redirected},
    {ECORE_CALL_MESSAGE_REQUESTFAILURE, "ECORE_CALL_MESSAGE_REQUESTFAILURE", sipua_msg_on_call_message_failure},
    {ECORE_CALL_MESSAGE_SERVERFAILURE, "ECORE_CALL_MESSAGE_SERVERFAILURE", sipua_msg_on_call_message_failure},
    {ECORE_CALL_MESSAGE_GLOBALFAILURE, "ECORE_CALL_MESSAGE_GLOBALFAILURE", sipua_msg_on_call_message_failure},
    {ECORE_CALL_CLOSED, "ECORE_CALL_CLOSED", sipua_call_on_closed},
    {ECORE_CALL_RELEASED, "ECORE_CALL_RELEASED", sipua_call_on_released},
    {ECORE_MESSAGE_NEW, "ECORE_MESSAGE_NEW", sipua_msg_on_message_new},
    {ECORE_MESSAGE_PROCEEDING, "ECORE_MESSAGE_PROCEEDING", sipua_msg_on_message_proceeding},
    {ECORE_MESSAGE_ANSWERED, "ECORE_MESSAGE_ANSWERED", sipua_msg_on_message_answered},
    {ECORE_MESSAGE_REDIRECTED, "ECORE_MESSAGE_REDIRECTED", sipua_msg_on_message_redirected},
    {ECORE_MESSAGE_REQUESTFAILURE, "ECORE_MESSAGE_REQUESTFAILURE", sipua_msg_on_message_failure},
    {ECORE_MESSAGE_SERVERFAILURE, "ECORE_MESSAGE_SERVERFAILURE", sipua_msg_on_message_failure},
    {ECORE_MESSAGE_GLOBALFAILURE, "ECORE_MESSAGE_GLOBALFAILURE", sipua_msg_on_message_failure},
    {ECORE_SUBSCRIPTION_UPDATE, "ECORE_SUBSCRIPTION_UPDATE", sipua_sub_no_action},
    {ECORE_SUBSCRIPTION_CLOSED, "ECORE_SUBSCRIPTION_CLOSED", sipua_sub_no_action},
    {ECORE_SUBSCRIPTION_NOANSWER, "ECORE_SUBSCRIPTION_NOANSWER", sipua_sub_no_action},
    {ECORE_SUBSCRIPTION_PROCEEDING, "ECORE_SUBSCRIPTION_PROCEEDING", sipua_sub_no_action},
    {ECORE_SUBSCRIPTION_ANSWERED, "ECORE_SUBSCRIPTION_ANSWERED", sipua_sub_on_answered},
    {ECORE_SUBSCRIPTION_REDIRECTED, "ECORE_SUBSCRIPTION_REDIRECTED", sipua_sub_no_action},
    {ECORE_SUBSCRIPTION_REQUESTFAILURE, "ECORE_SUBSCRIPTION_REQUESTFAILURE", sipua_sub_on_failure},
    {ECORE_SUBSCRIPTION_SERVERFAILURE, "ECORE_SUBSCRIPTION_SERVERFAILURE", sipua_sub_on_failure},
    {ECORE_SUBSCRIPTION_GLOBALFAILURE, "ECORE_SUBSCRIPTION_GLOBALFAILURE", sipua_sub_on_failure},
    {ECORE_SUBSCRIPTION_NOTIFY, "ECORE_SUBSCRIPTION_NOTIFY", sipua_notify_dispatch},
    {ECORE_SUBSCRIPTION_RELEASED, "ECORE_SUBSCRIPTION_RELEASED", sipua_sub_no_action},
    {ECORE_IN_SUBSCRIPTION_NEW, "ECORE_IN_SUBSCRIPTION_NEW", sipua_sub_on_incoming},
    {ECORE_IN_SUBSCRIPTION_RELEASED, "ECORE_IN_SUBSCRIPTION_RELEASED", sipua_sub_no_action},
    {ECORE_NOTIFICATION_NOANSWER, "ECORE_NOTIFICATION_NOANSWER", sipua_sub_no_action},
    {ECORE_NOTIFICATION_PROCEEDING, "ECORE_NOTIFICATION_PROCEEDING", sipua_sub_no_action},
    {ECORE_NOTIFICATION_ANSWERED, "ECORE_NOTIFICATION_ANSWERED", sipua_notification_on_answered},
    {ECORE_NOTIFICATION_REDIRECTED, "ECORE_NOTIFICATION_REDIRECTED", sipua_sub_no_action},
    {ECORE_NOTIFICATION_REQUESTFAILURE, "ECORE_NOTIFICATION_REQUESTFAILURE", sipua_notification_on_failure},
    {ECORE_NOTIFICATION_SERVERFAILURE, "ECORE_NOTIFICATION_SERVERFAILURE", sipua_notification_on_failure},
    {ECORE_NOTIFICATION_GLOBALFAILURE, "ECORE_NOTIFICATION_GLOBALFAILURE", sipua_notification_on_failure},
    {ECORE_CALL_2XX_FOR_UPDATE_SENT, "ECORE_CALL_2XX_FOR_UPDATE_SENT", sipua_msg_on_update_2xx_sent},
    {ECORE_CALL_INVITE_TIMEOUT, "ECORE_CALL_INVITE_TIMEOUT", sipua_call_on_invite_timeout},
    {ECORE_REGISTRATION_RE_REGISTER, "ECORE_REGISTRATION_RE_REGISTER", sipua_reg_on_re_register},
    {ECORE_EVENT_COUNT, "ECORE_EVENT_COUNT", sipua_disp_no_event_handler},};

// Gives the live table and not a copy, so a replaced member takes effect at the next call through
// it, until sipua_disp_reset_hooks puts the program's functions back.
sipua_disp_hooks_t* sipua_disp_hooks() { return &g_hooks; }
void sipua_disp_reset_hooks() { g_hooks = kProgramHooks; }

// Null for an id without a row. The pointer refers to the static table and stays valid for the
// whole run.
const sipua_app_msg_row_t* sipua_disp_find_app_row(MSGID id) {
    for (const sipua_app_msg_row_t& row : sipua_app_msg_table)
        if (row.id == id) return &row;
    return nullptr;
}

// Null covers two cases, an unknown id and a row without a handler; a caller that must tell them
// apart needs sipua_disp_find_app_row.
sipua_app_handler_fn sipua_disp_find_app_handler(const ORV_MsgQueueHelper::msgObject& msg) {
    const sipua_app_msg_row_t* row = sipua_disp_find_app_row(msg.message);
    return row != nullptr ? row->handler : nullptr;
}

const sipua_ecore_event_row_t* sipua_disp_find_event_row(int type) {
    // Has to come before the indexing below, as the type is used unchecked as an array position
    // there.
    if (type < 0 || type >= ECORE_EVENT_COUNT) return nullptr;
    const sipua_ecore_event_row_t& row = sipua_ecore_event_table[type];
    // Guards against a table out of step with the enum: a row at the wrong position yields null
    // instead of running another event's handler.
    return row.type == type ? &row : nullptr;
}

// A null event gives a null handler, so the result of a wait can be passed in directly.
sipua_event_handler_fn sipua_disp_find_event_handler(const ecore_event_t* event) {
    const sipua_ecore_event_row_t* row = event != nullptr ? sipua_disp_find_event_row(event->type) : nullptr;
    return row != nullptr ? row->handler : nullptr;
}

// Placeholder for messages that are known but have no action, such as SIP_MSG_DEBUG. Handlers
// receive only the message, so the row is looked up again to log its name.
int sipua_disp_no_app_handler(ORV_MsgQueueHelper::msgObject& msg) {
    const sipua_app_msg_row_t* row = sipua_disp_find_app_row(msg.message);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "App event:[0x%08x] no function handler %-32s\n",
              static_cast<unsigned>(msg.message), row != nullptr ? row->name : "");
    return 0;
}

// The counterpart for stack events, used for example for ECORE_REGISTRATION_NEW. The event must
// not be null, and it is not freed here: the drain loop does that after the handler returns.
int sipua_disp_no_event_handler(ecore_event_t* event) {
    const sipua_ecore_event_row_t* row = sipua_disp_find_event_row(event->type);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Emb event:[0x%08x] no function handler %-32s\n",
              static_cast<unsigned>(event->type), row != nullptr ? row->name : "");
    return 0;
}

// The result is -1 on every path, and what the handler returns is dropped. The 0, 1 or -1 of the
// handlers in this table therefore has no effect on dispatch.
LRESULT sipua_worker_on_message(ORV_MsgQueueHelper::msgObject& msg) {
    const sipua_app_msg_row_t* row = sipua_disp_find_app_row(msg.message);
    if (row == nullptr) return -1;
    if (logs_app_event(msg.message))
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "App event:[0x%08x] wParam:(0x%04x),lParam:(0x%04x) %-32s\n",
                  static_cast<unsigned>(msg.message), static_cast<unsigned>(msg.wParam),
                  static_cast<unsigned>(msg.lParam), row->name);
    if (row->handler == nullptr) return -1;
    // The idle handler runs without the context lock, because the drain takes the lock itself for
    // the periodic actions and for each event. Holding it here would nest those locks and keep the
    // context locked during the waits for events.
    if (msg.message == TM_IDLE) {
        row->handler(msg);
    } else {
        // Every other handler runs from start to end under the context lock, so it must not rely
        // on another thread getting that lock while it works.
        ecore_lock();
        row->handler(msg);
        ecore_unlock();
    }
    return -1;
}

// Runs the periodic actions once, then handles events until a wait comes back empty with no
// actions due and ecore_worker_drain_end returns 0. New events or due actions thus prolong the
// same drain instead of waiting for the next idle message.
void sipua_worker_drain_events() {
    ecore_worker_drain_begin();
    run_automatic_actions();
    while (true) {
        // Called without the context lock, so other threads can use the context during the wait.
        // The event returned belongs to this loop, which frees it below.
        ecore_event_t* event = ecore_event_wait(0, kEventWaitMs);
        if (event == nullptr) {
            // Actions flagged due during the drain: a new tick at once, then the events again.
            if (ecore_actions_due()) {
                run_automatic_actions();
                continue;
            }
            // A non-zero result means that the drain may not end yet, and the loop goes back to
            // waiting for events. Only a zero result leaves the loop, so each begin is closed by a
            // successful end.
            if (ecore_worker_drain_end()) continue;
            break;
        }
        // An event without a matching row is still taken off the queue: it is logged as a warning,
        // skips the handler and is freed like the rest.
        const sipua_ecore_event_row_t* row = sipua_disp_find_event_row(event->type);
        if (row == nullptr)
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "Emb  warn:[0x%08x] recv\n",
                      static_cast<unsigned>(event->type));
        else
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "Emb event:[0x%08x] recv\n",
                      static_cast<unsigned>(event->type));
        // Taken anew for each event, which lets other threads in between two events. Handler and
        // release share one hold of the lock.
        ecore_lock();
        if (row != nullptr && row->handler != nullptr) row->handler(event);
        // Frees the event whether or not a handler ran. A handler must neither free it nor keep a
        // pointer to it after returning.
        ecore_event_free(event);
        ecore_unlock();
    }
}

int sipua_worker_on_idle(ORV_MsgQueueHelper::msgObject& /*msg*/) {
    sipua_worker_drain_events();
    return 0;
}

// Builds the name by which sipua_worker_wake finds a worker's thread; index 2 gives
// "app_sipClient2". The array reference keeps sizeof at 32, which is enough for the 13 letters, an
// int of up to 11 characters and the NUL.
void sipua_worker_queue_name(int index, char (&name)[32]) {
    std::snprintf(name, sizeof name, "%s%d", "app_sipClient", index);
}

// Posts an idle message to the worker of the current line, so that a drain runs without waiting
// for the next regular tick. Without a line, or when no thread has the worker's name, nothing is
// posted.
void sipua_worker_wake() {
    const int index = ecore_context_line_index();
    if (index < 0) return;
    char name[32];
    sipua_worker_queue_name(index, name);
    if (const HTHREAD worker = msgGetThreadByName(name)) msgPostMsgToThread(worker, TM_IDLE, 0, 0);
}

// Ids with a fixed meaning are matched whole first; the rest are split into a family and a server
// number. Unknown ids are ignored.
int sipua_worker_on_timer(ORV_MsgQueueHelper::msgObject& msg) {
    const uintptr_t id = static_cast<uintptr_t>(msg.wParam);
    switch (id) {
        case SIPUA_TIMER_BLF_RETRY:
            // This timer and the feature-key timer are one-shot: they are killed before their
            // action, so a timer that the action sets under the same id remains. The subscription
            // and ACD checks do not kill theirs.
            g_hooks.kill_timer(id);
            g_hooks.sub_check_timer(3);
            return 0;
        case SIPUA_TIMER_SUB_CHECK: g_hooks.sub_check_timer(255); return 0;
        case SIPUA_TIMER_ACD_CHECK:
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "check ACD SUB timer\n");
            g_hooks.acd_on_timer();
            return 0;
        case SIPUA_TIMER_FEATURE_KEY:
            g_hooks.kill_timer(id);
            g_hooks.feature_key_subscribe();
            return 0;
        default: break;
    }
    // The low byte is the server and the remaining bits are the family: 0x3002 splits into family
    // 0x3000 and server 2.
    const uintptr_t family = id & ~static_cast<uintptr_t>(0xff);
    const int server = static_cast<int>(id & 0xff);
    // Drops ids outside the server families and servers above 3, so 0x3004 has no effect.
    if (family >= SIPUA_TIMER_REG_RETRY && family <= SIPUA_TIMER_SRV_TTL && server < kServers)
        on_server_timer(id, family, server);
    return 0;
}

// Ends the calls first for both messages, while the account is still registered as far as this
// handler is concerned. A reset stops there; only a device reboot goes on to report the state and
// unregister.
int sipua_worker_on_reboot(ORV_MsgQueueHelper::msgObject& msg) {
    sipua_call_terminate_all();
    if (msg.message != BROAD_MSG_DEVICE_REBOOT) return 1;
    g_hooks.reg_report_line_state(LS_BE_UNREGISTERED);
    g_hooks.reg_unregister_for_reboot();
    // Covers the case that the program is still running after the reboot message. The id has low
    // byte 0, so on expiry on_server_timer registers server 0 again, and then every 3 s while that
    // fails to start.
    restart_timer(SIPUA_TIMER_REG_REBOOT, kRebootRetryMs);
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "retry reg at %d\n", kRebootRetryMs / 1000);
    return 1;
}

// Serves two messages whose wParam differs in meaning: an address family for
// SIP_MSG_NETWORK_CHANGED, a configuration area for BROAD_MSG_CONFIG_CHANGE. Without a line
// context nothing is done.
int sipua_worker_on_config_change(ORV_MsgQueueHelper::msgObject& msg) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return -1;
    if (msg.message == SIP_MSG_NETWORK_CHANGED)
        on_network_change(line, msg.wParam);
    else
        on_config_area(line, msg.wParam, msg.lParam);
    return -1;
}

int sipua_worker_on_srv_ttl(ORV_MsgQueueHelper::msgObject& msg) {
    // wParam is the server number and is added to the timer id below; a value outside 0..3 would
    // form an id that on_server_timer is never given.
    if (msg.wParam < 0 || msg.wParam >= kServers) return 0;
    LPARAM ttl = msg.lParam;
    if (ttl < 0) ttl = 0;
    // Limited before the multiplication, so the product stays in range: 86400 s gives 86403000 ms,
    // well below the 32-bit limit of 2147483647.
    if (ttl > kSrvTtlLimitSeconds) ttl = kSrvTtlLimitSeconds;
    // Each server has its own id, so a new TTL replaces only that server's pending lookup. The 3 s
    // on top also keep the interval above zero: a TTL of 0 or less gives 3000 ms, and 600 gives
    // 603000 ms.
    restart_timer(SIPUA_TIMER_SRV_TTL + static_cast<uintptr_t>(msg.wParam), static_cast<int>(ttl * 1000 + 3000));
    return 0;
}
