#pragma once
// Call state 1: the off-hook pre-dial screen.
#include "DialRoutine.h"

class CPredialRoutine : public CDialRoutine {
public:
    CPredialRoutine() { m_eRoutineState = ROUTINE_PREDIAL; }
    SESSION_STATE GetHostSessionState() override { return SESSION_PREDIAL; }
    // The text begins the factory-test code.
    static bool IsTestModePrefix(const std::string& text);
};
