// Fixture of the account library's tests (see account_fixture.h).
#include "account_fixture.h"

#include <stdlib.h>

#include <mutex>

#include "AccountInterface.h"
#include "BackLightInterface.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/logic_stub_recorder.h"

namespace account_test {
namespace {

// Guards both lists below: the callbacks fill them on the application's thread while the test
// reads them on its own.
std::mutex g_mutex;
std::vector<Notification> g_notifications;
std::vector<std::string> g_log_lines;

int record_notification(ORV_MsgQueueHelper::msgObject& msg) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notifications.push_back({msg.message, msg.wParam, msg.lParam});
    return 1;
}

// Lines of other modules are dropped before the lock is taken, so logged() sees the account
// library's lines only.
void record_log_line(int module, int /*level*/, const char* text) {
    if (module != ACCOUNT_LOG_MODULE) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log_lines.push_back(text);
}

}  // namespace

// The lists are emptied and the log capture and stubs installed before the host is created, so
// what the application does from its start is already recorded.
void AccountTest::SetUp() {
    ::setenv("PHONE_LOG_OUTPUT", "none", 1);
    logsinkx_reset();
    clear_notifications();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_log_lines.clear();
    }
    logsinkx_set_capture(record_log_line);
    support::LogicStubRecorder::install();
    host_ = std::make_unique<support::AppHost>(root_);
    // The two ids are the ends of a range, so one callback receives each kind of account
    // notification.
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_DEFAULT_CHANGED, ACCOUNT_VOICEMAIL_CHANGED, record_notification);
}

// The callback goes first, and the backlight is shut down on the main thread while the host still
// runs it. Stubs and log capture stay until the host is gone, since its code may use them up to
// then.
void AccountTest::TearDown() {
    OrvMsgHandler_UnregisterMsgHandle(ACCOUNT_DEFAULT_CHANGED, ACCOUNT_VOICEMAIL_CHANGED, record_notification);
    host_->run([] { backlight_UnInit(); });
    host_.reset();
    support::LogicStubRecorder::uninstall();
    logsinkx_set_capture(nullptr);
    ::unsetenv("PHONE_LOG_OUTPUT");
    logsinkx_reset();
}

// The account lines follow directly in [account], so they must end with a newline when sections
// are given too; otherwise the first section header would join the last line.
void AccountTest::write_account(int id, const std::string& account_lines, const std::string& sections) const {
    root_.write(AccountFilePath(id),
                "[account]\nenable=1\nUserName=user" + std::to_string(id) + "\n" + account_lines + sections);
}

// The extra data is sent with exactly its own size, without a closing NUL; a caller whose receiver
// needs one must append it.
void AccountTest::deliver(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) {
    if (extra.empty())
        msgPostMsgToThread(host_->handle(), id, wparam, lparam);
    else
        msgPostMsgToThreadEx(host_->handle(), id, wparam, lparam, static_cast<int>(extra.size()), extra.data());
    flush();
}

// Returns a copy made under the lock, so the caller can walk it while further notifications
// arrive.
std::vector<Notification> AccountTest::notifications() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_notifications;
}

std::vector<Notification> AccountTest::notifications(MSGID id) const {
    std::vector<Notification> found;
    // Goes through the copying overload and must not hold the mutex itself, which is not
    // recursive.
    for (const Notification& notification : notifications())
        if (notification.id == id) found.push_back(notification);
    return found;
}

void AccountTest::clear_notifications() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notifications.clear();
}

std::vector<std::string> AccountTest::log_lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_log_lines;
}

bool AccountTest::logged(const std::string& text) const {
    for (const std::string& line : log_lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The manager outlives each test, so its list is loaded again from the new root, which has no
// account files yet, and the default is dropped. The flush comes before the clearing; otherwise
// notifications still under way from this reset would be counted in the test.
void AccountManagerTest::SetUp() {
    AccountTest::SetUp();
    on_main([] {
        manager()->RegisterMsg();
        manager()->LoadAllLineAccount();
        manager()->SetDefaultAccount(nullptr);
    });
    flush();
    clear_notifications();
    reports_.clear();
    support::LogicStubRecorder::clear();
}

void AccountManagerTest::configure_default(int id) const {
    root_.write("/config/user/user.ini", "[Account]\nnDefaultAccount=" + std::to_string(id) + "\n");
}

void AccountManagerTest::initialize() {
    on_main([] { manager()->InitializeObject(); });
    flush();
}

// A non-empty text gets its NUL added, so "abc" travels as 4 bytes; an empty one is sent as a
// message without extra data.
void AccountManagerTest::report(int id, LINE_STATE state, const std::string& text) {
    deliver(BROAD_MSG_LINE_STATE_CHANGE, id, state, text.empty() ? text : text + std::string(1, '\0'));
}

int AccountManagerTest::state(int id) {
    return on_main([id] { return acc_GetState(id); });
}

// The list is copied and read on the main thread, and only the plain ids leave it. With false,
// direct-IP accounts are included.
std::vector<int> AccountManagerTest::ids() {
    return on_main([] {
        std::list<CAccount> accounts;
        manager()->GetAccountList(accounts, false);
        std::vector<int> found;
        for (const CAccount& account : accounts) found.push_back(account.GetAccountId());
        return found;
    });
}

// The notification's wparam is the account id and its lparam the state before the change.
std::vector<int> AccountManagerTest::status_changes_of(int id) const {
    std::vector<int> previous;
    for (const Notification& n : notifications(ACCOUNT_STATUS_CHANGED))
        if (n.wparam == id) previous.push_back(static_cast<int>(n.lparam));
    return previous;
}

}  // namespace account_test
