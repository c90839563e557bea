// The call logic's table as this test program exports it: the remote numbers the test sets.
#include "CallParkTalkSeam.h"
#include "callpark_fixture.h"

namespace {

bool remote_info(int callId, std::string& number, std::string& host) {
    const auto found = callpark_test::remote_numbers().find(callId);
    if (found == callpark_test::remote_numbers().end()) return false;
    number = found->second;
    host = "pbx";
    return true;
}

constexpr parklotx_talk_t kTable = {remote_info};

}  // namespace

extern "C" __attribute__((visibility("default"))) const parklotx_talk_t* parklotx_talk(void) { return &kTable; }
