// The small HTTP client of the URL check against a scripted server: the request it sends, URL
// parsing, answers without a length, too long or with endless headers, a stalled body, a closed
// port, and the network job's URL-check mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoadURL.h"
#include "TaskActionInterface.h"
#include "jobs_fixture.h"
#include "support/scripted_http_server.h"
#include "support/task_jobs.h"

namespace {

using NS_TA::Load_URL;
using support::ScriptedHttpServer;

std::string answer(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// A 200 answer with "OK" after `count` header lines besides its Content-Length.
std::string many_headers(int count) {
    std::string text = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < count; ++i) text += "X-Header-" + std::to_string(i) + ": value\r\n";
    return text + "Content-Length: 2\r\n\r\nOK";
}

class LoadUrlTest : public JobsTest {
protected:
    void SetUp() override { NS_TA::loadurlx_set_waits(200, 1000, 100); }
    void TearDown() override {
        NS_TA::loadurlx_set_waits(0, 0, 0);
        JobsTest::TearDown();
    }

    static int check(const std::string& url) { return Load_URL().http_receive(url); }
};

TEST_F(LoadUrlTest, RequestIsOneHttp10GetWithHostAndAnEmptyUserAgent) {
    ScriptedHttpServer server({answer("OK")});
    EXPECT_EQ(check(server.url("/check/a.php?x=1")), Load_URL::RESULT_OK);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /check/a.php?x=1 HTTP/1.0\r\nUser-Agent: \r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                           "Connection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(check("http://127.0.0.1:" + std::to_string(server.port())), Load_URL::RESULT_OK);
    EXPECT_EQ(server.requests().back().substr(0, 16), "GET / HTTP/1.0\r\n");
}

TEST_F(LoadUrlTest, UnusableUrlsFailBeforeAnyConnection) {
    const struct {
        const char* url;
        const char* line;
    } cases[] = {
        {"https://127.0.0.1/", "Invalid url - must start with 'http://'\n"},
        {"HTTP://127.0.0.1/", "Invalid url - must start with 'http://'\n"},
        {"http://h:x/", "Invalid port in url\n"},
        {"http://h:/", "Invalid port in url\n"},
        {"http://h:70000/", "Invalid port in url\n"},
        {"http://h/a\r\nX-Injected: 1", "Invalid character in url\n"},
        {"http://h/a b", "Invalid character in url\n"},
    };
    for (const auto& c : cases) {
        support::JobLog log;
        Load_URL client;
        std::string path = "old";
        EXPECT_EQ(client.http_parse_url(c.url, path), -1) << c.url;
        EXPECT_EQ(path, "");
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.url;
        EXPECT_EQ(lines[0], c.line);
        EXPECT_EQ(Load_URL().http_receive(c.url), Load_URL::RESULT_FAILED) << c.url;
    }
    Load_URL client;
    std::string path;
    EXPECT_EQ(client.http_parse_url("http://user:secret@host:8080/a/b", path), 0);
    EXPECT_EQ(path, "a/b");
}

TEST_F(LoadUrlTest, AnswersThatAreNoUsableBodyFail) {
    const struct {
        const char* name;
        std::string answer;
        bool hold_open;
        int result;
    } cases[] = {
        {"no Content-Length", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nOK", false, Load_URL::RESULT_FAILED},
        {"Content-Length 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, Load_URL::RESULT_FAILED},
        // Refused without waiting for (or allocating) the announced body.
        {"length above the cap", "HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\nOK", true,
         Load_URL::RESULT_FAILED},
        {"length just above 64 KiB", "HTTP/1.0 200 OK\r\nContent-Length: 65537\r\n\r\nOK", true, Load_URL::RESULT_FAILED},
        {"endless header lines", many_headers(70), false, Load_URL::RESULT_FAILED},
        {"short body then closed", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nOK", false, Load_URL::RESULT_FAILED},
        {"stalled body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nOK", true, Load_URL::RESULT_TIMEOUT},
        {"headers within the bound", many_headers(60), false, Load_URL::RESULT_OK},
        {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nOK", false, Load_URL::RESULT_FAILED},
        {"no status line", "hello\r\n\r\n", false, Load_URL::RESULT_FAILED},
        {"closed at once", "", false, Load_URL::RESULT_FAILED},
    };
    for (const auto& c : cases) {
        ScriptedHttpServer server({c.answer, c.hold_open});
        EXPECT_EQ(check(server.url("/c")), c.result) << c.name;
    }
}

TEST_F(LoadUrlTest, ClosedPortCountsAsATimeOutAfterFiveTries) {
    int port = 0;
    {
        ScriptedHttpServer closed({""});
        port = closed.port();
    }
    Load_URL client;
    EXPECT_EQ(client.http_receive("http://127.0.0.1:" + std::to_string(port) + "/c"), Load_URL::RESULT_TIMEOUT);
    EXPECT_TRUE(client.IsTimedOut());
}

TEST_F(LoadUrlTest, SaveRemoteBookWritesTheBodyOfA200Answer) {
    ScriptedHttpServer server({answer("<book/>")});
    EXPECT_EQ(Load_URL().http_Save_Remote_Book("/config/data/book.xml", server.url("/book")), 1);
    EXPECT_EQ(root_.read("/config/data/book.xml"), "<book/>");
    ScriptedHttpServer missing({"HTTP/1.0 404 Not Found\r\nContent-Length: 1\r\n\r\nx"});
    EXPECT_EQ(Load_URL().http_Save_Remote_Book("/config/data/other.xml", missing.url("/book")), 0);
    EXPECT_FALSE(root_.exists("/config/data/other.xml"));
}

TEST_F(LoadUrlTest, UrlCheckModeMapsTheOutcomeAndTouchesNoFile) {
    root_.write("/config/data/kept.txt", "kept");
    const struct {
        const char* name;
        std::string answer;
        bool hold_open;
        int error;
    } cases[] = {
        {"OK", answer("OK"), false, 0},
        {"no length", "HTTP/1.0 200 OK\r\n\r\nOK", false, 73},
        {"stalled", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nOK", true, 76},
    };
    for (const auto& c : cases) {
        for (bool read : {true, false}) {
            ScriptedHttpServer server({c.answer, c.hold_open});
            NS_TA::CNetworkFileAction* job =
                TaskAction_CreateNetworkFileAction("/config/data/kept.txt", server.url("/c").c_str());
            job->SetCheckUrl(true);
            job->SetRead(read);
            EXPECT_TRUE(TaskAction_ExecAction(job)) << c.name;
            EXPECT_EQ(job->GetTaskActionErrorType(), c.error) << c.name;
            EXPECT_EQ(job->GetFileContent(), "") << c.name;
            TaskAction_DestroyNetworkFileAction(job);
            EXPECT_EQ(root_.read("/config/data/kept.txt"), "kept") << c.name;
        }
    }

    ScriptedHttpServer server({answer("OK")});
    const std::string url = server.url("/") + std::string(300, 'p');
    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction("/config/data/kept.txt", url.c_str());
    job->SetCheckUrl(true);
    EXPECT_TRUE(job->Exec());
    TaskAction_DestroyNetworkFileAction(job);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string path = url.substr(0, 260).substr(server.url("/").size());
    EXPECT_EQ(server.requests()[0].substr(0, path.size() + 16), "GET /" + path + " HTTP/1.0\r\n");
}

}  // namespace
