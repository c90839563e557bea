// The call logic's entries for the common units, exported for them to find at run time
// (CommonUnitsSeam.h): the common units are linked below the call logic and do not link it.
#include "CommonUnitsSeam.h"
#include "TalkInterface.h"

namespace {

bool session_exist(bool ignoreAutoRedial) { return talkLogic_SessionExist(ignoreAutoRedial); }

constexpr commonunitsx_talk_t kEntries = {session_exist};

}  // namespace

extern "C" __attribute__((visibility("default"))) const commonunitsx_talk_t* commonunitsx_talk() { return &kEntries; }
