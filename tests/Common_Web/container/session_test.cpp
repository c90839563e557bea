// Sessions: cookies, lookup by id and address, attributes, busy holds and the sweep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "container_fixture.h"

namespace webtest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Tests how sessions are made, found, refreshed and removed, under a clock the tests move by hand.
// request() runs a page between onRequest() and onRequestFinished(), which bound the time the
// request holds its sessions, and returns the cookie of the answer. login() and found() build on
// it to make a session and to look one up by id and address. Nothing expires by itself here: a
// test first moves the clock and then calls checkSession(). A successful found() is a request too
// and so restarts the session's idle time.
class SessionTest : public ContainerTest {
protected:
    // One request as the dispatcher runs it: onRequest, the page, onRequestFinished, flush.
    // The answer's session cookie (empty when none was set).
    std::string request(const std::string& cookie_id, const std::function<void(Exchange&)>& page,
                        const std::string& address = "127.0.0.1", const support::FcgiParams& more = {}) {
        support::FcgiParams vars = {{"REMOTE_ADDR", address}};
        // An empty id sends no cookie variable at all, like a browser on its first visit.
        if (!cookie_id.empty()) vars.emplace_back("HTTP_COOKIE", "JSESSIONID=" + cookie_id);
        vars.insert(vars.end(), more.begin(), more.end());
        const auto reply = serve(get("p=status", vars), "", [&](Exchange& x) {
            sessions.onRequest(&x.request);
            page(x);
            sessions.onRequestFinished(&x.request);
            // The cookie travels in the header block, and the pages in these tests print nothing,
            // so it is this flush() that sends it.
            x.response.flush();
        });
        return set_cookie_of(reply.out);
    }

    // A new session of address made by one request; its id.
    std::string login(const std::string& address = "127.0.0.1") {
        // A failing ASSERT leaves just the lambda, not login(), so the calling test goes on with
        // whatever id came back.
        return session_id_of(request("", [](Exchange& x) { ASSERT_NE(x.request.getSession(true), nullptr); }, address));
    }

    bool found(const std::string& id, const std::string& address = "127.0.0.1") {
        bool result = false;
        // Passing false looks up without creating, so a miss leaves the table as it was.
        request(id, [&](Exchange& x) { result = x.request.getSession(false) != nullptr; }, address);
        return result;
    }

    FakeSessionClock clock;
};

TEST_F(SessionTest, NewSessionSetsAGuardedCookieOnce) {
    const std::string cookie = request("", [](Exchange& x) {
        HttpSession* session = x.request.getSession(true);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(x.request.getSession(true), session);  // the request now carries its id
        EXPECT_STREQ(x.request.getSessionId(), session->getId());
        EXPECT_EQ(session->getMaxInactiveInterval(), 180);
        EXPECT_EQ(session->getCreateTime(), FakeSessionClock::now());
    });
    // The pattern has to match the whole cookie, so a second cookie or an extra attribute would
    // fail. Secure is added when the request came with HTTPS on.
    EXPECT_THAT(cookie, MatchesRegex("JSESSIONID=[0-9a-f]{26}; Path=/; HttpOnly; SameSite=Strict"));
    const std::string secure = request("", [](Exchange& x) { x.request.getSession(true); }, "127.0.0.1", {{"HTTPS", "on"}});
    EXPECT_THAT(secure, MatchesRegex("JSESSIONID=[0-9a-f]{26}; Path=/; HttpOnly; SameSite=Strict; Secure"));
    EXPECT_EQ(request("", [](Exchange& x) { EXPECT_EQ(x.request.getSession(false), nullptr); }), "");
    // Without a client address no session is made even when one is asked for, since a session is
    // tied to its address.
    EXPECT_EQ(request("", [](Exchange& x) { EXPECT_EQ(x.request.getSession(true), nullptr); }, ""), "");
    EXPECT_THAT(log(), HasSubstr("HttpRequestImpl::getSession() End session= null"));
    // The plain and the HTTPS request made one session each; the two requests that got null added
    // nothing.
    EXPECT_EQ(sessions.sessionNum(), 2);
}

TEST_F(SessionTest, IdleSessionSurvives179SecondsAndGoesAt180) {
    const std::string id = login();
    FakeSessionClock::set(FakeSessionClock::now() + 179);
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 1);
    // Brings the idle time from 179 to exactly 180 seconds: the limit itself already counts as
    // expired.
    FakeSessionClock::set(FakeSessionClock::now() + 1);
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 0);
    EXPECT_FALSE(found(id));
    // The log names a session by the first 8 of its 26 digits.
    EXPECT_THAT(log(), HasSubstr("Delete a session. id =" + id.substr(0, 8) + "... ip=127.0.0.1"));
    EXPECT_THAT(log(), ::testing::Not(HasSubstr(id)));  // the whole id is never logged
}

TEST_F(SessionTest, EachRequestRefreshesTheSession) {
    const std::string id = login();
    FakeSessionClock::set(FakeSessionClock::now() + 170);
    EXPECT_TRUE(found(id));
    // The session is now 340 seconds old, well past 180, but the found() in between restarted its
    // idle time, so it has been idle for 170.
    FakeSessionClock::set(FakeSessionClock::now() + 170);
    sessions.checkSession();
    EXPECT_TRUE(found(id));
}

TEST_F(SessionTest, BusySessionIsRefreshedNotRemoved) {
    const std::string id = login();
    request(id, [&](Exchange& x) {
        // Far beyond the limit, yet the running request holds the session. The sweep sets its last
        // access to the present time instead of removing it.
        FakeSessionClock::set(FakeSessionClock::now() + 500);
        sessions.checkSession();
        HttpSession* session = x.request.getSession(false);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getLastAccessedTime(), FakeSessionClock::now());
    });
    // Counts from that refresh and not from the login: 179 seconds idle is still inside the limit.
    FakeSessionClock::set(FakeSessionClock::now() + 179);
    sessions.checkSession();
    EXPECT_TRUE(found(id));
}

TEST_F(SessionTest, CookieFromAnotherAddressFindsNothing) {
    const std::string id = login("192.168.1.5");
    EXPECT_FALSE(found(id, "192.168.1.6"));
    // The known id from a different address isn't taken over: the request gets a new session with
    // a new id, and the first one stays in the table.
    const std::string second = session_id_of(request(id, [](Exchange& x) { x.request.getSession(true); }, "192.168.1.6"));
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, id);
    EXPECT_EQ(sessions.sessionNum(), 2);
    // The IPv6-mapped form of an IPv4 address counts as the same client.
    EXPECT_TRUE(found(id, "::ffff:192.168.1.5"));
}

TEST_F(SessionTest, AttributesKeepTheFirstValue) {
    int first = 1;
    int second = 2;
    request("", [&](Exchange& x) {
        HttpSession* session = x.request.getSession(true);
        EXPECT_TRUE(session->setAttribute("user", &first));
        // A name in use is refused, not overwritten; a caller must remove the attribute before
        // setting another value. The session stores the pointer itself, so getAttribute() gives
        // back the same address.
        EXPECT_FALSE(session->setAttribute("user", &second));
        EXPECT_EQ(session->getAttribute("user"), &first);
        EXPECT_TRUE(session->existAttribute("user"));
        session->removeAttribute("user");
        EXPECT_FALSE(session->existAttribute("user"));
        EXPECT_TRUE(session->setAttribute("user", &second));
        EXPECT_EQ(session->getAttribute("user"), &second);
        // An empty or null name and a null value are refused with false and leave the session
        // unchanged.
        EXPECT_FALSE(session->setAttribute("", &first));
        EXPECT_FALSE(session->setAttribute(nullptr, &first));
        EXPECT_FALSE(session->setAttribute("other", nullptr));
        EXPECT_EQ(session->getAttribute(nullptr), nullptr);
        EXPECT_FALSE(session->existAttribute(""));
        session->setMaxInactiveInterval(300);
        EXPECT_EQ(session->getMaxInactiveInterval(), 300);
    });
}

TEST_F(SessionTest, InvalidatedSessionIsGoneAfterItsRequestAndTheNextSweep) {
    int user = 1;
    const std::string id = login();
    request(id, [&](Exchange& x) {
        HttpSession* session = x.request.getSession(false);
        ASSERT_NE(session, nullptr);
        session->setAttribute("user", &user);
        // Takes effect at once for the attributes: they read as absent and new ones are refused.
        // The object itself has to outlive the call, because the page still holds a pointer to it.
        session->invalidate();
        EXPECT_EQ(session->getAttribute("user"), nullptr);
        EXPECT_FALSE(session->existAttribute("user"));
        EXPECT_FALSE(session->setAttribute("again", &user));
        sessions.checkSession();  // its request still runs
        EXPECT_EQ(sessions.sessionNum(), 1);
    });
    // The request has ended and released its hold, so this sweep can remove the session without
    // any time passing.
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 0);
    // The old id finds nothing, and asking for a session with it yields a different id; an ended
    // id isn't brought back to life.
    const std::string next = session_id_of(request(id, [](Exchange& x) {
        EXPECT_EQ(x.request.getSession(false), nullptr);
        x.request.getSession(true);
    }));
    EXPECT_FALSE(next.empty());
    EXPECT_NE(next, id);
}

TEST_F(SessionTest, SecondSessionOfARequestReplacesTheCookieAndBothAreReleased) {
    std::string first_id;
    const std::string cookie = request("", [&](Exchange& x) {
        HttpSession* first = x.request.getSession(true);
        first_id = first->getId();
        first->invalidate();
        // The first session is still in memory but invalid, so the request gets a second one and
        // now holds both.
        HttpSession* second = x.request.getSession(true);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
    });
    const std::string second_id = session_id_of(cookie);
    EXPECT_NE(second_id, first_id);
    // The later cookie replaces the earlier one in the answer, so the browser isn't told the id of
    // the ended session.
    EXPECT_EQ(cookie.find(first_id), std::string::npos);
    // Removes the invalidated session, which shows that the end of the request released that hold
    // too.
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 1);
    // The second session must have been released as well: a held one would be refreshed by the
    // sweep and the count would stay 1.
    FakeSessionClock::set(FakeSessionClock::now() + 180);
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 0);
}

TEST_F(SessionTest, SessionHeldByTwoRequestsStaysUntilBothEnd) {
    const std::string id = login();
    request(id, [&](Exchange& outer) {
        HttpSession* session = outer.request.getSession(false);
        ASSERT_NE(session, nullptr);
        // A second request of the same browser runs and ends while this one still runs.
        request(id, [](Exchange& inner) { EXPECT_NE(inner.request.getSession(false), nullptr); });
        // The inner request has given up its own hold, but the outer one remains. The sweep must
        // therefore keep even an invalidated session until the outer request ends.
        session->invalidate();
        sessions.checkSession();
        EXPECT_EQ(sessions.sessionNum(), 1);
        EXPECT_EQ(session->getAttribute("user"), nullptr);  // still a live object
    });
    sessions.checkSession();
    EXPECT_EQ(sessions.sessionNum(), 0);
}

TEST_F(SessionTest, IdsAre26HexDigitsAndNeverRepeat) {
    std::set<std::string> ids;
    std::string address = "10.0.0.1";
    for (int i = 0; i < 200; ++i) {
        // Called directly and without a holder, so these sessions aren't busy.
        HttpSessionImpl* session = sessions.createSession(address);
        ASSERT_NE(session, nullptr);
        EXPECT_THAT(session->getId(), MatchesRegex("[0-9a-f]{26}"));
        ids.insert(session->getId());
        std::string id = session->getId();
        EXPECT_TRUE(sessions.existSession(id));
    }
    // The set drops duplicates, so 200 entries mean 200 different ids.
    EXPECT_EQ(ids.size(), 200u);
    // Empties the table at once, with no clock change or sweep.
    EXPECT_EQ(sessions.destory(), 0);
    EXPECT_EQ(sessions.sessionNum(), 0);
}

TEST_F(SessionTest, FullTableDropsTheSessionIdleLongest) {
    std::string address = "10.0.0.1";
    HttpSessionImpl* oldest = sessions.createSession(address);
    std::string oldest_id = oldest->getId();
    for (std::size_t i = 1; i < SessionFactory::kMaxSessions; ++i) {
        // Moves the clock by one second, once, right after the first session. That one alone has
        // the earliest access time, which makes it the clear choice for removal.
        FakeSessionClock::set(FakeSessionClock::now() + (i == 1 ? 1 : 0));
        ASSERT_NE(sessions.createSession(address), nullptr);
    }
    // The table is full at this point. The new session takes the place of the oldest, so the count
    // stays at the maximum.
    EXPECT_NE(sessions.createSession(address), nullptr);
    EXPECT_EQ(sessions.sessionNum(), static_cast<int>(SessionFactory::kMaxSessions));
    EXPECT_FALSE(sessions.existSession(oldest_id));

    // With every session busy no session is made.
    sessions.destory();
    std::vector<int> holders(SessionFactory::kMaxSessions);
    for (int& holder : holders) {
        // The address of each int serves as the identity of a different request. There is no
        // HttpRequest behind it, so createSession() must compare such a pointer and not read
        // through it.
        ASSERT_NE(sessions.createSession(address, reinterpret_cast<const HttpRequest*>(&holder)), nullptr);
    }
    // Busy sessions aren't dropped to make room; the caller gets null and has to handle it.
    EXPECT_EQ(sessions.createSession(address), nullptr);
    EXPECT_THAT(log(), HasSubstr("SessionFactory::createSession() table full of busy sessions"));
}

}  // namespace
}  // namespace webtest
