#pragma once
// Call state 3: the entry of a transfer target.
#include "DialRoutine.h"

class CPreTranRoutine : public CDialRoutine {
public:
    CPreTranRoutine() { m_eRoutineState = ROUTINE_PRETRAN; }
    SESSION_STATE GetHostSessionState() override { return SESSION_PRETRAN; }
    // Its entry is its own (its data is not the dialling screen's number); not built yet.
    void AfterRoutineCreate(void*) override {}
};
