#pragma once
// The routine of a call state, and the state's names for the log and the talk dialog.
#include "TalkTypes.h"

class CBaseRoutine;

// A new routine of the state's class, owned by the caller; null for 0, 9 and values outside 1..16.
CBaseRoutine* GetRoutineByState(ROUTINE_STATE state);
// The log name of the state; "" outside 0..16.
const char* GetRoutineName(ROUTINE_STATE state);
// The talk dialog that shows the state; "" where there is none.
const char* GetDlgNameByRoutineState(ROUTINE_STATE state);

// Test seam: while set, GetRoutineByState asks the maker first and returns what it gives unless
// that is null. nullptr removes it.
using talkx_routine_maker = CBaseRoutine* (*)(ROUTINE_STATE state);
void talkx_set_routine_maker(talkx_routine_maker maker);
