#pragma once
// Call state 12: an outgoing call that first seizes a shared line; reports like connecting.
#include <string>

#include "CallOutParam.h"
#include "ConnectingRoutine.h"

// What the call-out hands to the bridged-line connecting state: the call to place once the line
// is seized.
struct BLAConnect_Param {
    std::string strNumber;
    std::string strName;
    CallOut_Param paramCallOut;
};

class CBLAConnectingRoutine : public CConnectingRoutine {
public:
    CBLAConnectingRoutine() { m_eRoutineState = ROUTINE_BLA_CONNECTING; }
};
