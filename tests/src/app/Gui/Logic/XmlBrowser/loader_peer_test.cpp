// Loads of XML objects from lighttpd on loopback, and from a scripted server for a stalled body and
// for a server that does not ask for a login: parse jobs whose records reach the screen objects'
// seam, download failures, the size limit, cancelled and doubled loads, and the login.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XMLBrowserLoadMng.h"
#include "XmlBrowserInterface.h"
#include "fetchkit.h"
#include "knobstore.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/scripted_http_server.h"
#include "support/wait.h"
#include "xmlbrowser_fixture.h"

namespace xmlbrowser_test {
namespace {

using support::LogicStubRecorder;

// Each test starts a load through the driver, waits for a recorded call at the screen objects'
// seam or for a log line, and then compares the calls, the records and the files left in /tmp. The
// fixture writes a small document tree for lighttpd before each test, with a login required below
// /private/ and two files that lie on either side of the size limit. A load has an entry in the
// loader from its start until its result is handled or it is cancelled, so an entry count of 0 at
// the end shows that nothing was left behind.
constexpr char kUser[] = "phone";
constexpr char kPassword[] = "Xb-login-secret-91";
// 1024 * 1024 bytes: a body of exactly this size is still parsed, one byte more is refused.
constexpr size_t kLimit = 1048576;

// A TextScreen padded with a comment to exactly `size` bytes.
std::string padded_object(size_t size) {
    // The object is complete before the comment opens, so the padding changes only the size and
    // the parser still finds a valid text screen.
    std::string text = "<TrelvikIPPhoneTextScreen><Text>large</Text></TrelvikIPPhoneTextScreen>\n<!--";
    // The 4 is the length of the closing "-->\n". The text so far has 76 bytes, so for 1048576 the
    // padding is 1048496 letters. A size below 80 would wrap the unsigned subtraction.
    text += std::string(size - text.size() - 4, 'p');
    return text + "-->\n";
}

// Gives each test its own server over a freshly written document tree; the tests only add scripted
// servers and settings.
class LoaderPeerTest : public XmlBrowserTest {
protected:
    // The base fixture goes first, because the user file and the server both need root_. The check
    // for lighttpd comes before anything is started.
    void SetUp() override {
        XmlBrowserTest::SetUp();
        SUPPORT_REQUIRE(support::Lighttpd::available({"mod_auth", "mod_authn_file"}), "lighttpd with mod_auth is not installed");
        const std::string users = root_.path("/tmp/www-users");
        // The plain backend reads one user:password pair per line.
        support::write_file(users, std::string(kUser) + ":" + kPassword + "\n");
        support::Lighttpd::Options options;
        options.modules = {"mod_auth", "mod_authn_file"};
        // Only URLs that begin with /private/ are challenged, and valid-user admits anyone listed
        // in the user file. The other paths are served without a login.
        options.config = "auth.backend = \"plain\"\n"
                         "auth.backend.plain.userfile = \"" + users + "\"\n"
                         "auth.require = ( \"/private/\" => ( \"method\" => \"basic\", \"realm\" => \"xml\","
                         " \"require\" => \"valid-user\" ) )\n";
        // The document root is asked from the server, so the server has to exist before the
        // objects can be written.
        server_ = std::make_unique<support::Lighttpd>(root_, options);
        const std::string docs = server_->document_root();
        support::write_file(docs + "/objects/menu.xml", object("text_menu.xml"));
        support::write_file(docs + "/private/menu.xml", object("text_menu.xml"));
        support::write_file(docs + "/objects/empty.xml", "");
        support::write_file(docs + "/objects/exact.xml", padded_object(kLimit));
        support::write_file(docs + "/objects/over.xml", padded_object(kLimit + 1));
    }
    // Reverse order of SetUp: the server was set up over root_ and goes before the base fixture is
    // torn down.
    void TearDown() override {
        server_.reset();
        XmlBrowserTest::TearDown();
    }

    // The false keeps the current screens, so the recorded calls begin with the loading tip. The
    // answer only says that the load was started; its result comes later and has to be waited for.
    bool Enter(const std::string& url) {
        return driver().run([&] { return xmlbrowser_Enter(url.c_str(), false); });
    }
    static std::vector<std::string> Loads() { return calls_of({"CElementManager::OnLoadFile"}); }
    // The text is the number of the object's kind, such as "1" for a text menu and "2" for a text
    // screen, and is empty when the load failed. at() throws for a call that was not recorded, so
    // wait for the load first.
    static std::string LoadText(size_t index) { return LogicStubRecorder::calls("CElementManager::OnLoadFile").at(index).text; }

    std::unique_ptr<support::Lighttpd> server_;
};

TEST_F(LoaderPeerTest, AFetchedObjectIsParsedAndItsRecordsReachTheScreenObjects) {
    ASSERT_TRUE(Enter(server_->url("/objects/menu.xml")));
    ASSERT_TRUE(wait_loads(1));
    // The exact list also shows that a successful load takes no tip down itself: there is no
    // XmlBrowserUI_DestroyMessage between the two calls.
    EXPECT_EQ(screen_calls(), (std::vector<std::string>{"XmlBrowserUI_ShowMessage tip 1 0",
                                                        "CElementManager::OnLoadFile option 3"}));
    EXPECT_EQ(LogicStubRecorder::calls("CElementManager::OnLoadFile")[0].second, -1);
    EXPECT_EQ(LoadText(0), "1");  // a TextMenu
    ASSERT_EQ(LogicStubRecorder::parse_records().size(), 1u);
    EXPECT_TRUE(logged("Download [" + server_->url("/objects/menu.xml") + "]\n"));
    // The downloaded file goes once its records were handed on.
    const std::string local = last_load_file();
    // With an empty name the check for the deleted file would prove nothing.
    ASSERT_NE(local, "");
    EXPECT_FALSE(root_.exists(local));
    EXPECT_EQ(driver().run([] { return CXMLBrowserLoadMng::GetInstance()->GetLoadParamCount(); }), 0);
}

// Two limits are at work, the transfer's own and the job's. With the first at 1048576, the 1048577
// bytes of over.xml fail as a download, with tip 3. With it raised to 2097152 they arrive whole,
// and the job's check answers with tip 9 and no OnLoadFile.
TEST_F(LoaderPeerTest, FailedAndOversizedDownloadsShowTheirTips) {
    const struct {
        const char* name;
        const char* path;
        int transfer_limit;  // 0: the phone's own
        // The complete list in order; its length also tells how many calls to wait for.
        std::vector<std::string> calls;
        // The text of the OnLoadFile call: empty for a failed load, null where no such call is
        // expected.
        const char* parsed;
    } cases[] = {
        {"not found", "/objects/none.xml", 0,
         {"XmlBrowserUI_DestroyMessage", "XmlBrowserUI_ShowMessage tip 3 3000", "CElementManager::OnLoadFile option 3"},
         ""},
        // The transfer stores an empty body before the job calls it a failure: the file goes too.
        {"empty body", "/objects/empty.xml", 0,
         {"XmlBrowserUI_DestroyMessage", "XmlBrowserUI_ShowMessage tip 3 3000", "CElementManager::OnLoadFile option 3"},
         ""},
        {"exactly 1 MiB", "/objects/exact.xml", 0, {"CElementManager::OnLoadFile option 3"}, "2"},
        // The transfer library refuses a larger body itself.
        {"1 MiB and a byte", "/objects/over.xml", 0,
         {"XmlBrowserUI_DestroyMessage", "XmlBrowserUI_ShowMessage tip 3 3000", "CElementManager::OnLoadFile option 3"},
         ""},
        {"1 MiB and a byte past a larger transfer limit", "/objects/over.xml", 2 * kLimit,
         {"XmlBrowserUI_DestroyMessage", "XmlBrowserUI_ShowMessage tip 9 3000"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, so that no row depends on the limit of the one before it.
        const int32_t limit = c.transfer_limit != 0 ? c.transfer_limit : static_cast<int32_t>(kLimit);
        ASSERT_EQ(dl_set_option(DL_OPTIONS_MAX_FILESIZE, &limit), 0);
        driver().clear();
        clear_log();
        // LoadFile is called directly and not through Enter, so the loading tip is not among the
        // calls.
        ASSERT_TRUE(driver().run([&] {
            return CXMLBrowserLoadMng::GetInstance()->LoadFile(server_->url(c.path).c_str(), 3, LOAD_FILE_XML, -1,
                                                               nullptr);
        }));
        // Waiting for a load would never end well in the last row, which reports none.
        ASSERT_TRUE(wait_screen_calls(c.calls.size()));
        EXPECT_EQ(screen_calls(), c.calls);
        if (c.parsed) {
            EXPECT_EQ(LoadText(0), c.parsed);
        }
        EXPECT_FALSE(root_.exists(last_load_file())) << last_load_file();
        EXPECT_EQ(driver().run([] { return CXMLBrowserLoadMng::GetInstance()->GetLoadParamCount(); }), 0);
    }
}

TEST_F(LoaderPeerTest, ACancelledDownloadIsAbandonedWithoutATip) {
    // The header announces 100000 bytes but only the 26 of the opening tag follow, and the
    // connection stays open, so the download can neither finish nor fail until stop().
    support::ScriptedHttpServer stalled(
        {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n<TrelvikIPPhoneTextScreen>", true});
    const std::string url = stalled.url("/slow.xml");
    ASSERT_TRUE(Enter(url));
    // The cancel has to meet a running download, so the request must have reached the server
    // first.
    ASSERT_TRUE(support::wait_until([&] { return stalled.requests().size() == 1; }, std::chrono::seconds(10)));
    // Drops the loading tip, so that the empty list below covers just what follows the cancel.
    driver().clear();
    EXPECT_TRUE(driver().run([] { return xmlbrowser_CancelDownload(); }));
    // The entry is gone at once although the transfer still runs; its late result is what gets
    // abandoned.
    EXPECT_EQ(driver().run([] { return CXMLBrowserLoadMng::GetInstance()->GetLoadParamCount(); }), 0);
    stalled.stop();  // the body ends short: the download fails
    // An abandoned result makes no screen call, so the log line is the only sign to wait for.
    ASSERT_TRUE(wait_logged("abandon download result [" + url + "]\n"));
    EXPECT_EQ(screen_calls(), std::vector<std::string>{});
    EXPECT_FALSE(root_.exists(last_load_file()));
}

TEST_F(LoaderPeerTest, TheSameKeyTwiceKeepsOneEntryAndAbandonsTheSecondResult) {
    const std::string url = server_->url("/objects/menu.xml");
    // Both loads start within one driver step, so no result can be handled between them and the
    // count of 1 does not depend on timing.
    EXPECT_EQ(driver().run([&] {
                  CXMLBrowserLoadMng* loader = CXMLBrowserLoadMng::GetInstance();
                  loader->LoadFile(url.c_str(), 3, LOAD_FILE_XML, -1, nullptr);
                  loader->LoadFile(url.c_str(), 3, LOAD_FILE_XML, -1, nullptr);
                  return loader->GetLoadParamCount();
              }),
              1);
    ASSERT_TRUE(wait_loads(1));
    ASSERT_TRUE(wait_logged("abandon download result [" + url + "]\n"));
    EXPECT_EQ(LogicStubRecorder::count("CElementManager::OnLoadFile"), 1);
    EXPECT_EQ(driver().run([] { return CXMLBrowserLoadMng::GetInstance()->GetLoadParamCount(); }), 0);
    // The numbers the two loads received depend on where the counter stood, so the whole range of
    // names is checked.
    for (int n = 1; n <= 200; ++n)  // neither download stays
        EXPECT_FALSE(root_.exists("/tmp/XmlBrowserFile" + std::to_string(n) + ".xml")) << n;
}

TEST_F(LoaderPeerTest, TheLoginGoesOnlyToAServerThatAsksForIt) {
    configParser_SetConfigString("XmlBrowserUser", kUser);
    configParser_SetConfigString("XmlBrowserPassword", kPassword);
    ASSERT_TRUE(Enter(server_->url("/private/menu.xml")));
    ASSERT_TRUE(wait_loads(1));
    EXPECT_EQ(LoadText(0), "1");

    const std::string menu = object("text_menu.xml");
    // This server answers at once without a challenge, and its single recorded request shows what
    // the phone sends unasked.
    support::ScriptedHttpServer open({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                                      "Content-Length: " + std::to_string(menu.size()) + "\r\n\r\n" + menu,
                                      false});
    ASSERT_TRUE(Enter(open.url("/menu.xml")));
    // Nothing was cleared since the first load, so the loads add up and the new one has index 1.
    ASSERT_TRUE(wait_loads(2));
    EXPECT_EQ(LoadText(1), "1");
    ASSERT_EQ(open.requests().size(), 1u);
    EXPECT_EQ(open.requests()[0].find("Authorization"), std::string::npos) << open.requests()[0];

    for (const std::string& line : all_log_lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    // Stored enciphered while the phone's password lock is on.
    configParser_SetConfigInt("EnLock", 1);
    // The same password was already set before the lock was on; emptying it first makes the next
    // line a real change of value.
    configParser_SetConfigString("XmlBrowserPassword", "");
    configParser_SetConfigString("XmlBrowserPassword", kPassword);
    EXPECT_EQ(root_.read("/config/user/user.ini").find(kPassword), std::string::npos);
    // Reading the setting gives the password in clear again, so only the stored form differs.
    EXPECT_EQ(configParser_GetConfigString("XmlBrowserPassword"), kPassword);
}

}  // namespace
}  // namespace xmlbrowser_test
