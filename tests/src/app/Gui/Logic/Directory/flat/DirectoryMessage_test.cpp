// The directory's handler of configuration changes, as a table of areas with their replies and
// notifications, a synchronous send answered with the code, and the save timer.
#include <algorithm>
#include <filesystem>

#include "FlatFixture.h"
#include "boardctl_sim.h"
#include "MenuInterface.h"
#include "knobstore.h"
#include "orv_msg.h"

namespace local_contacts_test {
namespace {

using NS_DIRECTORY::DIRECTORY_BSFT_CONFIG_CHANGED;
using NS_DIRECTORY::DIRECTORY_REMOTE_CONFIG_CHANGED;
using NS_DIRECTORY::DIRECTORY_SHORTCUTS_RELOADED;

// The title manager is keyed by these action strings. The table test blanks both titles through
// them and reads them back at the end, so they must match the handler's own keys character for
// character.
constexpr char kRemotePage[] = "OpenDirectoryPage(remote_contact_list.xml)";
constexpr char kNetworkPage[] = "OpenDirectoryPage(broadsoft_contact_list.xml)";

// Both helpers build the message by hand and call the handler directly on the main thread, so
// these tests need neither a registered handler nor a message queue. Only the synchronous-send
// test registers the handler first.
class DirectoryMessageTest : public FlatTest {
protected:
    // The handler's answer to BROAD_MSG_CONFIG_CHANGE, and the reply it left in the message.
    std::pair<int, LRESULT> Change(WPARAM area, LPARAM value) {
        // The code is returned twice because it travels two ways: a direct caller sees the
        // function's result, while a waiting sender sees just the reply stored in the message. The
        // table test requires both to be equal.
        return Main([=] {
            ORV_MsgQueueHelper::msgObject msg(NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, area, value, nullptr, 0, nullptr);
            const int result = NS_DIRECTORY::OnDirectoryMessage(msg);
            return std::make_pair(result, msg.GetReply());
        });
    }
    // The message id and the timer id are separate parameters so that a test can get one right and
    // the other wrong. The timer id travels as the first message parameter.
    int Timer(MSGID id, WPARAM timer) {
        return Main([=] {
            ORV_MsgQueueHelper::msgObject msg(id, timer, 0, nullptr, 0, nullptr);
            return NS_DIRECTORY::OnTimerOut(msg);
        });
    }
};

// Walks one model through the rows in order, so each pass has to set up again whatever an earlier
// row may have changed.
TEST_F(DirectoryMessageTest, EachAreaAnswersAndNotifiesAsItShould) {
    WriteGroups(DefaultGroups());
    Open();
    struct Case {
        const char* what;
        WPARAM area;
        LPARAM value;
        bool network;
        int reply;
        std::vector<Notice> local;   // 0x6B8 / 0x6BA
        std::vector<MSGID> others;   // 0x6B9, 0x71D, 0x781 in order
    };
    // The two rows for area 54 differ in the network flag alone: with network the answer is 0 and
    // no notice follows, without it the answer is -14 and DIRECTORY_BSFT_CONFIG_CHANGED is sent.
    // The order inside the last column counts too: for the remote books the configuration notice
    // comes before the shortcuts notice.
    const Case cases[] = {
        {"import of an unknown kind", 46, 9, true, 0, {kChanged}, {}},
        {"export (not done)", 46, 1, true, 1, {}, {}},
        {"remote books", 47, 0, true, 1, {}, {DIRECTORY_REMOTE_CONFIG_CHANGED, DIRECTORY_SHORTCUTS_RELOADED}},
        {"LDAP settings", 35, 0, true, 0, {}, {DIRECTORY_SHORTCUTS_RELOADED}},
        {"combined search", 52, 0, true, 0, {}, {DIRECTORY_SHORTCUTS_RELOADED}},
        {"favourites", 56, 0, true, 0, {}, {DIRECTORY_SHORTCUTS_RELOADED}},
        {"blacklist shown", 50, 0, true, 0, {kChanged}, {}},
        {"network directory, network up", 54, 0, true, 0, {}, {}},
        {"network directory, no network", 54, 0, false, -14, {}, {DIRECTORY_BSFT_CONFIG_CHANGED}},
        {"XSI account, no network", 49, 0, false, -14, {}, {DIRECTORY_BSFT_CONFIG_CHANGED}},
        {"custom list, network up", 55, 0, true, 0, {}, {}},
        {"another area", 60, 0, true, 0, {}, {}},
    };
    NS_MENU::CMenuTitleManager* titles = NS_MENU::CMenuTitleManager::GetInstance();
    // Both titles start empty, so the texts checked after the loop can only have been set while
    // the rows ran.
    titles->SetTitle(kRemotePage, "");
    titles->SetTitle(kNetworkPage, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boardx::state_set(boardx::key::kNetworkReady, c.network ? "1" : "0");
        // Put back on every pass, because a row with area 54 leaves it empty and the rows after it
        // expect to find "Sales" untouched.
        configParser_SetConfigString("BsftCustomListUse", "Sales");
        // What the setup or the previous row caused is dropped here, after the last setup step and
        // before the change. Several rows answer 0, so without a fresh start the log check for
        // exactly one line would count their lines as well.
        OtherNotices();
        Forget();
        const auto answer = Change(c.area, c.value);
        EXPECT_EQ(answer.first, c.reply);
        EXPECT_EQ(answer.second, c.reply);
        EXPECT_EQ(Notices(), c.local);
        EXPECT_EQ(OtherNotices(), c.others);
        // 54 empties the choice of custom lists before it reloads, also without network.
        EXPECT_EQ(configParser_GetConfigString("BsftCustomListUse"), c.area == 54 ? "" : "Sales");
        EXPECT_EQ(LoggedCount("Directory:refObj.lResult: " + std::to_string(c.reply)), 1);
    }
    // No display names configured: the pages' titles are the fallbacks.
    EXPECT_EQ(titles->GetTitle(kRemotePage), "Remote DIR");
    EXPECT_EQ(titles->GetTitle(kNetworkPage), "BroadSoft PhoneBook");
}

// The reload and the import run inside one call on the main thread, so nothing else handled by
// that thread can finish the reload between them. Split over two calls, the import might find the
// reload done and be accepted.
TEST_F(DirectoryMessageTest, TheLocalBookReloadsMarksTheUpdateAndRefusesAnImportMeanwhile) {
    WriteGroups(DefaultGroups());
    Open();
    // The mark starts at 4, a bit that neither contacts (1) nor groups (2) use. The reload has to
    // add to it, 4 | 1 | 2 = 7; a plain overwrite would leave 3 and lose what was already noted.
    root_.write(files::kUpdateMarkFile, "[update]\ntype=4\n");
    const int reply = Main([] {
        ORV_MsgQueueHelper::msgObject reload(NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, 8, 0, nullptr, 0, nullptr);
        const int answer = NS_DIRECTORY::OnDirectoryMessage(reload);
        // The reload is still out: an import now is refused.
        ORV_MsgQueueHelper::msgObject import(NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, 46, 0, nullptr, 0, nullptr);
        EXPECT_EQ(NS_DIRECTORY::OnDirectoryMessage(import), NS_DIRECTORY::DIRECTORY_XPORT_BUSY);
        return answer;
    });
    // The reload is answered with 1 as soon as it is under way, not when it has finished.
    EXPECT_EQ(reply, 1);
    EXPECT_EQ(LoggedCount("Local contact: begin to reload contact and group."), 1);
    // The refusal comes before the import starts, so its opening log line must not appear.
    EXPECT_EQ(LoggedCount("Local contact: begin to xport contact. (0)"), 0);
    EXPECT_NE(root_.read(files::kUpdateMarkFile).find("type=7"), std::string::npos);
    const std::vector<Notice> notices = Notices();
    EXPECT_TRUE(std::find(notices.begin(), notices.end(), kLoading) != notices.end());
    EXPECT_TRUE(std::find(notices.begin(), notices.end(), kChanged) == notices.end());  // nothing for the refusal
}

// A sender waiting for the reply, as the web pages send to "app_ziRazod".
TEST_F(DirectoryMessageTest, ASynchronousSenderGetsTheCodeAsItsReply) {
    Open();
    // A sent message is dispatched through the registered handlers, unlike the direct calls above,
    // so the registration has to come first.
    ASSERT_EQ(Main([] { return Directory_RegisterMessage(); }), 1);
    // The send comes from the test's own thread and waits up to 5000 ms for the host's thread to
    // answer. Two values with different answers, 9 giving 0 and 1 giving 1, show that the reply is
    // the handler's code and not a fixed result.
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(host_->handle(), NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, 46, 9, 0, nullptr, 5000),
              0);
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(host_->handle(), NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, 46, 1, 0, nullptr, 5000),
              1);
}

TEST_F(DirectoryMessageTest, TheSaveTimerWritesBothOwedListsAndNothingForOtherTimers) {
    Open();
    // Both files cannot be written (a folder in their place): the changes stay owed.
    std::filesystem::remove(root_.path(files::kGroupFile));
    std::filesystem::remove(root_.path(files::kContactFile));
    std::filesystem::create_directories(root_.path(files::kGroupFile));
    std::filesystem::create_directories(root_.path(files::kContactFile));
    // Each add tries to write its file at once and fails on the folder, yet the record stays in
    // the model and the dirty flag records the write still owed.
    Main([] {
        CContactGeneralModel* model = CContactGeneralModel::GetInstance();
        model->AddGroup(GroupRecord("Team"));
        model->AddContact(Record("Ann", "All Contacts", "100"));
        EXPECT_TRUE(model->MyGetGroupDirty());
        EXPECT_TRUE(model->MyGetContactDirty());
    });
    // The folders are empty, so a plain remove is enough to free both paths. From here a write can
    // succeed, and a missing file means that nobody tried.
    std::filesystem::remove(root_.path(files::kGroupFile));
    std::filesystem::remove(root_.path(files::kContactFile));
    // One wrong half at a time: first the right message with a foreign timer id, then the right
    // timer id under another message. Both are answered with -1 and must leave the owed changes
    // unwritten.
    EXPECT_EQ(Timer(TM_TIMER, 83178), -1);
    EXPECT_EQ(Timer(0x8114, NS_DIRECTORY::CONTACT_SAVE_TIMER_ID), -1);
    EXPECT_FALSE(root_.exists(files::kGroupFile));
    EXPECT_FALSE(root_.exists(files::kContactFile));
    // A single expiry settles both debts, the group file and the contact file, and answers 0.
    EXPECT_EQ(Timer(TM_TIMER, NS_DIRECTORY::CONTACT_SAVE_TIMER_ID), 0);
    EXPECT_NE(root_.read(files::kGroupFile).find("Team"), std::string::npos);
    EXPECT_NE(root_.read(files::kContactFile).find("Ann"), std::string::npos);
}

}  // namespace
}  // namespace local_contacts_test
