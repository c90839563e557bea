// The call logic's answers, found at run time (see VoiceCallLogic.h).
#include "VoiceCallLogic.h"

#include <dlfcn.h>

namespace {

// Answers the voice channel's questions about calls by forwarding each one through a table of
// function pointers exported by the call logic, or through a fixed fallback table until that
// export is found.
bool NoSession(bool) { return false; }
bool No() { return false; }
bool Yes() { return true; }
bool NoKey(int) { return false; }
void NoTalk(bool& talk, bool& colorRingback) { talk = colorRingback = false; }

constexpr audiopath_call_logic_t kWithoutCalls = {NoSession, No, No, Yes, NoKey, NoTalk, NoKey};

const audiopath_call_logic_t& Entries() {
    static const audiopath_call_logic_t* found = nullptr;
    // Only a hit is cached. While the symbol is missing or its function returns null, each query
    // runs dlsym again, so a call logic that becomes visible later is still picked up.
    if (found == nullptr) {
        auto entries = reinterpret_cast<audiopath_call_logic_fn>(dlsym(RTLD_DEFAULT, AUDIOPATH_CALL_LOGIC));
        if (entries != nullptr) found = entries();
    }
    return found != nullptr ? *found : kWithoutCalls;
}

}  // namespace

namespace voice_call {

bool SessionExist() { return Entries().session_exist(false); }
bool IsAllSessionRinging() { return Entries().all_sessions_ringing(); }
bool GetMuteStatus() { return Entries().mute_status(); }
bool IsSessionInTalking() { return Entries().session_in_talking(); }
bool IsPlayKeyDTMF(int key) { return Entries().play_key_dtmf(key); }
bool IsTalk() {
    bool talk = false;
    bool colorRingback = false;
    Entries().talk_and_color_ringback(talk, colorRingback);
    return talk;
}
bool IsDigitKey(int key) { return Entries().is_digit_key(key); }

}  // namespace voice_call
