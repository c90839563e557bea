// The pages of the local phone book, its searches in place and in the background, the default
// icons, and the group and contact editor facades.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "ContactEditorController.h"
#include "ContactGroupController.h"
#include "DirectoryInterface.h"
#include "LocalContactSearchAction.h"
#include "LocalContactsFixture.h"
#include "support/task_jobs.h"
#include "support/wait.h"

namespace local_contacts_test {
namespace {

using namespace NS_DIRECTORY;

const char kImages[] = "/phone/resource/mediafile/contact_image_file_list.xml";
// The full path that "Config:p.png" in a contact record stands for.
const char kPhoto[] = "/data/userdata/contact-image/p.png";
// Registered in SetUp as the icon for contacts; the list pages show it where a favourites page
// shows the photo.
const char kIcon[] = "/theme/contacts/contact_icon.png";

class LocalContactPagesTest : public LocalContactsTest {
protected:
    // The base set-up comes first, because root_ and Main are reached through it. The image folder
    // and the icon are in place before a test opens the model.
    void SetUp() override {
        LocalContactsTest::SetUp();
        // One folder of contact images, holding the contacts' photo.
        root_.write(kImages,
                    "<RootContactImage><Folder filter=\".png\"><Item path=\"Config:\" can_read=\"1\" can_write=\"1\" "
                    "short_name=\"n\"/></Folder></RootContactImage>");
        root_.write(kPhoto, "png");
        Main([] { Directory_SetDefaultIcon(DIRECTORY_ICON_CONTACT, kIcon); });
    }
    static int Error() { return CommonUnits_SetErrorId(0); }

    // Builds a request for up to count entries starting at place from. The total is set to -1, a
    // value no answered page has, so a test can tell whether the model wrote it.
    template <class Page>
    static Page Window(int from, int count) {
        Page page;
        page.m_nIndexFrom = from;
        page.m_nCountToGet = count;
        page.m_nTotalCount = -1;
        return page;
    }
    template <class Entry>
    static std::vector<std::string> NamesOf(const std::list<Entry>& entries) {
        std::vector<std::string> names;
        for (const Entry& entry : entries) names.push_back(entry.m_strDisplayName);
        return names;
    }
    // Four contacts that overlap on purpose: "ben" is blacklisted and a favourite, "cyd" and "dee"
    // are in Family, "ann" and "cyd" have photos. That makes three contacts outside the blacklist,
    // three favourites and two in Family.
    void Phonebook() {
        const std::string photo = "Config:p.png";
        WriteContacts({Element("contact", {{"display_name", "ann"}, {"default_photo", photo}, {"is_favorate", "1"}}),
                       Element("contact", {{"display_name", "ben"}, {"group_id_name", "1"}, {"is_favorate", "1"}}),
                       Element("contact", {{"display_name", "cyd"}, {"group_id_name", "3"}, {"default_photo", photo}}),
                       Element("contact", {{"display_name", "dee"}, {"group_id_name", "3"}, {"is_favorate", "1"}})});
    }
};

using NameList = std::vector<std::string>;

// Group pages work on places in the list. Because the Blacklist is the last group, leaving it out
// shortens the list without moving the others.
TEST_F(LocalContactPagesTest, GroupPagesCountTheBlacklistOnlyWhenAsked) {
    CContactGeneralModel* model = Open();
    ASSERT_EQ(model->GetCurrentGroupCount(), 5);

    auto simple = Window<ContactGroupSimpleListData>(0, 10);
    ASSERT_TRUE(Main([&] { return model->GetGroupSimpleList(&simple); }));
    EXPECT_EQ(simple.m_nTotalCount, 4);
    // Ids are not places: "Company" is second in the list with id 2, since id 1 belongs to the
    // Blacklist, which this simple list leaves out.
    std::vector<std::pair<std::string, int>> entries;
    for (const ContactGroupSimpleData& entry : simple.m_listData) entries.emplace_back(entry.m_strDisplayName, entry.m_nId);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"All Contacts", 0}, {"Company", 2}, {"Family", 3},
                                                                 {"Friend", 4}}));
    for (bool withBlacklist : {true, false}) {
        auto groups = Window<ContactGroupListData>(0, 10);
        ASSERT_TRUE(Main([&] { return model->GetGroupList(&groups, withBlacklist); }));
        EXPECT_EQ(groups.m_nTotalCount, withBlacklist ? 5 : 4);
        EXPECT_EQ(groups.m_listData.back().m_strDisplayName, withBlacklist ? "Blacklist" : "Friend");
    }
    // Starting at place 1 skips "All Contacts"; two entries follow.
    auto middle = Window<ContactGroupListData>(1, 2);
    ASSERT_TRUE(Main([&] { return model->GetGroupList(&middle, true); }));
    EXPECT_EQ(NamesOf(middle.m_listData), (NameList{"Company", "Family"}));
    // Five groups fill the places 0 to 4, so a page from 5 is refused and its total keeps the -1.
    auto beyond = Window<ContactGroupListData>(5, 2);
    EXPECT_FALSE(Main([&] { return model->GetGroupList(&beyond, true); }));
    EXPECT_EQ(beyond.m_nTotalCount, -1);
    EXPECT_FALSE(Main([&] { return model->GetGroupList(nullptr, true); }));
}

TEST_F(LocalContactPagesTest, ContactPagesLeaveTheBlacklistOutAndShowTheListIcon) {
    Phonebook();
    CContactGeneralModel* model = Open();

    // Id 0 gathers the contacts of the other groups too, such as "cyd" and "dee" from Family, but
    // not the blacklisted "ben".
    auto all = Window<ContactGeneralItemListData>(0, 10);
    ASSERT_TRUE(Main([&] { return model->GetContactListById(&all, 0); }));
    EXPECT_EQ(NamesOf(all.m_listData), (NameList{"ann", "cyd", "dee"}));
    EXPECT_EQ(all.m_nTotalCount, 3);
    // Even "ann" and "cyd", who have photos, show the registered icon on a list page.
    for (const ContactGeneralItemData& entry : all.m_listData) EXPECT_EQ(entry.m_strPhoto, kIcon) << entry.m_strDisplayName;

    // Favourites keep their photos; the default image stands in for a missing one.
    auto favourites = Window<ContactGeneralItemListData>(0, 10);
    ASSERT_TRUE(Main([&] { return model->GetFavorateList(&favourites); }));
    // The favourites do include the blacklisted "ben", unlike the page for group 0.
    EXPECT_EQ(NamesOf(favourites.m_listData), (NameList{"ann", "ben", "dee"}));
    EXPECT_EQ(favourites.m_nTotalCount, model->GetCurrentFavorateCount());
    EXPECT_EQ(favourites.m_listData.front().m_strPhoto, kPhoto);
    // "dee" has no photo, so the last entry shows the default image.
    EXPECT_EQ(favourites.m_listData.back().m_strPhoto, CommonUnits_GetDefaultContactImage());

    struct Case {
        const char* what;
        // The page is passed in, so that one table can hold calls by action, by group name and by
        // id.
        std::function<bool(ContactGeneralItemListData*)> page;
        bool given;
        NameList names;
    };
    // A click action is the prefix "local_contact_" followed by a group id. Naming id 1 outright
    // opens the Blacklist, though the page for id 0 leaves it out. A missing id, another prefix,
    // an unknown group, an empty name, a negative id and a null page are refused.
    const Case cases[] = {
        {"local_contact_3", [&](auto* l) { return model->GetContactListByClickAction(l, "local_contact_3"); }, true,
         {"cyd", "dee"}},
        {"local_contact_1", [&](auto* l) { return model->GetContactListByClickAction(l, "local_contact_1"); }, true,
         {"ben"}},
        {"Family", [&](auto* l) { return model->GetContactList(l, "Family"); }, true, {"cyd", "dee"}},
        {"no id", [&](auto* l) { return model->GetContactListByClickAction(l, "local_contact_"); }, false, {}},
        {"another action", [&](auto* l) { return model->GetContactListByClickAction(l, "broadsoft_phonebook_1"); },
         false, {}},
        {"no group 9", [&](auto* l) { return model->GetContactListByClickAction(l, "local_contact_9"); }, false, {}},
        {"no group name", [&](auto* l) { return model->GetContactList(l, ""); }, false, {}},
        {"a negative id", [&](auto* l) { return model->GetContactListById(l, -1); }, false, {}},
        {"a null page", [&](auto*) { return model->GetContactListById(nullptr, 0); }, false, {}},
    };
    for (const Case& c : cases) {
        // A new page for each case, so a refused call has to leave the list empty by itself.
        auto page = Window<ContactGeneralItemListData>(0, 10);
        EXPECT_EQ(Main([&] { return c.page(&page); }), c.given) << c.what;
        EXPECT_EQ(NamesOf(page.m_listData), c.names) << c.what;
    }
    // A window starting past the phone book is refused: the total stays unwritten.
    auto beyond = Window<ContactGeneralItemListData>(4, 2);
    EXPECT_FALSE(Main([&] { return model->GetContactListById(&beyond, 0); }));
    EXPECT_EQ(beyond.m_nTotalCount, -1);
    // Places count within the group: Family holds "cyd" at 0 and "dee" at 1. The total is the size
    // of the group, 2, not the number of entries returned.
    auto second = Window<ContactGeneralItemListData>(1, 1);
    ASSERT_TRUE(Main([&] { return model->GetContactListById(&second, 3); }));
    EXPECT_EQ(NamesOf(second.m_listData), NameList{"dee"});
    EXPECT_EQ(second.m_nTotalCount, 2);
}

TEST_F(LocalContactPagesTest, DuringABackgroundReloadSearchesAreRefusedAndPagesAnswer) {
    Phonebook();
    CContactGeneralModel* model = Open();
    support::TestCallback callback;
    // Everything up to the closing bracket runs in one go on the main thread, where the reload job
    // comes back. The reload therefore cannot end between two of these calls.
    Main([&] {
        ASSERT_TRUE(model->ReloadGroupAndItemByHttp());
        ContactGeneralSearchItemListData list;
        list.m_nCountToGet = 10;
        // In place and in the background, with and without the multi-number window, by action and
        // by group name: the four ways to start a search.
        const std::function<bool()> searches[] = {
            [&] { return model->Search(&list, "local_contact_0", "a"); },
            [&] { return model->SearchWithMutlNumber(&list, "local_contact_0", "a"); },
            [&] { return model->SearchAsync("local_contact_0", "a", 0, 10, &callback); },
            [&] { return model->SearchWithMutlNumberAsync(&list, "All Contacts", "a", &callback); },
        };
        // Reading the error id clears it, so each search has to set -13 itself.
        for (const auto& search : searches) {
            EXPECT_FALSE(search());
            EXPECT_EQ(Error(), -13);
        }
        auto page = Window<ContactGeneralItemListData>(0, 10);
        // Pages are still served from the lists loaded before the reload began.
        EXPECT_TRUE(model->GetContactListById(&page, 0));
        EXPECT_EQ(page.m_nTotalCount, 3);
    });
    // A refused background search does not call back; the false result is the only answer.
    EXPECT_TRUE(callback.trace()->calls().empty());
    // The reload ends before the model goes (its job is released then).
    support::wait_until([&] { return !Main([&] { return model->IsReloadGroupAndItemByHttp(); }); },
                        std::chrono::seconds(10));
}

// The test follows one search job from its settings, over the call back on the main thread, to its
// result, and then uses the same job for a second search.
TEST_F(LocalContactPagesTest, ABackgroundSearchRunsOnItsWorkerAndComesBackToTheCaller) {
    Phonebook();
    CContactGeneralModel* model = Open();
    Forget();
    ContactGeneralSearchItemListData page;
    std::unique_ptr<support::TestCallback> onMain;  // made on the main thread: the jobs come back there
    Main([&] { onMain = std::make_unique<support::TestCallback>(); });

    ASSERT_TRUE(Main([&] { return model->SearchAsync("local_contact_0", "3", 1, 10, onMain.get()); }));
    EXPECT_EQ(LoggedCount("Local contact: search group id 0"), 1);
    // The model keeps this job and uses it again, so the pointer also shows the settings of the
    // second search below.
    CLocalContactSearchAction* job = model->GetSearchAction();
    EXPECT_EQ(job->GetSearchString(), "3");
    EXPECT_EQ(job->GetSearchGroupId(), 0);
    EXPECT_EQ(job->GetSearchBeginIndex(), 1);
    EXPECT_EQ(job->GetSearchCount(), 10);
    EXPECT_FALSE(job->IsShowMutlNumber());
    EXPECT_FALSE(job->IsSync());
    EXPECT_TRUE(job->IsRead());
    EXPECT_EQ(job->GetCallback(), onMain.get());

    // The result may only be read after the call back, since the job works on another thread until
    // then.
    ASSERT_TRUE(onMain->trace()->wait_calls(1));
    const auto call = onMain->trace()->calls().front();
    EXPECT_EQ(call.job, job);
    // The call arrives on the main thread, not on the worker that did the search.
    EXPECT_EQ(call.thread, host_->thread_id());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_SUCCESS);
    // Name indexes: "cyd" 293, "dee" 333, and the blacklisted "ben" 236; position 1 is "dee".
    const ContactGeneralSearchItemListData result = job->GetSearchResult();
    // The total counts the matches before the window is cut: 293 and 333 contain a 3, and 236
    // would too but is blacklisted. Starting at place 1 leaves a single entry of the two.
    EXPECT_EQ(result.m_nTotalCount, 2);
    EXPECT_EQ(NamesOf(result.m_listData), NameList{"dee"});
    EXPECT_EQ(result.m_strSearchKey, "3");

    // By group name, with the multi-number window, the page's own position and count.
    page.m_nIndexFrom = 0;
    page.m_nCountToGet = 2;
    // Here the window comes from the page and the group from its name. "d" is looked up in the
    // names, and both Family contacts contain it.
    ASSERT_TRUE(Main([&] { return model->SearchWithMutlNumberAsync(&page, "Family", "d", onMain.get()); }));
    EXPECT_TRUE(job->IsShowMutlNumber());
    EXPECT_EQ(job->GetSearchGroupId(), 3);
    // The trace still holds the first call, so the second search is done when two are counted.
    ASSERT_TRUE(onMain->trace()->wait_calls(2));
    EXPECT_EQ(NamesOf(job->GetSearchResult().m_listData), (NameList{"cyd", "dee"}));
    // An unknown group name and an action without a numeric id are both refused before a job
    // starts.
    EXPECT_FALSE(Main([&] { return model->SearchWithMutlNumberAsync(&page, "Nowhere", "d", onMain.get()); }));
    EXPECT_FALSE(Main([&] { return model->SearchAsync("local_contact_x", "d", 0, 1, onMain.get()); }));

    // A write is refused; the job's search without a model fails.
    Main([&] {
        // Both searches have reported by now, so the job is idle and can be run directly.
        job->SetRead(false);
        EXPECT_FALSE(job->Exec());
        EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_UPLOAD_NOT_SUPPORTED);
    });
    // Released on the main thread, where it was made.
    Main([&] { onMain.reset(); });
}

// No model is opened here. The job is complete, with text, group and count, so the missing model
// is the one thing that can fail it.
TEST_F(LocalContactPagesTest, TheSearchJobFailsWithoutTheModel) {
    CLocalContactSearchAction* job = TaskAction_CreateLocalContactSearchAction();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetRequestType(), NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH);
    job->SetSearchString("a");
    job->SetSearchGroupId(0);
    job->SetSearchCount(1);
    EXPECT_FALSE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_SEARCH_FAILED);
    TaskAction_DestroyLocalContactSearchAction(job);
    // Destroying a null job has to be tolerated.
    TaskAction_DestroyLocalContactSearchAction(nullptr);
}

TEST_F(LocalContactPagesTest, TheDefaultIconsAreTheLastRegistered) {
    Main([] {
        // SetUp registers an icon for contacts only, so the group icon starts out empty.
        EXPECT_EQ(Directory_GetDefaultIcon(DIRECTORY_ICON_GROUP), "");
        Directory_SetDefaultIcon(DIRECTORY_ICON_GROUP, "/a/group.png");
        EXPECT_EQ(Directory_GetDefaultIcon(DIRECTORY_ICON_GROUP), "/a/group.png");
        Directory_SetDefaultIcon(DIRECTORY_ICON_GROUP, "/b/group.png");
        EXPECT_EQ(Directory_GetDefaultIcon(DIRECTORY_ICON_GROUP), "/b/group.png");
        // The icons are kept by kind: two changes of the group icon leave the contact icon alone.
        // A kind without a registered icon, like 7 below, gives an empty path.
        EXPECT_EQ(Directory_GetDefaultIcon(DIRECTORY_ICON_CONTACT), kIcon);
        EXPECT_EQ(Directory_GetDefaultIcon(static_cast<EDirectoryDefaultIconType>(7)), "");
    });
}

// The same two facade pointers are used before the model exists, while it is open and after its
// release, so a facade must not hold on to a model it has once seen.
TEST_F(LocalContactPagesTest, TheFacadesAnswerTheirFallbacksWithoutTheModel) {
    CContactGroupController* groups = CContactGroupController::GetInstance();
    CContactEditorController* editor = CContactEditorController::GetInstance();
    // The record is filled beforehand, so that a failed look-up that wrote into it would show.
    ContactGroupData kept = GroupRecord("kept", "/kept.wav");
    const auto untouched = [&] { return kept.m_strDisplayName == "kept" && kept.m_strRing == "/kept.wav"; };
    // Run once before the model is opened and once after it is released. The fallbacks are -1 for
    // numbers and false for the rest.
    const auto fallbacks = [&] {
        Main([&] {
            EXPECT_EQ(groups->AddGroup(GroupRecord("Work")), -1);
            EXPECT_FALSE(groups->RemoveGroup("Family"));
            EXPECT_EQ(groups->GetCurrentGroupCount(), -1);
            EXPECT_EQ(groups->GetGIdByGName("Family"), -1);
            EXPECT_FALSE(groups->GetGroupDataByClickAction(&kept, "local_contact_3"));
            EXPECT_TRUE(untouched());
        });
    };
    fallbacks();

    CContactGeneralModel* model = Open();
    Main([&] {
        // The 4 is the place of "Work", behind "Friend" and ahead of the Blacklist. Its id is 5,
        // one more than the largest default id.
        EXPECT_EQ(groups->AddGroup(GroupRecord("Work")), 4);
        EXPECT_EQ(groups->GetGroupIdByGroupName("Work"), 5);
        EXPECT_EQ(groups->GetCurrentGroupCount(), 6);
        // This asks about a place in the list, not an id. With six groups the Blacklist is at
        // place 5, while its id stays 1.
        EXPECT_TRUE(groups->IsBlacklistIndex(5));
        // Setting the limit returns the one it replaces: 50 before, 10 from here on.
        EXPECT_EQ(groups->SetMaxGroupCount(10), 50);
        EXPECT_EQ(groups->GetMaxGroupCount(), 10);
        auto simple = Window<ContactGroupSimpleListData>(0, 10);
        EXPECT_TRUE(groups->GetGroupSimpleList(&simple));
        EXPECT_EQ(simple.m_nTotalCount, 5);
        EXPECT_FALSE(groups->GetGroupSimpleList(nullptr));
        EXPECT_FALSE(groups->GetGroupList(nullptr, true));
        // No action at all, a prefix without an id, a negative id and an id that no group has. The
        // record passed in must stay as it was.
        for (const char* action : {"", "local_contact_", "local_contact_-3", "local_contact_9"}) {
            EXPECT_FALSE(groups->GetGroupDataByClickAction(&kept, action)) << action;
            EXPECT_TRUE(untouched()) << action;
        }
        EXPECT_FALSE(groups->GetGroupDataByClickAction(nullptr, "local_contact_3"));
        ContactGroupData family;
        EXPECT_TRUE(groups->GetGroupDataByClickAction(&family, "local_contact_3"));
        EXPECT_EQ(family.m_strDisplayName, "Family");
        EXPECT_TRUE(groups->RemoveGroup("Work"));
        // Only the save timer's own id, 83179, is accepted; its neighbour is turned down.
        EXPECT_FALSE(groups->OnTimeoutSaveGroup(83178));
        EXPECT_TRUE(groups->OnTimeoutSaveGroup(83179));
        EXPECT_TRUE(groups->SaveGroupToXml());
        EXPECT_TRUE(groups->ReloadGroupXml());
        // The editor facade answers -1 for these three records even with the model open, and the
        // empty list checked below shows that nothing reached it.
        for (const ContactGeneralItemData& record : {Record("ann"), Record(""), Record("bob", "Family", "1")}) {
            EXPECT_EQ(editor->AddContact(record), -1);
            EXPECT_EQ(editor->UpdateContactData("ann", record), -1);
        }
    });
    EXPECT_TRUE(model->GetItemList().empty());

    // The model pointer must not be used after this line; from here on only the facades are
    // called.
    Main([] { CContactGeneralModel::ReleaseInstance(); });
    fallbacks();
    // The facades outlive the model, so they are released on their own.
    CContactGroupController::ReleaseInstance();
    CContactEditorController::ReleaseInstance();
}

}  // namespace
}  // namespace local_contacts_test
