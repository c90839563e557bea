#pragma once
// Call state 12: an outgoing call on a shared line. It finds a free appearance and seizes the
// line first; once the seizure is confirmed (or none is needed) it places the call and becomes a
// connecting routine. Reports like the connecting state. Main thread only.
#include <string>

#include "CallOutParam.h"
#include "ConnectingRoutine.h"

// What the call-out hands to the shared-line connecting state: the call to place once the line is
// seized.
struct BLAConnect_Param {
    std::string strNumber;
    std::string strName;
    CallOut_Param paramCallOut;
};

class CBLAConnectingRoutine : public CConnectingRoutine {
public:
    CBLAConnectingRoutine() { m_eRoutineState = ROUTINE_BLA_CONNECTING; }

    // With the BLAConnect_Param of the call (null: nothing): shows the party, then seizes the line
    // or places the call.
    void AfterRoutineCreate(void* data) override;
    // The invalid-line timer shows "Share line unavailable".
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    // Only the seizure result; the call has not been placed yet.
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;

    // Whether the call may go on: finds a free appearance or seizes a line that needs no index.
    virtual bool CheckBLA();

protected:
    // Places the call: the connecting state, or (line released) the finished screen with the
    // failure text.
    void CallOut(const std::string& number, const std::string& name, CallOut_Param* param);

    BLAConnect_Param m_paramBLA;
};
