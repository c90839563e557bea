// The plug-in map, the servlet pool, the contacts preview rule and the listeners.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "PluginLoader.h"
#include "support/files.h"
#include "ServletController.h"
#include "web_fixture.h"

namespace webtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the server and the plug-in loader against maps written for each test, and reads the outcome
// from the answers and the log. The map gives the names of create functions, the library supplies
// them, and the container calls them for pages and listeners. The counting page reports how often
// its init, request and destory steps ran, which makes reuse and dropped state visible in the
// answer. Log counts add up over a test, so later checks include what earlier requests wrote. A
// map has to be in place before the loader or start() reads it.
constexpr const char* kNotFound = "Status: 404 \r\nContent-Type: text/html \r\n\r\n<h1>404 - Not Found</h1>";

using PluginTest = WebServerTest;

TEST_F(PluginTest, MapKeepsTheFirstServletOfAnIdAndSkipsOtherElements) {
    // The two entries for "page" name different create functions, so the answer below tells which
    // one was kept. The empty servlet element at the end has neither an id nor a create name.
    writeMap(plugin_map({servlet_entry("page", "createCountingServlet"), servlet_entry("page", "createEchoServlet"),
                         {"other", {{"id", "x"}}}, listener_entry("createLogListener"), {"servlet", {}}}));
    PluginLoader loader(ServletController::kPluginMap);
    ASSERT_TRUE(loader.isLibraryOpen());
    ASSERT_NE(loader.findServlet("page"), nullptr);
    EXPECT_EQ(*loader.findServlet("page"), "createCountingServlet");
    ASSERT_NE(loader.findServlet(""), nullptr);  // missing attributes read as empty texts
    EXPECT_EQ(*loader.findServlet(""), "");
    EXPECT_EQ(loader.listeners(), (std::list<std::string>{"createLogListener"}));
    EXPECT_THAT(log(), HasSubstr("warn PluginLoader::init() find element neither servlet nor listener"));
    EXPECT_THAT(log(), HasSubstr("PluginLoader::init() open lib: /phone/lib/libweb_test_plugin.so success!"));

    start();
    // The counting text proves that the first entry runs in the server as well, since the second
    // would have given the echo answer.
    EXPECT_EQ(request("/servlet?p=page"), "Content-Type: text/plain \r\n\r\ncounting init=1 requests=1 destory=0");
    EXPECT_EQ(logCount("test plugin: log listener"), 1);
}

TEST_F(PluginTest, MapWithoutRootLeavesEveryPageNotFound) {
    // The cast lets the list deduce one element type, which a bare nullptr next to string literals
    // would prevent. The null row stands for a map file that doesn't exist.
    for (const char* map : {"", "not xml at all", "<!-- only a comment -->", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(map != nullptr ? map : "(no file)");
        if (map != nullptr) {
            writeMap(map);
        } else {
            // The file of the row before is still there and would be read again.
            std::filesystem::remove(root.path(ServletController::kPluginMap));
        }
        PluginLoader loader(ServletController::kPluginMap);
        // The constructor has already tried the map, and a second, explicit load gives the same
        // failure as a return value.
        EXPECT_EQ(loader.loadConfigFile(ServletController::kPluginMap), -1);
        EXPECT_FALSE(loader.isLibraryOpen());
    }
    EXPECT_THAT(log(), HasSubstr("error PluginLoader::init() error to get root element"));
    // The server starts even so, and a page that the usual map has is then answered 404.
    start();
    EXPECT_EQ(request("/servlet?p=echo"), kNotFound);
    EXPECT_THAT(log(), HasSubstr("warn ServletContainer::addServlet End2"));
}

TEST_F(PluginTest, LibraryThatCannotBeOpenedEndsTheProcess) {
    for (const char* library : {"/phone/lib/none.so", "libnone-such.so", "", "/../../etc/x.so"}) {
        SCOPED_TRACE(library);
        writeMap(plugin_map({servlet_entry("echo", "createEchoServlet")}, library));
        // The loader ends the process in its constructor, so it runs in a child of the test. An
        // exit status keeps 8 bits, which makes 255 the value seen for exit(-1) too. The child's
        // log lines are in the file that the parent reads next.
        EXPECT_EXIT({ PluginLoader loader(ServletController::kPluginMap); }, ::testing::ExitedWithCode(255), "");
        // The line end is part of the search because the empty name would otherwise match the
        // lines of the rows before it.
        EXPECT_THAT(log(), HasSubstr(std::string("error libPath = ") + library + "\n"));
    }
    // The four names fail in different ways: an absolute path is looked up below the test root, a
    // bare name goes to the loader unchanged, an empty name is refused, and so is a path that
    // climbs out of the root.
    EXPECT_THAT(log(), HasSubstr("error Cannot load library error=" + root.path("/phone/lib/none.so")));
    EXPECT_THAT(log(), HasSubstr("error Cannot load library error=libnone-such.so: cannot open shared object file"));
    EXPECT_THAT(log(), HasSubstr("error Cannot load library error=no library named"));
    EXPECT_THAT(log(), HasSubstr("error Cannot load library error=path refused by the path root"));
}

TEST_F(PluginTest, ServletIsCreatedOnceAndKeptForLaterRequests) {
    start();
    EXPECT_EQ(request("/servlet?p=counting"), "Content-Type: text/plain \r\n\r\ncounting init=1 requests=1 destory=0");
    // The request count rises to 2 while init stays at 1, so the second request met the same
    // object.
    EXPECT_EQ(request("/servlet?p=counting"), "Content-Type: text/plain \r\n\r\ncounting init=1 requests=2 destory=0");
    EXPECT_EQ(logCount("test plugin: init counting"), 1);
    EXPECT_THAT(log(), HasSubstr("ServletContainer::getServlet(counting) End.find servlet from obj pool.servlet=0x"));
}

// A page whose create function the library lacks (one not built yet) is dropped at the start
// with one warning and then answered 404 like a page the map does not name; a create function
// that gives nothing is tried again at each request.
TEST_F(PluginTest, PagesThatCannotBeCreatedAreNotFound) {
    start();
    EXPECT_EQ(logCount("warn Cannot load symbol create. error="), 1);
    for (const char* page : {"missing", "null", "unmapped"}) {
        SCOPED_TRACE(page);
        const std::string uri = std::string("/servlet?p=") + page;
        // Each page is asked for twice to show whether a failure is remembered or repeated.
        EXPECT_EQ(request(uri), kNotFound);
        EXPECT_EQ(request(uri), kNotFound);
    }
    // Still the one warning from the start: the six requests didn't look the missing symbol up
    // again.
    EXPECT_EQ(logCount("warn Cannot load symbol create. error="), 1);
    EXPECT_THAT(log(), HasSubstr("undefined symbol: createNoSuchServlet"));
    // The page "null" reaches its create function on both requests and gets nothing back each
    // time.
    EXPECT_EQ(logCount("warn ServletContainer::addServlet execute createfun error!"), 2);
    EXPECT_EQ(logCount("warn ServletContainer::addServlet End3.not found "), 4);  // "missing" and "unmapped"
    // Three pages with two requests each.
    EXPECT_EQ(logCount("warn ServletContainer::onRequest End.404"), 6);
}

// Without a preview page in the library, the preview rule of every other page says nothing.
TEST_F(PluginTest, AMissingPreviewPageIsQuietForTheOtherPages) {
    writeMap(plugin_map({servlet_entry("echo", "createEchoServlet"),
                         servlet_entry("contacts-preview", "createNoSuchPreviewServlet")}));
    start();
    // Three requests in a row would show a warning that comes back with each page.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(request("/servlet?p=echo"), "Content-Type: text/plain \r\n\r\np=echo q= a= query=p=echo");
    EXPECT_EQ(logCount("warn Cannot load symbol create. error="), 1);
    EXPECT_THAT(log(), HasSubstr("undefined symbol: createNoSuchPreviewServlet"));
    // The search text is just the class prefix, so a warning from whichever method of the
    // container would count.
    EXPECT_EQ(logCount("warn ServletContainer::"), 0);
}

TEST_F(PluginTest, ContactsPreviewStateIsDroppedBeforeEveryOtherPage) {
    start();
    // The first other page creates the preview servlet to drop its state, before the page runs.
    EXPECT_EQ(request("/servlet?p=echo&a=1"), "Content-Type: text/plain \r\n\r\np=echo q= a=1 query=p=echo&a=1");
    // A copy of the log taken now holds one request, so the positions compared below can't come
    // from a later one.
    const std::string first = log();
    ASSERT_THAT(first, HasSubstr("test plugin: init contacts-preview"));
    // Both texts come from the same request, and the lower position shows that the preview state
    // was dropped before the page finished.
    EXPECT_LT(first.find("test plugin: destory contacts-preview"), first.find("ServletContainer::onRequest End. 200"));

    // The preview servlet was made and dropped once by the echo request, hence destory=1 before
    // its own first request. Its own requests don't drop it, so the next answer has the same
    // number.
    EXPECT_EQ(request("/servlet?p=contacts-preview"),
              "Content-Type: text/plain \r\n\r\ncontacts-preview init=1 requests=1 destory=1");
    EXPECT_EQ(request("/servlet?p=contacts-preview"),
              "Content-Type: text/plain \r\n\r\ncontacts-preview init=1 requests=2 destory=1");
    // This request raises destory to 2. The unknown page after it adds nothing, which the answer
    // below confirms.
    request("/servlet?p=counting");
    request("/servlet?p=nosuch");  // no page, no preview rule
    EXPECT_EQ(request("/servlet?p=contacts-preview"),
              "Content-Type: text/plain \r\n\r\ncontacts-preview init=1 requests=3 destory=2");
    // Dropping the state doesn't take the servlet out of the pool, so it isn't initialised again.
    EXPECT_EQ(logCount("test plugin: init contacts-preview"), 1);
}

TEST_F(PluginTest, ListenerThatStopsKeepsTheLaterListenersAndTheServletFromRunning) {
    start();
    // The stopped request gets the login redirect as its whole answer, and the two zero counts
    // below show that neither the log listener nor the page was reached.
    EXPECT_EQ(request("/servlet?p=counting&stop=1"), "Location: /servlet?p=login&q=loginForm \r\n\r\n");
    EXPECT_THAT(log(), HasSubstr("warn ListenerContainer::onRequest End.result = false"));
    EXPECT_EQ(logCount("test plugin: log listener"), 0);
    EXPECT_EQ(logCount("test plugin: init counting"), 0);

    EXPECT_EQ(request("/servlet?p=counting"), "Content-Type: text/plain \r\n\r\ncounting init=1 requests=1 destory=0");
    // The stop listener ran for both requests, the log listener just for the second.
    EXPECT_EQ(logCount("test plugin: stop listener"), 2);
    EXPECT_EQ(logCount("test plugin: log listener"), 1);
    EXPECT_THAT(log(), HasSubstr("ListenerContainer::onRequest End.result = true"));
}

TEST_F(PluginTest, ListenerCreationStopsAtTheFirstFailure) {
    // The null listener sits between two working ones, so the map shows both that the earlier one
    // is kept and that the later one is left out.
    writeMap(plugin_map({servlet_entry("counting", "createCountingServlet"), listener_entry("createLogListener"),
                         listener_entry("createNullListener"), listener_entry("createStopListener")}));
    start();
    EXPECT_THAT(log(), HasSubstr("warn ServletContainer::init End.execute createfun error!"));
    EXPECT_EQ(logCount("ServletContainer::init End. add a listener to object pool"), 1);
    // The stop listener was never made: "stop" does not stop the request.
    EXPECT_EQ(request("/servlet?p=counting&stop=1"),
              "Content-Type: text/plain \r\n\r\ncounting init=1 requests=1 destory=0");
    EXPECT_EQ(logCount("test plugin: log listener"), 1);

    stop();
    // Here the failing entry comes first and its function is missing from the library, where the
    // one above existed and gave nothing.
    writeMap(plugin_map({listener_entry("createNoSuchListener"), listener_entry("createLogListener")}));
    start();
    EXPECT_THAT(log(), HasSubstr("warn Cannot load symbol create. error="));
    EXPECT_THAT(log(), HasSubstr("undefined symbol: createNoSuchListener"));
    EXPECT_EQ(logCount("ServletContainer::init End. add a listener to object pool"), 1);
}

TEST_F(PluginTest, DemoMapNamesTheLoginListenerAndEveryPage) {
    // A demo map that can't be read has no value, and value() then throws and fails the test.
    std::string map = support::read_file(DEMO_PLUGIN_MAP).value();
    const std::string library = "path=\"libwebservlets.so\"";
    // Without this check a changed library name would make replace() throw on a position past the
    // end.
    ASSERT_NE(map.find(library), std::string::npos);
    // The map's own library isn't the one in the test root, and the loader ends the process when
    // it can't open the library, so the test plug-in takes its place. The ids and create names
    // stay as the demo map has them.
    map.replace(map.find(library), library.size(), std::string("path=\"") + kPluginInRoot + "\"");
    writeMap(map);
    PluginLoader loader(ServletController::kPluginMap);
    EXPECT_EQ(loader.listeners(), (std::list<std::string>{"createLoginListener"}));
    for (const auto& [id, create] : std::vector<std::pair<std::string, std::string>>{
             {"login", "createLoginServlet"},
             {"contacts-preview", "createContactsFileOperatorServlet"},
             {"settings-tr069", "createSettingTr069Servlet"},
             {"hidden", "createHiddenServlet"}}) {
        ASSERT_NE(loader.findServlet(id), nullptr) << id;
        EXPECT_EQ(*loader.findServlet(id), create);
    }
    // The loop above looks at four pages by name; this total covers the rest, so it has to change
    // when a servlet is added to or taken from the demo map.
    EXPECT_EQ(logCount("PluginLoader::init() add a servlet config"), 49);
    EXPECT_EQ(logCount("neither servlet nor listener"), 0);
}

}  // namespace
}  // namespace webtest
