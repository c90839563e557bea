// The request loop: the error page, the end of the loop when the accept fails, several loops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/fcgi_client.h"
#include "support/fcgi_responder.h"
#include "web_fixture.h"

namespace webtest {
namespace {

using ::testing::HasSubstr;

using ServerTest = WebServerTest;

// Runs the FastCGI server against a real client and compares whole answers, the result of each
// loop and the web log. The first test calls onError() on a single accepted request without a
// running loop. The others go through start(), which puts the loops on threads, then send requests
// and check the answers. Results of the loops may be read only after stop(), which joins the
// threads that write them.
TEST_F(ServerTest, ErrorPageByStatus) {
    struct Case {
        int status;
        std::string answer;
    };
    // Of these statuses 404 and 500 have a text, while 302 ends after the headers. Status stands
    // before Content-Type here, the reverse of the name order in which a response object writes
    // its headers.
    const Case cases[] = {
        {404, "Status: 404 \r\nContent-Type: text/html \r\n\r\n<h1>404 - Not Found</h1>"},
        {500, "Status: 500 \r\nContent-Type: text/html \r\n\r\n<h2>500 - Service not avaliable now !</h2>"},
        {302, "Status: 302 \r\nContent-Type: text/html \r\n\r\n"},
    };
    // Made directly and not through start(), so no loop competes for the connection that
    // serve_one() accepts.
    server = std::make_unique<FCGIServer>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string address = listener.address();
        const auto reply = support::serve_one(
            listener, [&] { return support::fcgi_request(address, uri_request("/servlet?p=x")); },
            [&](FCGX_Request& fcgx) { server->onError(&fcgx, c.status); });
        EXPECT_EQ(reply.out, c.answer);
    }
}

TEST_F(ServerTest, LoopEndsWhenTheAcceptFails) {
    start();
    EXPECT_EQ(request("/servlet?p=echo"), "Content-Type: text/plain \r\n\r\np=echo q= a= query=p=echo");
    stop();
    // start() fills the results with 0, so -1 can only come from run() returning after its accept
    // failed.
    EXPECT_EQ(runResults, std::vector<int>{-1});
    EXPECT_THAT(log(), HasSubstr("info FCGIServer::run() process request finish!"));
    EXPECT_THAT(log(), HasSubstr("warn FCGIServer::run() accept request failed. err= -22"));  // EINVAL
}

// A client that begins a request and sends nothing more holds the loop only until its read time-out:
// the request beside it is answered, and the idle connection is closed.
TEST_F(ServerTest, AnIdleConnectionIsDroppedAndHoldsNoOtherRequest) {
    using std::chrono::milliseconds;
    start();
    struct Idle {
        int fd;
        ~Idle() { close(fd); }  // before the loop is stopped, which an idle connection could hold
    } idle{support::fcgi_begin_only(listener.address())};
    // There is one loop, and the idle connection came first, so this answer has to wait for the
    // read time-out. The 20000 ms are the client's own limit.
    EXPECT_EQ(support::fcgi_request(listener.address(), uri_request("/servlet?p=echo"), "", milliseconds(20000)).out,
              "Content-Type: text/plain \r\n\r\np=echo q= a= query=p=echo");
    EXPECT_TRUE(support::fcgi_closed_by_peer(idle.fd, milliseconds(20000)));
    EXPECT_EQ(logCount("warn FCGIServer::run() request not read, the connection is closed. err= "), 1);
}

TEST_F(ServerTest, SeveralLoopsShareThePoolAndTheStatus) {
    constexpr int kClients = 6;
    constexpr int kRequests = 20;
    start(3);
    std::vector<std::future<std::vector<std::string>>> clients;
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop changes it while the clients run. The
        // async policy gives each client a thread of its own, so requests really overlap.
        clients.push_back(std::async(std::launch::async, [this, i] {
            std::vector<std::string> answers;
            for (int n = 0; n < kRequests; ++n) {
                answers.push_back(request(n % 2 == 0 ? "/servlet?p=counting" : "/servlet?p=notice&i=" + std::to_string(i)));
            }
            return answers;
        }));
    }
    for (auto& client : clients) {
        for (const std::string& answer : client.get()) {
            // The requests interleave freely, so the running number can't be predicted here;
            // init=1 must hold in each counting answer.
            EXPECT_THAT(answer, ::testing::AnyOf(HasSubstr("counting init=1 requests="), HasSubstr("\r\n\r\nidle")));
        }
    }
    // Even n ask for the counting page: 6 clients with 10 requests each make 60, and this request
    // is number 61. A lost update would give less. The trailing space keeps 61 from matching 610.
    EXPECT_THAT(request("/servlet?p=counting"),
                HasSubstr("counting init=1 requests=" + std::to_string(kClients * kRequests / 2 + 1) + " "));
    EXPECT_EQ(logCount("test plugin: init counting"), 1);
    EXPECT_EQ(logCount("test plugin: init contacts-preview"), 1);
    stop();
    EXPECT_EQ(runResults, (std::vector<int>{-1, -1, -1}));
}

}  // namespace
}  // namespace webtest
