// The security page in the container's server: the user list by identity, the password change
// with its jurisdiction and old-password rules, refused targets, a failed save, and the session
// checks of a request that reaches the page directly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SecurityServlet.h"
#include "filePassword.h"
#include "knobstore.h"
#include "servlet_fixture.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;

constexpr const char* kJurisdiction = "setTimeout$security$Error:You don't have enough jurisdiction!";
constexpr const char* kWrongPassword = "setTimeout$security$Error:The password is error!";
constexpr const char* kChanged = "setTimeout$Password$You have changed the password!";
constexpr const char* kSaveFailed = "setTimeout$security$Error:Save password error!";

std::string notice(const std::string& label) { return "data-label=\"" + label + "\""; }

// The options of the user choice: "name=identity" for each, "*" after the selected one.
std::string listed(const std::string& page) {
    std::string rows;
    for (std::size_t at = page.find("<option value=\""); at != std::string::npos;
         at = page.find("<option value=\"", at + 1)) {
        const std::size_t value = at + 15;
        const std::string identity = page.substr(value, page.find('"', value) - value);
        const std::size_t close = page.find('>', value);
        const bool selected = page.substr(value, close - value).find("selected") != std::string::npos;
        const std::string name = page.substr(close + 1, page.find('<', close) - close - 1);
        rows += (rows.empty() ? "" : " ") + name + "=" + identity + (selected ? "*" : "");
    }
    return rows;
}

class SecurityPageTest : public ServletServerTest {
protected:
    std::string signIn(const WebUser& user) {
        const std::string session = session_of(login(user));
        EXPECT_FALSE(session.empty()) << user.name;
        return session;
    }
    std::string change(const std::string& session, const std::string& body) {
        return body_of(post("/servlet?p=security&q=write", body, session));
    }
    // Every user of the root with its own password again.
    static void reset_users() {
        filePassword users(kPasswordFile);
        for (const WebUser& user : {kAdmin, kVar, kUser, kGuest}) users.SetUserPassword(user.name, user.password);
        ASSERT_TRUE(users.SaveToFile(kPasswordFile));
    }
    static bool right(const char* user, const char* password) {
        return filePassword(kPasswordFile).IsRightUserPassword(user, password);
    }
};

TEST_F(SecurityPageTest, TheListShowsTheUsersTheIdentityMayChange) {
    const struct {
        WebUser user;
        const char* varEnabled;
        const char* rows;
    } cases[] = {
        {kAdmin, "1", "admin=admin* var=var user=user guest="},
        {kAdmin, "0", "admin=admin* user=user guest="},
        {kVar, "1", "var=var* user=user guest="},
        {kUser, "1", "user=user* guest="},
        {kGuest, "1", "user=user guest="},  // a name of no identity ranks as "user" and is never selected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user.name) + " " + c.varEnabled);
        configParser_SetConfigString("AdvancedVarEnabled", "1");  // "var" may sign in
        const std::string session = signIn(c.user);
        configParser_SetConfigString("AdvancedVarEnabled", c.varEnabled);
        const std::string page = body_of(get("/servlet?p=security&q=load", session));
        EXPECT_EQ(listed(page), c.rows);
        EXPECT_EQ(element_text(page, "identity"), std::string(c.user.name) == "guest" ? "" : c.user.name);
    }
    // "selected" follows the identity, not the name; names reach the page escaped.
    filePassword users(kPasswordFile);
    users.SetUserPassword("chief<b>", "chief-pw");
    ASSERT_TRUE(users.SaveToFile(kPasswordFile));
    configParser_SetConfigString("UserNameAdmin", "chief<b>");
    const std::string session = signIn({"chief<b>", "chief-pw"});
    EXPECT_EQ(listed(body_of(get("/servlet?p=security&q=load", session))),
              "admin= var=var user=user guest= chief&lt;b&gt;=admin*");
}

TEST_F(SecurityPageTest, PasswordChangesFollowTheJurisdictionRules) {
    configParser_SetConfigString("AdvancedVarEnabled", "1");
    const struct {
        WebUser user;
        const char* body;
        const char* label;  // null: no answer at all
        const char* changedUser;
        const char* changedTo;
    } cases[] = {
        {kUser, "mode=var&editNewPassword=n1", kJurisdiction, nullptr, nullptr},
        {kUser, "mode=admin&editNewPassword=n1", kJurisdiction, nullptr, nullptr},
        {kUser, "mode=user&editOldPassword=wrong&editNewPassword=n1", kWrongPassword, nullptr, nullptr},
        {kUser, "mode=user&editNewPassword=n1", kWrongPassword, nullptr, nullptr},
        {kUser, "mode=user&editOldPassword=user-pw&editNewPassword=user-pw2", kChanged, "user", "user-pw2"},
        {kVar, "mode=admin&editNewPassword=n1", kJurisdiction, nullptr, nullptr},
        {kVar, "mode=user&editNewPassword=by-var", kChanged, "user", "by-var"},
        {kAdmin, "mode=var&editNewPassword=by-admin", kChanged, "var", "by-admin"},
        {kAdmin, "mode=guest&editNewPassword=n1", nullptr, nullptr, nullptr},
        {kAdmin, "mode=&editNewPassword=n1", nullptr, nullptr, nullptr},
        {kAdmin, "editNewPassword=n1", nullptr, nullptr, nullptr},
        {kGuest, "mode=user&editNewPassword=n1", kJurisdiction, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user.name) + " " + c.body);
        reset_users();
        const std::string session = signIn(c.user);
        const std::string before = root.read(kPasswordFile);
        const std::string answer = change(session, c.body);
        if (c.label == nullptr) {
            EXPECT_EQ(answer, "");
            EXPECT_GE(logCount("warn SecurityServlet::writeConfig para error"), 1);
        } else {
            EXPECT_THAT(answer, HasSubstr(notice(c.label)));
        }
        if (c.changedUser == nullptr) {
            EXPECT_EQ(root.read(kPasswordFile), before);
        } else {
            EXPECT_TRUE(right(c.changedUser, c.changedTo));
        }
    }
    // The same password again rewrites the file as it was and still reports the change.
    reset_users();
    const std::string session = signIn(kUser);
    const std::string before = root.read(kPasswordFile);
    EXPECT_THAT(change(session, "mode=user&editOldPassword=user-pw&editNewPassword=user-pw"), HasSubstr(notice(kChanged)));
    EXPECT_EQ(root.read(kPasswordFile), before);
    // No log line holds a password.
    EXPECT_EQ(logCount("user-pw"), 0);
    EXPECT_EQ(logCount("by-var"), 0);
}

TEST_F(SecurityPageTest, ASaveThatFailsShowsTheErrorAndKeepsTheFile) {
    configParser_SetConfigString("AdvancedVarEnabled", "1");
    const std::string session = signIn(kVar);
    // The file's name is taken by a folder: nothing can replace it.
    std::filesystem::remove(root.path(kPasswordFile));
    root.write(std::string(kPasswordFile) + "/keep", "x");
    EXPECT_THAT(change(session, "mode=user&editNewPassword=n1"), HasSubstr(notice(kSaveFailed)));
    EXPECT_EQ(root.read(std::string(kPasswordFile) + "/keep"), "x");
    // Without the file the load shows no page.
    std::filesystem::remove_all(root.path(kPasswordFile));
    EXPECT_EQ(body_of(get("/servlet?p=security&q=load", session)), "");
    EXPECT_EQ(logCount("warn no Fount Files"), 1);
}

// The page reached without the login listener, as no request through the container reaches it.
class SecurityPageDirectTest : public webtest::ContainerTest {};

TEST_F(SecurityPageDirectTest, ARequestWithoutSessionOrIdentityIsTurnedAway) {
    SecurityServlet page;
    // Without an address no session can be made.
    const support::FcgiReply none = serve(get("p=security&q=load", {{"REMOTE_ADDR", ""}}), "", [&](webtest::Exchange& x) {
        page.onRequest(&x.request, &x.response);
        x.response.flush();
    });
    EXPECT_EQ(header_value(none.out, "Location"), "/servlet?p=security&q=load");
    const support::FcgiReply fresh = serve(get("p=security&q=load"), "", [&](webtest::Exchange& x) {
        page.onRequest(&x.request, &x.response);
        x.response.flush();
    });
    EXPECT_EQ(body_of(fresh.out), "Please login before the operator!");
    const support::FcgiReply write = serve(get("p=security&q=write&mode=user"), "", [&](webtest::Exchange& x) {
        page.onRequest(&x.request, &x.response);
        x.response.flush();
    });
    EXPECT_EQ(body_of(write.out), "");
    const support::FcgiReply other = serve(get("p=security&q=other"), "", [&](webtest::Exchange& x) {
        page.onRequest(&x.request, &x.response);
        x.response.flush();
    });
    EXPECT_EQ(header_value(other.out, "Status"), "404");
}

}  // namespace
}  // namespace servlettest
