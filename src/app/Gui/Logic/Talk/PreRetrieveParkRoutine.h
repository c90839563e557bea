#pragma once
// Call state 15: the entry of the code of a parked call to retrieve.
#include "DialRoutine.h"

class CPreRetrieveParkRoutine : public CDialRoutine {
public:
    CPreRetrieveParkRoutine() { m_eRoutineState = ROUTINE_RETRIEVE_PARK; }
    SESSION_STATE GetHostSessionState() override { return SESSION_RETRIEVE_PARK; }
    // Its entry is its own (its data is not the dialling screen's number); not built yet.
    void AfterRoutineCreate(void*) override {}
};
