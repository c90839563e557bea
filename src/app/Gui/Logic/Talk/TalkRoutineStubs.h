#pragma once
// Placeholders of the talk routine's operations that are not built yet: its programmable keys,
// park, automatic DTMF, recording, video and door-station control. Until then none of them acts:
// no park, recording or door request is sent, and the keys and the video requests are not taken
// (false). Tests route them to recording doubles through talk_routine_stub_hooks().
#include <string>

#include "DssKeyInterface.h"
#include "ORVLib/_chBaseClass.h"
#include "orv_msg.h"

class CTalkRoutine;

struct talk_routine_stub_hooks_t {
    bool (*no_bind_dsskey)(CTalkRoutine* routine, CDssKey* key, bool& refresh);
    bool (*focus_session_dsskey)(CTalkRoutine* routine, CDssKeyBindSession* key, bool& refresh);
    bool (*unfocus_session_dsskey)(CTalkRoutine* routine, CDssKeyBindSession* key, bool& refresh);
    bool (*func_key)(CTalkRoutine* routine, int key, const std::string& text, bool& refresh, bool& passOn);
    bool (*text_change)(CTalkRoutine* routine, const char* text);
    void (*establish_park)(CTalkRoutine* routine);
    void (*park_to_number)(CTalkRoutine* routine, const std::string& text);
    void (*exit_pre_park)(CTalkRoutine* routine);
    void (*park_failed)(CTalkRoutine* routine, const std::string& text);
    void (*exit_park_failed)(CTalkRoutine* routine);
    void (*group_call_park)(CTalkRoutine* routine);
    void (*send_auto_dtmf)(CTalkRoutine* routine);
    bool (*set_record)(CTalkRoutine* routine, int keyIndex, DssKey_Type type);
    bool (*process_url_record)(CTalkRoutine* routine, bool succeeded, const char* text, bool updateKey);
    void (*update_record_status)(CTalkRoutine* routine, bool on);
    bool (*reseize_video)(CTalkRoutine* routine, ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local);
    bool (*control_local_video)(CTalkRoutine* routine, bool on);
    void (*mobotix_control)(CTalkRoutine* routine, int control);
    void (*open_door)(CTalkRoutine* routine);
};

// The placeholders' table; talk_routine_stub_reset_hooks puts the placeholder forms back.
talk_routine_stub_hooks_t* talk_routine_stub_hooks();
void talk_routine_stub_reset_hooks();
