// The call logic's entries for call completion, exported for it to find at run time
// (CallCompletionTalkSeam.h): call completion is linked below the call logic and does not link it.
#include "CallCompletionTalkSeam.h"
#include "TalkInterface.h"

namespace {

bool call_out(const std::string& number, const std::string& name, int account, CallOut_Param* param) {
    return talkLogic_CallOut(number, name, account, param);
}
bool session_exist(bool ignoreAutoRedial) { return talkLogic_SessionExist(ignoreAutoRedial); }

constexpr busyretryx_talk_t kEntries = {call_out, session_exist, talkLogic_GetRemoteInfoByCallID};

}  // namespace

extern "C" __attribute__((visibility("default"))) const busyretryx_talk_t* busyretryx_talk() { return &kEntries; }
