#pragma once
// What the voice channel asks of the libraries above it. The call logic and the common units link
// the voice channel (the common units through the XML browser), so the voice channel does not link
// them: each exports one table of entries, found at run time among the program's libraries:
//   extern "C" const audiopath_call_logic_t* audiopath_call_logic(void);
//   extern "C" const audiopath_common_units_t* audiopath_common_units(void);
// Without the call logic the answers are those of a phone without calls: no session, none ringing,
// not muted, no talk, no key tone of a dialling screen. Without the common units no status is shown
// and no Bluetooth headset rings. Main thread only.
#include <string>

struct audiopath_call_logic_t {
    bool (*session_exist)(bool ignoreAutoRedial);
    bool (*all_sessions_ringing)();
    bool (*mute_status)();
    bool (*session_in_talking)();
    bool (*play_key_dtmf)(int key);
    void (*talk_and_color_ringback)(bool& talk, bool& colorRingback);
    bool (*is_digit_key)(int key);
};
constexpr char AUDIOPATH_CALL_LOGIC[] = "audiopath_call_logic";

struct audiopath_common_units_t {
    // CommonUnits_AddStatus(id, text) and CommonUnits_RemoveStatus(id).
    void (*add_status)(int id, const std::string& text);
    void (*remove_status)(int id);
    // Bluetooth_HSPlayRing() and Bluetooth_HSStopRing(): whether the request was posted.
    bool (*bluetooth_play_ring)();
    bool (*bluetooth_stop_ring)();
};
constexpr char AUDIOPATH_COMMON_UNITS[] = "audiopath_common_units";

namespace voice_call {

// A call session exists (auto-redial sessions included).
bool SessionExist();
// Every visible session is a ringing single call (false without sessions).
bool IsAllSessionRinging();
// The user muted the calls.
bool GetMuteStatus();
// The focused session talks (true without a focused single session).
bool IsSessionInTalking();
// The focused dialling screen sounds the key.
bool IsPlayKeyDTMF(int key);
// A call talks, for the choice of volume.
bool IsTalk();
// '0'-'9', '*', '#' and 'A'-'D'.
bool IsDigitKey(int key);

}  // namespace voice_call

namespace voice_units {

// The status bar's entry `id` is shown (with no text) or removed.
void AddStatus(int id);
void RemoveStatus(int id);
// The connected Bluetooth headset rings, or its ring stops.
void BluetoothPlayRing();
void BluetoothStopRing();

}  // namespace voice_units
