// The call logic's entries for the common units (the idle screen's keys, the remote-control
// consent), exported for them to find at run time (CommonUnitsSeam.h): the common units are
// linked below the call logic and do not link it.
#include "CommonUnitsSeam.h"
#include "TalkInterface.h"

namespace {

bool call_out(const std::string& number, const std::string& name, int account, CallOut_Param* param) {
    return talkLogic_CallOut(number, name, account, param);
}
void call_return() { talkLogic_CallReturn(); }
void enter_dial_ui(const std::string& number, int account, int type) { talkLogic_EnterDialUI(number, account, type); }
bool session_exist(bool ignoreAutoRedial) { return talkLogic_SessionExist(ignoreAutoRedial); }

constexpr commonunitsx_talk_t kEntries = {call_out, call_return, enter_dial_ui, session_exist};

}  // namespace

extern "C" __attribute__((visibility("default"))) const commonunitsx_talk_t* commonunitsx_talk() { return &kEntries; }
