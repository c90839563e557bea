// The network directory's requests without a server: list keys, query parameters and their
// encoding, the download states, the download files and what becomes of jobs that come back to a
// list that was dropped or cancelled. Downloads go to a port where nothing listens and fail.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "network_fixture.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::BroadSoftModelProbe;

// Host, user and path have to match the settings applied in SetUp, since the tests compare whole
// URLs built from it.
const std::string kBase = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";

TEST(BroadSoftRequests, ListKeysLoseOnlyThePagingPart) {
    // All pages of one list share one key, so start and results go, together with the ? or &
    // before them. A search stays in the key because it is a list of its own. The row with
    // restart=1 contains "start=" inside a longer name and must stay whole.
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"http://h/d/Group?start=51&results=50", "http://h/d/Group"},
        {"http://h/d/Group?firstName=*a*&start=51&results=50", "http://h/d/Group?firstName=*a*"},
        {"http://h/d/Group?firstName=*a*", "http://h/d/Group?firstName=*a*"},
        {"http://h/d/Group?restart=1", "http://h/d/Group?restart=1"},
        {"http://h/d/Group", "http://h/d/Group"},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        CContactBroadSoftModel::FilterParameters(url);
        EXPECT_EQ(url, c.key) << c.url;
    }
}

TEST(BroadSoftRequests, ParametersAreJoinedAndTheirValuesEncoded) {
    // The first parameter is joined with ?, further ones with &, and an empty URL stays empty. The
    // asterisks are put around the encoded value and stay bare. A comma is left alone, and the two
    // UTF-8 bytes of the u-umlaut are escaped one by one as %C3%BC.
    const struct {
        const char* url;
        const char* key;
        const char* value;
        bool wildcards;
        const char* result;
    } cases[] = {
        {"", "name", "Bo", true, ""},
        {"http://h/G", "name", "Bo", true, "http://h/G?name=*Bo*"},
        {"http://h/G?start=1", "results", "50", false, "http://h/G?start=1&results=50"},
        {"http://h/G", "name", "Bo,", true, "http://h/G?name=*Bo,*"},
        {"http://h/G", "name", "A&B#c d", true, "http://h/G?name=*A%26B%23c%20d*"},
        {"http://h/G", "name", "M\xC3\xBCller?=/", false, "http://h/G?name=M%C3%BCller%3F%3D%2F"},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        CContactBroadSoftModel::AddUrlParameter(url, c.key, c.value, c.wildcards);
        EXPECT_EQ(url, c.result) << c.value;
    }
    std::string url = "http://h/G";
    // False adds nothing at all, not even a parameter with the value False.
    CContactBroadSoftModel::SetSearchCriteriaModeOr(url, false);
    EXPECT_EQ(url, "http://h/G");
    CContactBroadSoftModel::SetSearchCriteriaModeOr(url, true);
    EXPECT_EQ(url, "http://h/G?searchCriteriaModeOr=True");
}

class RequestsTest : public NetworkDirectoryTest {
protected:
    void SetUp() override {
        NetworkDirectoryTest::SetUp();
        XsiSettings s;
        s.host = "127.0.0.1:9";
        apply(s);
    }

    // Waits until every job of the model came back.
    void wait_jobs_back() {
        // At most 1000 looks 10 ms apart, about ten seconds. The failure at the end is not fatal,
        // so the test still runs on to its own checks.
        for (int i = 0; i < 1000; ++i) {
            if (on_main([](CContactBroadSoftModel& m) { return BroadSoftModelProbe::jobs(m).empty(); })) return;
            usleep(10000);
        }
        ADD_FAILURE() << "jobs still out";
    }
};

TEST_F(RequestsTest, SearchCriteriaBecomeParameters) {
    // Personal and common lists have one name, so "Jo" is sent whole and ",Bo," loses its outer
    // commas. The others split at the first comma: ",Bo," has an empty first name, which is left
    // out, and "Bo," as last name. Mobile and department are sent without asterisks, the remaining
    // criteria with them.
    const struct {
        const char* directory;
        const char* name;
        const char* number;
        const char* mobile;
        const char* extension;
        const char* department;
        const char* email;
        const char* query;
    } cases[] = {
        {"Personal", ",Bo,", "", "", "", "", "", "?name=*Bo*"},
        {"Enterprise", ",Bo,", "", "", "", "", "", "?lastName=*Bo,*"},
        {"Group", "Jo,Li", "", "", "", "", "", "?firstName=*Jo*&lastName=*Li*"},
        {"Group", "Jo", "", "", "", "", "", ""},  // no comma: no name parts
        {"GroupCommon", "Jo", "", "", "", "", "", "?name=*Jo*"},
        {"Group", "", "12", "0170", "34", "Sales & Support", "a@b", "?number=*12*&mobile=0170&extension=*34*"
                                                                     "&department=Sales%20%26%20Support&emailAddress=*a%40b*"},
    };
    on_main([&](CContactBroadSoftModel& m) {
        for (const auto& c : cases) {
            ContactBroadSoftItemData criteria;
            criteria.m_strDisplayName = c.name;
            criteria.m_strNumber = c.number;
            criteria.m_strMobile = c.mobile;
            criteria.m_strExtension = c.extension;
            criteria.m_strDepartment = c.department;
            criteria.m_strEmail = c.email;
            std::string url = kBase + c.directory;
            // Appends to the URL in place; criteria with empty texts add nothing.
            m.AddParameters(url, criteria);
            EXPECT_EQ(url, kBase + c.directory + c.query) << c.directory << " " << c.name;
        }
    });
}

TEST_F(RequestsTest, ReadyAndDownloadFollowTheListsState) {
    on_main([](CContactBroadSoftModel& m) {
        const std::string key = kBase + "Group";
        // The return value 4 means nothing was started. A list has to be made ready first, which
        // also creates it.
        EXPECT_EQ(m.MyExecDownload(key, false, false), 4);  // no list
        EXPECT_EQ(m.MyMakeReadyForDownload(key), 1);
        CContactBroadSoftModel::ListItemData* list = m.MyFindItemData(key);
        ASSERT_NE(list, nullptr);
        // A list that is new, ready, failed (4) or cancelled (5) becomes ready. States 2 and 3 are
        // kept, so a download under way is not begun a second time.
        const struct {
            int before;
            int after;
        } states[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 1}};
        for (const auto& s : states) {
            list->m_nStatus = s.before;
            EXPECT_EQ(m.MyMakeReadyForDownload(key), s.after) << s.before;
        }
        list->m_nStatus = 3;
        // The paging part is taken off to find the list, so the refusal comes from its state 3 and
        // not from an unknown key.
        EXPECT_EQ(m.MyExecDownload(key + "?start=51&results=50", false, false), 4);  // not ready
        // State 1 is the one a download starts from; set by hand here, as making ready would leave
        // 3 unchanged.
        list->m_nStatus = 1;
        EXPECT_EQ(m.MyExecDownload(key + "?start=51&results=50", false, false), 2);
        EXPECT_EQ(list->m_nStatus, 2);
        ASSERT_EQ(BroadSoftModelProbe::jobs(m).size(), 1u);
        // The job keeps the full URL with its paging, although the list is filed under the shorter
        // key.
        EXPECT_EQ(BroadSoftModelProbe::jobs(m)[0].remote, key + "?start=51&results=50");
    });
    wait_jobs_back();
    // The connection fails, and the returning job moves the list from 2 to 4.
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.MyFindItemData(kBase + "Group")->m_nStatus; }), 4);
}

TEST_F(RequestsTest, DownloadFilesAreNotReusedWhileTheirJobIsOut) {
    // One after another, each back before the next: the five files in turn.
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(on_main([](CContactBroadSoftModel& m) {
            // Needed in each round, as the failed download before left the list in state 4.
            m.MyMakeReadyForDownload(kBase + "Group");
            m.MyExecDownload(kBase + "Group", false, false);
            // Only one job can be out here, since each round waits for its own, so at(0) is the
            // one just started.
            return BroadSoftModelProbe::jobs(m).at(0).local;
        }));
        wait_jobs_back();
    }
    const std::vector<std::string> inTurn = {"/tmp/BroadSoftDirectory_1.xml", "/tmp/BroadSoftDirectory_2.xml",
                                             "/tmp/BroadSoftDirectory_3.xml", "/tmp/BroadSoftDirectory_4.xml",
                                             "/tmp/BroadSoftDirectory_0.xml", "/tmp/BroadSoftDirectory_1.xml"};
    // The number goes up before it is used and wraps after 4, so the row begins with 1 and the
    // fifth download gets file 0.
    EXPECT_EQ(files, inTurn);
    // Six out at once: six files, the sixth after the five in turn.
    const std::set<std::string> atOnce = on_main([](CContactBroadSoftModel& m) {
        // The last file used was 1, so these downloads take 2, 3, 4, 0 and 1. The sixth finds all
        // five in use and gets the extra file 5, so that no job overwrites the file of another.
        for (const char* directory : {"Group", "Enterprise", "GroupCommon", "EnterpriseCommon", "Personal", "CustomContact/A"}) {
            m.MyMakeReadyForDownload(kBase + directory);
            EXPECT_EQ(m.MyExecDownload(kBase + directory, false, false), 2) << directory;
        }
        std::set<std::string> out;
        // In a set two jobs sharing a file would count once, so six names prove six different
        // files.
        for (const auto& job : BroadSoftModelProbe::jobs(m)) out.insert(job.local);
        return out;
    });
    EXPECT_EQ(atOnce, (std::set<std::string>{"/tmp/BroadSoftDirectory_0.xml", "/tmp/BroadSoftDirectory_2.xml",
                                             "/tmp/BroadSoftDirectory_3.xml", "/tmp/BroadSoftDirectory_4.xml",
                                             "/tmp/BroadSoftDirectory_1.xml", "/tmp/BroadSoftDirectory_5.xml"}));
    wait_jobs_back();
}

TEST_F(RequestsTest, ResultsOfDroppedAndCancelledListsAreDiscarded) {
    on_main([](CContactBroadSoftModel& m) {
        // A list dropped while its job is out.
        m.MyMakeReadyForDownload(kBase + "Group");
        // The second argument asks for a notification when the job is done. Without it the check
        // for no notifications further down would prove nothing.
        EXPECT_EQ(m.MyExecDownload(kBase + "Group", true, false), 2);
        // Drops the lists but not the job, which later comes back with a key that no longer leads
        // to a list.
        m.MyClearMap(false);
        // A first page cancelled.
        m.MyMakeReadyForDownload(kBase + "Personal");
        EXPECT_EQ(m.MyExecDownload(kBase + "Personal", true, false), 2);
        // CancelDownload takes no URL and works on the current list, so that has to be set first.
        BroadSoftModelProbe::set_current_url(m, kBase + "Personal");
        EXPECT_TRUE(m.CancelDownload());
        BroadSoftModelProbe::set_current_url(m, kBase + "Enterprise");
        // No download of this list is under way, so there is nothing to cancel.
        EXPECT_FALSE(m.CancelDownload());
    });
    wait_jobs_back();
    // An empty call after the jobs are back, so that a notification they had passed to the host
    // gets its turn before the check that there is none.
    host_->run([] {});
    EXPECT_TRUE(notifications().empty());
    // The cancelled list stays at 5; the failure that came in later must not turn it into 4.
    EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.MyFindItemData(kBase + "Personal")->m_nStatus; }), 5);
    // A failed download that asked for it is announced with lParam 0 and its URL.
    on_main([](CContactBroadSoftModel& m) {
        // A cancelled list can be made ready again, so its state does not block a new download.
        m.MyMakeReadyForDownload(kBase + "Personal");
        m.MyExecDownload(kBase + "Personal?start=1", true, false);
    });
    ASSERT_TRUE(wait_notifications(1));
    const Downloaded failed = notifications()[0];
    EXPECT_EQ(failed.wparam, 0);
    EXPECT_EQ(failed.lparam, 0);
    // The URL is the one requested, with its paging part, and not the list's key.
    EXPECT_EQ(failed.url, kBase + "Personal?start=1");
    EXPECT_TRUE(failed.with_nul);
}

TEST_F(RequestsTest, ASynchronousDownloadIsHandledAtOnce) {
    on_main([](CContactBroadSoftModel& m) {
        m.MyMakeReadyForDownload(kBase + "Group");
        // With the last argument set, the result is handled before the call returns. It still
        // returns 2, meaning started, so the failure shows only in the list's state 4.
        EXPECT_EQ(m.MyExecDownload(kBase + "Group", false, true), 2);
        EXPECT_EQ(m.MyFindItemData(kBase + "Group")->m_nStatus, 4);
        // Nothing is left to come back, so this test needs no wait at its end.
        EXPECT_TRUE(BroadSoftModelProbe::jobs(m).empty());
    });
}

}  // namespace
}  // namespace directory_test
