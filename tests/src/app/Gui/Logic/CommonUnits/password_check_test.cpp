// The web users' passwords on the phone's screens: hashing in the password file's schemes, the
// check of a web role's password against the file, and lines that htpasswd (apache2-utils) and
// openssl write, and the demo root's file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CommonUnitsInterface.h"
#include "filePassword.h"
#include "knobstore.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/phone_root.h"

namespace {

// A path inside the phone root; root_ maps it to a real file for the tests.
constexpr const char* kFile = "/config/data/htpasswd";

// googletest builds a new fixture for each test, so a password file written by one test is not
// seen by the next.
class PasswordCheckTest : public ::testing::Test {
protected:
    // A program's exit status and its first output line.
    std::pair<int, std::string> run(const std::vector<std::string>& argv) {
        // The output is collected in a file inside the test's own root, and read only after the
        // program has ended.
        const std::string output = root_.path("/tmp/tool.out");
        support::ChildProcess tool({argv, support::environment_with({}), output});
        // A program still running after ten seconds yields no status, which becomes -1 below, as
        // does an end other than a normal exit. Callers therefore need only compare the code with
        // 0.
        const auto status = tool.wait(std::chrono::milliseconds(10000));
        std::string text = support::read_file(output).value_or("");
        // Removed so that a later run cannot pick up the output of an earlier one.
        std::filesystem::remove(output);
        // When there is no line break, find gives npos and substr returns the whole text.
        return {status && status->exited() ? status->code() : -1, text.substr(0, text.find('\n'))};
    }

    support::PhoneRoot root_;
};

TEST_F(PasswordCheckTest, NewHashesAreShaCryptUnderARandomSaltAndReproduceThemselves) {
    // An empty salt and a null one both ask for a new random salt.
    const std::string first = CommonUnits_EncryptedText("a secret", "");
    const std::string second = CommonUnits_EncryptedText("a secret", nullptr);
    EXPECT_EQ(first.rfind("$6$", 0), 0u) << first;
    EXPECT_EQ(second.rfind("$6$", 0), 0u) << second;
    EXPECT_NE(first, second);
    // The whole hash can be passed as the salt: crypt reads only the scheme and salt at its front
    // and ignores the rest. This is how a password is checked against a stored line.
    EXPECT_EQ(CommonUnits_EncryptedText("a secret", first.c_str()), first);
    EXPECT_EQ(CommonUnits_EncryptedText("a secret", second.c_str()), second);
    EXPECT_NE(CommonUnits_EncryptedText("a secreT", first.c_str()), first);
}

TEST_F(PasswordCheckTest, DesSaltsGiveABlockPerEightCharactersUnderTheFirstSalt) {
    // libcrypt's classic one-block result.
    EXPECT_EQ(CommonUnits_EncryptedText("password", "ab"), "abJnggxhB/yWI");
    // As a salt only its first two characters, "ab", matter.
    const std::string stored = "abJnggxhB/yWI";
    // DES crypt sees eight characters at most, so the text is hashed in pieces of eight, each
    // giving 13 characters: 9 characters make 2 pieces and 26, 17 make 3 and 39. The empty
    // password still gives one piece.
    const struct {
        const char* password;
        size_t length;
    } cases[] = {{"12345678", 13}, {"123456789", 26}, {"", 13}, {"1234567890123456x", 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const std::string hash = CommonUnits_EncryptedText(c.password, stored.c_str());
        ASSERT_EQ(hash.size(), c.length);
        // Each piece starts with the salt, which is the stored one and not taken from the piece
        // before.
        for (size_t block = 0; block < hash.size(); block += 13) EXPECT_EQ(hash.substr(block, 2), "ab");
    }
    EXPECT_EQ(CommonUnits_EncryptedText(nullptr, "ab"), CommonUnits_EncryptedText("", "ab"));
    // One implementation: the password file's own.
    filePassword file(nullptr);
    // One salt for each scheme; the nine-character password also crosses into a second DES block.
    for (const std::string& salt : {stored, CommonUnits_EncryptedText("x", "")})
        EXPECT_EQ(CommonUnits_EncryptedText("123456789", salt.c_str()),
                  static_cast<const char*>(file.GetEncryptedText("123456789", salt.c_str())));
}

TEST_F(PasswordCheckTest, ARolesPasswordIsCheckedForTheUserNamedForTheRole) {
    // The salts are random for the first two lines and fixed to DES for the third, so one file
    // mixes both schemes.
    root_.write(kFile, "admin:" + CommonUnits_EncryptedText("adminpw", "") + "\nboss:" +
                           CommonUnits_EncryptedText("bosspw", "") + "\nuser:" + CommonUnits_EncryptedText("userpw", "ab") +
                           "\n");
    // The role word is first turned into a user name through this setting, so "admin" now means
    // the line of "boss" and the line of "admin" no longer counts.
    configParser_SetConfigString("UserNameAdmin", "boss");
    EXPECT_TRUE(CommonUnits_IsPasswordMatched("admin", "bosspw"));
    EXPECT_FALSE(CommonUnits_IsPasswordMatched("admin", "adminpw"));
    configParser_SetConfigString("UserNameAdmin", "");
    const struct {
        const char* role;
        const char* password;
        bool matched;
    } cases[] = {
        {"admin", "adminpw", true},  // no name set: the role word
        {"admin", "bosspw", false},
        {"boss", "bosspw", true},    // not a role: a user name
        {"user", "userpw", true},    // a DES line
        {"user", "userpw ", false},
        {"var", "anything", false},  // not in the file
        {"", "", false},
    };
    // The trailing blank in "userpw " is the seventh character, still inside the first DES block,
    // so it must make a difference.
    for (const auto& c : cases) EXPECT_EQ(CommonUnits_IsPasswordMatched(c.role, c.password), c.matched) << c.role;

    // A stored text whose salt libcrypt refuses never matches, not even the empty password.
    root_.write(kFile, "admin:!!abcdefghijk\nuser:$9$salt$hash\n");
    // The empty password is the telling case: a refused salt produces an empty text, which must
    // not be taken for a match.
    EXPECT_FALSE(CommonUnits_IsPasswordMatched("admin", ""));
    EXPECT_FALSE(CommonUnits_IsPasswordMatched("user", ""));
    EXPECT_EQ(CommonUnits_EncryptedText("", "!!abcdefghijk"), "");  // no hash, and no crash
    std::filesystem::remove(root_.path(kFile));
    // "adminpw" was accepted earlier in this test; without a file nothing is.
    EXPECT_FALSE(CommonUnits_IsPasswordMatched("admin", "adminpw"));
}

TEST_F(PasswordCheckTest, LinesOfHtpasswdAndOpensslAreAcceptedAndReproduced) {
    // The test compares against lines made by other programs, so it needs both of them to be
    // runnable.
    SUPPORT_REQUIRE(access(HTPASSWD, X_OK) == 0, "htpasswd (apache2-utils) is not installed");
    SUPPORT_REQUIRE(access(OPENSSL, X_OK) == 0, "openssl is not installed");
    // At most eight characters: beyond that htpasswd's DES hash ignores the rest and stays at 13
    // characters, while the phone would add a second block.
    for (const char* password : {"a", "secret", "12345678"}) {
        SCOPED_TRACE(password);
        const auto [code, line] = run({HTPASSWD, "-n", "-b", "-d", "admin", password});
        ASSERT_EQ(code, 0);
        root_.write(kFile, line + "\n");
        // The line is "admin:hash"; the part after the colon serves as the salt and as the
        // expected result.
        const std::string stored = line.substr(line.find(':') + 1);
        EXPECT_TRUE(CommonUnits_IsPasswordMatched("admin", password)) << line;
        EXPECT_FALSE(CommonUnits_IsPasswordMatched("admin", "wrong"));
        EXPECT_EQ(CommonUnits_EncryptedText(password, stored.c_str()), stored);
    }
    // The salt is given, so the start of the hash is known and the scheme can be checked before
    // the line is used.
    const auto [code, hash] = run({OPENSSL, "passwd", "-6", "-salt", "n0tRand0m.salt", "open sesame"});
    ASSERT_EQ(code, 0);
    ASSERT_EQ(hash.rfind("$6$n0tRand0m.salt$", 0), 0u) << hash;
    root_.write(kFile, "user:" + hash + "\n");
    EXPECT_TRUE(CommonUnits_IsPasswordMatched("user", "open sesame"));
    EXPECT_FALSE(CommonUnits_IsPasswordMatched("user", "open sesame!"));
    EXPECT_EQ(CommonUnits_EncryptedText("open sesame", hash.c_str()), hash);
}

// The demo root's file, as the web pages keep it: each user's name is its password.
TEST_F(PasswordCheckTest, TheDemoRootsUsersAreAccepted) {
    // A file that cannot be read becomes an empty password file, and the first two checks then
    // fail.
    root_.write(kFile, support::read_file(DEMO_HTPASSWD).value_or(""));
    EXPECT_TRUE(CommonUnits_IsPasswordMatched("admin", "admin"));
    EXPECT_TRUE(CommonUnits_IsPasswordMatched("user", "user"));
    EXPECT_FALSE(CommonUnits_IsPasswordMatched("user", "admin"));
}

}  // namespace
