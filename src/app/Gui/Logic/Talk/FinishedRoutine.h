#pragma once
// Call state 8: an ended or failed call showing its result.
#include "RoutineSkeleton.h"

class CFinishedRoutine : public CBaseRoutine {
public:
    CFinishedRoutine() { m_eRoutineState = ROUTINE_FINISHED; }
    SESSION_STATE GetHostSessionState() override { return SESSION_FINISHED; }
    TALK_ROUTINE_SKELETON_OPERATIONS
};
