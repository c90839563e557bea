// The network directory against the XSI server of the tests (lighttpd on loopback): every
// configured directory downloaded page by page with the XSI login, the custom directories through
// their name list, refused logins, downloads in flight at once, search values on the wire, the
// reload, and HTTPS with the phone's trust folder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "support/xsi_documents.h"
#include "support/xsi_server.h"

namespace directory_test {
namespace {

using support::XsiServer;
namespace xsi = support::xsi;

// Holds the user id that XsiSettings has by default. A test with another user would need another
// prefix for url() and requested().
constexpr char kPrefix[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";

// users("G", 120) gives "G" with the last names L1001 to L1120 and the numbers 4001 to 4120.
// Starting above 1000 keeps the last names equally long, so sorting them as text keeps them in
// counting order.
std::vector<xsi::User> users(const std::string& first, int count) {
    std::vector<xsi::User> out;
    for (int i = 1; i <= count; ++i) {
        xsi::User user;
        user.first = first;
        user.last = "L" + std::to_string(1000 + i);
        user.number = std::to_string(4000 + i);
        out.push_back(user);
    }
    return out;
}

// The usual order in a test is start(), the documents, settings() with apply(), and then the first
// on_main(). The server has to run before settings() because its port is known only then, and the
// documents have to be there before the model is created, since that starts the downloads.
class NetworkPeerTest : public NetworkDirectoryTest {
protected:
    void start(XsiServer::Options options = {}) {
        // In tests that loop over cases this replaces the server of the case before, so the record
        // of requests starts empty again.
        server_ = std::make_unique<XsiServer>(root_, options);
        if (options.transport == XsiServer::Transport::Https)
            root_.write("/config/certs/ca/ca.pem", server_->ca_certificate());
    }

    XsiSettings settings() const {
        XsiSettings s;
        s.host = server_->host();
        s.port = std::to_string(server_->port());
        s.type = server_->scheme();
        return s;
    }
    // The model finds its lists by the text of their URL. This has to give exactly what the model
    // builds from settings(), or list() answers with status -1.
    std::string url(const std::string& directory) const {
        return server_->scheme() + "://127.0.0.1:" + std::to_string(server_->port()) + kPrefix + directory;
    }

    struct ListState {
        // 3 after a finished download, 4 after a failed one, and -1 from list() when the model has
        // no such list.
        int status;
        std::size_t entries;
        bool operator==(const ListState& other) const { return status == other.status && entries == other.entries; }
    };
    ListState list(const std::string& directory) {
        // The pointer leads into the model, so the two values are taken from it on the main thread
        // and only they leave it.
        return on_main([&](CContactBroadSoftModel& m) {
            const CContactBroadSoftModel::ListItemData* found = m.MyFindItemData(url(directory));
            return found != nullptr ? ListState{found->m_nStatus, found->m_listItem.size()} : ListState{-1, 0};
        });
    }
    // The requests that carried a login: the transfer library sends one only when the server's
    // 401 asks for it, so each request comes first without (user "", status 401).
    std::vector<XsiServer::Request> logged_in() const {
        // A refused login stays in the result, because its 401 comes with a user name. Only the
        // first attempts without a user are dropped.
        std::vector<XsiServer::Request> out;
        for (const XsiServer::Request& r : server_->requests())
            if (!(r.user.empty() && r.status == 401)) out.push_back(r);
        return out;
    }
    // The paths (below the user's directories) and queries of those requests, "path?query".
    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const XsiServer::Request& r : logged_in()) {
            // Cuts the common prefix, one less than sizeof because that counts the NUL. A
            // follow-up page then reads "Group?start=51&results=50".
            const std::string path = r.path.rfind(kPrefix, 0) == 0 ? r.path.substr(sizeof(kPrefix) - 1) : r.path;
            out.push_back(path + (r.query.empty() ? "" : "?" + r.query));
        }
        return out;
    }
    // Waits until every job of the model came back and was handled.
    void settle() {
        // Looks every 10 ms for at most 30 s. Counting notifications is not enough for this, as
        // the download of the custom name list sends none. Running out of time marks the test as
        // failed but lets it go on.
        for (int i = 0; i < 3000; ++i) {
            if (on_main([](CContactBroadSoftModel& m) { return NS_DIRECTORY::BroadSoftModelProbe::jobs(m).empty(); })) return;
            usleep(10000);
        }
        ADD_FAILURE() << "jobs still out";
    }

    // Built on root_ of the base class and destroyed before it, as members of the derived class go
    // first. By then TearDown has already ended the model.
    std::unique_ptr<XsiServer> server_;
};

TEST_F(NetworkPeerTest, EveryDirectoryIsDownloadedPageByPage) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    server_->document("directories/Group", xsi::group_document(users("G", 120)));
    server_->document("directories/Enterprise", xsi::enterprise_document(users("E", 3)));
    server_->document("directories/GroupCommon", xsi::common_document("GroupCommon", {{"Desk", "100"}, {"Lab", "101"}}));
    server_->document("directories/EnterpriseCommon", xsi::common_document("EnterpriseCommon", {{"Lobby", "102"}}));
    server_->document("directories/Personal", xsi::personal_document({{"Dad", "0172"}, {"Mum", "0171"}}));
    XsiSettings s = settings();
    s.group = s.enterprise = s.group_common = s.enterprise_common = s.personal = true;
    apply(s);
    on_main([](CContactBroadSoftModel&) {});
    // Group has 120 entries in pages of 50, so it takes three downloads: the plain one, start=51
    // and start=101. With one for each of the other four directories that makes seven.
    ASSERT_TRUE(wait_notifications(7));
    settle();

    std::vector<std::string> paths = requested();
    // The downloads run side by side and arrive in no fixed order. Sorted as text, start=101 comes
    // before start=51.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"Enterprise", "EnterpriseCommon", "Group", "Group?start=101&results=50",
                                               "Group?start=51&results=50", "GroupCommon", "Personal"}));
    for (const XsiServer::Request& r : logged_in()) {
        EXPECT_EQ(r.user, "4001") << r.path;
        EXPECT_EQ(r.method, "GET") << r.path;
    }
    EXPECT_EQ(list("Group"), (ListState{3, 120}));
    EXPECT_EQ(list("Enterprise"), (ListState{3, 3}));
    EXPECT_EQ(list("GroupCommon"), (ListState{3, 2}));
    EXPECT_EQ(list("EnterpriseCommon"), (ListState{3, 1}));
    EXPECT_EQ(list("Personal"), (ListState{3, 2}));
    // A multiset, so a page announced twice would show as a count of 2.
    std::multiset<std::string> announced;
    for (const Downloaded& d : notifications()) {
        EXPECT_EQ(d.lparam, 1) << d.url;
        EXPECT_TRUE(d.with_nul);
        announced.insert(d.url);
    }
    // A follow-up page is announced under its own URL with the query, while its entries go into
    // the list of the plain directory, which ends up with all 120.
    EXPECT_EQ(announced.count(url("Group") + "?start=51&results=50"), 1u);

    // The combined list leaves out the group directories, which the enterprise directory covers.
    const std::vector<std::string> combined = on_main([](CContactBroadSoftModel& m) {
        // The names are copied on the main thread, since the entries belong to the model. In the
        // expected result the "G" users, "Desk" and "Lab" are missing although their lists were
        // downloaded.
        std::list<std::string> keys;
        m.GetConfigureUrlList(&keys);
        m.ReCreatAllContactList(keys);
        std::vector<std::string> names;
        for (const auto* entry : m.MyFindItemData(NS_DIRECTORY::kBroadSoftAllContact)->m_listItem)
            names.push_back(NS_DIRECTORY::BroadSoftDisplayName(entry));
        return names;
    });
    EXPECT_EQ(combined, (std::vector<std::string>{"Dad", "E,L1001", "E,L1002", "E,L1003", "Lobby", "Mum"}));
    // SetUp captures from before the model exists, so this covers the lines of the logins and of
    // the paging as well.
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(NetworkPeerTest, APageWithoutNewEntriesEndsThePaging) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    server_->document("directories/Group", xsi::group_document(users("G", 120)));
    // The page claims 50 records of 120 but holds no entry. The paging has to go by the entries
    // that really came: no request for start=101 follows, and the list ends as downloaded with the
    // 50 entries of the first page.
    XsiServer::Answer empty;
    empty.body = "<Group><startIndex>51</startIndex><numberOfRecords>50</numberOfRecords>"
                 "<totalAvailableRecords>120</totalAvailableRecords><groupDirectory/></Group>";
    // Limits this answer to the second page; the first one is still served from the document.
    empty.query = "start=51";
    server_->answer("GET", "directories/Group", empty);
    XsiSettings s = settings();
    s.group = true;
    apply(s);
    on_main([](CContactBroadSoftModel&) {});
    ASSERT_TRUE(wait_notifications(2));
    settle();
    EXPECT_EQ(requested(), (std::vector<std::string>{"Group", "Group?start=51&results=50"}));
    EXPECT_EQ(list("Group"), (ListState{3, 50}));
}

TEST_F(NetworkPeerTest, ARefusedLoginFailsTheListsWith401) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    server_->document("directories/Personal", xsi::personal_document({{"Mum", "0171"}}));
    XsiSettings s = settings();
    s.personal = s.group = true;
    s.password = "wrong-password";
    apply(s);
    on_main([](CContactBroadSoftModel&) {});
    ASSERT_TRUE(wait_notifications(2));
    for (const Downloaded& d : notifications()) EXPECT_EQ(d.lparam, 401) << d.url;
    EXPECT_EQ(list("Personal"), (ListState{4, 0}));
    EXPECT_EQ(list("Group"), (ListState{4, 0}));
    // One request with a login for each of the two directories: a refused login is not tried
    // again.
    ASSERT_EQ(logged_in().size(), 2u);
    for (const XsiServer::Request& r : logged_in()) {
        EXPECT_EQ(r.user, "4001");
        EXPECT_EQ(r.status, 401);
    }
}

TEST_F(NetworkPeerTest, CustomDirectoriesComeFromTheirNameList) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    server_->document("directories/CustomContact", xsi::custom_index_document({"Sales", "Support Team"}));
    server_->document("directories/CustomContact/Sales", xsi::custom_document(users("S", 2)));
    server_->document("directories/CustomContact/Support Team", xsi::custom_document(users("T", 3)));
    server_->document("directories/Group", xsi::group_document(users("G", 1)));
    XsiSettings s = settings();
    s.custom = s.group = true;
    apply(s);
    // With no names stored, the model has to fetch the name list before it can know which custom
    // directories exist.
    configParser_SetConfigString("BsftCustomListUse", "");
    // Asked while the name list is still out, so no custom directory is counted yet. The recorded
    // status is 2 during the download and 3 afterwards.
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.GetTotalConfigurableItemCount(); }), 2);
    EXPECT_EQ(configParser_GetConfigInt("BsftCustomListStatus"), 2);
    // Group and the two custom directories send one each. The name list is the fourth request but
    // sends no notification.
    ASSERT_TRUE(wait_notifications(3));
    settle();
    EXPECT_EQ(configParser_GetConfigInt("BsftCustomListStatus"), 3);
    EXPECT_EQ(configParser_GetConfigString("BsftCustomListFailReason"), "");
    EXPECT_EQ(configParser_GetConfigString("BsftCustomListUse"), "Sales,Support Team");
    const std::vector<std::string> paths = requested();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], "CustomContact");  // the name list first
    // Only the name list has a fixed place. The others start together after it and are compared as
    // a set. The space of "Support Team" is %20 in the request and in the key of the list, while
    // the stored name keeps it.
    EXPECT_EQ(std::set<std::string>(paths.begin() + 1, paths.end()),
              (std::set<std::string>{"Group", "CustomContact/Sales", "CustomContact/Support%20Team"}));
    EXPECT_EQ(list("CustomContact/Sales"), (ListState{3, 2}));
    EXPECT_EQ(list("CustomContact/Support%20Team"), (ListState{3, 3}));
    // Position 0 is the combined list, 1 is Group and 2 is "Sales", so the second custom name is
    // at 3.
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.GetConfiguredItemName(3); }), "Support Team");
}

// A failed name list ends in status 4 with a reason, which is compared letter for letter. Group is
// still requested, but only after the name list came back. The "not an index" case is well-formed
// XML whose root element has another name, so it fails at the content and not at the syntax.
TEST_F(NetworkPeerTest, AFailedNameListIsRecordedAndTheOtherListsStillCome) {
    SUPPORT_REQUIRE_XSI_SERVER();
    const struct {
        const char* name;
        int status;
        // With nullptr the answer keeps its default body; the refused login never gets to see it.
        const char* body;
        bool wrongLogin;
        const char* reason;
    } cases[] = {
        {"refused login", 200, nullptr, true, "auth error"},
        {"server error", 500, "", false, "Load Fail"},
        {"not an index", 200, "<CustomContacts><directory><name>X</name></directory></CustomContacts>", false, "Prase Fail"},
        {"malformed", 200, "<CustomContact><directory><name>X</na", false, "Prase Fail"},
    };
    for (const auto& c : cases) {
        start();
        server_->document("directories/Group", xsi::group_document(users("G", 1)));
        XsiServer::Answer answer;
        answer.status = c.status;
        if (c.body) answer.body = c.body;
        server_->answer("GET", "directories/CustomContact", answer);
        XsiSettings s = settings();
        s.custom = s.group = true;
        if (c.wrongLogin) s.password = "wrong-password";
        apply(s);
        configParser_SetConfigString("BsftCustomListUse", "");
        on_main([](CContactBroadSoftModel&) {});
        ASSERT_TRUE(wait_notifications(1)) << c.name;
        settle();
        EXPECT_EQ(configParser_GetConfigInt("BsftCustomListStatus"), 4) << c.name;
        EXPECT_EQ(configParser_GetConfigString("BsftCustomListFailReason"), c.reason) << c.name;
        EXPECT_EQ(requested(), (std::vector<std::string>{"CustomContact", "Group"})) << c.name;
        // The wrong password counts for Group too, so in that case its list fails along with the
        // name list.
        EXPECT_EQ(list("Group").status, c.wrongLogin ? 4 : 3) << c.name;
        host_->run([] { CContactBroadSoftModel::ReleaseInstance(); });
        // A fresh host and empty buffers for the next case; otherwise its wait for one
        // notification would be met by the old one. The loop ends with a SetUp, which the
        // framework's own TearDown then matches.
        NetworkDirectoryTest::TearDown();
        NetworkDirectoryTest::SetUp();
    }
}

TEST_F(NetworkPeerTest, SixDownloadsInFlightEachKeepTheirOwnEntries) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    const struct {
        const char* path;
        std::string xml;
        // Different for each directory, from 1 to 6, so entries that end up in the wrong list
        // change a count.
        std::size_t entries;
    } directories[] = {
        {"Group", xsi::group_document(users("G", 1)), 1},
        {"Enterprise", xsi::enterprise_document(users("E", 2)), 2},
        {"GroupCommon", xsi::common_document("GroupCommon", {{"a", "1"}, {"b", "2"}, {"c", "3"}}), 3},
        {"EnterpriseCommon", xsi::common_document("EnterpriseCommon", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}), 4},
        {"Personal", xsi::personal_document({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}), 5},
        {"CustomContact/A", xsi::custom_document(users("C", 6)), 6},
    };
    XsiServer::Answer slow;
    // Holds the answers back long enough for all six downloads to be out together. Without the
    // delay an early one could finish before the last has started, and a shared file would go
    // unnoticed.
    slow.delay = std::chrono::milliseconds(300);
    for (const auto& d : directories) {
        server_->document(std::string("directories/") + d.path, d.xml);
        server_->answer("GET", std::string("directories/") + d.path, slow);
    }
    XsiSettings s = settings();
    s.group = s.enterprise = s.group_common = s.enterprise_common = s.personal = s.custom = true;
    apply(s);
    // Names already stored together with status 3 spare the model the name list, so there are six
    // jobs and not a seventh.
    configParser_SetConfigString("BsftCustomListUse", "A");
    configParser_SetConfigString("BsftCustomListAll", "A");
    configParser_SetConfigInt("BsftCustomListStatus", 3);
    const std::set<std::string> files = on_main([](CContactBroadSoftModel& m) {
        std::set<std::string> out;
        for (const auto& job : NS_DIRECTORY::BroadSoftModelProbe::jobs(m)) out.insert(job.local);
        return out;
    });
    // Six different local files: two downloads writing to the same one would mix up their entries.
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(files.count("/tmp/BroadSoftDirectory_5.xml"), 1u);
    ASSERT_TRUE(wait_notifications(6));
    settle();
    for (const auto& d : directories) EXPECT_EQ(list(d.path), (ListState{3, d.entries})) << d.path;
}

TEST_F(NetworkPeerTest, SearchValuesReachTheServerEncoded) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    server_->document("directories/Group", xsi::group_document(users("Jo", 2)));
    XsiSettings s = settings();
    s.group = true;
    apply(s);
    on_main([](CContactBroadSoftModel&) {});
    ASSERT_TRUE(wait_notifications(1));
    // Forgets the download of the plain directory, so that requested() shows the search alone.
    server_->clear_requests();
    const std::string search = on_main([&](CContactBroadSoftModel& m) {
        ContactBroadSoftItemData criteria;
        // The comma separates first and last name and is not sent. Left plain, "&" would end the
        // value and "#" would cut off the rest of the URL; they arrive as %26 and %23, the space
        // as %20. The department is UTF-8, its "é" the two bytes %C3%A9. The asterisks around the
        // names stay as they are.
        criteria.m_strDisplayName = "Jo &Co,L#i";
        criteria.m_strDepartment = "R\xC3\xA9seau";
        std::string request = url("Group");
        // The order matters: the parameters complete the URL, the list is then prepared under that
        // full text, and only then does the download start.
        m.AddParameters(request, criteria);
        m.MyMakeReadyForDownload(request);
        // Here 2 comes with a download that did start, as the notification below shows, unlike the
        // 2 that GetContactListByClickAction answers.
        EXPECT_EQ(m.MyExecDownload(request, true, false), 2);
        return request;
    });
    ASSERT_TRUE(wait_notifications(2));
    EXPECT_EQ(notifications()[1].url, search);
    EXPECT_EQ(notifications()[1].lparam, 1);
    EXPECT_EQ(requested(), std::vector<std::string>{"Group?firstName=*Jo%20%26Co*&lastName=*L%23i*&department=R%C3%A9seau"});
    EXPECT_EQ(on_main([&](CContactBroadSoftModel& m) { return m.MyFindItemData(search)->m_listItem.size(); }), 2u);
    EXPECT_EQ(list("Group"), (ListState{3, 2}));  // the directory's own list stays apart
}

TEST_F(NetworkPeerTest, ReloadAndTimerDownloadEverythingAgain) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start();
    server_->document("directories/Personal", xsi::personal_document({{"Mum", "0171"}}));
    XsiSettings s = settings();
    s.personal = true;
    apply(s);
    on_main([](CContactBroadSoftModel&) {});
    ASSERT_TRUE(wait_notifications(1));
    // The second version has one entry more. A list of exactly 2 after the reload shows that the
    // old entries were replaced; added to them it would be 3.
    server_->document("directories/Personal", xsi::personal_document({{"Mum", "0171"}, {"Dad", "0172"}}));
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.ReloadConfigure(); }), 0);
    ASSERT_TRUE(wait_notifications(2));
    EXPECT_EQ(list("Personal"), (ListState{3, 2}));
    // The timer's expiry without a call reloads as well.
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) {
                  // Built by hand and given straight to the handler, so the test does not have to
                  // wait for the interval to pass.
                  ORV_MsgQueueHelper::msgObject expiry(TM_TIMER, 0, 0, nullptr, 0, nullptr);
                  return m.OnTimeoutMessage(expiry);
              }),
              1);
    ASSERT_TRUE(wait_notifications(3));
    EXPECT_EQ(requested(), (std::vector<std::string>{"Personal", "Personal", "Personal"}));
}

// The phone trusts the CA that start() puts into its folder. A certificate for another name or a
// self-signed one breaks off the connection before any HTTP request, so the server sees no login,
// the notification carries 0 instead of an HTTP status, and the list fails.
TEST_F(NetworkPeerTest, HttpsChecksTheServersCertificate) {
    SUPPORT_REQUIRE_XSI_SERVER();
    const struct {
        XsiServer::Certificate certificate;
        const char* name;
        int lparam;
        int status;
        std::size_t requests;
    } cases[] = {
        {XsiServer::Certificate::Trusted, "trusted", 1, 3, 1},
        {XsiServer::Certificate::WrongName, "another name", 0, 4, 0},
        {XsiServer::Certificate::SelfSigned, "self-signed", 0, 4, 0},
    };
    for (const auto& c : cases) {
        XsiServer::Options options;
        options.transport = XsiServer::Transport::Https;
        options.certificate = c.certificate;
        start(options);
        server_->document("directories/Personal", xsi::personal_document({{"Mum", "0171"}}));
        XsiSettings s = settings();
        s.personal = true;
        apply(s);
        on_main([](CContactBroadSoftModel&) {});
        ASSERT_TRUE(wait_notifications(1)) << c.name;
        EXPECT_EQ(notifications()[0].lparam, c.lparam) << c.name;
        EXPECT_EQ(list("Personal").status, c.status) << c.name;
        EXPECT_EQ(logged_in().size(), c.requests) << c.name;
        // Each certificate needs a server of its own and a model without the lists of the case
        // before, hence the full restart of the fixture.
        NetworkDirectoryTest::TearDown();
        NetworkDirectoryTest::SetUp();
    }
}

}  // namespace
}  // namespace directory_test
