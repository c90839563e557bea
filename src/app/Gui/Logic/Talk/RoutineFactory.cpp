// The routine factory and the names of the call states (see RoutineFactory.h).
#include "RoutineFactory.h"

#include "AutoRedialRoutine.h"
#include "BLAConnectingRoutine.h"
#include "NetworkConfConnectRoutine.h"
#include "NetworkConfRoutine.h"
#include "ParkNotifyRoutine.h"
#include "PreRetrieveParkRoutine.h"
#include "PredialRoutine.h"
#include "PretranRoutine.h"
#include "RecallRoutine.h"
#include "RingbackRoutine.h"

namespace {

// Gives every routine class a creator of the same signature, so that the table can hold plain
// function pointers. The object comes from new and passes to the caller.
template <class Routine>
CBaseRoutine* Make() {
    return new Routine;
}

struct StateRow {
    const char* logName;
    const char* dialog;
    // Null for a state that has a name but no routine, such as 0 and 9.
    CBaseRoutine* (*make)();
};

// Indexed by the state, 0 to 16.
const StateRow kStates[] = {
    {"Unknown", "", nullptr},
    {"Predial", "CDlgDialingUI", Make<CPredialRoutine>},
    {"Dialing", "CDlgDialingUI", Make<CDialRoutine>},
    {"PreTran", "CDlgDialingUI", Make<CPreTranRoutine>},
    {"Connecting", "CDlgConnectUI", Make<CConnectingRoutine>},
    {"Ringback", "CDlgConnectUI", Make<CRingbackRoutine>},
    {"Ringing", "CDlgRingingUI", Make<CRingingRoutine>},
    {"Talking", "CDlgTalkingUI", Make<CTalkRoutine>},
    {"Finished", "CDlgFinishedUI", Make<CFinishedRoutine>},
    {"Connect-Conf", "", nullptr},
    {"NetworkConf", "CDlgConnectUI", Make<CNetworkConfConnectRoutine>},
    {"ATSConf", "CDlgTalkingUI", Make<CNetworkConfRoutine>},
    {"BLAConnect", "CDlgConnectUI", Make<CBLAConnectingRoutine>},
    {"AutoRedial", "CDlgFinishedUI", Make<CAutoRedialRoutine>},
    {"Recall", "CDlgRingingUI", Make<CRecallRoutine>},
    {"RetrievePark", "CDlgDialingUI", Make<CPreRetrieveParkRoutine>},
    {"ParkNotify", "CDlgParkNotifyUI", Make<CParkNotifyRoutine>},
};
// Taken from the table, so the range check in Row follows when a row is added. Rows carry no state
// number; their position alone ties them to a state.
constexpr int kStateCount = static_cast<int>(sizeof kStates / sizeof kStates[0]);
// The dialling dialog also answers for this value, which no routine has.
constexpr int kExtraDialingState = 18;

// Negative states and those from 17 up give null, which each caller tests before use.
const StateRow* Row(ROUTINE_STATE state) { return state >= 0 && state < kStateCount ? &kStates[state] : nullptr; }

talkx_routine_maker g_maker = nullptr;

}  // namespace

CBaseRoutine* GetRoutineByState(ROUTINE_STATE state) {
    // An installed maker is asked first, and its null means that the table decides. The result is
    // null when neither has a routine.
    if (g_maker != nullptr)
        if (CBaseRoutine* routine = g_maker(state)) return routine;
    const StateRow* row = Row(state);
    return row != nullptr && row->make != nullptr ? row->make() : nullptr;
}

const char* GetRoutineName(ROUTINE_STATE state) {
    const StateRow* row = Row(state);
    // Out of range gives an empty text, not null, while state 0 gives "Unknown".
    return row != nullptr ? row->logName : "";
}

const char* GetDlgNameByRoutineState(ROUTINE_STATE state) {
    // Tested first because 18 lies past the table's last row, 16, and would otherwise give an
    // empty name.
    if (state == kExtraDialingState) return "CDlgDialingUI";
    const StateRow* row = Row(state);
    return row != nullptr ? row->dialog : "";
}

// Replaces any earlier maker; null goes back to the table alone.
void talkx_set_routine_maker(talkx_routine_maker maker) { g_maker = maker; }
