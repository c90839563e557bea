/*
 * Gives a test a running phone main thread, and keeps what the model sends out where the test can
 * read it. A test writes its settings with apply() first and then reaches the model through
 * on_main(), because the first access creates the model and creation already starts the configured
 * downloads. Their results come back as messages on the main thread, where a handler stores them.
 * Notifications and log lines are kept in static buffers behind one mutex, which the test's own
 * thread polls.
 */
#pragma once
// Fixture of the network directory's tests: a root of its own, the phone application's main
// thread (the model, its timer and its job results live there), the XSI settings, the model's
// notifications and log lines, and a look inside the model.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ContactBroadSoftModel.h"
#include "NetworkFileAction.h"
#include "TaskActionThreadManager.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/phone_root.h"

namespace NS_DIRECTORY {

// What the tests read and set inside the model.
struct BroadSoftModelProbe {
    static void set_current_url(CContactBroadSoftModel& model, const std::string& url) { model.m_strCurrentUrl = url; }
    // Returns a reference into the model. A lambda given to on_main() with a plain deduced return
    // type hands back a copy, which stays valid when the main thread goes on.
    static const std::string& current_url(const CContactBroadSoftModel& model) { return model.m_strCurrentUrl; }
    static bool timer_running(const CContactBroadSoftModel& model) { return model.m_timerUpdate.IsTimerRuning(); }
    static const std::list<std::string>& delete_queue(const CContactBroadSoftModel& model) { return model.m_listDeleteName; }
    struct Job {
        std::string remote;
        std::string local;
    };
    // The download jobs out.
    static std::vector<Job> jobs(const CContactBroadSoftModel& model) {
        // The strings are copied out of the job objects, so the result can still be read after a
        // job has finished and left the map. The map itself changes on the main thread and has to
        // be read there.
        std::vector<Job> out;
        for (const auto& job : model.m_mapJobFile) out.push_back({job.first->GetFilePathRemote(), job.first->GetFilePath()});
        return out;
    }
};

}  // namespace NS_DIRECTORY

namespace directory_test {

using NS_DIRECTORY::CContactBroadSoftModel;

// Distinctive enough to be searched for: a test looks through the captured log lines for this
// text.
constexpr char kPassword[] = "Xsi-test-secret-4";

// The XSI settings of the network directory.
struct XsiSettings {
    std::string host = "127.0.0.1";
    std::string port;
    std::string type = "http";
    std::string user = "4001";
    std::string password = kPassword;
    int active = 1;
    // The directories are all off at first. A test switches on the ones it needs and so knows how
    // many downloads and notifications to wait for.
    bool group = false;
    bool enterprise = false;
    bool group_common = false;
    bool enterprise_common = false;
    bool personal = false;
    bool custom = false;
    int interval = 60;
};

// Writes the configuration only and does not touch a model that already exists. The account keys
// are those of account 0, and the switches are stored as 0 or 1.
inline void apply(const XsiSettings& s) {
    const auto account = [](const char* key) { return configParser_GetAccountConfigName(key, 0); };
    configParser_SetConfigInt("BSFTActive", s.active);
    configParser_SetConfigString(account("AccountBroadsoftXSIHostAddr"), s.host);
    configParser_SetConfigString(account("AccountBroadsoftXSIPort"), s.port);
    configParser_SetConfigString(account("AccountBroadsoftXSIServerType"), s.type);
    configParser_SetConfigString(account("AccountBroadsoftXSIUserID"), s.user);
    configParser_SetConfigString(account("AccountBroadsoftXSIPassword"), s.password);
    configParser_SetConfigInt("BsftGroup", s.group);
    configParser_SetConfigInt("BsftEnterprise", s.enterprise);
    configParser_SetConfigInt("BsftGroupCommon", s.group_common);
    configParser_SetConfigInt("BsftEnterpriseCommon", s.enterprise_common);
    configParser_SetConfigInt("BsftPersonal", s.personal);
    configParser_SetConfigInt("BsftCustom", s.custom);
    configParser_SetConfigInt("BstDirUpdateInterVal", s.interval);
}

inline void set_network(bool ready) { boardx::state_set(boardx::key::kNetworkReady, ready ? "1" : "0"); }

// One DIRECTORY_BSFT_DOWNLOADED.
struct Downloaded {
    intptr_t wparam;
    // 1 after a good download, the HTTP status such as 401 after a refused login, 0 when the
    // server's certificate was refused.
    intptr_t lparam;
    std::string url;  // the extra data without its NUL
    bool with_nul;
};

class NetworkDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        // The record carries the text as a pointer turned into an integer. Being static, the array
        // is still there after SetUp has returned.
        static const char kAllLines[] = "ANY=9";
        run_cmd_log_record record{1, 0, reinterpret_cast<intptr_t>(kAllLines), 0};
        run_cmd_log_apply(&record);
        logsinkx_set_capture(&keep_line);
        {
            // The buffers are static and outlive the fixture object. Without clearing them,
            // wait_notifications(1) could return at once on a message of the test before.
            std::lock_guard<std::mutex> lock(mutex());
            lines().clear();
            notified().clear();
        }
        host_ = std::make_unique<support::AppHost>(root_);
        // Registered before the model exists, so the message of its very first download cannot be
        // missed.
        host_->run([] { OrvMsgHandler_RegisterMsgHandle(NS_DIRECTORY::DIRECTORY_BSFT_DOWNLOADED,
                                                        NS_DIRECTORY::DIRECTORY_BSFT_DOWNLOADED, &keep_notification); });
    }

    // The model goes first and on the main thread, while that thread still runs, then the download
    // threads and then the host. Some tests call TearDown and SetUp themselves between their
    // cases, so the pair has to work repeatedly, also when the model was already released.
    void TearDown() override {
        host_->run([] {
            CContactBroadSoftModel::ReleaseInstance();
            OrvMsgHandler_UnregisterMsgHandle(NS_DIRECTORY::DIRECTORY_BSFT_DOWNLOADED,
                                              NS_DIRECTORY::DIRECTORY_BSFT_DOWNLOADED, &keep_notification);
        });
        NS_TA::CTaskActionThreadManager::RemoveInstance();
        host_.reset();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    // The model, created on the main thread.
    CContactBroadSoftModel& model() {
        // Only the creation runs on the main thread. Calls made through the returned reference run
        // on the caller's thread; on_main() is the way to keep them on the main thread.
        return *host_->call([] { return CContactBroadSoftModel::GetInstance(); });
    }
    // Runs fn on the main thread with the model (created there first when needed).
    template <class Fn>
    auto on_main(Fn fn) -> decltype(fn(std::declval<CContactBroadSoftModel&>())) {
        return host_->call([&] { return fn(*CContactBroadSoftModel::GetInstance()); });
    }

    // The notifications so far; waits until there are `count` of them (or 10 s passed).
    static std::vector<Downloaded> notifications() {
        std::lock_guard<std::mutex> lock(mutex());
        return notified();
    }
    static bool wait_notifications(std::size_t count) {
        // 1000 rounds of 10 ms make the 10 s. The count is a minimum, and it is read once more
        // after the loop so that a message from the last pause still counts.
        for (int i = 0; i < 1000 && notifications().size() < count; ++i) usleep(10000);
        return notifications().size() >= count;
    }
    static std::vector<std::string> log_lines() {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }

    support::PhoneRoot root_;
    // Declared after root_, on which it is built, and so destroyed before it.
    std::unique_ptr<support::AppHost> host_;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static std::vector<Downloaded>& notified() {
        static std::vector<Downloaded> kept;
        return kept;
    }
    static void keep_line(int, int, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
    static int keep_notification(ORV_MsgQueueHelper::msgObject& msg) {
        const char* extra = static_cast<const char*>(msg.GetExtraData());
        const int size = msg.GetExtraSize();
        // The size includes the closing NUL: "abc" arrives with size 4 and gives a url of 3
        // characters. Without a NUL the last character is cut off all the same, and with_nul tells
        // the test so.
        Downloaded d{msg.wParam, msg.lParam, extra != nullptr && size > 0 ? std::string(extra, size - 1) : "",
                     size > 0 && extra != nullptr && extra[size - 1] == '\0'};
        std::lock_guard<std::mutex> lock(mutex());
        notified().push_back(d);
        return 1;
    }
};

}  // namespace directory_test
