#pragma once
// Call state 5: an outgoing call whose far end rings.
#include "ConnectingRoutine.h"

class CRingbackRoutine : public CConnectingRoutine {
public:
    CRingbackRoutine() { m_eRoutineState = ROUTINE_RINGBACK; }
    // 9 while the session transfers another, else 7.
    SESSION_STATE GetHostSessionState() override {
        return HasTransferSponsor() ? SESSION_RINGBACK_TRAN : SESSION_RINGBACK;
    }
};
