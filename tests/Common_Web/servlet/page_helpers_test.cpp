// The shared page helpers on their own: roles and levels, accounts, texts, times, the shared
// texts between processes, the contact-update mark and the piecewise password hash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crypt.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "WebAccountHelpers.h"
#include "WebPageHelpers.h"
#include "WebSharedState.h"
#include "WebTextHelpers.h"
#include "WebTimeHelpers.h"
#include "container_fixture.h"
#include "knobstore.h"
#include "servlet_root.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"

namespace {

using servlettest::rendered;
using std::chrono::milliseconds;

class PageHelpersTest : public webtest::ContainerTest {};

// Walks the nodes by their next links up to end() and copies each value, so that a whole list can
// be compared with a vector in one check.
std::vector<std::string> pieces(const VeskList<std::string>& list) {
    std::vector<std::string> out;
    for (auto* node = list.begin(); node != list.end(); node = node->next) out.push_back(node->value);
    return out;
}

TEST_F(PageHelpersTest, LevelTextsGiveEachRoleItsAccess) {
    using A = ItemAccess;
    // The expected values fit this reading: the first digit hides the item from that many roles
    // counted from user upwards, and a second digit makes it read-only for that many more. "11"
    // hides it from user and leaves var read-only, while "02" leaves both read-only. Admin stays
    // writable even for "21" and "9". A text that does not start with a digit restricts nobody,
    // and a bad second character is ignored, so "1x" equals "1".
    const struct {
        const char* level;
        A user, var, admin;
    } cases[] = {
        {"", A::Writable, A::Writable, A::Writable},  {"0", A::Writable, A::Writable, A::Writable},
        {"01", A::ReadOnly, A::Writable, A::Writable}, {"02", A::ReadOnly, A::ReadOnly, A::Writable},
        {"1", A::Hidden, A::Writable, A::Writable},   {"11", A::Hidden, A::ReadOnly, A::Writable},
        {"2", A::Hidden, A::Hidden, A::Writable},     {"21", A::Hidden, A::Hidden, A::Writable},
        {"9", A::Hidden, A::Hidden, A::Writable},     {"x1", A::Writable, A::Writable, A::Writable},
        {"1x", A::Hidden, A::Writable, A::Writable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessByLevel(c.level, RoleRank("user")), c.user) << c.level;
        EXPECT_EQ(AccessByLevel(c.level, RoleRank("var")), c.var) << c.level;
        EXPECT_EQ(AccessByLevel(c.level, RoleRank("admin")), c.admin) << c.level;
    }
    // Anything but a role word ranks lowest.
    EXPECT_EQ(RoleRank(nullptr), RoleRank("user"));
    // Role words are compared with their case, so "Admin" gets the rank of user.
    EXPECT_EQ(RoleRank("Admin"), RoleRank("user"));
}

TEST_F(PageHelpersTest, AccountCountsLoopsAndStateTexts) {
    const struct {
        const char* phoneType;
        const char* accountNum;
        int accounts;
    } models[] = {{nullptr, "1", 6}, {"35", "", 6}, {"35", "1", 16}, {"32", "01", 3}, {"99", "1", 3}};
    // The row without a phone type must stay first: it uses the state.ini left by the setup, which
    // the later rows overwrite.
    for (const auto& m : models) {
        if (m.phoneType != nullptr) root.write("/run/board/state.ini", std::string("[board]\nphone_type=") + m.phoneType + "\n");
        // AccountNum "1" lifts the count from 6 to 16 for type 35 only; on this model it stays 6.
        configParser_SetConfigString("AccountNum", m.accountNum);
        EXPECT_EQ(GetAccountMax(), m.accounts) << (m.phoneType ? m.phoneType : "this model") << " " << m.accountNum;
    }
    // Drops the phone type of the last row, so the loops below list six accounts again instead of
    // three.
    root.write("/run/board/state.ini", "[board]\n");

    const std::string row = "<TMPL_LOOP rows><TMPL_VAR index>,<TMPL_VAR accountno>,<TMPL_VAR selected>;</TMPL_LOOP>";
    // The flag puts an Auto row with index -1 in front. The row whose index equals the given text
    // is marked selected, and the label is the index plus one.
    EXPECT_EQ(rendered(TMPL_add_loop(nullptr, "rows", GetAccountLoop("-1", true)), row),
              "-1,Auto,1;0,Account1,0;1,Account2,0;2,Account3,0;3,Account4,0;4,Account5,0;5,Account6,0;");
    EXPECT_EQ(rendered(TMPL_add_loop(nullptr, "rows", GetAccountLoop("0", false)), row),
              "0,Account1,1;1,Account2,0;2,Account3,0;3,Account4,0;4,Account5,0;5,Account6,0;");

    const struct {
        int status;
        const char* text;
    } states[] = {{-1, "Unknown"},    {0, "Disabled"},        {1, "Registering"}, {2, "Registered"},
                  {3, "Register Failed"}, {4, "Unregistered"}, {5, "Registered"},  {6, "Inexistence"},
                  {7, "Unknown"}};
    for (const auto& s : states) {
        // The longest text, "Register Failed", has 15 characters and fills this buffer exactly
        // with its terminator. The call is given no size, so a longer text would need a larger
        // buffer here.
        char text[16] = "-";
        // State 5 shares its text with state 2, and values on either side of 0 to 6 become
        // "Unknown".
        MapAccountStatusToString(text, s.status);
        EXPECT_STREQ(text, s.text) << s.status;
    }
}

TEST_F(PageHelpersTest, TheSipServerOfAnAccountAndTheAccountOfAnAddress) {
    // The marker texts show that a refused account number leaves both strings as they were.
    std::string host = "kept";
    std::string port = "kept";
    // Accounts count from 0, so 6 is one past the last of the six.
    EXPECT_EQ(GetSipServerHost(host, port, 6), 0);
    EXPECT_EQ(GetSipServerHost(host, port, -1), 0);
    EXPECT_EQ(host + port, "keptkept");

    const struct {
        const char* file;
        const char* host;
        const char* port;
    } cases[] = {
        {"[sipserver1]\nserver=a.example.org\nport=5070\n[sipserver2]\nserver=b.example.org\n", "a.example.org", "5070"},
        {"[sipserver1]\nport=5070\n[sipserver2]\nserver=b.example.org\n", "b.example.org", "5060"},
        {"[account]\nSIPServerHost=legacy.example.org\nSIPServerPort=5080\n", "legacy.example.org", "5080"},
        {"[account]\nUserName=1001\n", "0.0.0.0", "5060"},
        {"", "0.0.0.0", "5060"},
    };
    for (const auto& c : cases) {
        root.write("/config/user/voip/sipAccount1.cfg", c.file);
        // host and port still hold the result of the row before, so the call has to replace them,
        // not append.
        EXPECT_EQ(GetSipServerHost(host, port, 1), 1);
        EXPECT_EQ(host, c.host) << c.file;
        EXPECT_EQ(port, c.port) << c.file;
    }

    // Only registered accounts (state 2) are compared, by user name "@" server.
    support::QueueStub phone(root, "app_ziRazod");
    servlettest::AccountStates states;
    states.answerFor(phone);
    EXPECT_EQ(GetAccountID("1001@a.example.org"), -1);
    // UserName has to come before the sipserver sections, because a key belongs to the section
    // header above it.
    root.write("/config/user/voip/sipAccount1.cfg", std::string("[account]\nUserName=1001\n") + cases[0].file);
    root.write("/config/user/voip/sipAccount2.cfg", std::string("[account]\nUserName=1001\n") + cases[0].file);
    // Both files describe the same user and server, so only the state decides. With account 2
    // alone registered the answer is 2; once account 1 is registered too, the lower number wins.
    states.set(2, 2);
    EXPECT_EQ(GetAccountID("1001@a.example.org"), 2);
    states.set(1, 2);
    EXPECT_EQ(GetAccountID("1001@a.example.org"), 1);
    // b.example.org is the second server of both accounts. Only the server GetSipServerHost would
    // pick, the first one, is compared.
    EXPECT_EQ(GetAccountID("1001@b.example.org"), -1);
    EXPECT_EQ(GetAccountID(nullptr), -1);
}

TEST_F(PageHelpersTest, MakeCallSendsOrPostsTheNumber) {
    EXPECT_FALSE(sendMakeCallMsg(10001, 0, "1234", true));  // no phone application
    support::QueueStub phone(root, "app_ziRazod");
    // The number travels with its terminator: "1234" is five bytes. The explicit length keeps that
    // last zero byte in the expected string.
    phone.answer(0xA0002, [](const support::QueueMessage& m, int) -> LRESULT { return m.extra == std::string("1234", 5); });
    EXPECT_TRUE(sendMakeCallMsg(10001, 0, "1234", true));
    // With true as the last argument the result is the answer of the phone application, which is 0
    // for any number but 1234.
    EXPECT_FALSE(sendMakeCallMsg(10001, 0, "99", true));
    // With false the message is only posted, so the call succeeds although the handler would
    // answer 0 for "55".
    EXPECT_TRUE(sendMakeCallMsg(10002, 7, "55", false));
    // The parameters pick this message out from the earlier ones with the same id.
    const auto posted = phone.wait_for(0xA0002, support::with_params(10002, 7), milliseconds(2000));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->extra, std::string("55", 3));
    EXPECT_FALSE(sendMakeCallMsg(1, 0, nullptr, true));
}

TEST_F(PageHelpersTest, TextHelpers) {
    // A separator ends a piece, so one at the end adds no empty piece: ",a,,b," gives four pieces,
    // not five, and "," gives a single empty one.
    const struct {
        const char* text;
        char separator;
        std::vector<std::string> pieces;
    } splits[] = {
        {",a,,b,", ',', {"", "a", "", "b"}},
        {"a", ',', {"a"}},
        {",", ',', {""}},
        {"PCMU:0,G722:9", ',', {"PCMU:0", "G722:9"}},
    };
    for (const auto& c : splits) {
        VeskList<std::string> list;
        // The old entry must be gone afterwards, which shows that a split replaces the list.
        list.push_back("old");
        std::string text = c.text;
        EXPECT_EQ(String2List(list, text, c.separator), 1);
        EXPECT_EQ(pieces(list), c.pieces) << c.text;
    }
    VeskList<std::string> kept;
    kept.push_back("old");
    std::string empty;
    // An empty text returns 0 and, unlike a split, does not clear the list.
    EXPECT_EQ(String2List(kept, empty, ','), 0);
    EXPECT_EQ(pieces(kept), std::vector<std::string>{"old"});

    // Matching runs from the left and does not look at inserted text again, so "aaa" becomes "ba"
    // and X to XX comes to an end. An empty search text changes nothing.
    const struct {
        std::string text, from, to, result;
    } replaces[] = {{"aXbXc", "X", "XX", "aXXbXXc"}, {"abc", "", "z", "abc"}, {"aaa", "aa", "b", "ba"}};
    for (const auto& c : replaces) {
        std::string text = c.text;
        EXPECT_EQ(ReplaceStrByStr(text, c.from, c.to), 1);
        EXPECT_EQ(text, c.result) << c.text;
    }

    char quoted[32] = "";
    restructureString('"', "say \"hi\"", quoted);
    EXPECT_STREQ(quoted, "say \\\"hi\\\"");
    char untouched[32] = "";
    // Without the wanted quote in the text the call still returns 1 but copies nothing, so the
    // output cannot be taken as the text.
    EXPECT_EQ(restructureString('\'', "say \"hi\"", untouched), 1);
    EXPECT_STREQ(untouched, "");

    // Only blanks at the two ends go; inner blanks and tabs stay.
    for (const auto& [text, trimmed] : std::vector<std::pair<std::string, std::string>>{
             {"  a b  ", "a b"}, {"   ", ""}, {"\ta\t", "\ta\t"}, {"", ""}}) {
        std::string value = text;
        removeSpace(value);
        EXPECT_EQ(value, trimmed) << "[" << text << "]";
    }

    std::list<std::string> names = {"a", "b"};
    EXPECT_EQ(GetStringListByIndex(names, 1), "b");
    EXPECT_EQ(GetStringListByIndex(names, 2), "");
    EXPECT_EQ(GetStringListByIndex(names, -1), "");

    char prefix[300] = "unchanged";
    EXPECT_EQ(GetRealRingName("Config:x.wav", prefix), "x.wav");
    EXPECT_STREQ(prefix, "Config");
    // The split is at the first colon, so the name may contain further ones.
    EXPECT_EQ(GetRealRingName("Resource:a:b.wav", prefix), "a:b.wav");
    // Sets the marker again to show that a missing colon or a null name leaves the prefix buffer
    // alone.
    std::strcpy(prefix, "unchanged");
    EXPECT_EQ(GetRealRingName("x.wav", prefix), "");
    EXPECT_EQ(GetRealRingName(nullptr, prefix), "");
    EXPECT_STREQ(prefix, "unchanged");
    // The prefix is cut to 255 characters plus the terminator, so callers need 256 bytes. The name
    // behind the colon is still found.
    EXPECT_EQ(GetRealRingName((std::string(400, 'p') + ":n").c_str(), prefix), "n");
    EXPECT_EQ(std::string(prefix), std::string(255, 'p'));

    char name[64] = "";
    // The name starts after the last slash or backslash, whichever comes later, so a path ending
    // in a separator gives an empty name.
    const struct {
        const char* path;
        const char* name;
    } files[] = {{"C:\\a\\b.wav", "b.wav"}, {"x", "x"}, {"/a/b\\c/d.wav", "d.wav"}, {"/a\\b/c", "c"}, {"dir/", ""}};
    for (const auto& c : files) {
        EXPECT_EQ(GetSimpleUpdateFileName(c.path, name), 1);
        EXPECT_STREQ(name, c.name) << c.path;
    }
    EXPECT_EQ(GetSimpleUpdateFileName(nullptr, name), 0);

    // The escaped read of an account-file value holds all of the longest one.
    root.write("/tmp/x.cfg", "[s]\namps=" + std::string(1023, '&') + "\nempty=\n");
    _HREGISTRY_* section = registryOpen("/tmp/x.cfg", "s");
    std::string all;
    for (int i = 0; i < 1023; ++i) all += "&amp;";
    EXPECT_EQ(std::string(GetStringAndReplaceChar(section, "amps", "d")), all);
    // The default also stands in for a value that is present but empty, and it is escaped like a
    // stored one.
    EXPECT_EQ(std::string(GetStringAndReplaceChar(section, "empty", "<5060>")), "&lt;5060&gt;");
    EXPECT_EQ(std::string(GetStringAndReplaceChar(section, "missing", nullptr)), "");
    EXPECT_EQ(std::string(GetStringAndReplaceChar(nullptr, "amps", "3600")), "3600");
}

TEST_F(PageHelpersTest, DateAndTimeTexts) {
    const char* savedTz = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned.
    const std::string saved = savedTz != nullptr ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr long kTuesday1305 = 1247576700;  // 2009-07-14 13:05 UTC
    const struct {
        int format;
        const char *first, *second, *third, *separator;
    } dates[] = {
        {0, "Tue", "Jul", "14", " "},   {1, "14", "Jul", "2009", "-"}, {2, "2009", "07", "14", "-"},
        {3, "14", "07", "2009", "/"},   {4, "07", "14", "9", "/"},     {5, "14", "Jul", "2009", " "},
        {6, "Tue", "14", "Jul", " "},   {9, "", "", "", ""},
    };
    for (const auto& d : dates) {
        // Fresh strings for each row, since numbers and separators are appended and a reused
        // string would keep the earlier ones.
        std::string first, second, third, separator, time;
        EXPECT_EQ(LocalTime2StrTime(kTuesday1305, first, second, third, separator, time, d.format, 1), 1);
        EXPECT_EQ(first + "|" + second + "|" + third + "|" + separator,
                  std::string(d.first) + "|" + d.second + "|" + d.third + "|" + d.separator)
            << d.format;
    }
    // In the 12-hour format both midnight and noon show as 12, so 00:05 is 12:05AM. An unknown
    // format empties the time, which is why it starts as "old".
    const struct {
        long seconds;
        int format;
        const char* time;
    } times[] = {{1247529900, 0, "12:05AM"}, {1247574600, 0, "12:30PM"}, {kTuesday1305, 0, "01:05PM"},
                 {kTuesday1305, 1, "13:05"}, {1247529900, 1, "00:05"},    {kTuesday1305, 2, ""}};
    for (const auto& t : times) {
        std::string first, second, third, separator, time = "old";
        LocalTime2StrTime(t.seconds, first, second, third, separator, time, 9, t.format);
        EXPECT_EQ(time, t.time) << t.seconds << " " << t.format;
    }
    // Numbers and the separator are appended, names assigned.
    std::string first = "x", second = "y", third = "z", separator = "s", time;
    LocalTime2StrTime(kTuesday1305, first, second, third, separator, time, 1, 1);
    EXPECT_EQ(first + second + third + separator, "x14Julz2009s-");

    // Months count from 1 and weekdays from 0 for Sunday; numbers outside give an empty text.
    EXPECT_EQ(GetMonth(1), "Jan");
    EXPECT_EQ(GetMonth(12), "Dec");
    EXPECT_EQ(GetMonth(13), "");
    EXPECT_EQ(GetWeeday(0), "Sun");
    EXPECT_EQ(GetWeeday(7), "");
    // The zone belongs to the whole process, so later tests would inherit UTC. A variable that was
    // unset is removed, because an empty TZ is not the same as none.
    if (savedTz != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(PageHelpersTest, SharedTextsReachAnotherProcessCutToTheirSize) {
    int reads = 0;
    const auto read_by_other_process = [&](const char* name) {
        // A new output file per run, so an earlier result cannot be read by mistake.
        const std::string out = root.path("/tmp/reader" + std::to_string(++reads) + ".out");
        support::ChildProcess reader({{SHARE_READER, name}, support::environment_with({}), out});
        const auto status = reader.wait(milliseconds(20000));
        EXPECT_TRUE(status && status->exited() && status->code() == 0);
        // The fallback text tells a reader that wrote no file from one that read an empty text.
        return support::read_file(out).value_or("(no output)");
    };
    EXPECT_EQ(read_by_other_process("romTranStat"), "");  // none made yet
    writeShareText("romTranStat", "preparing", 32);
    EXPECT_EQ(read_by_other_process("romTranStat"), "preparing");
    EXPECT_EQ(std::string(readShareText("romTranStat")), "preparing");

    // The size includes the terminator, so 12 leaves room for 11 of the 40 digits.
    writeShareText("romRecvSize", std::string(40, '7').c_str(), 12);
    EXPECT_EQ(read_by_other_process("romRecvSize"), std::string(11, '7'));
    // A shorter text must end where it ends, without the remaining sevens of the longer one.
    writeShareText("romRecvSize", "0", 12);
    EXPECT_EQ(std::string(readShareText("romRecvSize")), "0");
    // A null name and a size of 0 are both ignored, and the text read afterwards is empty.
    writeShareText(nullptr, "x", 12);
    writeShareText("romTranInfo", "x", 0);
    EXPECT_EQ(std::string(readShareText("romTranInfo")), "");
}

TEST_F(PageHelpersTest, ContactUpdateMarkOnlyInAnExistingFile) {
    // The 7 is a marker: without the file the call returns false and does not write to its
    // argument.
    int type = 7;
    EXPECT_FALSE(IsContactNeedUpdate(type));
    EXPECT_EQ(type, 7);
    SetDefalutUpdate();
    EXPECT_FALSE(root.exists("/tmp/contact_update_mark.ini"));

    root.write("/tmp/contact_update_mark.ini", "[update]\ntype=3\n");
    EXPECT_TRUE(IsContactNeedUpdate(type));
    EXPECT_EQ(type, 3);
    SetDefalutUpdate();
    // The file exists now, so the type is read and set to 0 even though the answer is false.
    EXPECT_FALSE(IsContactNeedUpdate(type));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(root.read("/tmp/contact_update_mark.ini"), "[update]\ntype=0\n");
}

TEST_F(PageHelpersTest, EncryptStringHashesPiecesOfEight) {
    // crypt_rn expects its work area zeroed before the first use.
    crypt_data work{};
    // The result lives in the work area, which the next call overwrites, hence the copy into a
    // string.
    const std::string first = crypt_rn("password", "ab", &work, sizeof work);
    const std::string second = crypt_rn("123", "ab", &work, sizeof work);
    char result[256] = "old";
    EXPECT_EQ(EncryptString("password123", result, "ab"), result);
    // "password123" splits into "password" and "123", each hashed with the same salt and joined to
    // 26 characters.
    EXPECT_EQ(std::string(result), first + second);
    EncryptString(std::string(300, 'x').c_str(), result, "ab");
    // 38 times 13 would be 494 characters; 255 and the terminator fill the 256 bytes of result.
    EXPECT_EQ(std::strlen(result), 255u);  // 38 pieces of 13 characters, cut
    EncryptString("x", result, "!");       // a salt crypt refuses
    // The refused salt must also clear the 255 characters left by the call before.
    EXPECT_STREQ(result, "");
    EXPECT_EQ(EncryptString(nullptr, result, "ab"), result);
}

}  // namespace
