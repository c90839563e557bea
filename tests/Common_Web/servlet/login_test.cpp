// The login listener and page in the container's server: the lock-out, roles and session
// intervals, the way to the form and back, and what a request without a login may reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "LoginServlet.h"
#include "knobstore.h"
#include "servlet_fixture.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Logins are posted to the container's server from chosen client addresses, and the answers are
// checked by header, body and session cookie. A refusal counts against its address, the third one
// locks that address for 180 seconds, and an accepted login opens a session and redirects to the
// page remembered by the form. The clock starts at 1000 and moves only when a test sets it, so the
// times in the checks are exact. State carries over from one request to the next, which makes the
// order of requests within a test part of what it proves.
constexpr const char* kLockOut =
    "You are not authorized to access the web interface.\n\nPlease contact your support team or try again 3 "
    "minutes later.\n\n\nHTTP 401";
constexpr const char* kRefused = "The username or password is error!";
constexpr const char* kForm = "<form id=\"loginForm\"";
constexpr const char* kStatusPage = "/servlet?p=status&q=load";
// A known name with a wrong password, so the refusal comes from the password.
constexpr WebUser kWrong{"admin", "wrong-pw"};

class LoginTest : public ServletServerTest {
protected:
    // The page a session reaches: "status" (the test stand-in) or where the listener sends it.
    bool loggedIn(const std::string& session, const std::string& address = kLocalAddress) {
        return body_of(get("/servlet?p=status&q=load", session, address)).find("<p id=\"status\">") !=
               std::string::npos;
    }
};

TEST_F(LoginTest, ThirdRefusalLocksTheAddressOutForThreeMinutes) {
    // The first two refusals answer 401 and show the form again with the message; they do not
    // lock.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string answer = login(kWrong);
        EXPECT_EQ(header_value(answer, "Status"), "401") << attempt;
        EXPECT_THAT(body_of(answer), HasSubstr(kForm));
        EXPECT_THAT(body_of(answer), HasSubstr(kRefused));
        EXPECT_THAT(body_of(answer), HasSubstr("value=\"admin\""));  // the name is offered again
    }
    const std::string third = login(kWrong);
    EXPECT_EQ(body_of(third), kLockOut);
    // The lock-out text names HTTP 401 in its body, but the answer carries no Status header.
    EXPECT_EQ(header_value(third, "Status"), "(none)");
    EXPECT_EQ(logCount("warn lock time=1000"), 1);

    // One second before the end, the lock still covers both the form and a login.
    clock.set(1000 + 179);
    EXPECT_EQ(body_of(get("/servlet?p=login&q=loginForm")), kLockOut);
    EXPECT_EQ(body_of(login(kAdmin)), kLockOut);  // the right password does not pass either
    // At exactly 180 seconds the lock is over.
    clock.set(1000 + 180);
    EXPECT_THAT(body_of(get("/servlet?p=login&q=loginForm")), HasSubstr(kForm));
    // The release is logged once, when the first request after the lock's end comes in.
    EXPECT_EQ(logCount("info LoginServlet::onRequest() Lock already 3 min."), 1);
    EXPECT_FALSE(session_of(login(kAdmin)).empty());
}

// Each address counts its own refusals and is locked out for three minutes from its own third
// one: a later lock-out of another address does not lengthen it.
TEST_F(LoginTest, AddressesAreLockedOutEachFromItsOwnThirdRefusal) {
    const std::string other = "10.0.0.2";
    for (int attempt = 0; attempt < 3; ++attempt) login(kWrong);  // locked at 1000
    clock.set(1050);
    // The first address is already locked, yet this one gets a plain 401: refusals are not added
    // up across addresses.
    EXPECT_EQ(header_value(login(kWrong, "", other), "Status"), "401");  // its first refusal
    EXPECT_EQ(logCount("info add login ip=10.0.0.2"), 1);
    clock.set(1060);
    // The second refusal; the login on the next line is the third and locks the address at 1060.
    login(kWrong, "", other);
    EXPECT_EQ(body_of(login(kWrong, "", other)), kLockOut);  // locked at 1060
    clock.set(1179);
    EXPECT_EQ(body_of(get("/servlet?p=login&q=loginForm")), kLockOut);
    // A lock time shared by both addresses would move to 1060 and keep the first one out until
    // 1240.
    clock.set(1180);  // 180 s after the first lock, 120 s after the second
    EXPECT_THAT(body_of(get("/servlet?p=login&q=loginForm")), HasSubstr(kForm));
    EXPECT_EQ(body_of(get("/servlet?p=login&q=loginForm", "", other)), kLockOut);
    clock.set(1239);
    EXPECT_EQ(body_of(get("/servlet?p=login&q=loginForm", "", other)), kLockOut);
    clock.set(1240);
    EXPECT_THAT(body_of(get("/servlet?p=login&q=loginForm", "", other)), HasSubstr(kForm));
    EXPECT_FALSE(session_of(login(kAdmin, "", other)).empty());
}

TEST_F(LoginTest, RolesAndSessionIntervals) {
    // ReLogOffTime is in minutes and the interval in seconds: "5" gives 300. An empty, zero,
    // negative or non-numeric value falls back to 180, and a huge one is held at INT_MAX. The var
    // user gets in only while AdvancedVarEnabled is 1, and the guest gets in with an empty role.
    const struct {
        WebUser user;
        const char* varEnabled;
        const char* relogOff;
        bool accepted;
        const char* role;
        long interval;
    } cases[] = {
        {kAdmin, "0", "5", true, "admin", 300},
        {kVar, "0", "5", false, "", 0},
        {kVar, "1", "", true, "var", 180},
        {kUser, "0", "0", true, "user", 180},
        {kGuest, "0", "abc", true, "", 180},
        {kUser, "0", "-3", true, "user", 180},
        {kAdmin, "0", "99999999999", true, "admin", INT_MAX},
    };
    long now = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user.name) + " ReLogOffTime=" + c.relogOff);
        configParser_SetConfigString("AdvancedVarEnabled", c.varEnabled);
        configParser_SetConfigString("ReLogOffTime", c.relogOff);
        clock.set(now);
        const std::string answer = login(c.user);
        const std::string session = session_of(answer);
        if (!c.accepted) {
            EXPECT_EQ(header_value(answer, "Status"), "401");
            EXPECT_EQ(session, "");
            // A refused login has no session to age, so the clock stays where it is for the next
            // row.
            continue;
        }
        EXPECT_EQ(header_value(answer, "Location"), kStatusPage);
        EXPECT_THAT(body_of(get("/servlet?p=status&q=load", session)), HasSubstr(std::string("Identity=") + c.role));
        // One second before the interval ends: 299 for 300. For INT_MAX the step is limited to
        // 2^30 seconds, which is still far beyond the other intervals.
        const long last = std::min<long>(c.interval - 1, 1L << 30);
        clock.set(now + last);
        EXPECT_TRUE(loggedIn(session));
        if (c.interval < INT_MAX) {
            // The check before was a request and renewed the session at now + last, so a full
            // interval is added from there. Idle for exactly that long, the session is gone.
            clock.set(now + last + c.interval);
            EXPECT_FALSE(loggedIn(session));
        }
        // The next row starts long after the sessions of the rows with short intervals have run
        // out.
        now += 10000000;
    }
    // Two rows for different users set 5 minutes, but the refused var login does not get as far as
    // setting an interval.
    EXPECT_EQ(logCount("info set web relog time : time = 5 min"), 1);
    EXPECT_EQ(logCount("warn LoginServlet::login() setMaxInactiveInterval failed!"), 1);
    // Passwords must not appear in the log, whether the login passed or not.
    EXPECT_THAT(log(), Not(HasSubstr("admin-pw")));
    EXPECT_THAT(log(), Not(HasSubstr("var-pw")));
}

TEST_F(LoginTest, TheFormRemembersThePageAskedFor) {
    // A row follows one visit: the page asked for without a login, the form's address it is sent
    // to, the fields posted back, and the page after the login. With /servlet?key=OK the form
    // posts only jumpto=URI; the query itself was remembered when the form was fetched. A page
    // name of 30 characters is too long to remember and leads to the status page.
    const struct {
        std::string asked;
        std::string form;
        std::string posted;  // what the form posts back
        std::string after;
    } cases[] = {
        {"/servlet?p=account-basic&acc=1", "/servlet?p=login&q=loginForm&jumpto=account-basic&acc=1",
         "jumpto=account-basic&acc=1", "/servlet?p=account-basic&q=load&acc=1"},
        {"/servlet?p=account-adv", "/servlet?p=login&q=loginForm&jumpto=account-adv&acc=", "jumpto=account-adv&acc=",
         "/servlet?p=account-adv&q=load&acc=0"},
        {"/servlet?key=OK", "/servlet?p=login&q=loginForm&jumpto=URI&key=OK", "jumpto=URI", "/servlet?key=OK"},
        {"/servlet?p=contacts-preview", "/servlet?p=login&q=loginForm&jumpto=contactsbasic", "jumpto=contactsbasic",
         "/servlet?p=contactsbasic&q=load&num=1&group="},
        {"/servlet?p=dsskey&model=2", "/servlet?p=login&q=loginForm&jumpto=dsskey&model=2", "jumpto=dsskey&acc=2",
         "/servlet?p=dsskey&q=load&model=2"},
        {"/servlet?p=test-keys&q=load", "/servlet?p=login&q=loginForm&jumpto=test-keys", "jumpto=test-keys",
         "/servlet?p=test-keys&q=load"},
        {"/servlet?p=notice", "/servlet?p=login&q=loginForm&jumpto=notice", "jumpto=", kStatusPage},
        {"/servlet?p=a%26b%22c", "/servlet?p=login&q=loginForm&jumpto=a%26b%22c", "jumpto=a%26b", "/servlet?p=a%26b&q=load"},
        {"/servlet?p=" + std::string(30, 'x'), kStatusPage, "jumpto=" + std::string(50, 'x'), kStatusPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string redirect = get(c.asked);
        EXPECT_EQ(header_value(redirect, "Location"), c.form);
        EXPECT_EQ(session_of(redirect), "");  // a request without a session gets none
        // The overlong name is redirected past the form, so there is no form to fetch in that row.
        if (c.form != kStatusPage) {
            // This request is more than a check: it makes the server remember the query that the
            // URI row needs at its login.
            const std::string form = get(c.form);
            EXPECT_THAT(body_of(form), HasSubstr(kForm));
            EXPECT_EQ(session_of(form), "");
        }
        EXPECT_EQ(header_value(login(kAdmin, c.posted), "Location"), c.after);
    }
}

TEST_F(LoginTest, RememberedQueriesBelongToTheirAddressAndAreUsedOnce) {
    get("/servlet?p=login&q=loginForm&jumpto=URI&key=A", "", "10.0.0.1");
    get("/servlet?p=login&q=loginForm&jumpto=URI&key=B", "", "10.0.0.2");
    get("/servlet?p=login&q=loginForm&jumpto=URI&key=C", "", "10.0.0.2");  // the first one stays
    // This address never asked for a form with a query, so it gets the status page and not another
    // address's query.
    EXPECT_EQ(header_value(login(kAdmin, "jumpto=URI", "10.0.0.3"), "Location"), kStatusPage);
    // The same address asked for B and then C, and the earlier query wins.
    EXPECT_EQ(header_value(login(kAdmin, "jumpto=URI", "10.0.0.2"), "Location"), "/servlet?key=B");
    EXPECT_EQ(header_value(login(kAdmin, "jumpto=URI", "10.0.0.1"), "Location"), "/servlet?key=A");
    // The login before used up the remembered query, so the same post now ends at the status page.
    EXPECT_EQ(header_value(login(kAdmin, "jumpto=URI", "10.0.0.1"), "Location"), kStatusPage);
    // Only what the address after the login can hold is kept.
    get("/servlet?p=login&q=loginForm&jumpto=URI&key=" + std::string(60, 'k'));
    // A query with 60 characters in its value is too long to be kept, and the login falls back to
    // the status page.
    EXPECT_EQ(header_value(login(kAdmin, "jumpto=URI"), "Location"), kStatusPage);
}

TEST_F(LoginTest, ALoginMakesANewSessionForItsRole) {
    const std::string before = session_of(login(kUser));
    ASSERT_FALSE(before.empty());
    // The login is sent with the old session's cookie, and the new role must not be attached to
    // that known id.
    const std::string after = session_of(login(kAdmin, "", kLocalAddress, before));
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after, before);
    EXPECT_FALSE(loggedIn(before));  // the old cookie finds nothing
    EXPECT_THAT(body_of(get("/servlet?p=status&q=load", after)), HasSubstr("Identity=admin"));

    const std::string logout = get("/servlet?p=login&q=logout", after);
    EXPECT_EQ(header_value(logout, "Location"), "/servlet?p=login&q=loginForm&jumpto=status");
    EXPECT_FALSE(loggedIn(after));
    // Logging out without a session must not create one.
    EXPECT_EQ(session_of(get("/servlet?p=login&q=logout")), "");
}

TEST_F(LoginTest, CredentialsComeFromAPostedFormOnly) {
    // The right name and password in the address of a GET just show the form.
    const std::string viaGet = get("/servlet?p=login&q=login&username=admin&pwd=admin-pw");
    EXPECT_THAT(body_of(viaGet), HasSubstr(kForm));
    EXPECT_EQ(session_of(viaGet), "");
    // The password stands in the address and the name in the body, so the form counts as
    // incomplete.
    const std::string inAddress = post("/servlet?p=login&q=login&pwd=admin-pw", "username=admin");
    EXPECT_EQ(session_of(inAddress), "");
    EXPECT_THAT(body_of(inAddress), HasSubstr(kForm));
    // The right password is in the body, but a second pwd in the address is enough to have the
    // login turned down.
    const std::string both = post("/servlet?p=login&q=login&pwd=x", "username=admin&pwd=admin-pw");
    EXPECT_EQ(session_of(both), "");
    // A missing part shows the form without counting a refusal.
    for (const char* body : {"username=admin", "pwd=admin-pw"}) {
        const std::string answer = post("/servlet?p=login&q=login", body);
        EXPECT_EQ(header_value(answer, "Status"), "(none)");
        EXPECT_THAT(body_of(answer), Not(HasSubstr(kRefused)));
    }
    // None of the requests above counts as a wrong password, so they bring the address no closer
    // to a lock-out.
    EXPECT_EQ(logCount("The password is error!"), 0);
}

TEST_F(LoginTest, TextsFromTheRequestReachTheFormEscapedAndNoHeader) {
    const std::string form = get("/servlet?p=login&q=loginForm&jumpto=account-basic&acc=%22%3E%3Cscript%3E");
    // The acc value decodes to a quote, a bracket and a script tag; escaped, it cannot close the
    // attribute it stands in.
    EXPECT_THAT(body_of(form), HasSubstr("value=\"&quot;&gt;&lt;script&gt;\""));
    EXPECT_THAT(body_of(form), HasSubstr("value=\"account-basic\""));
    const std::string refused = login({"<b>\"x", "wrong"});
    // The name offered again after a refusal takes the same way into the page and needs the same
    // escaping.
    EXPECT_THAT(body_of(refused), HasSubstr("value=\"&lt;b&gt;&quot;x\""));

    const std::string crlf = get("/servlet?p=login&q=loginForm&jumpto=%3Cx%3E%0D%0ASet-Cookie:%20a=b");
    // The line break survives inside the field's value, where it is harmless to the headers; the
    // next check finds no header made from it.
    EXPECT_THAT(body_of(crlf), HasSubstr("value=\"&lt;x&gt;\r\nSet-Cookie: a=b\""));
    EXPECT_EQ(header_value(crlf, "Set-Cookie"), "(none)");
    const std::string jump = login(kAdmin, "jumpto=x%0D%0ASet-Cookie:%20a=b");
    // In the redirect the line break, colon, blank and equals sign are percent-encoded, so the
    // text stays within the one Location header.
    EXPECT_EQ(header_value(jump, "Location"), "/servlet?p=x%0D%0ASet-Cookie%3A%20a%3Db&q=load");
    EXPECT_THAT(header_value(jump, "Set-Cookie"), HasSubstr("JSESSIONID="));
    // The raw "a=b" appears nowhere in the answer, since the redirect holds it as a%3Db.
    EXPECT_THAT(jump, Not(HasSubstr("a=b")));
}

TEST_F(LoginTest, PagesNeedALoginTheLoginPageDoesNot) {
    EXPECT_THAT(body_of(get("/servlet?p=login&q=loginForm")), HasSubstr(kForm));
    const std::string unknown = get("/servlet?p=login&q=other");
    // The whole answer is compared, so this 404 carries neither a body nor a session cookie.
    EXPECT_EQ(unknown, "Content-Type: text/html \r\nStatus: 404 \r\n\r\n");
    EXPECT_EQ(get("/servlet?p=login"), unknown);

    EXPECT_EQ(header_value(get("/servlet?p=notice"), "Location"), "/servlet?p=login&q=loginForm&jumpto=notice");
    // A word of pushed XML lets no page request pass without a login.
    EXPECT_EQ(header_value(get("/servlet?pushy=1&p=status&q=load"), "Location"),
              "/servlet?p=login&q=loginForm&jumpto=status");
    EXPECT_EQ(get("/servlet?push=1"), "\r\n");  // answered, with nothing to say
    EXPECT_EQ(logCount("warn pushXML() XML push is not available"), 1);
    EXPECT_EQ(header_value(get("/servlet?key=OK"), "Location"), "/servlet?p=login&q=loginForm&jumpto=URI&key=OK");
    // Without a login the command was only redirected to the form and did not reach the handler.
    EXPECT_EQ(logCount("proccessActionURI()"), 0);

    const std::string session = session_of(login(kAdmin));
    // With a session the same addresses are answered instead of being sent to the login.
    EXPECT_EQ(body_of(get("/servlet?p=notice", session)), "idle");
    EXPECT_EQ(get("/servlet?key=OK", session), "\r\n");
    EXPECT_EQ(logCount("warn proccessActionURI() key: remote control is not available"), 1);
}

TEST_F(LoginTest, TheAddressTableIsBounded) {
    // Two refusals leave this address one short of a lock-out, which is what the check at the end
    // depends on.
    login(kWrong, "", "10.1.0.1");
    login(kWrong, "", "10.1.0.1");
    for (int attempt = 0; attempt < 3; ++attempt) login(kWrong, "", "10.1.0.2");  // locked at 1000
    // Enough new addresses come in to fill the table by themselves, so older entries have to give
    // way.
    for (int i = 0; i < LoginServlet::kMaxAddresses; ++i) {
        // The times run from 1001 to at most 1100: later than the entries above, yet before the
        // lock ends at 1180.
        clock.set(1001 + i % 100);
        // The number is spread over two bytes to give distinct addresses: 300 becomes 10.2.1.44.
        login(kWrong, "", "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    // The address unused longest was forgotten: its next refusal is its first. The locked-out
    // address, unused longer still, was kept while others could go.
    EXPECT_EQ(header_value(login(kWrong, "", "10.1.0.1"), "Status"), "401");
    // Added a second time, which confirms that the entry with its two refusals had gone.
    EXPECT_EQ(logCount("info add login ip=10.1.0.1"), 2);
    // Even the right password meets the lock, so flooding the table with addresses does not free a
    // locked one.
    EXPECT_EQ(body_of(login(kAdmin, "", "10.1.0.2")), kLockOut);
    EXPECT_EQ(logCount("info add login ip=10.1.0.2"), 1);
}

}  // namespace
}  // namespace servlettest
