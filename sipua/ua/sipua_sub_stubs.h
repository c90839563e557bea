#pragma once
// Placeholders of the feature modules that the subscription list and the NOTIFY dispatch hand
// their events to (busy-lamp field, bridged and shared lines, plug-and-play, conference,
// hoteling, call park, call-centre status, ACD, transfer, the call answer). Each does nothing
// and answers 0 until its module replaces it; tests route them to recording doubles through
// sipua_sub_stub_hooks().
struct ecore_event_t;

// Handlers taking a stack event.
enum sipua_sub_handler_t {
    SIPUA_SUB_ACD_NOTIFY,
    SIPUA_SUB_BLF_TERMINATED,
    SIPUA_SUB_BLF_NOTIFY,
    SIPUA_SUB_SCA_NOTIFY,
    SIPUA_SUB_BLA_NOTIFY,
    SIPUA_SUB_PNP_NOTIFY,
    SIPUA_SUB_HOTDESK_NOTIFY,
    SIPUA_SUB_CONFERENCE_NOTIFY,
    SIPUA_SUB_HOTELING_NOTIFY,
    SIPUA_SUB_CALLPARK_NOTIFY,
    SIPUA_SUB_CALL_CENTER_NOTIFY,
    SIPUA_SUB_TRANSFER_NOTIFY,
    SIPUA_SUB_ACD_FAILURE,
    SIPUA_SUB_BLF_FAILURE,
    SIPUA_SUB_BLA_FAILURE,
    SIPUA_SUB_SEIZE_FAILURE,
    SIPUA_SUB_SCA_FAILURE,
    SIPUA_SUB_HOTELING_FAILURE,
    SIPUA_SUB_CALLPARK_FAILURE,
    SIPUA_SUB_SEIZE_RELEASE_PENDING,
    SIPUA_SUB_CC_ANSWERED,
    SIPUA_SUB_ACD_ANSWERED,
    SIPUA_SUB_BLA_INCOMING,
    SIPUA_SUB_DIALOG_INCOMING,
    SIPUA_SUB_PNP_INCOMING,
    SIPUA_SUB_BLA_NOTIFICATION_ANSWERED,
    SIPUA_SUB_BLA_NOTIFICATION_FAILED,
    SIPUA_SUB_CALL_ANSWER_REQUEST,
    SIPUA_SUB_HANDLER_COUNT
};

// Subscriptions that the re-creation of all and the periodic check start.
enum sipua_sub_starter_t {
    SIPUA_SUB_START_BLF_LIST,
    SIPUA_SUB_START_SCA,
    SIPUA_SUB_START_HOTELING,
    SIPUA_SUB_START_CALLPARK,
    SIPUA_SUB_STARTER_COUNT
};

struct sipua_sub_stub_hooks_t {
    int (*handlers[SIPUA_SUB_HANDLER_COUNT])(ecore_event_t* event);
    int (*starters[SIPUA_SUB_STARTER_COUNT])();
    // Every shared-call-appearance key state of the account.
    void (*sca_set_all_states)(int state);
    // The account's ACD agent state (2 logged in).
    int (*acd_agent_state)();
};
sipua_sub_stub_hooks_t* sipua_sub_stub_hooks();
void sipua_sub_stub_reset_hooks();

int sipua_sub_feature(sipua_sub_handler_t handler, ecore_event_t* event);
// The placeholder of one handler as an event handler of the tables.
template <sipua_sub_handler_t H>
int sipua_sub_placeholder(ecore_event_t* event) {
    return sipua_sub_feature(H, event);
}
int sipua_sub_start(sipua_sub_starter_t starter);
void sipua_sca_set_all_states(int state);
int sipua_acd_agent_state();
