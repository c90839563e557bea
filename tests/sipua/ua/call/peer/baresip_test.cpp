// Calls between a real account worker on 127.0.0.1 and baresip as the far end (auto answer, on
// loopback, its configuration in the test's root): the phone calls it, holds, resumes and hangs
// up, or sends a digit as INFO; baresip calls the phone, which answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/queue_stub.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/ua_fixture.h"
#include "support/wait.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_call_api.h"
#include "ua/sipua_dispatch.h"
#include "ua/sipua_msg_ids.h"
#include "ua/sipua_register_api.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kAccount = 3;
constexpr int kCall = 7101;
constexpr char kProgram[] = "/usr/bin/baresip";
constexpr char kModules[] = "/usr/lib/baresip/modules";

bool baresip_available() { return access(kProgram, X_OK) == 0 && access(kModules, R_OK) == 0; }

// baresip for one test: account bob on a free loopback port answering every call at once, a sine
// tone as its microphone and a file under the root as its speaker; `commands` run once it is up.
class Baresip {
public:
    Baresip(const support::PhoneRoot& root, const std::string& commands = "")
        : dir_(root.path("/run/baresip")), port_(support::pick_free_port("127.0.0.1")) {
        root.write("/run/baresip/config",
                   "sip_listen 127.0.0.1:" + std::to_string(port_) + "\n" +
                       "audio_player aufile," + dir_ + "/heard.wav\n" + "audio_source ausine,440\n" +
                       "audio_alert aufile," + dir_ + "/alert.wav\n" + "ausrc_srate 48000\nausrc_channels 2\n" + "module_path " + kModules + "\n" +
                       "module g711.so\nmodule ausine.so\nmodule aufile.so\n"
                       "module_app account.so\nmodule_app menu.so\n");
        root.write("/run/baresip/accounts",
                   "<sip:bob@127.0.0.1:" + std::to_string(port_) + ">;regint=0;answermode=auto\n");
        std::vector<std::string> argv = {kProgram, "-f", dir_, "-v"};
        if (!commands.empty()) argv.insert(argv.end(), {"-e", commands});
        process_ = std::make_unique<support::ChildProcess>(
            support::ChildProcess::Options{argv, support::environment_with({}), dir_ + "/baresip.out"});
        support::wait_until([this] { return output().find("baresip is ready.") != std::string::npos; },
                            milliseconds(10000));
    }
    ~Baresip() { process_->stop(milliseconds(2000)); }

    int port() const { return port_; }
    std::string output() const {
        std::ifstream file(dir_ + "/baresip.out");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string dir_;
    int port_;
    std::unique_ptr<support::ChildProcess> process_;
};

void configure(LineContext& line) {
    support::use_alice_with_pcmu(line);
    core_util_strncpy(line.registrars[0].host, "127.0.0.1", sizeof line.registrars[0].host - 1);
    core_util_strncpy(line.server_host, "127.0.0.1", sizeof line.server_host - 1);
    line.ptime = 20;
    line.dtmf.payload = 101;
}

class BaresipCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(baresip_available(), "baresip is not installed");
        support::reset_sipua_fakes();
        worker_ = std::make_unique<support::UaWorker>(kAccount, configure);
        ASSERT_GT(worker_->port(), 0);
        for (int type : {ECORE_CALL_INVITE, ECORE_CALL_REINVITE, ECORE_CALL_NOANSWER, ECORE_CALL_PROCEEDING,
                         ECORE_CALL_RINGING, ECORE_CALL_ANSWERED, ECORE_CALL_REDIRECTED, ECORE_CALL_REQUESTFAILURE,
                         ECORE_CALL_SERVERFAILURE, ECORE_CALL_GLOBALFAILURE, ECORE_CALL_ACK, ECORE_CALL_CANCELLED,
                         ECORE_CALL_TIMEOUT, ECORE_CALL_CLOSED, ECORE_CALL_RELEASED})
            worker_->set_policy(type, [](ecore_event_t* event) {
                ecore_lock();
                if (sipua_event_handler_fn handler = sipua_disp_find_event_handler(event)) handler(event);
                ecore_unlock();
            });
        app_.answer(PHONE_MSG_CALL_INCOME, 1);
    }
    void TearDown() override {
        worker_.reset();
    }

    void post(MSGID id, int call_id, LPARAM lparam, const std::string& extra = "") {
        worker_->run_on_worker([&] {
            ORV_MsgQueueHelper::msgObject msg =
                support::ua_message(id, call_id, lparam, extra.empty() ? nullptr : &extra);
            sipua_disp_find_app_handler(msg)(msg);
        });
    }
    int local_hold(int call_id) {
        int hold = -1;
        worker_->run_on_worker([&] { hold = sipua_call_get_local_hold(call_id); });  // under the context lock
        return hold;
    }
    // baresip's log holds the text at least `times` times (within 10 s).
    static bool logged(const Baresip& peer, const std::string& text, int times = 1) {
        return support::wait_until(
            [&] {
                const std::string output = peer.output();
                int found = 0;
                for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++found;
                return found >= times;
            },
            milliseconds(10000));
    }

    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    std::unique_ptr<support::UaWorker> worker_;
};

TEST_F(BaresipCallTest, ThePhoneCallsHoldsResumesAndHangsUp) {
    Baresip peer(root_);
    post(SIP_MSG_CALL_INVITE, kCall, 0, "sip:bob@127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10))) << peer.output();

    post(SIP_MSG_CALL_HOLD, kCall, 1);
    EXPECT_TRUE(support::wait_until([&] { return local_hold(kCall) == 1; }, milliseconds(10000)));
    EXPECT_TRUE(logged(peer, "got re-INVITE", 1)) << peer.output();
    post(SIP_MSG_CALL_HOLD, kCall, 0);
    EXPECT_TRUE(support::wait_until([&] { return local_hold(kCall) == 0; }, milliseconds(10000)));
    EXPECT_TRUE(logged(peer, "got re-INVITE", 2)) << peer.output();
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_FAIL), 0);

    post(SIP_MSG_CALL_HANGUP, kCall, 0);
    EXPECT_TRUE(logged(peer, "session closed")) << peer.output();
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_FAIL), 0);
}

TEST_F(BaresipCallTest, DigitsGoAsInfoDtmfRelay) {
    worker_->run_on_worker([] {
        LineContext* line = sipua_reg_line_context_get();
        line->dtmf.info_type = 1;
        line->dtmf.tone_length = 300;
    });
    Baresip peer(root_);
    post(SIP_MSG_CALL_INVITE, kCall, 0, "sip:bob@127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10))) << peer.output();
    post(SIP_MSG_CALL_SEND_DTMF, kCall, 5);
    EXPECT_TRUE(logged(peer, "received DTMF: '5' (duration=300)")) << peer.output();
    post(SIP_MSG_CALL_HANGUP, kCall, 0);
    EXPECT_TRUE(logged(peer, "session closed")) << peer.output();
}

TEST_F(BaresipCallTest, BaresipCallsThePhoneWhichAnswers) {
    Baresip peer(root_, "/dial sip:alice@127.0.0.1:" + std::to_string(worker_->port()));
    const auto income = app_.wait_for(PHONE_MSG_CALL_INCOME, seconds(10));
    ASSERT_TRUE(income) << peer.output();
    post(SIP_MSG_ANSWER_CALL, static_cast<int>(income->wparam), 0);
    EXPECT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10))) << peer.output();
    EXPECT_TRUE(logged(peer, "Call established")) << peer.output();
    post(SIP_MSG_CALL_HANGUP, static_cast<int>(income->wparam), 0);
    EXPECT_TRUE(logged(peer, "session closed")) << peer.output();
}

}  // namespace
