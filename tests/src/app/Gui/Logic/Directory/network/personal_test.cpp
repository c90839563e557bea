// The personal directory edited without a server (uploads and deletions go where nothing
// listens): the local list at once, the name checks, the upload document and the refusals.
#include <gtest/gtest.h>

#include "lists_fixture.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::ContactBroadSoftPersonal;

// Handed to click() to name the personal directory's action. Deleting with click(1) is refused
// below as another directory.
constexpr int kPersonal = 4;

ContactBroadSoftPersonal entry(const std::string& name, const std::string& number) {
    ContactBroadSoftPersonal e;
    e.m_strName = name;
    e.m_strNumber = number;
    return e;
}

// Since no upload or deletion can succeed here, what the tests see in the list is the model's own
// change, made before any answer.
class PersonalTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        configure();
        // Needed for the edits to be accepted at all: without network they are refused, as
        // RefusalsChangeNothing shows.
        set_network(true);
    }
    bool add(const std::string& name, const std::string& number) {
        return on_main([&](CContactBroadSoftModel& m) {
            ContactBroadSoftPersonal e = entry(name, number);
            return m.AddContact2Personal(&e);
        });
    }
    bool edit(const std::string& old_name, const std::string& name) {
        return on_main([&](CContactBroadSoftModel& m) {
            // The number is fixed because the tests of edits only vary the names.
            ContactBroadSoftPersonal e = entry(name, "5");
            return m.EditPersonalContact(click(kPersonal), old_name, e);
        });
    }
    bool remove(std::list<std::string> names) {
        return on_main([&](CContactBroadSoftModel& m) { return m.DeleteContactsInPersonal(names, click(kPersonal)); });
    }
    // Each upload writes the same file, so it shows only the latest one. Wait until no job is out
    // before reading it.
    std::string document() { return root_.read("/config/data/Personal.xml"); }
};

TEST_F(PersonalTest, AnAdditionKeepsTheListSortedAndUploadsOneEntry) {
    fill("Personal", {personal("Bob", "1"), personal("carl", "2")});
    // Lower-case "ann" goes before "Bob": the order ignores case, where plain byte order would put
    // it behind.
    EXPECT_TRUE(add("ann", "100"));
    EXPECT_EQ(names("Personal"), (std::vector<std::string>{"ann", "Bob", "carl"}));
    EXPECT_TRUE(add("dora", "101"));  // waits for the upload out, then appended
    EXPECT_EQ(names("Personal"), (std::vector<std::string>{"ann", "Bob", "carl", "dora"}));
    // Refused as a duplicate of "Bob", as names are compared without case. The error is -2 and the
    // list keeps its four entries.
    EXPECT_FALSE(add("BOB", "3"));
    EXPECT_EQ(take_error(), -2);
    EXPECT_EQ(names("Personal").size(), 4u);
    // The document of the last upload written: one entry, escaped.
    const auto uploaded = [&] {
        // Up to 500 looks, 10 ms apart, about five seconds. An addition may have to wait for the
        // upload before it, so the document is final only once no job is left.
        for (int i = 0; i < 500 && !on_main([](CContactBroadSoftModel& m) {
                            return NS_DIRECTORY::BroadSoftModelProbe::jobs(m).empty();
                        });
             ++i)
            usleep(10000);
    };
    uploaded();
    EXPECT_EQ(document(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<Personal xmlns=\"http://schema.broadsoft.com/xsi\">\n"
                          "\t<startIndex>1</startIndex>\n\t<numberOfRecords>1</numberOfRecords>\n"
                          "\t<totalAvailableRecords>1</totalAvailableRecords>\n"
                          "\t<entry>\n\t\t<name>dora</name>\n\t\t<number>101</number>\n\t</entry>\n</Personal>\n");
    EXPECT_TRUE(add("A&B <C>", "1&2"));
    uploaded();
    EXPECT_NE(document().find("<name>A&amp;B &lt;C&gt;</name>"), std::string::npos) << document();
    EXPECT_NE(document().find("<number>1&amp;2</number>"), std::string::npos);
    // A list not downloaded yet stays as it is; the entry is still uploaded.
    fill("Personal", {personal("Bob", "1")}, 2);
    // The same name was refused above. With the list in state 2, a download under way, its entries
    // are not used for the duplicate check.
    EXPECT_TRUE(add("BOB", "9"));
    EXPECT_EQ(names("Personal"), std::vector<std::string>{"Bob"});
    uploaded();
    EXPECT_NE(document().find("<name>BOB</name>"), std::string::npos);
}

TEST_F(PersonalTest, RefusalsChangeNothing) {
    fill("Personal", {personal("Ann", "1"), personal("Bob", "2")});
    // Names and numbers are needed.
    EXPECT_FALSE(add("", "1"));
    // An empty name, an empty number and a null entry are each turned down before anything is
    // queued.
    EXPECT_FALSE(add("Cy", ""));
    EXPECT_FALSE(on_main([](CContactBroadSoftModel& m) { return m.AddContact2Personal(nullptr); }));
    // An edit to a name another entry has.
    EXPECT_FALSE(edit("Ann", "Bob"));
    EXPECT_EQ(take_error(), -2);
    // An edit of a name the list does not hold, a deletion without names, another directory.
    EXPECT_FALSE(edit("Nobody", "Cy"));
    EXPECT_FALSE(remove({}));
    EXPECT_FALSE(on_main([](CContactBroadSoftModel& m) {
        std::list<std::string> names{"Ann"};
        return m.DeleteContactsInPersonal(names, click(1));
    }));
    EXPECT_EQ(names("Personal"), (std::vector<std::string>{"Ann", "Bob"}));
    // The list alone would not prove a refusal; there must be no upload or deletion under way
    // either.
    EXPECT_TRUE(jobs().empty());
    // Without network.
    set_network(false);
    // Drops any error left by the refusals above, so that the -14 below can only come from this
    // edit.
    take_error();
    EXPECT_FALSE(edit("Ann", "Cy"));
    EXPECT_EQ(take_error(), -14);
    EXPECT_FALSE(remove({"Ann"}));
    // The network is checked before the local list is touched, so Ann is still there after the
    // refused deletion.
    EXPECT_EQ(names("Personal"), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_FALSE(add("Cy", "3"));
    EXPECT_TRUE(jobs().empty());
}

TEST_F(PersonalTest, QueuedDeletionsKeepTheirOrderOrMergeByName) {
    fill("Personal", {personal("Ann", "1"), personal("Bob", "2"), personal("Cy", "3"), personal("Dan", "4")});
    on_main([](CContactBroadSoftModel& m) {
        const std::string url = kListBase + "Personal";
        std::list<std::string> first{"Cy", "Ann"};
        // Takes the entries out of the local list and moves their names to the queue, which leaves
        // the caller's list empty.
        EXPECT_TRUE(m.BeforeDeleteList(url, first));
        EXPECT_TRUE(first.empty());
        // The first batch keeps the order it was given in; it is not sorted.
        EXPECT_EQ(NS_DIRECTORY::BroadSoftModelProbe::delete_queue(m), (std::list<std::string>{"Cy", "Ann"}));
        std::list<std::string> second{"Bob", "Dan", "Nobody"};
        EXPECT_TRUE(m.BeforeDeleteList(url, second));
        // Merging takes the smaller of the two front names at each step. Bob is before Cy, then Cy
        // and Ann both go before Dan, and Dan and Nobody follow. As Cy stood before Ann, the
        // result is not sorted as a whole. Nobody is queued although the list holds no such entry.
        EXPECT_EQ(NS_DIRECTORY::BroadSoftModelProbe::delete_queue(m),
                  (std::list<std::string>{"Bob", "Cy", "Ann", "Dan", "Nobody"}));
        EXPECT_TRUE(m.MyFindItemData(url)->m_listItem.empty());
    });
}

TEST_F(PersonalTest, DeletedEntriesLeaveTheMergedListToo) {
    fill("Personal", {personal("Ann", "1"), personal("Bob", "2"), personal("Cy", "3")});
    // The combined list borrows the entries: it is rebuilt by a look-up, then entries go.
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.GetContactNameByNumber("2"); }), "Bob");
    // Everything happens in one call, so that no answer to a deletion is handled between the edits
    // and the checks.
    on_main([&](CContactBroadSoftModel& m) {
        std::list<std::string> gone{"Ann", "Bob"};
        EXPECT_TRUE(m.DeleteContactsInPersonal(gone, click(kPersonal)));
        EXPECT_TRUE(gone.empty());
        ContactBroadSoftPersonal renamed = entry("Dan", "4");
        // The edit removes Cy at once, but Dan is not put into the local list yet, which is why
        // the list is empty below.
        EXPECT_TRUE(m.EditPersonalContact(click(kPersonal), "Cy", renamed));
        EXPECT_TRUE(m.MyFindItemData(kListBase + "Personal")->m_listItem.empty());  // before any answer
        // Look-ups by name search the current list, here the combined one. Had it kept a pointer
        // to a removed entry, Bob or Cy would still be found.
        NS_DIRECTORY::BroadSoftModelProbe::set_current_url(m, "All Contact");
        EXPECT_EQ(m.GetBroadSoftContactByName("Bob"), nullptr);
        EXPECT_EQ(m.GetBroadSoftContactByName("Cy"), nullptr);
    });
}

}  // namespace
}  // namespace directory_test
