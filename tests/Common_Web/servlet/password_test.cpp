// The password file: hash shapes and salts, line order, duplicates, dropped lines, saving, and
// lines that htpasswd of apache2-utils writes.
#include <gtest/gtest.h>

#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <set>
#include <string>
#include <vector>

#include "filePassword.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/phone_root.h"

namespace {

constexpr const char* kFile = "/config/data/htpasswd";

std::string des(const char* key, const std::string& salt) {
    crypt_data data{};
    return crypt_r(key, salt.substr(0, 2).c_str(), &data);
}

std::string crypt_text(const char* key, const std::string& setting) {
    crypt_data data{};
    const char* hash = crypt_r(key, setting.c_str(), &data);
    return hash != nullptr ? hash : "";
}

std::string text(const filePassword::Text& value) { return static_cast<const char*>(value); }

class PasswordFileTest : public ::testing::Test {
protected:
    std::string file() const { return root.read(kFile); }
    void write(const std::string& content) const { root.write(kFile, content); }

    support::PhoneRoot root;
};

// A reference in the DES form keeps it: a block per eight characters, all under its salt.
TEST_F(PasswordFileTest, DesReferencesGiveABlockPerEightCharactersUnderTheirSalt) {
    filePassword users(kFile);
    EXPECT_EQ(text(users.GetEncryptedText("password", "ab")), "abJnggxhB/yWI");  // libcrypt's vector
    for (const auto& [password, length] : {std::pair<std::string, int>{"", 13}, {"12345678", 13}, {"123456789", 26}}) {
        SCOPED_TRACE(password);
        const std::string hash = text(users.GetEncryptedText(password.c_str(), "xyJnggxhB/yWI"));
        ASSERT_EQ(hash.size(), static_cast<std::size_t>(length));
        EXPECT_EQ(hash.substr(0, 13), des(password.substr(0, 8).c_str(), "xy"));
        if (length == 26) {
            EXPECT_EQ(hash.substr(13), des("9", "xy"));  // the ninth character alone, the same salt
        }
    }
    EXPECT_EQ(text(users.GetEncryptedText(nullptr, "ab")), text(users.GetEncryptedText("", "ab")));
    // Same first eight characters and piece count under one reference: the first block agrees.
    const std::string a = text(users.GetEncryptedText("abcdefgh1", "xy"));
    const std::string b = text(users.GetEncryptedText("abcdefgh2", "xy"));
    EXPECT_EQ(a.substr(0, 13), b.substr(0, 13));
    EXPECT_NE(a, b);
    // A salt crypt(3) refuses gives no hash.
    EXPECT_EQ(text(users.GetEncryptedText("x", "$1$")), "");
}

// Without a reference the text is a SHA-512 crypt(3) one with a new random 16-character salt; a
// reference in that form gives the hash under its salt, as crypt(3) makes it.
TEST_F(PasswordFileTest, NewTextsAreShaCryptUnderARandomSalt) {
    filePassword users(kFile);
    std::set<std::string> salts;
    for (const char* password : {"", "same", "same", "a much longer password than eight characters"}) {
        SCOPED_TRACE(password);
        const std::string hash = text(users.GetEncryptedText(password, nullptr));
        ASSERT_EQ(hash.substr(0, 3), "$6$");
        const std::string salt = hash.substr(3, hash.find('$', 3) - 3);
        EXPECT_EQ(salt.size(), 16u);
        EXPECT_EQ(salt.find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string::npos);
        salts.insert(salt);
        EXPECT_EQ(hash, crypt_text(password, hash));
        EXPECT_EQ(text(users.GetEncryptedText(password, hash.c_str())), hash);
        EXPECT_EQ(text(users.GetEncryptedText(password, "")).substr(0, 3), "$6$");
    }
    EXPECT_EQ(salts.size(), 4u);
    const std::string reference = "$6$abcdefghijklmnop$unused";
    EXPECT_EQ(text(users.GetEncryptedText("secret", reference.c_str())), crypt_text("secret", reference));
}

TEST_F(PasswordFileTest, ChecksTakeTheFirstLineOfANameAndThePasswordInFull) {
    filePassword maker(kFile);
    const std::string first = text(maker.GetEncryptedText("first-pw", nullptr));
    const std::string second = text(maker.GetEncryptedText("second-pw", nullptr));
    const std::string long_des = text(maker.GetEncryptedText("12345678abc", "Qz"));
    write("admin:" + first + "\nno colon here\nadmin:" + second + "\nlong:" + long_des + "\n:" + first + "\n");
    filePassword users(kFile);
    EXPECT_TRUE(users.IsRightUserPassword("admin", "first-pw"));
    EXPECT_FALSE(users.IsRightUserPassword("admin", "second-pw"));
    EXPECT_FALSE(users.IsRightUserPassword("Admin", "first-pw"));  // names keep their case
    EXPECT_FALSE(users.IsRightUserPassword("nobody", "first-pw"));
    EXPECT_FALSE(users.IsRightUserPassword("", "first-pw"));  // a line without a name is no user
    EXPECT_FALSE(users.IsRightUserPassword(nullptr, "first-pw"));
    EXPECT_TRUE(users.IsRightUserPassword("long", "12345678abc"));
    EXPECT_FALSE(users.IsRightUserPassword("long", "12345678"));  // 26 characters: not the first 8 alone

    EXPECT_TRUE(users.RemoveUser("admin"));
    EXPECT_TRUE(users.IsRightUserPassword("admin", "second-pw"));
    EXPECT_TRUE(users.RemoveUser("admin"));
    EXPECT_FALSE(users.RemoveUser("admin"));
    ASSERT_TRUE(users.SaveToFile(kFile));
    // The line without ':' is gone; the others stay in order.
    EXPECT_EQ(file(), "long:" + long_des + "\n:" + first + "\n");
}

// A stored DES line keeps verifying; setting a password, new or changed, writes it in the SHA-512
// crypt form with a new salt, in the user's line or at the end.
TEST_F(PasswordFileTest, SettingKeepsTheLineAndWritesTheShaCryptForm) {
    filePassword maker(kFile);
    const std::string admin = text(maker.GetEncryptedText("admin-pw", "Ad"));
    const std::string user = text(maker.GetEncryptedText("user-pw", nullptr));
    write("admin:" + admin + "\nuser:" + user + "\n");

    filePassword users(kFile);
    EXPECT_TRUE(users.IsRightUserPassword("admin", "admin-pw"));
    EXPECT_FALSE(users.SetUserPassword("admin", "admin-pw"));  // already the password
    EXPECT_FALSE(users.SetUserPassword("user", "user-pw"));
    ASSERT_TRUE(users.SaveToFile(kFile));
    EXPECT_EQ(file(), "admin:" + admin + "\nuser:" + user + "\n");

    EXPECT_TRUE(users.SetUserPassword("admin", "a-new-password"));
    EXPECT_TRUE(users.SetUserPassword("user", "a-new-user-pw"));
    EXPECT_TRUE(users.SetUserPassword("guest", "guest-pw"));
    for (const char* bad : {"", "a:b", "a\nb", "a\rb"}) EXPECT_FALSE(users.SetUserPassword(bad, "x")) << bad;
    EXPECT_FALSE(users.SetUserPassword(nullptr, "x"));
    ASSERT_TRUE(users.SaveToFile(kFile));

    filePassword reread(kFile);
    EXPECT_TRUE(reread.IsRightUserPassword("admin", "a-new-password"));
    EXPECT_FALSE(reread.IsRightUserPassword("admin", "admin-pw"));
    EXPECT_TRUE(reread.IsRightUserPassword("user", "a-new-user-pw"));
    EXPECT_TRUE(reread.IsRightUserPassword("guest", "guest-pw"));
    std::vector<std::string> lines;
    for (std::string rest = file(); !rest.empty(); rest.erase(0, rest.find('\n') + 1))
        lines.push_back(rest.substr(0, rest.find('\n')));
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& [line, name] : {std::pair<std::string, std::string>{lines[0], "admin:$6$"},
                                     {lines[1], "user:$6$"}, {lines[2], "guest:$6$"}})
        EXPECT_EQ(line.substr(0, name.size()), name) << line;
    EXPECT_NE(lines[1].substr(0, 25), "user:" + user.substr(0, 20));  // a new salt
}

// The file holds secrets: it is written for its owner only, also over a file others could read.
TEST_F(PasswordFileTest, TheFileIsWrittenForItsOwnerOnly) {
    filePassword users(kFile);
    ASSERT_TRUE(users.SetUserPassword("admin", "pw"));
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        if (existed) chmod(root.path(kFile).c_str(), 0644);
        ASSERT_TRUE(users.SaveToFile(kFile));
        struct stat status {};
        ASSERT_EQ(stat(root.path(kFile).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

TEST_F(PasswordFileTest, MissingAndUnwritableFiles) {
    filePassword users("/config/data/missing");
    EXPECT_FALSE(users.IsRightUserPassword("admin", ""));
    EXPECT_TRUE(users.SetUserPassword("admin", ""));
    EXPECT_TRUE(users.SaveToFile("/config/data/missing"));
    EXPECT_TRUE(filePassword("/config/data/missing").IsRightUserPassword("admin", ""));

    // A stored text whose salt crypt(3) refuses gets a new salt when the password is set.
    write("admin:$1$garbage\n");
    filePassword odd(kFile);
    EXPECT_FALSE(odd.IsRightUserPassword("admin", "pw"));
    EXPECT_TRUE(odd.SetUserPassword("admin", "pw"));
    EXPECT_TRUE(odd.IsRightUserPassword("admin", "pw"));

    root.write("/config/data/plain", "");
    EXPECT_FALSE(users.SaveToFile("/config/data/plain/htpasswd"));  // its folder is a file
    std::filesystem::create_directories(root.path("/config/data/folder"));
    EXPECT_FALSE(users.SaveToFile("/config/data/folder"));  // a folder is not replaced
    EXPECT_TRUE(std::filesystem::is_directory(root.path("/config/data/folder")));
}

// Lines both ways with htpasswd of apache2-utils: those it writes (DES and SHA-512 crypt) are
// accepted, and those the class writes pass its verification.
TEST_F(PasswordFileTest, LinesOfHtpasswdAreAcceptedAndOursPassItsCheck) {
    SUPPORT_REQUIRE(access(HTPASSWD, X_OK) == 0, "htpasswd (apache2-utils) is not installed");
    const auto htpasswd = [this](const std::vector<std::string>& arguments) {
        const std::string output = root.path("/tmp/htpasswd.out");
        std::vector<std::string> argv = {HTPASSWD};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        support::ChildProcess tool({argv, support::environment_with({}), output});
        const auto status = tool.wait(std::chrono::milliseconds(10000));
        std::string text = support::read_file(output).value_or("");
        std::filesystem::remove(output);
        return std::make_pair(status && status->exited() ? status->code() : -1, text);
    };
    for (const char* form : {"-d", "-5"}) {
        for (const char* password : {"a", "secret", "12345678"}) {
            SCOPED_TRACE(std::string(form) + " " + password);
            const auto [code, output] = htpasswd({"-n", "-b", form, "web", password});
            ASSERT_EQ(code, 0);
            write(output.substr(0, output.find('\n')) + "\n");
            filePassword users(kFile);
            EXPECT_TRUE(users.IsRightUserPassword("web", password)) << output;
            EXPECT_FALSE(users.IsRightUserPassword("web", "wrong"));
        }
    }
    filePassword users("/config/data/ours");
    ASSERT_TRUE(users.SetUserPassword("web", "a password of ours"));
    ASSERT_TRUE(users.SaveToFile("/config/data/ours"));
    EXPECT_EQ(htpasswd({"-v", "-b", root.path("/config/data/ours"), "web", "a password of ours"}).first, 0);
    EXPECT_NE(htpasswd({"-v", "-b", root.path("/config/data/ours"), "web", "a password of our"}).first, 0);
}

}  // namespace
