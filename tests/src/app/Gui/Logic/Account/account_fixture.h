#pragma once
// Fixture of the account library's tests: a temporary root, the phone application's main thread
// (the account code runs there, as in the phone), the logic libraries' placeholders routed to the
// recorder, and the notifications and log lines of the account library collected.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "orv_msg.h"
#include "support/app_host.h"
#include "support/phone_root.h"
#include "support/report_capture.h"

namespace account_test {

// A notification of the account library (ACCOUNT_DEFAULT_CHANGED, ..._STATUS_, ..._VOICEMAIL_).
struct Notification {
    MSGID id;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Notification& other) const {
        return id == other.id && wparam == other.wparam && lparam == other.lparam;
    }
};

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes /config/user/voip/sipAccount<id>.cfg: [account] enable=1 and UserName=user<id>, then
    // the given [account] lines and further sections.
    void write_account(int id, const std::string& account_lines = "", const std::string& sections = "") const;

    // Runs `fn` on the main thread and returns its result.
    template <class Fn>
    auto on_main(Fn fn) -> decltype(fn()) {
        return host_->call(fn);
    }
    // Waits until everything posted to the main thread so far has been handled, and then what
    // those handlers posted to it in turn.
    void flush() {
        host_->run([] {});
        host_->run([] {});
    }
    // Posts a message to "app_ziRazod" (extra data copied as given) and waits until it is handled.
    void deliver(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = {});

    // The notifications so far, of one id or all, in order.
    std::vector<Notification> notifications() const;
    std::vector<Notification> notifications(MSGID id) const;
    void clear_notifications() const;

    // The account library's log lines so far; whether one holds `text`.
    std::vector<std::string> log_lines() const;
    bool logged(const std::string& text) const;

    support::PhoneRoot root_;
    support::ReportCapture reports_;
    std::unique_ptr<support::AppHost> host_;
};

inline CAccountManager* manager() { return CAccountManager::GetInstance(); }

// The account manager's tests: the manager lives for the process, so each test starts from an
// empty list without default account, its handler registered.
class AccountManagerTest : public AccountTest {
protected:
    void SetUp() override;

    // Writes "nDefaultAccount" of /config/user/user.ini.
    void configure_default(int id) const;
    // InitializeObject on the main thread, and what it posted there handled.
    void initialize();
    // A line-state report of the SIP program, its failure text sent with its NUL.
    void report(int id, LINE_STATE state, const std::string& text = {});
    // acc_GetState.
    int state(int id);
    // The ids of the list, in its order.
    std::vector<int> ids();
    // The previous states that ACCOUNT_STATUS_CHANGED carried for the account, in order.
    std::vector<int> status_changes_of(int id) const;
};

}  // namespace account_test
