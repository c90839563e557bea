/*
 * Checks reading and writing of ini-style settings files, both through a handle that holds a file
 * as it was when opened and through calls that take a path. The read tests run one table of
 * section, key and expected result over a fixture written with LF and with CRLF line endings. The
 * write tests compare whole files byte for byte, so a lost comment, blank line or neighbouring key
 * shows up. The last two cover writers that wait for the named lock and a writer process killed in
 * the middle of its work.
 */
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ini_fixture.h"
#include "orv_named.h"
#include "orv_profile.h"

namespace {

// The fixture mixes plain keys with odd lines: padded names, a duplicate key, a line with no
// equals sign, and both comment styles with a key=value text behind them. A parser that strips the
// comment sign and goes on would find "commented" and "hidden", which the table expects to be
// missing.
const char* const kFixture =
    "; settings of the first account\n"
    "# written by the phone\n"
    "[Account]\n"
    "Enable = 1\n"
    "  UserName =  alice  \n"
    "label=first\n"
    "label=second\n"
    "a line without an equals sign\n"
    "; commented=9\n"
    "#hidden=8\n"
    "Number=12ab\n"
    "Big=99999999999\n"
    "Negative=-99999999999\n"
    "Empty=\n"
    "Word=abc\n"
    "Inner = a b  c \n"
    "\n"
    "[Other]\n"
    "key=other\n";

// Puts a carriage return before each newline and copies the rest. Both arms of the conditional
// build a std::string because they need a common type. A reader that keeps the '\r' would return
// "1\r" for Enable and fail the comparison.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

using ProfileTest = IniRoot;

// The two defaults separate the outcomes. "DEF" means the key was not found, while "" means it was
// found with an empty value. The fixture holds no -7, so that number means that nothing numeric
// was read.
struct ReadCase {
    const char* section;
    const char* key;
    const char* text;  // expected string read with the default "DEF"
    int number;        // expected integer read with the default -7
};

// Sections and keys are spelled in other cases than in the fixture to test matching. The smallest
// int is written as -2147483647 - 1 because 2147483648 does not fit an int, so negating it would
// not give an int constant.
const ReadCase kReadCases[] = {
    {"account", "enable", "1", 1},               // names match without regard to case
    {"ACCOUNT", "username", "alice", -7},        // blanks around names and values trimmed
    {"Account", "label", "first", -7},           // the first of duplicate keys wins
    {"Account", "a line without an equals sign", "DEF", -7},
    {"Account", "; commented", "DEF", -7},       // comment lines are not keys
    {"Account", "commented", "DEF", -7},
    {"Account", "hidden", "DEF", -7},
    {"Account", "Number", "12ab", 12},           // digits up to the first other character
    {"Account", "Big", "99999999999", 2147483647},  // clamped like strtol on the 32-bit target
    {"Account", "Negative", "-99999999999", -2147483647 - 1},
    {"Account", "Empty", "", -7},                // empty: as written, but no number
    {"Account", "Word", "abc", -7},
    {"Account", "Inner", "a b  c", -7},          // inner blanks kept
    {"Account", "missing", "DEF", -7},
    {"Missing", "Enable", "DEF", -7},
    {"Other", "KEY", "other", -7},
};

// Each case is read four ways, as text and as a number, through the handle and through the path,
// and both routes must agree. SCOPED_TRACE names the path and key, since one failing line could
// belong to any of the table's rows.
TEST_F(ProfileTest, ReadsByTheFileRulesInBothLineEndings) {
    put("/config/lf.cfg", kFixture);
    put("/config/crlf.cfg", with_crlf(kFixture));
    for (const char* path : {"/config/lf.cfg", "/config/crlf.cfg"}) {
        _HPROFILE_* profile = profileOpen(path);
        ASSERT_NE(profile, nullptr) << path;
        for (const ReadCase& c : kReadCases) {
            SCOPED_TRACE(std::string(path) + " [" + c.section + "] " + c.key);
            char buffer[64];
            // The buffer starts uninitialised, so the call has to fill it in the missing-key cases
            // too, where the default is copied in.
            profileGetString(profile, c.section, c.key, buffer, sizeof buffer, "DEF");
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(profileGetInt(profile, c.section, c.key, -7), c.number);
            orvGetProfileString(path, c.section, c.key, buffer, sizeof buffer, "DEF");
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(orvGetProfileInt(path, c.section, c.key, -7), c.number);
        }
        profileClose(profile);
    }
}

// Three ways to be unreadable are tried: a missing file, a directory in the place of a file, and a
// path that climbs out of the root with "..". Each must give a null handle, and the path calls
// must fall back to the caller's default.
TEST_F(ProfileTest, AFileThatCannotBeReadGivesNoHandleAndTheDefaults) {
    ASSERT_EQ(::mkdir((root_ + "/config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/config/dir.cfg").c_str(), 0755), 0);
    for (const char* path : {"/config/missing.cfg", "/config/dir.cfg", "/config/../../escape.cfg"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(profileOpen(path), nullptr);
        EXPECT_EQ(orvGetProfileInt(path, "Account", "Enable", 5), 5);
        char buffer[8] = "x";
        // The result is the length of the text placed in the buffer without its terminator, so
        // "none" gives 4 even though it is the default and not a value from the file.
        EXPECT_EQ(orvGetProfileString(path, "Account", "Enable", buffer, sizeof buffer, "none"), 4);
        EXPECT_STREQ(buffer, "none");
    }
    // A null handle reads the defaults too; a null default reads as empty.
    char buffer[8] = "x";
    profileGetString(nullptr, "Account", "Enable", buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(profileGetInt(nullptr, "Account", "Enable", 3), 3);
    profileClose(nullptr);
}

TEST_F(ProfileTest, LongValuesAreCutToTheCallersBuffer) {
    std::string long_value(300, 'v');
    // The letters cycle, so text cut at the wrong place or copied from a wrong offset differs from
    // the expected prefix. The last byte that fits has index 254, and 254 % 26 = 20 makes it 'u'.
    for (int i = 0; i < 300; ++i) long_value[i] = static_cast<char>('a' + i % 26);
    put("/config/long.cfg", "[account]\nPassword=" + long_value + "\n");

    // Exactly 256 bytes on the heap: a write past them is an AddressSanitizer report.
    std::unique_ptr<char[]> buffer(new char[256]);
    // A 256-byte buffer takes 255 characters and the terminator. The result counts what was
    // stored, not the 300 characters in the file.
    EXPECT_EQ(orvGetProfileString("/config/long.cfg", "account", "Password", buffer.get(), 256, ""), 255);
    EXPECT_EQ(std::string(buffer.get()), long_value.substr(0, 255));

    // The default is cut the same way; a one-byte buffer holds just the terminator.
    EXPECT_EQ(orvGetProfileString("/config/long.cfg", "account", "none", buffer.get(), 256, long_value.c_str()), 255);
    EXPECT_EQ(std::string(buffer.get()), long_value.substr(0, 255));
    char one = 'x';
    EXPECT_EQ(orvGetProfileString("/config/long.cfg", "account", "Password", &one, 1, ""), 0);
    EXPECT_EQ(one, '\0');
}

// The set goes through the path while the handle is open. The handle must still answer "old", and
// a fresh read through the path must answer "new", so code that needs current values cannot keep a
// profile handle open for them.
TEST_F(ProfileTest, AHandleKeepsTheFileAsItWasWhenOpened) {
    put("/config/a.cfg", "[s]\nk=old\n");
    _HPROFILE_* profile = profileOpen("/config/a.cfg");
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(orvSetProfileString("/config/a.cfg", "s", "k", "new"), 1);
    char buffer[16];
    profileGetString(profile, "s", "k", buffer, sizeof buffer, "");
    EXPECT_STREQ(buffer, "old");
    profileClose(profile);
    orvGetProfileString("/config/a.cfg", "s", "k", buffer, sizeof buffer, "");
    EXPECT_STREQ(buffer, "new");
}

const char* const kEditable =
    "; phone settings\n"
    "[Account]\n"
    "Enable=1\n"
    "# the user's name\n"
    "UserName=alice\n"
    "\n"
    "[Network]\n"
    "Mode=dhcp\n";

// The expected texts fix the layout rules. A changed key keeps the spelling in the file, so
// setting "username" yields "UserName=bob". A new key goes after the last key of its section and
// before the blank line that separates it from the next one.
TEST_F(ProfileTest, SetKeepsEveryOtherLineInItsPlace) {
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"changed value", "account", "username", "bob",
         "; phone settings\n[Account]\nEnable=1\n# the user's name\nUserName=bob\n\n[Network]\nMode=dhcp\n"},
        {"new key at the end of its section", "Account", "Label", "desk",
         "; phone settings\n[Account]\nEnable=1\n# the user's name\nUserName=alice\nLabel=desk\n\n[Network]\nMode=dhcp\n"},
        {"new key in the last section", "network", "Vlan", "7",
         "; phone settings\n[Account]\nEnable=1\n# the user's name\nUserName=alice\n\n[Network]\nMode=dhcp\nVlan=7\n"},
        {"new section at the end of the file", "Audio0", "enable", "1",
         "; phone settings\n[Account]\nEnable=1\n# the user's name\nUserName=alice\n\n[Network]\nMode=dhcp\n"
         "[Audio0]\nenable=1\n"},
        {"same value again", "Account", "Enable", "1", kEditable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written afresh for each case, so an expected text does not depend on the
        // edits of the case before it.
        put("/config/user/user.ini", kEditable);
        EXPECT_EQ(orvSetProfileString("/config/user/user.ini", c.section, c.key, c.value), 1);
        EXPECT_EQ(file("/config/user/user.ini"), c.expected);
    }
}

// The directory is made first because a set creates the file but not its directory. The value has
// equals signs of its own, which are written unchanged; they are refused in a key name but not in
// a value.
TEST_F(ProfileTest, SetCreatesAMissingFile) {
    ASSERT_EQ(::mkdir((root_ + "/tmp").c_str(), 0755), 0);
    EXPECT_EQ(orvSetProfileString("/tmp/tmpBLFListValues", "BLFListValue", "LineKey", "1=200$2=201$"), 1);
    EXPECT_EQ(file("/tmp/tmpBLFListValues"), "[BLFListValue]\nLineKey=1=200$2=201$\n");
}

// Each row would be read back as something else if it were written. A newline in a value would
// start a new section, "]" would end the section name early, "=" would split the key, and a key
// starting with "[" or ";" would turn into a header or a comment.
TEST_F(ProfileTest, SetRefusesTextThatWouldChangeTheFilesStructure) {
    put("/config/a.cfg", kEditable);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Account", "UserName", "x\n[Account]\nPassword=1"},
        {"Account", "UserName", "x\r"},
        {"Acc]ount", "UserName", "x"},
        {"Account", "User=Name", "x"},
        {"Account", "[Network]", "x"},
        {"Account", "; note", "x"},
        {"Account", "", "x"},
        {"Account", "UserName", nullptr},
    };
    for (const Case& c : cases) {
        // The value is left out of the trace because the last case passes null, and a std::string
        // cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(orvSetProfileString("/config/a.cfg", c.section, c.key, c.value), 0);
    }
    EXPECT_EQ(file("/config/a.cfg"), kEditable);
    // A directory that does not exist cannot take the file.
    EXPECT_EQ(orvSetProfileString("/nodir/a.cfg", "s", "k", "v"), 0);
}

// The test takes the named lock itself and starts a writer in another thread. The pause gives the
// writer time to reach the lock; then neither its flag nor the file may have changed.
TEST_F(ProfileTest, WritersWaitWhileTheBulkReplaceLockIsHeld) {
    put("/config/a.cfg", kEditable);
    ORV_BaseHelper::chMutex import_lock;  // what the web pages hold while they import
    ASSERT_TRUE(import_lock.OpenMutex("WRLockiniFileName"));
    ASSERT_TRUE(import_lock.Lock(-1));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_EQ(orvSetProfileString("/config/a.cfg", "Account", "Enable", "0"), 1);
        done = true;
    });
    ::usleep(100 * 1000);
    EXPECT_FALSE(done);
    EXPECT_EQ(file("/config/a.cfg"), kEditable);
    // The lock has to be released before the join, or the test would wait for a writer that is
    // itself waiting for the lock.
    import_lock.Unlock();
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_NE(file("/config/a.cfg").find("Enable=0"), std::string::npos);
}

// A peer process keeps rewriting one key and is killed after 0 to 4 ms, so that the kill lands at
// different points of a write. The file must then hold one complete version, with no mixture and
// no cut.
TEST_F(ProfileTest, AWriterKilledMidwayLeavesTheOldOrTheNewFile) {
    std::string padding(20000, 'p');  // a file of several blocks
    std::string before = "[account]\nEnable=1\nPadding=" + padding + "\n[Network]\nMode=dhcp\n";
    put("/config/big.cfg", before);
    const std::string a(5000, 'a'), b(30000, 'b');
    // Builds the complete file expected for a value, with Label placed after Padding as the last
    // key of its section. The two values differ by 25000 bytes, so a long file partly overwritten
    // by a short one matches neither text.
    auto with = [&](const std::string& value) {
        return "[account]\nEnable=1\nPadding=" + padding + "\nLabel=" + value + "\n[Network]\nMode=dhcp\n";
    };
    for (int round = 0; round < 10; ++round) {
        Peer writer;
        // The file without a Label is not an accepted result, so the peer must have finished a
        // first write before it answers "spinning".
        ASSERT_EQ(writer.call({"spin", "/config/big.cfg", "account", "Label", a, b}), "spinning");
        ::usleep(1000 * (round % 5));
        writer.kill_now();
        std::string after = file("/config/big.cfg");
        EXPECT_TRUE(after == with(a) || after == with(b)) << "round " << round << ": " << after.size() << " bytes";
    }
}

}  // namespace
