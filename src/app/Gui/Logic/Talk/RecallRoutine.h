#pragma once
// Call state 14: a call that rings back to this phone (a recall).
#include "RingingRoutine.h"

class CRecallRoutine : public CRingingRoutine {
public:
    CRecallRoutine() { m_eRoutineState = ROUTINE_RECALL; }
    SESSION_STATE GetHostSessionState() override { return SESSION_RECALL; }
};
