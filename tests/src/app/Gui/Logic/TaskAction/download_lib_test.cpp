// The worker-thread manager's set-up of the transfer library, seen through the library's call
// hook: the order and values of the options, the certificate choices, refused options, the user
// agent and the distinctive-ring table read from the user settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs_fixture.h"
#include "knobstore.h"
#include "support/fetch_recorder.h"
#include "support/task_jobs.h"

namespace {

using NS_TA::CTaskActionThreadManager;
using support::FetchRecorder;

const char* const kCertDir = "/config/certs/";
const char* const kServerCert = "/config/certs/server/WebServer.pem";

class DownloadLibTest : public JobsTest {
protected:
    // Runs the set-up again on the manager, recording only that.
    std::vector<FetchRecorder::Call> set_up() {
        CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
        recorder_.clear();
        manager->InitDownloadLib(kCertDir, kServerCert);
        return recorder_.calls();
    }
    FetchRecorder::Call option(int id) const {
        for (const auto& call : recorder_.calls(FETCHKITX_SET_OPTION))
            if (call.number[0] == id) return call;
        ADD_FAILURE() << "option " << id << " was not set";
        return {};
    }

    FetchRecorder recorder_;
};

TEST_F(DownloadLibTest, OptionsAreSetInOrderWithTheConfiguredValues) {
    const auto calls = set_up();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, FETCHKITX_CONFIG_INIT);
    EXPECT_EQ(calls[1].function, FETCHKITX_LOG_INIT);
    EXPECT_EQ(calls[1].number[0], 2);
    EXPECT_EQ(calls[1].number[1], 0);
    EXPECT_EQ(calls[2].function, FETCHKITX_LOG_LEVEL);
    EXPECT_EQ(calls[2].number[0], 0);
    EXPECT_EQ(calls[2].number[1], 7);
    std::vector<int> expected = {0, 1, 2, 11, 12, 10, 3, 4, 8, 5, 7, 6};
    expected.insert(expected.end(), 10, DL_OPTIONS_RING_CFG);
    EXPECT_EQ(recorder_.option_ids(), expected);

    EXPECT_EQ(option(1).text, "/config/certs/");
    EXPECT_EQ(option(2).text, "/config/certs/server/WebServer.pem");
    // Defaults: all certificates trusted, the factory device certificate, the name checked.
    EXPECT_EQ(option(11).text, "/config//certs");
    EXPECT_EQ(option(12).text, "/config//certs/phonedev/WebServer.pem");
    const struct {
        int id;
        int32_t value;
    } numbers[] = {{10, 1}, {3, 0}, {4, 0}, {5, 5}, {7, 5}, {6, 1048576}};
    for (const auto& n : numbers) EXPECT_EQ(option(n.id).integer, n.value) << "option " << n.id;

    ASSERT_TRUE(configParser_SetConfigInt("HttpsCNValidation", 0));
    set_up();
    EXPECT_EQ(option(10).integer, 0);
}

TEST_F(DownloadLibTest, CertificateKeysChooseTheTrustFolderAndTheDeviceCertificate) {
    const struct {
        int value;
        const char* trust;
        const char* device;
    } cases[] = {
        {0, "/config//certs/phoneca", "/config//certs/phonedev/WebServer.pem"},
        {1, "/config//certs", "/config//certs/server/WebServer.pem"},
        {2, "/config//certs/ca", "/config//certs"},
        {7, "/config//certs", "/config//certs"},
    };
    for (const auto& c : cases) {
        configParser_SetConfigInt("HttpsCaCert", c.value);
        configParser_SetConfigInt("HttpsDevCert", c.value);
        set_up();
        EXPECT_EQ(option(11).text, c.trust) << c.value;
        EXPECT_EQ(option(12).text, c.device) << c.value;
    }
}

TEST_F(DownloadLibTest, RefusedOptionIsLoggedAndTheRestAreStillSet) {
    CTaskActionThreadManager::GetInstance();
    recorder_.fail(FETCHKITX_SET_OPTION, -1, DL_OPTIONS_TIMEOUT);
    recorder_.fail(FETCHKITX_SET_OPTION, -1, DL_OPTIONS_USER_AGENT);
    support::JobLog log;
    set_up();
    EXPECT_EQ(recorder_.option_ids().size(), 22u);
    std::vector<std::string> refusals;
    for (const std::string& line : log.lines())
        if (line.find("ERR!") != std::string::npos) refusals.push_back(line);
    EXPECT_EQ(refusals, (std::vector<std::string>{"set DL_OPTIONS_USER_AGENT ERR!\n", "set DL_OPTIONS_TIMEOUT ERR!\n"}));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "InitDownloadLib end\n");
}

TEST_F(DownloadLibTest, UserAgentVariablesAreReplacedOnce) {
    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION = 36.2.0.12\n");
    root_.write("/run/board/state.ini", "[board]\nmac = 02:a0:c9:12:34:56\n");
    root_.write("/proc/hwversion", "36.0.0.3.0.0.0\n");
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    const struct {
        const char* configured;
        const char* sent;
    } cases[] = {
        {"Phone $FW_VER $MAC_NO_COLON", "Phone 36.2.0.12 02A0C9123456"},
        {"$MAC and $MAC", "02:A0:C9:12:34:56 and $MAC"},
        {"hw $HW_VER fw $FW_VER $FW_VER", "hw 36.0.0.3.0.0.0 fw 36.2.0.12 $FW_VER"},
        {"$MAC_NO_COLON/$MAC", "02A0C9123456/02:A0:C9:12:34:56"},
        {"plain agent", "plain agent"},
        {"", ""},
    };
    for (const auto& c : cases) {
        configParser_SetConfigString("HttpUserAgent", c.configured);
        recorder_.clear();
        manager->SetDownloadLibUserAgent();
        EXPECT_EQ(option(DL_OPTIONS_USER_AGENT).text, c.sent) << c.configured;
    }
}

TEST_F(DownloadLibTest, RingTableComesFromTheUserSettings) {
    const std::string long_text(200, 't');
    root_.write("/config/user/user.ini", "[AlertInfo0]\nRinger = 3\nText = Bellcore-dr2\n"
                                         "[AlertInfo4]\nRinger = 300\nText = " + long_text + "\n"
                                         "[AlertInfo9]\nText = last\n");
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    recorder_.clear();
    manager->reload_distinct_ring();
    const auto calls = recorder_.calls(FETCHKITX_SET_OPTION);
    ASSERT_EQ(calls.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const dl_ring_record& record = calls[i].ring;
        EXPECT_EQ(calls[i].number[0], DL_OPTIONS_RING_CFG);
        EXPECT_EQ(record.entry, i);
        const int ringer = i == 0 ? 3 : i == 4 ? 44 : 1;
        const std::string text = i == 0 ? "Bellcore-dr2" : i == 4 ? long_text.substr(0, 125) : i == 9 ? "last" : "";
        EXPECT_EQ(record.ringer, ringer) << i;
        EXPECT_EQ(std::string(record.text, strnlen(record.text, sizeof record.text)), text) << i;
        EXPECT_EQ(record.text[sizeof record.text - 1], '\0') << i;
    }
}

}  // namespace
