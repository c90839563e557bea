#pragma once
// main's steps run in the test process: one root for the whole program (the application object
// that the first run creates lives until the program ends), the placeholders and the stand-ins
// recorded in one ordered journal (support::LogicStubRecorder).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"

namespace guiapp_test {

// The test program's root.
const support::PhoneRoot& root();

class StartupTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs main's steps with these arguments after the program's name; the event loop is ended by
    // a TM_QUIT posted as soon as "app_ziRazod" exists. What the run returned.
    int run_main(const std::vector<std::string>& args = {});

    // Whether the last run_main created the application object (the first run of the program).
    bool created_application() const { return created_application_; }

    // The names of the recorded calls, in order.
    static std::vector<std::string> call_names();
    // The recorded calls of that name.
    static std::vector<support::StubCall> calls(const std::string& name);

    static void set_config(const char* key, int value);
    // The simulated board's MAC address, as the state file holds it ("02:a0:c9:00:00:00").
    static void set_mac(const std::string& mac);

private:
    bool created_application_ = false;
};

}  // namespace guiapp_test
