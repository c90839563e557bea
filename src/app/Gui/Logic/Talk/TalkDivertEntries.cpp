// The call logic's entries for forwarding and do-not-disturb, exported for them to find at run
// time (FWD_DNDSeam.h): divertquiet is linked below the call logic and does not link it.
#include "FWD_DNDSeam.h"
#include "TalkInterface.h"

namespace {

constexpr divertquietx_talk_t kEntries = {talkLogic_SessionExist};

}  // namespace

extern "C" __attribute__((visibility("default"))) const divertquietx_talk_t* divertquietx_talk() { return &kEntries; }
