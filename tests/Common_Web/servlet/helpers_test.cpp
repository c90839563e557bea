// Page helpers on their own: escaping, key tables, show levels, roles, remote-control words and
// the directory listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "ReadFiles.h"
#include "WebActionURI.h"
#include "WebConfigTable.h"
#include "WebPageHelpers.h"
#include "container_fixture.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

using ::testing::HasSubstr;

// The helpers are called directly here, without the servlet server, over the settings store and
// log of the container fixture. Reading helpers put escaped values into template variable lists,
// which rendered() turns into text and frees. Writing helpers need a live request, so
// withRequest() serves one and runs the checks inside it. Many checks count log lines, and the
// counts grow over a test, so new calls must be placed with the later counts in mind.
TMPL_varlist* const kNoList = nullptr;

// The text of a template over a variable list; the list is freed.
std::string rendered(TMPL_varlist* list, const std::string& text) {
    char* buf = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    TMPL_write(nullptr, text.c_str(), nullptr, list, out, nullptr);
    // The stream has to be closed before buf and size are read, because open_memstream settles
    // them on flush or close. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    std::string result(buf, size);
    std::free(buf);
    // The list is used up here. Calls can therefore pass a helper's result straight in, but must
    // not touch that list again.
    TMPL_free_varlist(list);
    return result;
}

class HelpersTest : public webtest::ContainerTest {
protected:
    // The level is set before the test bodies run, since they count what the helpers log.
    HelpersTest() { WebDebug::setDebugLevel(WebDebug::LevelInfo); }

    // Runs `use` on the request of a POST of the form body.
    void withRequest(const std::string& body, const std::function<void(HttpRequest&)>& use) {
        serve(post("", "application/x-www-form-urlencoded", body.size()), body,
              [&](webtest::Exchange& x) { use(x.request); });
    }

    int logCount(const std::string& text) const {
        const std::string all = log();
        int count = 0;
        // The search goes on one character after the last hit, so overlapping hits would count as
        // well.
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
};

// An ampersand in the raw text is escaped like any other, so "&amp;" becomes "&amp;amp;", and the
// entities just written are not escaped again. The 600 quotes grow to 3600 characters, which shows
// that the string grows as needed.
TEST_F(HelpersTest, EscapingGrowsAndNeverEscapesTwice) {
    const struct {
        std::string raw;
        std::string escaped;
    } cases[] = {
        {"a<b & \"c\">", "a&lt;b &amp; &quot;c&quot;&gt;"},
        {"&amp;", "&amp;amp;"},
        {"plain", "plain"},
        {std::string(600, '"'), [] {
             std::string all;
             for (int i = 0; i < 600; ++i) all += "&quot;";
             return all;
         }()},
    };
    for (const auto& c : cases) {
        std::string text = c.raw;
        ReplaceSpecailStrs(text);
        EXPECT_EQ(text, c.escaped);
    }
    // Cut to a buffer: never inside an entity.
    char buf[8];
    // Seven characters fit beside the closing null. "ab" and the six of "&quot;" make eight, so
    // the whole entity is dropped.
    CopyEscapedText("ab&quot;cd", buf, sizeof buf);
    EXPECT_STREQ(buf, "ab");
    // Three characters and the four of "&lt;" fill the seven exactly, so this entity stays.
    CopyEscapedText("abc&lt;d", buf, sizeof buf);
    EXPECT_STREQ(buf, "abc&lt;");
    // Plain text has no entity to respect and is cut at the seventh character.
    CopyEscapedText("abcdefghij", buf, sizeof buf);
    EXPECT_STREQ(buf, "abcdefg");
}

TEST_F(HelpersTest, ReadingKeysEscapesCutsAndNamesVariablesPlainly) {
    configParser_SetConfigString("AreaCode", "<0&\"1\">");
    configParser_SetConfigString("AreaCodeAccount", std::string(1100, 'x'));
    // Two accounts hold different labels, so reading "label 2" proves that the account number was
    // used.
    for (int account : {0, 2}) {
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountLabel", account),
                                     "label " + std::to_string(account));
    }
    // The null in the middle is passed over, and the key after it is still read.
    const char* const phone[] = {"AreaCode", nullptr, "AreaCodeAccount"};
    // The value of 1100 characters arrives cut to 1023. A variable carries the plain key name,
    // without any account.
    EXPECT_EQ(rendered(readConfigOperate(FILETYPE_PHONE, phone, 3, nullptr, 0),
                       "<TMPL_VAR AreaCode>|<TMPL_VAR AreaCodeAccount>"),
              "&lt;0&amp;&quot;1&quot;&gt;|" + std::string(1023, 'x'));
    const char* const account[] = {"AccountLabel"};
    EXPECT_EQ(rendered(readConfigOperate(FILETYPE_ACCOUNT, account, 1, nullptr, 2), "<TMPL_VAR AccountLabel>"),
              "label 2");
    // The typed null selects the overload for a single key with a list; a bare nullptr would fit
    // other overloads too.
    EXPECT_EQ(rendered(readConfigOperate(FILETYPE_ACCOUNT, "AccountLabel", kNoList, 2), "<TMPL_VAR AccountLabel>"),
              "label 2");
    EXPECT_EQ(rendered(readConfigOperate(FILETYPE_PHONE, "AreaCode", nullptr, '"', 0), "<TMPL_VAR AreaCode>"),
              "&lt;0&amp;&quot;1&quot;&gt;");

    TMPL_varlist* kept = TMPL_add_var(nullptr, "a", "1", nullptr);
    // With no keys to read, the very list that was passed comes back, and it is still the caller's
    // to free.
    EXPECT_EQ(readConfigOperate(FILETYPE_PHONE, phone, 0, kept, 0), kept);
    TMPL_free_varlist(kept);
    // A null array with a count and a null single key both give no list and one warning, which
    // makes the two counted below.
    EXPECT_EQ(readConfigOperate(FILETYPE_PHONE, static_cast<const char* const*>(nullptr), 1, nullptr, 0), nullptr);
    EXPECT_EQ(readConfigOperate(FILETYPE_PHONE, static_cast<const char*>(nullptr), kNoList, 0), nullptr);
    EXPECT_EQ(logCount("warn readConfigOperate() para error"), 2);

    // The buffer form holds any value: 1023 quotes escape to far more than 1024 bytes.
    configParser_SetConfigString("AreaCodeAccount", std::string(1023, '"'));
    char value[kConfigValueSize];
    readConfigOperate(FILETYPE_PHONE, "AreaCodeAccount", value, 0);
    // A buffer of 1024 leaves 1023 characters. 170 entities take 1020, and one more would need
    // 1026.
    EXPECT_EQ(std::strlen(value), 1020u);  // 170 whole "&quot;"
    // The last entity starts at 169 * 6 = 1014, so the text ends on a whole one.
    EXPECT_EQ(std::string(value).substr(1014), "&quot;");
}

TEST_F(HelpersTest, ShowStringJoinsCutValuesAndEndsAsAsked) {
    configParser_SetConfigString("settings-voice", "2");
    configParser_SetConfigString("settings-tr069", "3");
    configParser_SetConfigString("PhoneJitterBuffer", "0123456789abcdefXYZ");
    const char* const keys[] = {"settings-voice", "settings-tr069"};
    const char* const items[] = {"PhoneJitterBuffer"};
    std::string level;
    // Pairs are joined with & and the END form closes with a $.
    showString(SHOWTYPE_END, keys, 2, level);
    EXPECT_EQ(level, "settings-voice=2&settings-tr069=3$");
    showString(SHOWTYPE_PLAIN, items, 1, level);
    // The new text is added behind what level already held, and the PLAIN form adds no $. The
    // value of 19 characters is cut to 15.
    EXPECT_EQ(level, "settings-voice=2&settings-tr069=3$PhoneJitterBuffer=0123456789abcde");
    std::string plain;
    showString(SHOWTYPE_PLAIN, keys, 2, plain);
    EXPECT_EQ(plain, "settings-voice=2&settings-tr069=3");
    // A null key array is refused with a logged error.
    showString(SHOWTYPE_PLAIN, nullptr, 2, plain);
    EXPECT_EQ(logCount("error readConfigOperate() para error"), 1);
}

TEST_F(HelpersTest, WritingStoresPostedKeysOnlyAndTellsAboutChanges) {
    configParser_SetConfigString("AreaCodeMinLen", "4");
    // The list mixes a posted key, one that is not posted and a null; the last key shows that
    // neither stops the loop.
    const char* const keys[] = {"AreaCode", "AreaCodeMinLen", nullptr, "AreaCodeMaxLen"};
    withRequest("AreaCode=089&AreaCodeMaxLen=9", [&](HttpRequest& request) {
        // The result is 1 when a stored value changed, 0 when nothing did and -1 for bad
        // arguments. Posting the same form again therefore gives 0.
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, keys, 4, &request, 0), 1);
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, keys, 4, &request, 0), 0);  // nothing new
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, keys, 0, &request, 0), 0);
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, static_cast<const char* const*>(nullptr), 4, &request, 0), -1);
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, keys, 4, static_cast<HttpRequest*>(nullptr), 0), -1);
        // A single key that is not posted is an error, whereas the list form above just skips it.
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, "AreaCodeMinLen", &request, 0), -1);
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, static_cast<const char*>(nullptr), &request, 0), -1);
    });
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "089");
    EXPECT_EQ(configParser_GetConfigString("AreaCodeMaxLen"), "9");
    // The key missing from the form keeps its old value and is not emptied.
    EXPECT_EQ(configParser_GetConfigString("AreaCodeMinLen"), "4");
    EXPECT_EQ(logCount("warn Parameter is null"), 2);
    // Just one such line: the list calls pass over the missing key silently, and the single-key
    // call logs it.
    EXPECT_EQ(logCount("warn writeConfigOperate() get AreaCodeMinLen =NULL."), 1);
    EXPECT_EQ(logCount("error writeConfigOperate() para error."), 1);

    // This overload takes the value itself instead of a request, and writes it under the account's
    // own key.
    EXPECT_EQ(writeConfigOperate(FILETYPE_ACCOUNT, "AccountLabel", "office", 2), 1);
    EXPECT_EQ(configParser_GetConfigString(configParser_GetAccountConfigName("AccountLabel", 2)), "office");
    EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, "AreaCode", static_cast<const char*>(nullptr), 0), -1);

    // A line break would start a line of its own in the settings file: refused, the key logged.
    withRequest("AreaCode=1%0D%0A%5Bx%5D&AreaCodeMaxLen=8", [&](HttpRequest& request) {
        // AreaCode is refused, but AreaCodeMaxLen goes from 9 to 8, so the list as a whole still
        // reports a change.
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, keys, 4, &request, 0), 1);
        EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, "AreaCode", &request, 0), -1);
    });
    EXPECT_EQ(writeConfigOperate(FILETYPE_PHONE, "AreaCode", "a\nb", 0), -1);
    EXPECT_EQ(configParser_GetConfigString("AreaCode"), "089");
    EXPECT_EQ(configParser_GetConfigString("AreaCodeMaxLen"), "8");
    // Three refusals are logged: from the list, from the single key and from the value given
    // directly.
    EXPECT_EQ(logCount("warn writeConfigOperate() AreaCode: a value with a line break is not stored"), 3);
    // The refused value holds [x] after its line break, and no part of that may reach the log.
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("[x]")));
}

TEST_F(HelpersTest, RolesByConfiguredNames) {
    configParser_SetConfigString("UserNameVar", "a&b");
    // As the user's name is now "admin", the name "user" belongs to nobody and finds no role in
    // the table below.
    configParser_SetConfigString("UserNameUser", "admin");  // the same name as the admin: admin wins
    const struct {
        const char* name;
        const char* role;
    } cases[] = {{"admin", "admin"}, {"a&b", "var"}, {"user", "-"}, {"", "-"}};
    for (const auto& c : cases) {
        // The buffer starts as "-", so an unknown name shows by leaving it unchanged.
        char role[kUserNameSize] = "-";
        GetIdentityByName(c.name, role);
        EXPECT_STREQ(role, c.role) << c.name;
    }
    char name[kUserNameSize] = "-";
    GetNameByIdentity(name, "var");
    // The way from role to name returns escaped text, while the way from name to role compares the
    // raw "a&b".
    EXPECT_STREQ(name, "a&amp;b");
    // An unknown role leaves the buffer alone, so the name from the call before is still in it.
    GetNameByIdentity(name, "root");
    EXPECT_STREQ(name, "a&amp;b");
    configParser_SetConfigString("UserNameAdmin", std::string(100, '<'));
    GetNameByIdentity(name, "admin");
    // Of the hundred escaped characters fifteen whole entities remain, 60 characters, and none is
    // cut in half.
    EXPECT_EQ(std::string(name), [] {
        std::string all;
        for (int i = 0; i < 15; ++i) all += "&lt;";
        return all;
    }());
    GetIdentityByName(nullptr, name);
    GetNameByIdentity(nullptr, "admin");
    // Both null calls, the second one on GetNameByIdentity, log under this one name.
    EXPECT_EQ(logCount("warn GetIdentityByName para error"), 2);

    configParser_SetConfigString("DevtypeLoginNote", std::string(200, 'n') + "<");
    // The note is cut to 127 characters, so the "<" at its end is lost.
    EXPECT_EQ(rendered(AddDevType(nullptr), "<TMPL_VAR devtypeInfo>"), std::string(127, 'n'));
    configParser_SetConfigString("DevtypeLoginNote", "<b>");
    // The helpers chain: each adds to the list it is given and returns it, and rendered() frees
    // the result.
    EXPECT_EQ(rendered(GetTR069Supported(AddDevType(nullptr)), "<TMPL_VAR devtypeInfo>|<TMPL_VAR supportTR069>"),
              "&lt;b&gt;|true");
}

TEST_F(HelpersTest, RemoteControlWords) {
    // The command's start decides, with case: "keyboard" counts as key, "ke" is too short, and
    // "server" is not "Server".
    const struct {
        const char* command;
        const char* type;
    } cases[] = {{"key=OK", "key"},       {"keyboard", "key"},         {"number=123", "number"},
                 {"phonecfg=get", "phonecfg"}, {"redirectcall=1", "redirectcall"}, {"forward=x", "forward"},
                 {"Server=x", "Server"},  {"server=x", ""},            {"ke", ""},
                 {"", ""},                {nullptr, ""}};
    for (const auto& c : cases) {
        // The buffer starts as "junk", so a command without a type must actively empty it.
        char type[kURITypeSize] = "junk";
        EXPECT_STREQ(getURIType(c.command, type), c.type) << (c.command != nullptr ? c.command : "(null)");
    }
}

TEST_F(HelpersTest, FindFilesByExtension) {
    // The names cover an extension in capitals, a hidden entry, a name without a dot and one that
    // is nothing but the extension.
    for (const char* name : {"a.js", "B.JS", "c.txt", ".svn", "js", ".js"}) root.write(std::string("/x/") + name, "");
    // The extension is compared without regard to case, so ".js" finds B.JS. Without its extension
    // the file .js becomes an empty name. An empty extension takes every file here but .svn, while
    // .js is still listed.
    const struct {
        const char* folder;
        const char* extension;
        bool withFolder;
        bool keepExtension;
        std::list<std::string> names;
    } cases[] = {
        {"/x", ".js", false, false, {"a", "B", ""}},
        {"/x", ".js", true, true, {"/x/a.js", "/x/B.JS", "/x/.js"}},
        {"/x/", ".js", true, true, {"/x/a.js", "/x/B.JS", "/x/.js"}},
        {"/x", "", false, true, {"a.js", "B.JS", "c.txt", "js", ".js"}},
    };
    for (const auto& c : cases) {
        // The entry put in beforehand must stay in front, since found names are added behind it.
        std::list<std::string> names = {"kept"};
        EXPECT_EQ(ReadFiles().FindFiles(&names, c.folder, c.extension, c.withFolder, c.keepExtension), 1);
        ASSERT_EQ(names.front(), "kept");
        names.pop_front();
        // A directory gives its entries in no fixed order, so both lists are sorted before they
        // are compared.
        names.sort();
        std::list<std::string> expected = c.names;
        expected.sort();
        EXPECT_EQ(names, expected) << c.folder << " " << c.extension;
    }
    std::list<std::string> names = {"kept"};
    // A missing folder reports 0 and leaves the list as it was; a null list is refused with 0 too.
    EXPECT_EQ(ReadFiles().FindFiles(&names, "/missing", ".js", false, false), 0);
    EXPECT_EQ(names, std::list<std::string>{"kept"});
    EXPECT_EQ(ReadFiles().FindFiles(nullptr, "/x", ".js", false, false), 0);
}

}  // namespace
