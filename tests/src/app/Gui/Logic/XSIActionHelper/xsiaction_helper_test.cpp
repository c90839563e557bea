// The XSI request helper without a server: addresses from the line settings, requests that end
// before the network, the request files, cancelling and the network exception. The jobs go to a
// loopback port where nothing listens, so a request stays pending until its job's result is
// handled on the main thread; several steps inside one main-thread call see them all pending.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "XSIActionHelperInterface.h"
#include "support/ports.h"
#include "xsiaction_fixture.h"
#include "xsiaction_test_command.h"

namespace xsi_test {
namespace {

using String = CXSIActionHelper::String;

// Builds the path as the helper sees it, not the host path; root_.path() maps it into the test's
// root, so 7 gives "/tmp/xsiaction_cmd7".
std::string request_file(int number) { return "/tmp/xsiaction_cmd" + std::to_string(number); }

// Inverse of request_file(): "/tmp/xsiaction_cmd7" gives 7, and a path without that stem, such as
// the "null" of a DELETE, gives -1. A bare stem without digits would make std::stoi throw.
int file_number(const std::string& path) {
    const std::string stem = "/tmp/xsiaction_cmd";
    return path.rfind(stem, 0) == 0 ? std::stoi(path.substr(stem.size())) : -1;
}

// Base of the tests without a server. A started request stays pending for as long as the main
// thread is kept busy, so steps that must see it pending belong inside one on_main() call. The
// command given to start() belongs to the helper from then on, which deletes it even when the
// request fails.
class XSIActionHelperTest : public XsiTest {
protected:
    void SetUp() override {
        XsiTest::SetUp();
        // The port is free when picked and nothing is started on it, so a connection there cannot
        // deliver an answer.
        closed_.port = std::to_string(support::pick_free_port("127.0.0.1"));
        apply(closed_, 0);
    }

    // On the main thread: starts the command on line 0.
    static int start(TestCmd* cmd, const char* group = "g", int* id = nullptr) {
        // A marker that no started request gets, since real ids are above 0. If it is still -7
        // afterwards, the helper did not hand out an id.
        int requestId = -7;
        const int result = XSIActionHelper_DoAction(cmd, group, requestId, 0);
        if (id != nullptr) *id = requestId;
        return result;
    }

    // The request files in the root's /tmp.
    std::set<std::string> request_files() const {
        // Lists the host directory but returns the helper's own spelling of the names, so the
        // results compare directly with recorded paths.
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(root_.path("/tmp")))
            if (entry.path().filename().string().rfind("xsiaction_cmd", 0) == 0)
                out.insert("/tmp/" + entry.path().filename().string());
        return out;
    }

    XsiLine closed_;
};

TEST_F(XSIActionHelperTest, UrlPrefixFollowsTheLineSettings) {
    const std::string path = "/com.broadsoft.xsi-actions/v2.0/user/";
    // Port "0" and an empty port both give 80, even for https. One slash or backslash at the end
    // of the host is dropped. In the user id the space, "/", "?" and "#" are encoded while "+",
    // ":" and "@" stay, so "a b/c?d#+:@" becomes "a%20b%2Fc%3Fd%23+:@".
    const struct {
        const char* name;
        XsiLine line;
        std::string prefix;
    } cases[] = {
        {"https, port 0", {"127.0.0.1", "0", "https", "alice@example.com"}, "https://127.0.0.1:80" + path + "alice@example.com/"},
        {"host ending in /", {"127.0.0.1/", "0", "https", "alice@example.com"}, "https://127.0.0.1:80" + path + "alice@example.com/"},
        {"host ending in \\", {"127.0.0.1\\", "", "https", "alice@example.com"}, "https://127.0.0.1:80" + path + "alice@example.com/"},
        {"a port", {"xsi.example.com", "8443", "http", "4001"}, "http://xsi.example.com:8443" + path + "4001/"},
        {"no user id", {"127.0.0.1", "", "http", ""}, "http://127.0.0.1:80" + path},
        {"user id as one segment", {"h", "", "http", "a b/c?d#+:@"}, "http://h:80" + path + "a%20b%2Fc%3Fd%23+:@/"},
        {"no server type", {"h", "", "", "u"}, "://h:80" + path + "u/"},
    };
    for (const auto& c : cases) {
        apply(c.line, 5);
        const auto urls = on_main([] {
            CXSIActionHelper* helper = CXSIActionHelper::GetInstance();
            helper->GetUserInfo(5);
            // This command lives on the stack because it is only asked for its suffix and not
            // handed over to the helper. next_cmd() starts at 1, so journal number 0 collides with
            // no real request.
            TestCmd cmd(0, EAM_GET, "services/AnonymousCallRejection");
            // Copied into std::string while still on the main thread, so the results depend
            // neither on the local command nor on the helper's later state.
            return std::make_pair(std::string(helper->GetFullURL(nullptr)), std::string(helper->GetFullURL(&cmd)));
        });
        EXPECT_EQ(urls.first, c.prefix) << c.name;
        EXPECT_EQ(urls.second, c.prefix + "services/AnonymousCallRejection") << c.name;
    }
    EXPECT_TRUE(logged("CXSIActionHelper::GetUserInfo(int nLineID = 5)\n"));

    // The request's log line shows the whole address.
    apply(cases[0].line, 5);
    // With the network down the request ends inside the call, and the log line checked below shows
    // that the address is logged even so.
    set_network(false);
    EXPECT_EQ(on_main([] {
                  int id = 0;
                  return XSIActionHelper_DoAction(new TestCmd(next_cmd(), EAM_PUT, "services/X", "<x/>"), "g", id, 5);
              }),
              XSI_ACTION_FAILED);
    // The 3 is the numeric value of EAM_PUT as the helper logs it.
    EXPECT_TRUE(logged("CXSIActionHelper::DoAction: uri(" + cases[0].prefix + "services/X), method(3)\n"));

    // Set directly, the host is the whole server text.
    EXPECT_EQ(on_main([] {
                  XSIActionHelper_SetUserInfo("bob", "pw", "http://xsi.example.com/", 8080);
                  return XSIActionHelperProbe::prefix();
              }),
              "http://xsi.example.com:8080" + path + "bob/");
}

TEST_F(XSIActionHelperTest, FailTextsOfTheServersStatuses) {
    // Codes without a text of their own end in "Unknown": 404, but also 0 and 80, the error
    // reported when a request cannot be started.
    const struct {
        int error;
        const char* text;
    } cases[] = {{400, "Bad Request"}, {401, "auth error"}, {403, "Forbidden"}, {408, "Time out"},
                 {500, "server error"}, {404, "Unknown"}, {0, "Unknown"}, {80, "Unknown"}};
    TestCmd cmd(0, EAM_GET, "");
    for (const auto& c : cases) {
        // The old content shows that the text is replaced, not appended to, for the unknown codes
        // as well.
        std::string text = "before";
        cmd.GetFailCodeString(text, static_cast<NS_TA::TaskActionErrorType>(c.error));
        EXPECT_EQ(text, c.text) << c.error;
    }
}

TEST_F(XSIActionHelperTest, RequestsThatCannotStartEndInsideTheCall) {
    // Without a command there is nothing to call back or delete, so the return value is the sole
    // sign of the refusal.
    EXPECT_EQ(on_main([] { return start(nullptr); }), XSI_ACTION_REFUSED);
    // A bad method is REFUSED, while a body that cannot be written or a missing network is FAILED.
    // The command's callback tells them apart differently: error 80 for the first two kinds, error
    // 41 for the network.
    const struct {
        const char* name;
        EActionMethod method;
        bool network;
        bool saves;
        int result;
        const char* error;
    } cases[] = {
        {"no method", EAM_NONE, true, true, XSI_ACTION_REFUSED, "error 80"},
        {"an unknown method", static_cast<EActionMethod>(5), true, true, XSI_ACTION_REFUSED, "error 80"},
        {"body not written", EAM_POST, true, false, XSI_ACTION_FAILED, "error 80"},
        {"network down, GET", EAM_GET, false, true, XSI_ACTION_FAILED, "error 41"},
        {"network down, PUT", EAM_PUT, false, true, XSI_ACTION_FAILED, "error 41"},
        {"network down, DELETE", EAM_DELETE, false, true, XSI_ACTION_FAILED, "error 41"},
    };
    for (const auto& c : cases) {
        set_network(c.network);
        const int cmd = next_cmd();
        int id = 0;
        // Everything has happened when the call returns.
        const auto seen = on_main([&] {
            const int result = start(new TestCmd(cmd, c.method, "test", "<body/>", c.saves), "g", &id);
            // The journal is read before the main thread is given up, so a callback or deletion
            // that was merely queued would be missing here.
            return std::make_pair(result, CmdJournal::outcome(cmd));
        });
        EXPECT_EQ(seen.first, c.result) << c.name;
        EXPECT_EQ(seen.second, (std::vector<std::string>{c.error, "deleted"})) << c.name;
        EXPECT_EQ(id, -7) << c.name;
        const auto saved = CmdJournal::find(cmd, CmdEvent::Saved);
        // The body is saved before the network is looked at, so GET and PUT have a Saved event
        // even with the network down. DELETE and the bad methods do not get that far.
        EXPECT_EQ(saved.has_value(), c.method == EAM_POST || c.method == EAM_GET || c.method == EAM_PUT) << c.name;
        if (saved) {
            // A request that fails after its file was made must remove it, including when the
            // command itself reported that saving failed.
            EXPECT_FALSE(file_exists(saved->path)) << c.name;
            if (!c.saves) {
                EXPECT_TRUE(logged("CXSIActionHelper(SaveRequestCmdToFile) failed(" + saved->path + ").\n"));
            }
        }
        // A failed request left in the list would keep its name taken and be reported again at the
        // next network exception.
        EXPECT_EQ(on_main([] { return XSIActionHelperProbe::pending(); }), 0u) << c.name;
    }
}

TEST_F(XSIActionHelperTest, AFileNamedNullIsNeverRemoved) {
    // A DELETE has no local file; its path "null" names a file of the working directory.
    char previous[4096];
    // The working directory belongs to the whole process, so it is kept here and restored at the
    // end. The checks in between are EXPECTs, which do not leave the test early and skip the
    // restore.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    const std::string dir = root_.path("/data");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The bait: a helper that removed the path "null" without checking would delete this file.
    root_.write("/data/null", "keep");

    set_network(false);
    const int down = next_cmd();
    // First of three ways for a DELETE to end: at once, because the network is down. The other two
    // are the network exception and the cancel below.
    EXPECT_EQ(on_main([&] { return start(new TestCmd(down, EAM_DELETE, "test")); }), XSI_ACTION_FAILED);
    set_network(true);
    const int lost = next_cmd();
    const int cancelled = next_cmd();
    // One call keeps both requests pending. The cancel comes first, so the exception finds just
    // "lost", and "cancelled" gets no error.
    on_main([&] {
        EXPECT_EQ(start(new TestCmd(lost, EAM_DELETE, "test"), "lost"), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(cancelled, EAM_DELETE, "test"), "cancelled"), XSI_ACTION_STARTED);
        XSIActionHelper_CancelGroupRequest("cancelled");
        OrvMsgHandler_NotifyApp(true, BROAD_MSG_NETWORK_EXCEPTION, 0, 0);
    });
    EXPECT_TRUE(settle());
    EXPECT_EQ(CmdJournal::outcome(down), (std::vector<std::string>{"error 41", "deleted"}));
    EXPECT_EQ(CmdJournal::outcome(lost), (std::vector<std::string>{"error 41", "deleted"}));
    EXPECT_EQ(CmdJournal::outcome(cancelled), std::vector<std::string>{"deleted"});
    // Looked at after settle(), because a file can also be removed when the job of a cancelled
    // request comes back.
    EXPECT_EQ(root_.read("/data/null"), "keep");
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(XSIActionHelperTest, RequestFilesAreMadeAnewWithoutFollowingLinks) {
    root_.write("/config/victim", "keep");
    // Links lie on all 21 names, 0 to 20, so whichever name is next in turn meets one.
    for (int number = 0; number <= 20; ++number)
        std::filesystem::create_symlink(root_.path("/config/victim"), root_.path(request_file(number)));
    set_network(false);
    const int cmd = next_cmd();
    // FAILED is expected from the missing network, but a body that was not written would give the
    // same result, so the checks below decide.
    EXPECT_EQ(on_main([&] { return start(new TestCmd(cmd, EAM_PUT, "test", "<changed/>")); }), XSI_ACTION_FAILED);
    const auto saved = CmdJournal::find(cmd, CmdEvent::Saved);
    ASSERT_TRUE(saved.has_value());
    // Recorded in SaveRequestCmdToFile() with lstat, before the command writes: the link must
    // already have been replaced by then. The command opens with O_NOFOLLOW, so it would not write
    // through a link itself.
    EXPECT_TRUE(saved->regular_0600) << "a new, empty file of the phone's own";
    // file_exists() uses lstat, so a link left under this name would count as existing too.
    EXPECT_FALSE(file_exists(saved->path));
    EXPECT_EQ(root_.read("/config/victim"), "keep");
}

TEST_F(XSIActionHelperTest, NamesAreTakenInTurnAndSkippedWhileHeld) {
    // One after another, the names go round: the 22nd request takes the 1st one's name again.
    std::vector<int> numbers;
    for (int i = 0; i < 22; ++i) {
        const int cmd = next_cmd();
        // GET and POST alternate to show that both draw from the same round of names.
        EXPECT_EQ(on_main([&] { return start(new TestCmd(cmd, i % 2 ? EAM_GET : EAM_POST, "test", "<b/>")); }),
                  XSI_ACTION_STARTED);
        // Waiting for the deletion leaves one request in flight at a time, so no name is skipped
        // for being held.
        ASSERT_TRUE(CmdJournal::wait_deleted(cmd));
        numbers.push_back(file_number(CmdJournal::find(cmd, CmdEvent::Saved)->path));
    }
    // The first number is not assumed, since earlier requests may have moved the round on; just
    // the step is checked, with 20 followed by (20 + 1) % 21 = 0.
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], (numbers[i - 1] + 1) % 21) << i;
    // 22 requests with 21 different names: together with the step above, the last one repeats the
    // first.
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), 21u);
    EXPECT_TRUE(request_files().empty());

    // In flight, each holds its name; the 22nd finds none free.
    const int refused = next_cmd();
    const int afterCancel = next_cmd();
    // All the starts sit in one call, because a result handled in between would free a name and
    // the 22nd request could start.
    on_main([&] {
        std::vector<int> ids;
        for (int i = 0; i < 21; ++i) {
            int id = 0;
            EXPECT_EQ(start(new TestCmd(next_cmd(), EAM_PUT, "test", "<b/>"), "g", &id), XSI_ACTION_STARTED);
            EXPECT_GT(id, 0);
            ids.push_back(id);
        }
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 21u) << "request ids are unique";
        std::set<int> held;
        for (const std::string& file : XSIActionHelperProbe::files()) held.insert(file_number(file));
        // 21 different numbers with 0 as the lowest and 20 as the highest can only be the whole
        // range.
        EXPECT_EQ(held.size(), 21u);
        EXPECT_EQ(*held.begin(), 0);
        EXPECT_EQ(*held.rbegin(), 20);
        EXPECT_EQ(start(new TestCmd(refused, EAM_GET, "test")), XSI_ACTION_FAILED);
        // Running out of names is reported like a body that cannot be written: error 80, then
        // deletion, before DoAction returns.
        EXPECT_EQ(CmdJournal::outcome(refused), (std::vector<std::string>{"error 80", "deleted"}));
        EXPECT_EQ(start(new TestCmd(next_cmd(), EAM_DELETE, "test")), XSI_ACTION_STARTED) << "a DELETE needs no name";
        // A cancelled request's job is still out: its name stays taken.
        EXPECT_EQ(XSIActionHelper_CancelSpecificRequest(ids[3]), 1);
        EXPECT_EQ(XSIActionHelper_CancelSpecificRequest(ids[3]), 0);
        EXPECT_EQ(start(new TestCmd(afterCancel, EAM_GET, "test")), XSI_ACTION_FAILED);
        // 21 PUTs and one DELETE make 22, less the cancelled one. The two requests refused a name
        // were not added.
        EXPECT_EQ(XSIActionHelperProbe::pending(), 21u);
    });
    EXPECT_TRUE(settle());
    EXPECT_TRUE(request_files().empty());
}

TEST_F(XSIActionHelperTest, CancellingEndsRequestsWithoutACallback) {
    std::vector<int> clid = {next_cmd(), next_cmd()};
    const int office = next_cmd();
    const int park = next_cmd();
    on_main([&] {
        int parkId = 0;
        EXPECT_EQ(start(new TestCmd(clid[0], EAM_GET, "services/CallingLineIDDeliveryBlocking"), "clid"), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(clid[1], EAM_PUT, "services/AnonymousCallRejection", "<b/>"), "clid"), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(office, EAM_PUT, "services/RemoteOffice", "<b/>"), "RemoteOffice"), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(park, EAM_GET, "calls"), "", &parkId), XSI_ACTION_STARTED);
        // A group without requests is no error and leaves the list as it was.
        XSIActionHelper_CancelGroupRequest("SimultaneousRing");
        EXPECT_EQ(XSIActionHelperProbe::pending(), 4u);
        XSIActionHelper_CancelGroupRequest("CLID");  // groups match exactly
        EXPECT_EQ(XSIActionHelperProbe::pending(), 4u);
        XSIActionHelper_CancelGroupRequest("clid");
        // Both "clid" requests go in one call; "RemoteOffice" and the request with the empty group
        // stay.
        EXPECT_EQ(XSIActionHelperProbe::pending(), 2u);
        EXPECT_EQ(CmdJournal::outcome(clid[0]), std::vector<std::string>{"deleted"});
        // This leaves one pending request, which CancelAllRequest() then removes.
        EXPECT_EQ(XSIActionHelper_CancelSpecificRequest(parkId), 1);
        XSIActionHelper_CancelAllRequest();
        EXPECT_EQ(XSIActionHelperProbe::pending(), 0u);
    });
    // The jobs come back and are dropped; their files go.
    EXPECT_TRUE(settle());
    // Compared again after the jobs have come back: a late result must not reach a deleted command
    // or add an event.
    for (int cmd : {clid[0], clid[1], office, park}) EXPECT_EQ(CmdJournal::outcome(cmd), std::vector<std::string>{"deleted"}) << cmd;
    EXPECT_TRUE(request_files().empty());
}

TEST_F(XSIActionHelperTest, TheNetworkExceptionFailsEveryPendingRequest) {
    const int get = next_cmd(), put = next_cmd(), remove = next_cmd(), other = next_cmd(), later = next_cmd();
    on_main([&] {
        auto* first = new TestCmd(get, EAM_GET, "calls");
        // Its error callback starts a new request and cancels another group's.
        first->after_result = [&] {
            EXPECT_EQ(start(new TestCmd(later, EAM_GET, "calls"), "again"), XSI_ACTION_STARTED);
            XSIActionHelper_CancelGroupRequest("other");
        };
        EXPECT_EQ(start(first, "clid"), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(put, EAM_PUT, "services/RemoteOffice", "<b/>"), ""), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(remove, EAM_DELETE, "calls/1")), XSI_ACTION_STARTED);
        EXPECT_EQ(start(new TestCmd(other, EAM_GET, "calls"), "other"), XSI_ACTION_STARTED);
        // Taken before the exception, since the paths are no longer listed once their requests are
        // gone.
        const std::vector<std::string> files = XSIActionHelperProbe::files();

        OrvMsgHandler_NotifyApp(true, BROAD_MSG_NETWORK_EXCEPTION, 1, 0);
        EXPECT_EQ(XSIActionHelperProbe::pending(), 4u) << "another wParam changes nothing";
        // The outcomes are read right afterwards, so the handler must have run by the time this
        // returns. It has to cope with a list that changes under it: the first callback adds one
        // request and removes another.
        OrvMsgHandler_NotifyApp(true, BROAD_MSG_NETWORK_EXCEPTION, 0, 0);
        for (int cmd : {get, put, remove}) EXPECT_EQ(CmdJournal::outcome(cmd), (std::vector<std::string>{"error 41", "deleted"})) << cmd;
        EXPECT_EQ(CmdJournal::outcome(other), std::vector<std::string>{"deleted"}) << "cancelled before its turn";
        // Had the handler simply worked until the list was empty, the new request would have been
        // failed by the same exception.
        EXPECT_EQ(XSIActionHelperProbe::pending(), 1u) << "the request started meanwhile stays";
        EXPECT_TRUE(CmdJournal::outcome(later).empty());
        EXPECT_FALSE(file_exists(files[0]));
        EXPECT_FALSE(file_exists(files[1]));

        // Given straight to the handler: wParam 2 leaves "later" alone and wParam 0 fails it, yet
        // both return 1, so the return value does not tell whether requests were ended.
        ORV_MsgQueueHelper::msgObject changed(BROAD_MSG_NETWORK_EXCEPTION, 2, 0, nullptr, 0, nullptr);
        EXPECT_EQ(CXSIActionHelper::OnProcessNetworkMsg(changed), 1);
        ORV_MsgQueueHelper::msgObject lost(BROAD_MSG_NETWORK_EXCEPTION, 0, 0, nullptr, 0, nullptr);
        EXPECT_EQ(CXSIActionHelper::OnProcessNetworkMsg(lost), 1);
        EXPECT_EQ(CmdJournal::outcome(later), (std::vector<std::string>{"error 41", "deleted"}));
    });
    EXPECT_TRUE(settle());
    EXPECT_TRUE(request_files().empty());
}

}  // namespace
}  // namespace xsi_test
