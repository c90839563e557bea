// The call logic's entries for the call centre, exported for it to find at run time
// (CallCenterSeam.h): the call centre is linked below the call logic and does not link it.
#include "CallCenterSeam.h"
#include "TalkInterface.h"

namespace {

bool call_out(const std::string& number, const std::string& name, int account, CallOut_Param* param) {
    return talkLogic_CallOut(number, name, account, param);
}

constexpr agentdeskx_talk_t kEntries = {call_out};

}  // namespace

extern "C" __attribute__((visibility("default"))) const agentdeskx_talk_t* agentdeskx_talk() { return &kEntries; }
