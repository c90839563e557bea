#pragma once
// Call state 12: an outgoing call that first seizes a shared line; reports like connecting.
#include "ConnectingRoutine.h"

class CBLAConnectingRoutine : public CConnectingRoutine {
public:
    CBLAConnectingRoutine() { m_eRoutineState = ROUTINE_BLA_CONNECTING; }
};
