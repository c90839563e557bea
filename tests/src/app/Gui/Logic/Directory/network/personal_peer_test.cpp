// The personal directory edited on the XSI server of the tests (lighttpd on loopback): posted
// entries come back in the next download, deleted ones are gone, deletions go one at a time with
// each name as one path segment, quick additions each arrive once, and a search's parameters
// arrive as sent and are answered filtered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "support/xsi_documents.h"
#include "support/xsi_server.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::ContactBroadSoftPersonal;
using support::XsiServer;
namespace xsi = support::xsi;

// Sent paths are compared without this part. Its sizeof counts the closing NUL, so sent() cuts
// sizeof - 1 characters.
constexpr char kPrefix[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";
constexpr char kPersonalAction[] = "broadsoft_phonebook_2";  // All Contact, Personal

// start() has to run first in each test: server_ is null until then, and the other helpers reach
// the server or a model configured for it. Edits go through add() or remove(), wait_sent() waits
// for them on the wire, sent() gives their order, and downloaded_names() asks the server what it
// really kept.
class PersonalPeerTest : public NetworkDirectoryTest {
protected:
    // The server with the personal directory (and the group one), the model downloaded from it.
    void start(const std::vector<xsi::NamedNumber>& personal, const std::vector<xsi::User>& users = {},
               XsiServer::Options options = {}) {
        // Passing users switches the model to the group directory alone. Without them it gets only
        // the personal one, so a single list is downloaded and its one notification ends the wait
        // below.
        const bool group = !users.empty();
        server_ = std::make_unique<XsiServer>(root_, options);
        server_->document("directories/Personal", xsi::personal_document(personal));
        if (group) server_->document("directories/Group", xsi::group_document(users));
        XsiSettings s;
        s.host = server_->host();
        s.port = std::to_string(server_->port());
        s.personal = !group;
        s.group = group;
        apply(s);
        set_network(true);
        model();
        ASSERT_TRUE(wait_notifications(1));
        // The requests of the first download are forgotten, so the counts and positions in the
        // tests start at the first edit or search.
        server_->clear_requests();
    }
    std::string url(const std::string& directory) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + kPrefix + directory;
    }
    // "METHOD path-below-directories" of the requests with a login.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        // rfind(kPrefix, 0) == 0 asks whether the path begins with the prefix; any other path is
        // kept whole. A DELETE of kPrefix + "Personal/Ann" becomes "DELETE Personal/Ann", and a
        // query is put back behind its question mark.
        for (const XsiServer::Request& r : server_->requests_after_login())
            out.push_back(r.method + " " + r.path.substr(r.path.rfind(kPrefix, 0) == 0 ? sizeof(kPrefix) - 1 : 0) +
                          (r.query.empty() ? "" : "?" + r.query));
        return out;
    }
    bool wait_sent(std::size_t count) const {
        // Looks every 10 ms, at most 1000 times, so about ten seconds before giving up. More
        // requests than asked for also count as success; tests that need an exact number compare
        // sent() or the size afterwards.
        for (int i = 0; i < 1000 && sent().size() < count; ++i) usleep(10000);
        return sent().size() >= count;
    }
    // The names of the personal list after downloading it anew.
    std::vector<std::string> downloaded_names() {
        // Counted before Update(), so that the wait is for the new download and not satisfied by
        // an older notification.
        const std::size_t before = notifications().size();
        on_main([](CContactBroadSoftModel& m) { return m.Update(); });
        EXPECT_TRUE(wait_notifications(before + 1));
        // The names are copied out as strings inside the call, so no pointer to an entry of the
        // list is kept after it.
        return on_main([&](CContactBroadSoftModel& m) {
            std::vector<std::string> out;
            for (const auto* e : m.MyFindItemData(url("Personal"))->m_listItem) out.push_back(NS_DIRECTORY::BroadSoftDisplayName(e));
            return out;
        });
    }
    // True means the model took the entry, not that the server did: the upload is answered later,
    // so tests follow this with wait_sent().
    bool add(const std::string& name, const std::string& number) {
        return on_main([&](CContactBroadSoftModel& m) {
            ContactBroadSoftPersonal e;
            e.m_strName = name;
            e.m_strNumber = number;
            return m.AddContact2Personal(&e);
        });
    }
    // Taken by value because the model empties the list it is handed.
    bool remove(std::list<std::string> names) {
        return on_main([&](CContactBroadSoftModel& m) { return m.DeleteContactsInPersonal(names, kPersonalAction); });
    }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(PersonalPeerTest, PostedEntriesComeBackAndDeletedOnesAreGone) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start({{"Ann", "1"}, {"Bob", "2"}});
    ASSERT_TRUE(add("Cy & Co", "3"));
    ASSERT_TRUE(wait_sent(1));
    const XsiServer::Request post = server_->requests_after_login().at(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.status, 200);
    // The upload holds just the new entry, and its counts are 1 although the directory now has
    // three entries. The ampersand of the name has to arrive escaped for the document to stay
    // well-formed.
    EXPECT_EQ(post.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<Personal xmlns=\"http://schema.broadsoft.com/xsi\">\n"
                         "\t<startIndex>1</startIndex>\n\t<numberOfRecords>1</numberOfRecords>\n"
                         "\t<totalAvailableRecords>1</totalAvailableRecords>\n"
                         "\t<entry>\n\t\t<name>Cy &amp; Co</name>\n\t\t<number>3</number>\n\t</entry>\n</Personal>\n");
    ASSERT_TRUE(remove({"Ann"}));
    ASSERT_TRUE(wait_sent(2));
    EXPECT_EQ(sent(), (std::vector<std::string>{"POST Personal", "DELETE Personal/Ann"}));
    EXPECT_EQ(server_->requests_after_login().at(1).status, 200);
    // The new download shows the server's state: Bob was untouched, the posted name came back
    // unescaped and Ann is gone.
    EXPECT_EQ(downloaded_names(), (std::vector<std::string>{"Bob", "Cy & Co"}));
}

TEST_F(PersonalPeerTest, AnEditDeletesTheOldEntryThenPostsTheNewOne) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start({{"Ann", "1"}, {"Bob", "2"}});
    ASSERT_TRUE(on_main([](CContactBroadSoftModel& m) {
        ContactBroadSoftPersonal e;
        // Differs from the old name only in case. The check for taken names ignores case, so the
        // entry being edited must not count as its own duplicate.
        e.m_strName = "bob";
        e.m_strNumber = "22";
        return m.EditPersonalContact(kPersonalAction, "Bob", e);
    }));
    ASSERT_TRUE(wait_sent(2));
    EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE Personal/Bob", "POST Personal"}));
    EXPECT_NE(server_->requests_after_login().at(1).body.find("<name>bob</name>"), std::string::npos);
    EXPECT_EQ(downloaded_names(), (std::vector<std::string>{"Ann", "bob"}));
}

TEST_F(PersonalPeerTest, DeletionsGoOneAtATimeEachNameOneSegment) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // The first name is full of characters with a meaning in URLs: unescaped, the slash would
    // split the segment, the question mark would begin a query and the hash a fragment.
    start({{"A/B?c d#..", "0"}, {"Ann", "1"}, {"Bob", "2"}, {"Cy", "3"}});
    XsiServer::Answer slow;
    // Long enough that Ann's answer is still due when the test looks at the wire after 300 ms.
    slow.delay = std::chrono::milliseconds(1500);
    slow.body = std::string();
    server_->answer("DELETE", "directories/Personal/Ann", slow);
    ASSERT_TRUE(remove({"Ann", "Bob", "A/B?c d#.."}));
    // Both went from the local list at once; on the wire Bob waits for Ann's answer.
    EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) { return m.MyFindItemData(url("Personal"))->m_listItem.size(); }), 1u);
    ASSERT_TRUE(wait_sent(1));
    // Gives a deletion sent too early time to show up. Had Bob's gone out beside Ann's, the next
    // check would find two requests.
    usleep(300000);
    EXPECT_EQ(sent(), std::vector<std::string>{"DELETE Personal/Ann"});
    ASSERT_TRUE(wait_sent(3));
    // The order is that of the names handed in. In the last one / becomes %2F, ? %3F, the space
    // %20 and # %23, while letters and dots stay as they are.
    EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE Personal/Ann", "DELETE Personal/Bob",
                                                "DELETE Personal/A%2FB%3Fc%20d%23.."}));
    EXPECT_EQ(server_->requests_after_login().at(2).status, 200);
    // Ann's answer was scripted: the server still holds her.
    EXPECT_EQ(downloaded_names(), (std::vector<std::string>{"Ann", "Cy"}));
}

TEST_F(PersonalPeerTest, TwoQuickAdditionsArriveOnceEach) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start({{"Ann", "1"}});
    XsiServer::Answer slow;
    slow.delay = std::chrono::milliseconds(300);
    // Only the first POST gets the scripted answer; the next one is handled and stored by the
    // server as usual.
    slow.times = 1;
    server_->answer("POST", "directories/Personal", slow);
    // Both additions are made in one call, so the second is asked for while the first upload is
    // still waiting for its delayed answer.
    ASSERT_TRUE(on_main([](CContactBroadSoftModel& m) {
        bool both = true;
        for (const char* name : {"Dan", "Eve"}) {
            ContactBroadSoftPersonal e;
            e.m_strName = name;
            e.m_strNumber = "9";
            // The call stands before the && so that Eve is added even if Dan was refused.
            both = m.AddContact2Personal(&e) && both;
        }
        return both;
    }));
    ASSERT_TRUE(wait_sent(2));
    const auto requests = server_->requests_after_login();
    // An exact count, because wait_sent() would also accept an upload that was sent twice.
    ASSERT_EQ(requests.size(), 2u);
    // The first answer was scripted (not stored): the second was posted only after it.
    EXPECT_NE(requests[0].body.find("<name>Dan</name>"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[1].body.find("<name>Eve</name>"), std::string::npos) << requests[1].body;
    EXPECT_EQ(downloaded_names(), (std::vector<std::string>{"Ann", "Eve"}));
}

TEST_F(PersonalPeerTest, SearchParametersArriveAsSentAndTheAnswerIsFiltered) {
    SUPPORT_REQUIRE_XSI_SERVER();
    XsiServer::Options options;
    options.filter_searches = true;
    std::vector<xsi::User> users;
    // The search is for Jo in the first name and Li in the last. Smith fails on the last name and
    // Ann on the first. Joan Olin matches both, since the filter looks inside names and ignores
    // case: "Olin" contains "li".
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
             {"Jo", "Lind"}, {"Jo", "Smith"}, {"Ann", "Li"}, {"Joan", "Olin"}}) {
        xsi::User u;
        u.first = first;
        u.last = last;
        u.number = "1";
        users.push_back(u);
    }
    start({}, users, options);
    ContactBroadSoftItemData criteria;
    // The comma parts first from last name, which gives two parameters.
    criteria.m_strDisplayName = "Jo,Li";
    ContactBroadSoftListData data;
    data.m_nCountToGet = 10;
    // Asked twice with the same arguments: 1 means the list still has to be downloaded, 0 that
    // data was filled from it.
    const auto request = [&] {
        return on_main([&](CContactBroadSoftModel& m) {
            return m.GetContactListByClickAction(&data, "broadsoft_phonebook_2", criteria, false, true);
        });
    };
    EXPECT_EQ(request(), 1);
    // The first notification came from start(), the second belongs to the search.
    ASSERT_TRUE(wait_notifications(2));
    EXPECT_EQ(sent(), std::vector<std::string>{"GET Group?firstName=*Jo*&lastName=*Li*"});
    EXPECT_EQ(request(), 0);
    std::vector<std::string> found;
    for (const auto& d : data.m_listData) found.push_back(d.m_strDisplayName);
    EXPECT_EQ(found, (std::vector<std::string>{"Jo,Lind", "Joan,Olin"}));
}

}  // namespace
}  // namespace directory_test
