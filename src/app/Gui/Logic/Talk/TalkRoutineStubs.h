#pragma once
// Placeholders of the talk routine's operations that are not built yet: its transfers; its
// programmable keys, park, automatic DTMF, recording, video and door-station control. Until then
// none of them acts: no transfer, park, recording or door request is sent, the keys and the video requests are not taken (false), and no transfer-failed alert
// ever runs. Tests route them to recording doubles through talk_routine_stub_hooks().
#include <string>

#include "DssKeyInterface.h"
#include "ORVLib/_chBaseClass.h"
#include "orv_msg.h"

class CSingleSession;
class CTalkRoutine;

struct talk_routine_stub_hooks_t {
    // Transfers
    void (*establish_tran)(CTalkRoutine* routine);
    void (*send_tran_dtmf)(CTalkRoutine* routine);
    void (*attended_transfer)(CTalkRoutine* routine, CSingleSession* target);
    void (*semi_attended_transfer)(CTalkRoutine* routine, CSingleSession* target);
    void (*exit_trans_failed_alert)(CTalkRoutine* routine);
    void (*trans_failed_alert_expired)(CTalkRoutine* routine, bool& refresh);
    void (*transfer_result)(CTalkRoutine* routine, ORV_MsgQueueHelper::msgObject& msg, bool& refresh);
    // Programmable keys, park, DTMF, recording, video, door stations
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
