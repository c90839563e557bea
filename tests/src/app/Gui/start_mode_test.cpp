// The start mode of step 35 and the log levels of step 36.
#include "logsink.h"
#include "startup_fixture.h"

namespace guiapp_test {
namespace {

// Runs main's start-up once per table row and checks what it chose. One suite sets the board's MAC
// address and two configuration keys, then compares the start-mode calls left in the recorder; the
// other varies the command line and "ServerLogLevel", then reads module thresholds back from the
// log sink. Both write their inputs before run_main, because the choice is made while the start-up
// runs.
struct StartModeCase {
    const char* mac;
    int redirect_enable;
    int forbid_zero_switch;
    std::vector<std::string> expected;  // the start-mode calls made, "zero_Enter" with its flag
};

class StartModeTest : public StartupTest, public testing::WithParamInterface<StartModeCase> {};

// Filters the recorder's journal down to the start-mode calls, in recorded order, so a second mode
// started in the same run would lengthen the list and fail the comparison. A zero_Enter recorded
// with first argument 1 becomes "zero_Enter(1)".
std::vector<std::string> start_mode_calls() {
    std::vector<std::string> made;
    for (const support::StubCall& call : support::LogicStubRecorder::calls()) {
        if (call.name == "TestMode_TestBegin" || call.name == "hotDesking_Init") made.push_back(call.name);
        if (call.name == "zero_Enter") made.push_back("zero_Enter(" + std::to_string(call.first) + ")");
    }
    return made;
}

TEST_P(StartModeTest, ChosenOnceByTheMacAddressAndTheTwoKeys) {
    const StartModeCase& c = GetParam();
    set_mac(c.mac);
    set_config("RedirectEnable", c.redirect_enable);
    set_config("ForbidZeroSwitch", c.forbid_zero_switch);
    ASSERT_EQ(run_main(), 0);
    EXPECT_EQ(start_mode_calls(), c.expected);
}

const char kFactoryMac[] = "02:a0:c9:00:00:00";
const char kOtherMac[] = "02:00:7f:00:01:01";

// The factory address gives the test mode whatever the keys hold. For the other address,
// RedirectEnable 1 or ForbidZeroSwitch 0 leads to zero_Enter(1), and the remaining pairs to
// hotDesking_Init. Only 1 counts as redirect, so {2, 1} ends in hotDesking_Init, while 7 forbids
// just as 1 does.
INSTANTIATE_TEST_SUITE_P(Cases, StartModeTest,
                         testing::Values(StartModeCase{kFactoryMac, 1, 1, {"TestMode_TestBegin"}},
                                         StartModeCase{kFactoryMac, 0, 0, {"TestMode_TestBegin"}},
                                         StartModeCase{"02-A0-C9-00-00-01", 0, 1, {"hotDesking_Init"}},
                                         StartModeCase{kOtherMac, 1, 1, {"zero_Enter(1)"}},
                                         StartModeCase{kOtherMac, 2, 1, {"hotDesking_Init"}},
                                         StartModeCase{kOtherMac, 0, 7, {"hotDesking_Init"}},
                                         StartModeCase{kOtherMac, 2, 0, {"zero_Enter(1)"}},
                                         StartModeCase{kOtherMac, 0, 0, {"zero_Enter(1)"}}));

struct LogLevelCase {
    std::vector<std::string> args;
    int server_log_level;
    std::vector<std::pair<int, int>> thresholds;  // module, threshold after the start-up
};

class LogLevelTest : public StartupTest, public testing::WithParamInterface<LogLevelCase> {};

TEST_P(LogLevelTest, TheCommandLineWinsElseTheConfiguredLevelAppliesToEveryModule) {
    const LogLevelCase& c = GetParam();
    set_config("ServerLogLevel", c.server_log_level);
    ASSERT_EQ(run_main(c.args), 0);
    for (const auto& [module, threshold] : c.thresholds) EXPECT_EQ(logsinkx_threshold(module), threshold) << module;
}

// Each configured level differs from the thresholds expected with an option, so a wrongly applied
// one shows: with "3=7" and level 3, module 11 must read 6, not 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLevelTest,
    testing::Values(LogLevelCase{{}, 3, {{3, 3}, {11, 3}, {200, 3}}}, LogLevelCase{{}, 7, {{0, 7}, {58, 7}}},
                    // Given on the command line, the option is applied once: "ANY =3" never follows.
                    LogLevelCase{{"--log", "3=7"}, 3, {{3, 7}, {11, 6}}},
                    LogLevelCase{{"--log=ANY=4"}, 7, {{3, 4}, {58, 4}}}));

}  // namespace
}  // namespace guiapp_test
