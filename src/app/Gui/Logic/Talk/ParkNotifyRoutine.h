#pragma once
// Call state 16: the notice of a call parked on the server.
#include "RoutineSkeleton.h"

class CParkNotifyRoutine : public CBaseRoutine {
public:
    CParkNotifyRoutine() { m_eRoutineState = ROUTINE_PARK_NOTIFY; }
    SESSION_STATE GetHostSessionState() override { return SESSION_PARK_NOTIFY; }
    TALK_ROUTINE_SKELETON_OPERATIONS
};
