// The keypad lock's state machine and its recorded calls.
#include "lockgate.h"

#include <mutex>
#include <sstream>
#include <vector>

#include "stubjournal.h"

namespace {

// Keeps the keypad lock's state in one record behind a mutex; queries work on a copy of it, and
// setters change it in place. The keypad counts as locked only while the lock is enabled, and each
// function that writes the locked flag keeps to that. Journal entries are made after the mutex is
// released, so the journal's own work never runs under it.
struct LockState {
    bool enabled = false;
    bool locked = false;
    int type = 0;
    std::vector<std::string> emergency;
    int process_answer = 0;
};

std::mutex g_mutex;
LockState g_state;

LockState snapshot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state;
}

}  // namespace

bool keyGuard_IsEnable() { return snapshot().enabled; }
bool keyGuard_IsLock() { return snapshot().locked; }
int keyGuard_GetKeyGuardType() { return snapshot().type; }

void keyGuard_Lock(bool lock) {
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        // Asking to lock while the lock is disabled leaves the keypad unlocked, yet the journal
        // still records the requested value.
        g_state.locked = lock && g_state.enabled;
    }
    stubjournal::record("lockgate", "keyGuard_Lock", {stubjournal::number("lock", lock)});
}

bool keyGuard_IsEnableModuld(int, void*) {
    const LockState state = snapshot();
    return !(state.enabled && state.locked) || state.type != 0;
}

bool keyGuard_IsEmergencyNumber(const std::string& number) {
    // The loop's range is bound to a member of the temporary copy, which keeps the whole copy
    // alive until the loop ends.
    for (const std::string& entry : snapshot().emergency)
        if (entry == number) return true;
    return false;
}

int keyGuard_ProcessMsg(ORV_MsgQueueHelper::msgObject& msg) {
    const int answer = snapshot().process_answer;
    stubjournal::record("lockgate", "keyGuard_ProcessMsg",
                        {stubjournal::number("id", msg.message), stubjournal::number("answer", answer)});
    return answer;
}

void lockgatex_set_state(bool enabled, bool locked, int type) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.enabled = enabled;
    g_state.locked = enabled && locked;
    g_state.type = type;
}

void lockgatex_set_emergency_numbers(const std::string& comma_separated) {
    std::vector<std::string> numbers;
    std::istringstream in(comma_separated);
    // Empty items are dropped, so "1,,2" gives two entries; blanks stay part of a number, and the
    // look-up compares exact text.
    for (std::string number; std::getline(in, number, ',');)
        if (!number.empty()) numbers.push_back(number);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.emergency = std::move(numbers);
}

void lockgatex_script_process_msg(int answer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.process_answer = answer;
}

void lockgatex_reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state = LockState();
}
