// Reloading the local phone book in the background through the save job, the save job on its own,
// and a write that fails: the change stays owed and the save timer writes it later.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonUnitsInterface.h"
#include "ContactLocalSaveAction.h"
#include "LocalContactsFixture.h"
#include "orv_msg.h"
#include "orv_registry.h"
#include "support/env.h"
#include "support/file_permissions.h"
#include "support/wait.h"

namespace local_contacts_test {
namespace {

using NS_DIRECTORY::CContactLocalSaveAction;

class LocalContactReloadTest : public LocalContactsTest {
protected:
    static int Error() { return CommonUnits_SetErrorId(0); }
    // Waits for the end of the background reload.
    bool WaitReloaded() {
        // The end notice comes after a failed reload too, so this waits for the end and not for
        // success. Call Forget before the reload starts, or an older end notice would stop the
        // wait at once.
        return support::wait_until(
            [&] {
                // Notices returns a new list at each call. Both iterators have to come from one
                // copy.
                const std::vector<Notice> sent = Notices();
                return std::find(sent.begin(), sent.end(), kLoaded) != sent.end();
            },
            std::chrono::seconds(10));
    }
};

// The model is opened on one set of files, then the files are replaced on disk. During the reload
// the old lists answer and changes are refused; afterwards both lists hold the new content.
TEST_F(LocalContactReloadTest, ABackgroundReloadRefusesChangesThenTakesOverBothLists) {
    WriteGroups(DefaultGroups());
    WriteContacts({Contact("ann", "0", "100")});
    CContactGeneralModel* model = Open();
    // This file names group 0 "Everyone" and has no Blacklist. The loaded list corrects both.
    const std::string groupFile = Document(files::kGroupRoot, {Group(0, "Everyone", 1), Group(7, "Work"), Group(3, "Family")});
    root_.write(files::kGroupFile, groupFile);  // no group 1
    WriteContacts({Element("contact", {{"display_name", "cyd"}, {"office_number", "300"}, {"other_number", "301"},
                                       {"group_id_name", "1"}}),
                   Element("contact", {{"display_name", "bob"}, {"mobile_number", "200"}, {"is_favorate", "1"}})});
    // Cleared after the opening, so the notices, the log and the call history below come from the
    // reload only.
    Forget();
    support::LogicStubRecorder::clear();

    // The job comes back on this same thread, so it has to wait until the whole block is done.
    // That makes the state "reload running" certain for the checks inside.
    Main([&] {
        ASSERT_TRUE(model->ReloadGroupAndItemByHttp());
        // Until the job comes back on this thread: changes are refused, the old lists answer.
        EXPECT_TRUE(model->IsReloadGroupAndItemByHttp());
        // Changes to contacts and to groups are both refused with -13 while the reload runs.
        EXPECT_EQ(model->AddContact(Record("new")), -1);
        EXPECT_EQ(Error(), -13);
        EXPECT_FALSE(model->RemoveGroup("Family"));
        EXPECT_EQ(Error(), -13);
        EXPECT_EQ(model->GetContactNameByPhoneNumber("100"), "ann");
    });
    ASSERT_TRUE(WaitReloaded());
    // Copied before the next calls on the model can add lines of their own.
    const std::vector<std::string> lines = Logged();

    // Both lists are taken over under a single change notice, between the start and the end.
    EXPECT_EQ(Notices(), (std::vector<Notice>{kLoading, kChanged, kLoaded}));
    EXPECT_FALSE(model->IsReloadGroupAndItemByHttp());
    EXPECT_EQ(Names(model), (std::vector<std::string>{"bob", "cyd"}));
    // Group 0 has its fixed name again and group 1 is back at the end, with the user groups sorted
    // between them.
    EXPECT_EQ(GroupNames(model), (std::vector<std::string>{"All Contacts", "Family", "Work", "Blacklist"}));
    EXPECT_EQ(model->GetCurrentBlackCount(), 1);
    EXPECT_EQ(model->GetCurrentFavorateCount(), 1);
    EXPECT_TRUE(Main([&] { return model->IsBlackContactNumber("301"); }));
    // The corrected groups exist in memory only. This has to be checked before the next line adds
    // a group, which is a change that gets saved.
    EXPECT_EQ(root_.read(files::kGroupFile), groupFile);  // nothing written
    EXPECT_EQ(Main([&] { return model->AddGroup(GroupRecord("Next")); }), 2);
    // The largest id in the file is 7, so the new group gets 8; the gap at 2 is not filled. The 2
    // returned above is its place, between "Family" and "Work".
    EXPECT_EQ(Main([&] { return model->GetGIdByGName("Next"); }), 8);

    // The old names are taken out of the call history first, then the new ones are put in. Later
    // entries may follow, so only the first two are pinned.
    const std::vector<support::StubCall> history = History();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0].name, "CallLog_ResetLogContactName");
    EXPECT_EQ(history[1].name, "CCallLogModel::UpdateDispName");
    const auto pairs = support::LogicStubRecorder::display_name_updates();
    ASSERT_EQ(pairs.size(), 1u);
    std::vector<std::string> named;
    for (const SuperSearchItemData& pair : pairs[0]) named.push_back(pair.m_strDisplayName + "=" + pair.m_strNumber);
    // One pair for each number, in the order of the names: "cyd" has an office and another number
    // and appears twice, although blacklisted.
    EXPECT_EQ(named, (std::vector<std::string>{"bob=200", "cyd=300", "cyd=301"}));

    // The groups are replaced before the contacts, which refer to them by id. The call history is
    // updated inside the contact step, and the screens are told last.
    const std::vector<std::string> steps = {
        "CContactGeneralModel::OnTaskActionCallback begin",
        "CContactGeneralModel::OnTaskActionCallback MyClearGroupList begin",
        "CContactGeneralModel::OnTaskActionCallback MyClearGroupList end",
        "CContactGeneralModel::OnTaskActionCallback MyLoadGroupFromTaskAction begin",
        "CContactGeneralModel::OnTaskActionCallback MyLoadGroupFromTaskAction end",
        "CContactGeneralModel::OnTaskActionCallback MyClearContactList begin",
        "CContactGeneralModel::OnTaskActionCallback MyClearContactList end",
        "CContactGeneralModel::OnTaskActionCallback MyLoadContactFromTaskAction begin",
        "CContactGeneralModel::MyLoadContactFromTaskAction UpdateDispName begin",
        "CContactGeneralModel::MyLoadContactFromTaskAction UpdateDispName end",
        "CContactGeneralModel::OnTaskActionCallback MyLoadContactFromTaskAction end",
        "CContactGeneralModel::OnTaskActionCallback notify UI to reload",
    };
    std::vector<std::string> seen;
    // With a search position of 0, rfind only tests whether the line begins with the prefix.
    for (const std::string& line : lines)
        if (line.rfind("CContactGeneralModel::", 0) == 0) seen.push_back(line);
    EXPECT_EQ(seen, steps);
}

TEST_F(LocalContactReloadTest, AFailedReloadKeepsTheListsAndStillEnds) {
    WriteContacts({Contact("ann", "0", "100")});
    CContactGeneralModel* model = Open();
    // A well-formed file with the wrong root element, so the contact part of the reload fails.
    root_.write(files::kContactFile, "<?xml version=\"1.0\"?>\n<root_group/>\n");
    Forget();

    ASSERT_TRUE(Main([&] { return model->ReloadGroupAndItemByHttp(); }));
    ASSERT_TRUE(WaitReloaded());

    // No change notice comes between start and end, since the old lists stay.
    EXPECT_EQ(Notices(), (std::vector<Notice>{kLoading, kLoaded}));
    EXPECT_EQ(Names(model), std::vector<std::string>{"ann"});
    EXPECT_EQ(model->GetCurrentGroupCount(), 5);
    // The failed reload has to lift the ban on changes too, or the phone book would stay locked.
    EXPECT_GE(Main([&] { return model->AddContact(Record("bob")); }), 0);
}

TEST_F(LocalContactReloadTest, AReloadAskedForWhileOneRunsReadsTheFilesAgain) {
    CContactGeneralModel* model = Open();
    // The two jobs run on two workers and may come back in either order.
    for (int round = 0; round < 10; ++round) {
        // Names the round in a failure message.
        SCOPED_TRACE("round " + std::to_string(round));
        WriteContacts({Contact("first", "0")});
        Forget();
        // Both requests are made in one block, so neither job can come back between them. The file
        // is rewritten before the second request, which makes that job the one with the current
        // content.
        Main([&] {
            ASSERT_TRUE(model->ReloadGroupAndItemByHttp());
            WriteContacts({Contact("second" + std::to_string(round), "0")});
            ASSERT_TRUE(model->ReloadGroupAndItemByHttp());
        });
        ASSERT_TRUE(WaitReloaded());
        // The older job, when it comes back after the newer one, changes nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Two requests give one start, one change and one end: only the newer job's lists are
        // taken. The pause above gives a late older job time to do harm if it could.
        EXPECT_EQ(Notices(), (std::vector<Notice>{kLoading, kChanged, kLoaded}));
        // The round number in the name tells this round's contacts from those of the round before.
        EXPECT_EQ(Names(model), std::vector<std::string>{"second" + std::to_string(round)});
    }
}

// ---- The save job on its own, run at once on the test's thread.

class LocalSaveJobTest : public LocalContactsTest {
protected:
    // Destroys the last job made, or passes null when a test made none. It runs before the base
    // class takes its part down.
    void TearDown() override {
        Directory_DestroyLocalSaveAction(job_);
        LocalContactsTest::TearDown();
    }
    // The two flags choose which parts the job handles, for loading as well as for saving. A test
    // that calls this twice has to destroy the first job itself, because job_ is overwritten.
    CContactLocalSaveAction* Job(bool groups, bool items) {
        job_ = Directory_CreateLocalSaveAction();
        job_->SetGroupDirty(groups);
        job_->SetGroupFilePath(files::kGroupFile);
        job_->SetItemDirty(items);
        job_->SetItemFilePath(files::kContactFile);
        return job_;
    }
    // Writes a group as id, "ro" if read-only, and name, so a whole list compares as text.
    static std::vector<std::string> GroupsOf(const CContactLocalSaveAction* job) {
        std::vector<std::string> groups;
        for (const auto& group : job->GetGroupList())
            groups.push_back(std::to_string(group.m_nId) + (group.m_isReadOnly ? " ro " : " ") + group.m_strDisplayName);
        return groups;
    }

    CContactLocalSaveAction* job_ = nullptr;
};

// Covers what a load puts right: order, missing fixed groups, repeated and empty names, and the
// name index.
TEST_F(LocalSaveJobTest, ALoadSortsFillsInTheFixedGroupsAndKeepsFirstNames) {
    // Neither fixed group is in this file. The second "Company" and the group without a name are
    // dropped.
    WriteGroups({Group(3, "family"), Group(2, "Company"), Group(5, "Company"), Group(6, "")});
    // "Ann" comes twice and "ann" once, "cy" has no line after "bob" had 5, and the last record
    // has no name.
    WriteContacts({Element("contact", {{"display_name", "bob"}, {"line", "5"}, {"group_id_name", "2"}}),
                   Element("contact", {{"display_name", "Ann"}, {"mobile_number", "1"}, {"name_index", "9"}}),
                   Element("contact", {{"display_name", "cy"}, {"group_id_name", "3"}}),
                   Element("contact", {{"display_name", "ann"}, {"mobile_number", "2"}}),
                   Element("contact", {{"display_name", "Ann"}, {"mobile_number", "3"}}), Element("contact", {})});
    CContactLocalSaveAction* job = Job(true, true);

    ASSERT_TRUE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_SUCCESS);
    EXPECT_EQ(GroupsOf(job), (std::vector<std::string>{"0 ro All Contacts", "2 Company", "3 family", "1 ro Blacklist"}));
    // Each entry reads name, mobile number, group id, line, name index. A contact without a group
    // gets -1. The index 9 stored for "Ann" is replaced by 266, worked out from the name; the
    // second "Ann", with number 3, is dropped.
    std::vector<std::string> items;
    for (const auto& item : job->GetItemList())
        items.push_back(item.m_strDisplayName + " " + item.m_strMobileNumber + " " + std::to_string(item.m_nGroupId) +
                        " " + std::to_string(item.m_nLine) + " " + item.m_strNameIndex);
    // Case variants both stay, in file order; "cy" has no line, whatever came before it.
    EXPECT_EQ(items, (std::vector<std::string>{"Ann 1 -1 0 266", "ann 2 -1 0 266", "bob  2 5 262", "cy  3 0 29"}));
}

TEST_F(LocalSaveJobTest, APartThatFailsOrIsNotAskedForFailsTheJob) {
    WriteGroups(DefaultGroups());
    // The root element is not the expected one, so no contact can be read while the groups can.
    root_.write(files::kContactFile, "<?xml version=\"1.0\"?>\n<contacts/>\n");

    CContactLocalSaveAction* job = Job(true, true);
    EXPECT_FALSE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_FILE_EMPTY);
    EXPECT_EQ(job->GetGroupList().size(), 5u);  // the group part still ran
    EXPECT_TRUE(job->GetItemList().empty());
    // The next Job call overwrites job_, so the first job is destroyed here.
    Directory_DestroyLocalSaveAction(job);

    WriteContacts({Contact("ann", "0")});
    // The contact file is in order now but its part is not asked for. The job still counts as
    // failed, with the unknown error, although the groups were loaded.
    job = Job(true, false);
    EXPECT_FALSE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_UNKNOWN_ERROR);
    EXPECT_EQ(job->GetGroupList().size(), 5u);
}

TEST_F(LocalSaveJobTest, ASaveWritesBothFilesAndFailsWhenOneIsNotWritten) {
    CContactGeneralModel::ItemData ann;
    ann.m_strDisplayName = "ann";
    // A full path in the sound folder is written as "Config:a.wav", the reverse of what a load
    // does.
    ann.m_strRing = "/data/userdata/sound/a.wav";
    ann.m_strNameIndex = "266";
    ann.m_nGroupId = 3;
    CContactLocalSaveAction* job = Job(true, true);
    // Turns the job from loading to saving: Exec now writes the lists set below.
    job->SetRead(false);
    job->SetGroupList({CContactGeneralModel::GroupData{3, "Family", "", false}});
    job->SetItemList({ann});

    ASSERT_TRUE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_SUCCESS);
    // The files are compared as whole text, so the order of the attributes and the spacing are
    // pinned as well.
    EXPECT_EQ(root_.read(files::kGroupFile),
              Document(files::kGroupRoot, {"<group id_name=\"3\" display_name=\"Family\" ring=\"\" read_only=\"0\" />"}));
    EXPECT_EQ(root_.read(files::kContactFile),
              Document(files::kContactRoot,
                       {"<contact display_name=\"ann\" office_number=\"\" mobile_number=\"\" other_number=\"\" "
                        "line=\"0\" ring=\"Config:a.wav\" group_id_name=\"3\" default_photo=\"\" selected_photo=\"0\" "
                        "is_favorate=\"0\" name_index=\"266\" />"}));

    // The folder does not exist, so the contacts cannot be written. SaveGroup still succeeds on
    // its own, which shows that one failed part is enough to fail Exec.
    job->SetItemFilePath("/config/missing/contact_list.xml");
    EXPECT_FALSE(job->Exec());
    EXPECT_FALSE(job->SaveItem());
    EXPECT_TRUE(job->SaveGroup());
}

// ---- A write that fails.

std::mutex g_timer_mutex;
// Filled by the timer hooks and emptied by TimerCalls, possibly on different threads; touch it
// only with g_timer_mutex held.
std::vector<std::string> g_timer_calls;

int KeepTimerSet(uintptr_t id, int interval) {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    g_timer_calls.push_back("set " + std::to_string(id) + " " + std::to_string(interval));
    // With -1 the hook only watches, and the timer is set as usual.
    return -1;
}
int KeepTimerKill(uintptr_t id) {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    g_timer_calls.push_back("kill " + std::to_string(id));
    return -1;
}
// The hooks are registered by address, so this object has to live as long as they are in use.
const orvx_timer_hooks kTimerHooks = {KeepTimerSet, KeepTimerKill};

// Records the thread timers set and killed while it lives; they still run.
struct TimerRecorder {
    TimerRecorder() { orvx_set_timer_hooks(&kTimerHooks); }
    ~TimerRecorder() { orvx_set_timer_hooks(nullptr); }
};

// Returns the calls so far and empties the list under one lock, so a call is reported once and
// none is lost in between.
std::vector<std::string> TimerCalls() {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    return std::exchange(g_timer_calls, {});
}

// The folder of the contact file is made read-only, two changes are made, and then the save
// timer's handler is called by hand once the folder can be written again.
TEST_F(LocalContactReloadTest, AWriteThatFailsStaysOwedUntilTheSaveTimerWritesIt) {
    CContactGeneralModel* model = Open();
    ASSERT_GE(Main([&] { return model->AddContact(Record("ann")); }), 0);
    // Saved with "ann" in it, this is the content the file must keep while the writes fail.
    const std::string written = root_.read(files::kContactFile);
    // The mark goes to 1 with a successful write, so it is put back to 0 to show whether one took
    // place.
    orvSetRegistryInt(files::kUpdateMarkFile, "update", "type", 0);
    TimerRecorder timers;
    // Throws away timer calls recorded earlier; only those of the failing writes are compared.
    TimerCalls();
    Forget();

    const std::string data = root_.path("/config/data");
    ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
    std::unique_ptr<support::PermissionsBind> permissions;
    // Linux keeps capabilities for each thread, so the one that overrides file permissions has to
    // be taken from the thread that writes. Without this a run as root would write despite the
    // mode.
    Main([&] { permissions = std::make_unique<support::PermissionsBind>(); });  // the writer's thread
    bool bound = permissions->bound();
    if (bound) {
        // These are EXPECTs on purpose of order: an ASSERT would leave the test here, with the
        // folder still read-only and the capability not yet given back on its own thread.
        EXPECT_GE(Main([&] { return model->AddContact(Record("bob")); }), 0);
        EXPECT_GE(Main([&] { return model->UpdateContactData("bob", Record("bob", "All Contacts", "1")); }), 0);
    }
    Main([&] { permissions.reset(); });
    ::chmod(data.c_str(), 0755);
    // Checked only after the capability and the folder's mode are restored, because it may end the
    // test.
    SUPPORT_REQUIRE(bound, "cannot take CAP_DAC_OVERRIDE out of the main thread's effective set");

    // The lists changed and the screens were told; the file, the mark and the flag say it is owed.
    EXPECT_EQ(Names(model), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(Notices(), (std::vector<Notice>{kChanged, kChanged}));
    EXPECT_TRUE(model->MyGetContactDirty());
    EXPECT_EQ(root_.read(files::kContactFile), written);
    EXPECT_EQ(orvGetRegistryInt(files::kUpdateMarkFile, "update", "type", 0), 0);
    // Each of the two changes tried to write and failed, and each set the same timer, 83179, to
    // 5000 ms.
    EXPECT_EQ(LoggedCount("CContactGeneralModel::SaveContactToXml failed, retried in 5000 ms"), 2);
    EXPECT_EQ(TimerCalls(), (std::vector<std::string>{"set 83179 5000", "set 83179 5000"}));

    // The handler is called directly, so the test need not wait the five seconds. Another timer's
    // id is turned down.
    EXPECT_FALSE(Main([&] { return model->OnTimeoutSaveContact(83178); }));
    EXPECT_TRUE(Main([&] { return model->OnTimeoutSaveContact(83179); }));
    EXPECT_FALSE(model->MyGetContactDirty());
    // The single late write holds the latest state, with the number that the second change gave to
    // "bob".
    EXPECT_NE(root_.read(files::kContactFile).find("display_name=\"bob\" office_number=\"\" mobile_number=\"1\""),
              std::string::npos);
    EXPECT_EQ(orvGetRegistryInt(files::kUpdateMarkFile, "update", "type", 0), 1);
    // The successful write stops the timer, and no new one is set.
    EXPECT_EQ(TimerCalls(), std::vector<std::string>{"kill 83179"});
}

}  // namespace
}  // namespace local_contacts_test
