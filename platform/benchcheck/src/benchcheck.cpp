// Factory test mode's running flag and recorder.
#include "benchcheck.h"

#include <atomic>

#include "stubjournal.h"

namespace {

// Records test-mode init and start in the journal and keeps a running flag, atomic so one thread
// can query it while another sets it.
std::atomic<bool> g_running{false};

}  // namespace

void TestMode_Init() { stubjournal::record("benchcheck", "TestMode_Init"); }

void TestMode_TestBegin() {
    g_running = true;
    stubjournal::record("benchcheck", "TestMode_TestBegin");
}

bool TestMode_IsTestRunning() { return g_running; }

void benchcheckx_reset() { g_running = false; }
