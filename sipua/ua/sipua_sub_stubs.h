#pragma once
// Placeholders of the feature modules that the subscription list and the NOTIFY dispatch hand
// their events to (shared lines, plug-and-play, conference, transfer, the call
// answer). Each does nothing and answers 0 until its module replaces it; tests route them to
// recording doubles through sipua_sub_stub_hooks().
struct ecore_event_t;

// Handlers taking a stack event.
enum sipua_sub_handler_t {
    SIPUA_SUB_SCA_NOTIFY,
    SIPUA_SUB_PNP_NOTIFY,
    SIPUA_SUB_HOTDESK_NOTIFY,
    SIPUA_SUB_CONFERENCE_NOTIFY,
    SIPUA_SUB_TRANSFER_NOTIFY,
    SIPUA_SUB_SEIZE_FAILURE,
    SIPUA_SUB_SCA_FAILURE,
    SIPUA_SUB_SEIZE_RELEASE_PENDING,
    SIPUA_SUB_CC_ANSWERED,
    SIPUA_SUB_PNP_INCOMING,
    SIPUA_SUB_CALL_ANSWER_REQUEST,
    SIPUA_SUB_HANDLER_COUNT
};

// Subscriptions that the re-creation of all and the periodic check start.
enum sipua_sub_starter_t {
    SIPUA_SUB_START_SCA,
    SIPUA_SUB_STARTER_COUNT
};

struct sipua_sub_stub_hooks_t {
    int (*handlers[SIPUA_SUB_HANDLER_COUNT])(ecore_event_t* event);
    int (*starters[SIPUA_SUB_STARTER_COUNT])();
    // Every shared-call-appearance key state of the account.
    void (*sca_set_all_states)(int state);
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
