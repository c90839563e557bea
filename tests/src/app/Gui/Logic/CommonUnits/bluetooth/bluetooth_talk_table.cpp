// The call logic's table as the common units look it up, exported by the test program: only whether
// a call exists, set by the test (bluetooth_talk_table.h).
#include "bluetooth_talk_table.h"

#include <atomic>

#include "CommonUnitsSeam.h"

namespace {

std::atomic<bool> g_call{false};

bool SessionExist(bool) { return g_call.load(); }

const commonunitsx_talk_t kTable = {nullptr, nullptr, nullptr, SessionExist};

}  // namespace

namespace bluetooth_test {

void set_call(bool exists) { g_call = exists; }

}  // namespace bluetooth_test

extern "C" __attribute__((visibility("default"))) const commonunitsx_talk_t* commonunitsx_talk() { return &kTable; }
