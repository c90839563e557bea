#pragma once
// Call state 13: a failed call waiting to be dialled again automatically.
#include "FinishedRoutine.h"

class CAutoRedialRoutine : public CFinishedRoutine {
public:
    CAutoRedialRoutine() { m_eRoutineState = ROUTINE_AUTO_REDIAL; }
    SESSION_STATE GetHostSessionState() override { return SESSION_AUTO_REDIAL; }
};
