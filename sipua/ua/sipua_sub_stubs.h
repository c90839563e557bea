#pragma once
// Placeholders of the feature modules that the subscription list and the NOTIFY dispatch hand
// their events to (bridged and shared lines, message waiting, user profile and dial tone,
// plug-and-play, feature keys, conference, transfer, the call answer). Each does nothing and
// answers 0 until its module replaces it; tests route them to recording doubles through
// sipua_sub_stub_hooks().
struct ecore_event_t;

// Handlers taking a stack event.
enum sipua_sub_handler_t {
    SIPUA_SUB_MWI_NOTIFY,
    SIPUA_SUB_SCA_NOTIFY,
    SIPUA_SUB_BLA_NOTIFY,
    SIPUA_SUB_USER_PROFILE_NOTIFY,
    SIPUA_SUB_DIAL_TONE_NOTIFY,
    SIPUA_SUB_PNP_NOTIFY,
    SIPUA_SUB_HOTDESK_NOTIFY,
    SIPUA_SUB_FEATURE_KEY_NOTIFY,
    SIPUA_SUB_CONFERENCE_NOTIFY,
    SIPUA_SUB_TRANSFER_NOTIFY,
    SIPUA_SUB_BLA_FAILURE,
    SIPUA_SUB_USER_PROFILE_FAILURE,
    SIPUA_SUB_MWI_FAILURE,
    SIPUA_SUB_SEIZE_FAILURE,
    SIPUA_SUB_SCA_FAILURE,
    SIPUA_SUB_FEATURE_KEY_FAILURE,
    SIPUA_SUB_SEIZE_RELEASE_PENDING,
    SIPUA_SUB_CC_ANSWERED,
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
    SIPUA_SUB_START_SCA,
    SIPUA_SUB_START_MWI,
    SIPUA_SUB_START_USER_PROFILE,
    SIPUA_SUB_START_FEATURE_KEY,
    SIPUA_SUB_STARTER_COUNT
};

struct sipua_sub_stub_hooks_t {
    int (*handlers[SIPUA_SUB_HANDLER_COUNT])(ecore_event_t* event);
    int (*starters[SIPUA_SUB_STARTER_COUNT])();
    // Every shared-call-appearance key state of the account.
    void (*sca_set_all_states)(int state);
    // The feature-key subscription's mark (1 active, 0 ended); active also sends the pending
    // feature-key request.
    void (*feature_key_set_active)(int active);
};
sipua_sub_stub_hooks_t* sipua_sub_stub_hooks();
void sipua_sub_stub_reset_hooks();

int sipua_sub_feature(sipua_sub_handler_t handler, ecore_event_t* event);
int sipua_sub_start(sipua_sub_starter_t starter);
void sipua_sca_set_all_states(int state);
void sipua_feature_key_set_active(int active);
