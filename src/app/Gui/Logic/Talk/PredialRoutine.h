#pragma once
// Call state 1: the off-hook pre-dial screen.
#include "DialRoutine.h"

class CPredialRoutine : public CDialRoutine {
public:
    CPredialRoutine() { m_eRoutineState = ROUTINE_PREDIAL; }
    SESSION_STATE GetHostSessionState() override { return SESSION_PREDIAL; }
    // Its entry is its own (its data is not the dialling screen's number); not built yet.
    void AfterRoutineCreate(void*) override {}
    // The text begins the factory-test code.
    static bool IsTestModePrefix(const std::string& text);
};
