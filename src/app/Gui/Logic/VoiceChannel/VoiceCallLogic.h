#pragma once
// The call logic's answers that the voice channel asks for. The call logic links the voice channel,
// so the voice channel finds them at run time, among the libraries of the program, through one
// exported C function of the call logic:
//   extern "C" const audiopath_call_logic_t* audiopath_call_logic(void);
// Without it (a program without the call logic) the answers are those of a phone without calls: no
// session, none ringing, not muted, no talk, no key tone of a dialling screen. Main thread only.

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
typedef const audiopath_call_logic_t* (*audiopath_call_logic_fn)(void);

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
