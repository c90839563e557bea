// The page protocol with the test pages: load renders escaped values and show levels, write
// stores what was posted and announces it, or shows the notice while a call is in progress.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// The first parameter expected in the change message after the test page stores the area code.
constexpr WPARAM kAreaCodeArea = 18;

// Each test starts with a running server and a logged-in admin, whose session goes along with the
// requests.
class PageProtocolTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        // The login is itself a request, so the base setup has to run first.
        admin = session_of(login(kAdmin));
        // A fatal failure here skips the test body, which could not get past the login anyway.
        ASSERT_FALSE(admin.empty());
    }

    std::string admin;
};

TEST_F(PageProtocolTest, LoadShowsEscapedValuesLevelsAndTheRole) {
    // The "&amp;" at the end is already escaped and must be escaped again to "&amp;amp;", or the
    // page would show something other than the stored value.
    configParser_SetConfigString("AreaCode", "<0&\"1\">&amp;");
    configParser_SetConfigString("AreaCodeMinLen", "3");
    configParser_SetConfigString("settings-voice", "2");
    configParser_SetConfigString("settings-tr069", "3");
    configParser_SetConfigString("PhoneAreacodeControl", "0123456789abcdefgh");
    configParser_SetConfigString("DevtypeLoginNote", "<note>");
    const std::string page = body_of(get("/servlet?p=test-keys&q=load", admin));
    // AreaCodeMaxLen is not set in this test and shows as 0.
    EXPECT_THAT(page, HasSubstr("AreaCode=&lt;0&amp;&quot;1&quot;&gt;&amp;amp;|MinLen=3|MaxLen=0|Account=</p>"));
    EXPECT_THAT(page, HasSubstr("value=\"&lt;0&amp;&quot;1&quot;&gt;&amp;amp;\""));
    // Of the 18 characters stored for PhoneAreacodeControl, the level text carries the first 15.
    EXPECT_THAT(page, HasSubstr("<p id=\"level\">settings-voice=2&settings-tr069=3$PhoneAreacodeControl="
                                "0123456789abcde</p>"));
    EXPECT_THAT(page, HasSubstr("<p id=\"identity\">admin</p>"));
    EXPECT_THAT(page, HasSubstr("<p id=\"devtypeInfo\">&lt;note&gt;</p>"));
    EXPECT_THAT(page, HasSubstr("<p id=\"tr069\">true</p>"));
    EXPECT_THAT(page, HasSubstr("<p id=\"devtype\">36</p>"));  // the board's model code
    EXPECT_THAT(page, HasSubstr("<p id=\"local\">English</p>"));
    // An unknown q and a missing one get the same bare 404, compared whole to show that no body
    // follows.
    EXPECT_EQ(get("/servlet?p=test-keys&q=other", admin), "Content-Type: text/html \r\nStatus: 404 \r\n\r\n");
    EXPECT_EQ(get("/servlet?p=test-keys", admin), "Content-Type: text/html \r\nStatus: 404 \r\n\r\n");
}

TEST_F(PageProtocolTest, TheLanguageIsTheConfiguredOneWhenItHasAFile) {
    // "Klingon" has no file, so the one language present is taken instead. Its extension matches
    // in capitals too and is cut off the name. With no language file the name is empty, even for a
    // configured "English".
    const struct {
        const char* configured;
        const char* file;  // the one language file, none when null
        const char* local;
    } cases[] = {{"English", "English.js", "English"}, {"Klingon", "Deutsch.JS", "Deutsch"}, {"English", nullptr, ""}};
    for (const auto& c : cases) {
        // Clears the file of the row before, which could otherwise be chosen again.
        std::filesystem::remove_all(root.path("/phone/www/htdocs/language"));
        if (c.file != nullptr) root.write(std::string("/phone/www/htdocs/language/") + c.file, "");
        configParser_SetConfigString("LanguageWebLang", c.configured);
        EXPECT_THAT(body_of(get("/servlet?p=test-keys&q=load", admin)),
                    HasSubstr(std::string("<p id=\"local\">") + c.local + "</p>"))
            << c.configured;
    }
}

TEST_F(PageProtocolTest, AWriteDuringACallIsRefusedWithTheNotice) {
    // An answer of 0 to the work status question makes the server treat the phone as busy with a
    // call.
    phone.answer(kWorkStatus, 0);
    configParser_SetConfigString("AreaCode", "1");
    const std::string answer = post("/servlet?p=test-keys&q=write", "AreaCode=2", admin);
    // "(none)" stands for a header that is absent: the refusal is an ordinary page, neither a
    // redirect nor an error status.
    EXPECT_EQ(header_value(answer, "Location"), "(none)");
    EXPECT_EQ(header_value(answer, "Status"), "(none)");
    EXPECT_THAT(body_of(answer), HasSubstr("data-label=\"setTimeout$notice$Talking, Please wait...\""));
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "1");
    EXPECT_EQ(logCount("info Talking,please wait..."), 1);
    const auto asked = phone.wait_for(kWorkStatus, milliseconds(1000));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->wparam, 0);
    EXPECT_EQ(asked->lparam, 1);
    // A refused write must not be announced either, since nothing was stored.
    EXPECT_EQ(phone.count(kConfigChange), 0);
}

TEST_F(PageProtocolTest, AWriteStoresThePostedKeysAnnouncesAndReloads) {
    // This key is not posted below and must keep its 4, so a write touches only the keys it
    // receives.
    configParser_SetConfigString("AreaCodeMinLen", "4");
    const std::string answer = post("/servlet?p=test-keys&q=write", "AreaCode=089&AreaCodeMaxLen=9", admin);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=test-keys&q=load");
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "089");
    EXPECT_EQ(configParser_GetConfigString("AreaCodeMaxLen"), "9");
    EXPECT_EQ(configParser_GetConfigString("AreaCodeMinLen"), "4");
    // The message is awaited for up to two seconds, because it may reach the stub after the answer
    // reached the client.
    ASSERT_TRUE(phone.wait_for(kConfigChange, support::with_params(kAreaCodeArea, 0), milliseconds(2000)));
    // The test page broadcasts every write, changed or not.
    post("/servlet?p=test-keys&q=write", "AreaCode=089", admin);
    EXPECT_TRUE(support::wait_until([&] { return phone.count(kConfigChange) == 2; }, milliseconds(2000)));

    // The status stand-in posts to the phone application, and only after a change.
    EXPECT_EQ(header_value(post("/servlet?p=status&q=write", "AreaCode=089", admin), "Location"),
              "/servlet?p=status&q=load");
    // 089 was already stored, so the post before this one announces nothing; 07 differs and brings
    // the two earlier messages to three.
    EXPECT_EQ(header_value(post("/servlet?p=status&q=write", "AreaCode=07", admin), "Location"),
              "/servlet?p=status&q=load");
    EXPECT_TRUE(support::wait_until([&] { return phone.count(kConfigChange) == 3; }, milliseconds(2000)));
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "07");

    // A value with a line break is kept out of the settings file.
    post("/servlet?p=test-keys&q=write", "AreaCode=1%0A%5Bother%5D", admin);
    // The posted value decodes to "1", a line break and "[other]", which would open a new section
    // if written as it is. The old value stays and one warning is logged.
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "07");
    EXPECT_EQ(logCount("warn writeConfigOperate() AreaCode: a value with a line break is not stored"), 1);
}

}  // namespace
}  // namespace servlettest
