#pragma once
// Call state 1: the dialling screen opened by a first key pressed while no call screen is shown.
// The entry starts with that key; the auto-provisioning dial codes and the factory-test code are
// recognised while the user types, "PredialAutodial" may dial by itself, and the hands-free key
// places the call. Main thread only.
#include <string>

#include "DialRoutine.h"

// Notified to the outside screens (not synchronously) when a whole auto-provisioning dial code was
// typed on the pre-dial screen.
constexpr MSGID TALK_PREDIAL_TEXT_CHANGED = 0x9DC;

class CPredialRoutine : public CDialRoutine {
public:
    CPredialRoutine() { m_eRoutineState = ROUTINE_PREDIAL; }
    ~CPredialRoutine() override;

    // The data is null or points to the int code of the key that opened the screen.
    void AfterRoutineCreate(void* keyCode) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    void* GetDataToUI() override;
    SESSION_STATE GetHostSessionState() override { return SESSION_PREDIAL; }
    bool OnKeyPress(int key) override;
    bool OnTextChange(const char* text) override;
    bool PreOnPhoneKeyPress() override;
    // A dial-now rule dials at once; otherwise "PredialAutodial" dials after the inter-digit time,
    // else the screen closes 15 s after the last input.
    void SetAutoDialAndQuitTimer() override;

    // The text is the beginning of the factory-test code (the whole code included).
    static bool IsTestModePrefix(const std::string& text);

protected:
    void CancelAllTimers() override;

    int m_iPredialKey = -1;
    int m_iKeyToneTimer = -1;

private:
    // The text begins an auto-provisioning dial code or the factory-test code.
    static bool BeginsACode(const std::string& text);
};
