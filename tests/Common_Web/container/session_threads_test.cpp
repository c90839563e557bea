// Two request threads and the sweep on one session table at the same time.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container_fixture.h"

namespace webtest {
namespace {

using SessionThreadsTest = ContainerTest;

// Puts two serving threads, one sweeping thread and two clients on the same session table. Each
// client keeps the id it was given and logs out on every fifth request, while the sweeper pushes
// the clock forward so that sessions also expire in between. The order at the end matters: join
// the clients, set done, shut the socket, then join the servers and the sweeper. Once all have
// stopped, the answers are counted and a last sweep must leave the table empty.
TEST_F(SessionThreadsTest, TwoRequestThreadsAndTheSweep) {
    FakeSessionClock clock;
    constexpr int kRequestsPerClient = 40;
    constexpr int kClients = 2;
    std::mutex accept_mutex;  // as the request loops serialise their accept
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};

    // Each request thread serves requests until the clients are through: find or make the
    // session, use its attributes, sometimes log out.
    const auto request_loop = [&] {
        // Static because sessions keep its address and can outlive the thread that stored it.
        static int value = 7;
        while (!done.load()) {
            FCGX_Request fcgx;
            FCGX_InitRequest(&fcgx, listener.fd(), 0);
            {
                std::lock_guard<std::mutex> lock(accept_mutex);
                // Asked again under the lock: the clients may have finished while this thread
                // waited for the mutex.
                if (done.load()) break;
                if (FCGX_Accept_r(&fcgx) != 0) break;
            }
            {
                // The inner block ends the exchange before FCGX_Finish_r() releases the request it
                // was built on.
                Exchange x(fcgx, sessions);
                sessions.onRequest(&x.request);
                HttpSession* session = x.request.getSession(true);
                if (session != nullptr) {
                    session->setAttribute("user", &value);
                    session->getAttribute("user");
                    session->getLastAccessedTime();
                    if (x.request.getParameter("logout") != nullptr) session->invalidate();
                }
                sessions.onRequestFinished(&x.request);
                x.response.print("ok");
                x.response.flush();
            }
            FCGX_Finish_r(&fcgx);
            ++answered;
        }
    };
    const auto sweep_loop = [&] {
        while (!done.load()) {
            // Time passes 7 seconds per round, so 26 rounds (182 seconds) are enough to expire an
            // idle session of 180.
            FakeSessionClock::set(FakeSessionClock::now() + 7);
            sessions.checkSession();
            sessions.sessionNum();
            std::this_thread::yield();
        }
    };
    const std::string address = listener.address();
    const auto client = [&](int which) {
        std::string id;
        for (int i = 0; i < kRequestsPerClient; ++i) {
            support::FcgiParams vars = {{"REMOTE_ADDR", "10.0.0." + std::to_string(which)}};
            if (!id.empty()) vars.emplace_back("HTTP_COOKIE", "JSESSIONID=" + id);
            // The remainder is 4 for i = 4, 9, up to 39, which makes 8 logouts among the 40
            // requests of a client.
            const auto reply = support::fcgi_request(address, get(i % 5 == 4 ? "logout=1" : "p=status", vars));
            const std::string cookie = session_id_of(set_cookie_of(reply.out));
            // An answer without a cookie means the session was found again, so the id in use
            // stays.
            if (!cookie.empty()) id = cookie;
        }
    };

    std::vector<std::thread> servers;
    for (int i = 0; i < 2; ++i) servers.emplace_back(request_loop);
    std::thread sweeper(sweep_loop);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) clients.emplace_back(client, i + 1);
    for (std::thread& t : clients) t.join();
    done = true;
    // A request thread still waiting in its accept returns from it.
    shutdown(listener.fd(), SHUT_RDWR);
    for (std::thread& t : servers) t.join();
    sweeper.join();

    // Two clients with 40 requests each make 80 answers.
    EXPECT_GE(answered.load(), kClients * kRequestsPerClient);
    // Far past the idle limit. A session whose hold was left behind would be refreshed by this
    // sweep and not removed, so 0 also shows that the holds were released.
    FakeSessionClock::set(FakeSessionClock::now() + 1000);
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 0);
}

}  // namespace
}  // namespace webtest
