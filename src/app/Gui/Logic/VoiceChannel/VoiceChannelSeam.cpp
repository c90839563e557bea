// The tables of the libraries above the voice channel, found at run time (see VoiceChannelSeam.h).
#include "VoiceChannelSeam.h"

#include <dlfcn.h>

namespace {

// The table exported under `name`, looked up until it is found; null while the program has none.
template <class Table>
const Table* Lookup(const char* name, const Table*& found) {
    // `found` refers to the caller's own static, so a hit is kept across calls. A miss leaves it
    // null and the next call looks the name up again.
    if (found == nullptr) {
        using Entry = const Table* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, name));
        // The symbol is a function that returns the table, not the table itself. If it returns
        // null, `found` stays null and the caller uses its fallback.
        if (entry != nullptr) found = entry();
    }
    return found;
}

bool NoSession(bool) { return false; }
bool No() { return false; }
bool Yes() { return true; }
bool NoKey(int) { return false; }
void NoTalk(bool& talk, bool& colorRingback) { talk = colorRingback = false; }

// The entries must keep the field order of audiopath_call_logic_t: several neighbours share a
// signature, so a swapped pair would still compile. The fourth, Yes, is session_in_talking.
constexpr audiopath_call_logic_t kWithoutCalls = {NoSession, No, No, Yes, NoKey, NoTalk, NoKey};

const audiopath_call_logic_t& Calls() {
    static const audiopath_call_logic_t* found = nullptr;
    const audiopath_call_logic_t* table = Lookup(AUDIOPATH_CALL_LOGIC, found);
    return table != nullptr ? *table : kWithoutCalls;
}

void NoStatus(int, const std::string&) {}
void NoRemoval(int) {}

constexpr audiopath_common_units_t kWithoutUnits = {NoStatus, NoRemoval, No, No};

const audiopath_common_units_t& Units() {
    static const audiopath_common_units_t* found = nullptr;
    const audiopath_common_units_t* table = Lookup(AUDIOPATH_COMMON_UNITS, found);
    return table != nullptr ? *table : kWithoutUnits;
}

}  // namespace

namespace voice_call {

bool SessionExist() { return Calls().session_exist(false); }
bool IsAllSessionRinging() { return Calls().all_sessions_ringing(); }
bool GetMuteStatus() { return Calls().mute_status(); }
bool IsSessionInTalking() { return Calls().session_in_talking(); }
bool IsPlayKeyDTMF(int key) { return Calls().play_key_dtmf(key); }
bool IsTalk() {
    bool talk = false;
    bool colorRingback = false;
    // One entry fills both flags, so the second is needed for the call even though only `talk` is
    // returned.
    Calls().talk_and_color_ringback(talk, colorRingback);
    return talk;
}
bool IsDigitKey(int key) { return Calls().is_digit_key(key); }

}  // namespace voice_call

namespace voice_units {

void AddStatus(int id) { Units().add_status(id, std::string()); }
void RemoveStatus(int id) { Units().remove_status(id); }
// The entry's result is dropped here and in the stop below, so callers do not learn whether the
// request was posted.
void BluetoothPlayRing() { Units().bluetooth_play_ring(); }
void BluetoothStopRing() { Units().bluetooth_stop_ring(); }

}  // namespace voice_units
