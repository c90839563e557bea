#pragma once
// Fixture of the XSI request tests: a root of its own, the phone application's main thread (the
// request helper and its job results live there), a line's XSI settings, the log lines and the
// notifications, and a look inside the helper. No log line may carry the XSI password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TaskActionThreadManager.h"
#include "XSIActionHelper.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "logsink.h"
#include "orv_thread.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/phone_root.h"
#include "support/wait.h"

// What the tests read inside the helper.
struct XSIActionHelperProbe {
    static std::size_t pending() { return helper().m_listAction.size(); }
    // Requests that ended while their job was out.
    static std::size_t detached() { return helper().m_vecDetached.size(); }
    // The local files of the pending requests, in their order.
    static std::vector<std::string> files() {
        std::vector<std::string> out;
        for (auto it = helper().m_listAction.begin(); it != helper().m_listAction.end(); ++it)
            out.push_back(static_cast<const char*>((*it)->m_strLocalFile));
        return out;
    }
    static std::string prefix() { return static_cast<const char*>(helper().m_strURLPrefix); }

private:
    static CXSIActionHelper& helper() { return *CXSIActionHelper::GetInstance(); }
};

namespace xsi_test {

constexpr char kPassword[] = "Xsi-test-secret-4";

// A line's XSI settings.
struct XsiLine {
    std::string host = "127.0.0.1";
    std::string port;
    std::string type = "http";
    std::string user = "4001";
    std::string password = kPassword;
};

inline void apply(const XsiLine& s, int line) {
    const auto key = [line](const char* name) { return configParser_GetAccountConfigName(name, line); };
    configParser_SetConfigString(key("AccountBroadsoftXSIHostAddr"), s.host);
    configParser_SetConfigString(key("AccountBroadsoftXSIPort"), s.port);
    configParser_SetConfigString(key("AccountBroadsoftXSIServerType"), s.type);
    configParser_SetConfigString(key("AccountBroadsoftXSIUserID"), s.user);
    configParser_SetConfigString(key("AccountBroadsoftXSIPassword"), s.password);
}

inline void set_network(bool ready) { boardx::state_set(boardx::key::kNetworkReady, ready ? "1" : "0"); }

// One in-process notification; data: its extra data.
struct Notification {
    MSGID id;
    intptr_t wparam;
    intptr_t lparam;
    std::string data = std::string();
    bool operator==(const Notification& other) const {
        return id == other.id && wparam == other.wparam && lparam == other.lparam && data == other.data;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Notification& n) {
    out << "{0x" << std::hex << n.id << std::dec << ", " << n.wparam << ", " << n.lparam;
    if (!n.data.empty()) out << ", \"" << n.data << "\"";
    return out << "}";
}

class XsiTest : public ::testing::Test {
protected:
    // The notifications of these ids are kept.
    explicit XsiTest(MSGID first = 0, MSGID last = 0) : first_(first), last_(last) {}

    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        static const char kAllLines[] = "ANY=9";
        run_cmd_log_record record{1, 0, reinterpret_cast<intptr_t>(kAllLines), 0};
        run_cmd_log_apply(&record);
        logsinkx_set_capture(&keep_line);
        {
            std::lock_guard<std::mutex> lock(mutex());
            lines().clear();
            levels().clear();
            notified().clear();
        }
        set_network(true);
        host_ = std::make_unique<support::AppHost>(root_);
        // The helper lives on from test to test; its jobs come back to this test's main thread.
        host_->run([this] {
            CXSIActionHelper::GetInstance()->SetCallBackThread(ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread());
            if (first_ != 0) OrvMsgHandler_RegisterMsgHandle(first_, last_, &keep_notification);
        });
    }

    void TearDown() override {
        host_->run([] { CXSIActionHelper::GetInstance()->CancelAllRequest(); });
        EXPECT_TRUE(settle()) << "jobs still out";
        host_->run([this] {
            if (first_ != 0) OrvMsgHandler_UnregisterMsgHandle(first_, last_, &keep_notification);
        });
        NS_TA::CTaskActionThreadManager::RemoveInstance();
        host_.reset();
        for (const std::string& line : log_lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    template <class Fn>
    auto on_main(Fn fn) -> decltype(fn()) {
        return host_->call(fn);
    }

    // Waits until no request is pending and every job of an ended one came back.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return support::wait_until(
            [this] { return on_main([] { return XSIActionHelperProbe::pending() + XSIActionHelperProbe::detached() == 0; }); },
            timeout);
    }

    static std::vector<std::string> log_lines() {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    static bool logged(const std::string& line) {
        const std::vector<std::string> all = log_lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Whether the line was logged at that level.
    static bool logged_at(int level, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex());
        for (size_t i = 0; i < lines().size(); ++i)
            if (lines()[i] == line && levels()[i] == level) return true;
        return false;
    }
    static std::vector<Notification> notifications() {
        std::lock_guard<std::mutex> lock(mutex());
        return notified();
    }
    static bool wait_notifications(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return support::wait_until([count] { return notifications().size() >= count; }, timeout);
    }
    static void clear_notifications() {
        std::lock_guard<std::mutex> lock(mutex());
        notified().clear();
    }
    // Every notification kept so far (after the requests ended), then forgets them: a marker of the
    // last id kept, posted behind them, arrives last.
    std::vector<Notification> sent() {
        EXPECT_TRUE(settle());
        const Notification marker{last_, 999, 999};
        on_main([&] { OrvMsgHandler_NotifyApp(false, marker.id, marker.wparam, marker.lparam); });
        EXPECT_TRUE(support::wait_until(
            [&] {
                const std::vector<Notification> all = notifications();
                return !all.empty() && all.back() == marker;
            },
            std::chrono::seconds(10)));
        std::vector<Notification> out = notifications();
        if (!out.empty()) out.pop_back();
        clear_notifications();
        return out;
    }

    support::PhoneRoot root_;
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
    static std::vector<int>& levels() {
        static std::vector<int> kept;
        return kept;
    }
    static std::vector<Notification>& notified() {
        static std::vector<Notification> kept;
        return kept;
    }
    static void keep_line(int, int level, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
        levels().push_back(level);
    }
    static int keep_notification(ORV_MsgQueueHelper::msgObject& msg) {
        const char* data = static_cast<const char*>(msg.GetExtraData());
        const size_t size = data != nullptr && msg.GetExtraSize() > 0 ? static_cast<size_t>(msg.GetExtraSize()) : 0;
        std::lock_guard<std::mutex> lock(mutex());
        notified().push_back({msg.message, msg.wParam, msg.lParam, std::string(data, size)});
        return 1;
    }

    MSGID first_;
    MSGID last_;
};

}  // namespace xsi_test
