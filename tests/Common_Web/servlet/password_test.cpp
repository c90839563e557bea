// The password file: hash shapes and salts, line order, duplicates, dropped lines, saving, and
// lines that htpasswd of apache2-utils writes.
#include <gtest/gtest.h>

#include <crypt.h>
#include <unistd.h>

#include <filesystem>

#include <set>
#include <string>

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

std::string text(const filePassword::Text& value) { return static_cast<const char*>(value); }

class PasswordFileTest : public ::testing::Test {
protected:
    std::string file() const { return root.read(kFile); }
    void write(const std::string& content) const { root.write(kFile, content); }

    support::PhoneRoot root;
};

TEST_F(PasswordFileTest, HashesHaveABlockPerEightCharactersUnderOneSalt) {
    filePassword users(kFile);
    EXPECT_EQ(text(users.GetEncryptedText("password", "ab")), "abJnggxhB/yWI");  // libcrypt's vector
    for (const auto& [password, length] : {std::pair<std::string, int>{"", 13}, {"12345678", 13}, {"123456789", 26}}) {
        SCOPED_TRACE(password);
        const std::string hash = text(users.GetEncryptedText(password.c_str(), nullptr));
        ASSERT_EQ(hash.size(), static_cast<std::size_t>(length));
        EXPECT_EQ(hash.substr(0, 13), des(password.substr(0, 8).c_str(), hash));
        if (length == 26) {
            EXPECT_EQ(hash.substr(13), des("9", hash));  // the ninth character alone, the same salt
            EXPECT_EQ(hash.substr(13, 2), hash.substr(0, 2));
        }
    }
    EXPECT_EQ(text(users.GetEncryptedText(nullptr, "ab")), text(users.GetEncryptedText("", "ab")));
    // Same first eight characters and piece count under one reference: the first block agrees.
    const std::string a = text(users.GetEncryptedText("abcdefgh1", "xy"));
    const std::string b = text(users.GetEncryptedText("abcdefgh2", "xy"));
    EXPECT_EQ(a.substr(0, 13), b.substr(0, 13));
    EXPECT_NE(a, b);
    // New texts draw their salts at random.
    std::set<std::string> salts;
    for (int i = 0; i < 8; ++i) salts.insert(text(users.GetEncryptedText("same", nullptr)).substr(0, 2));
    EXPECT_GT(salts.size(), 1u);
    // A salt crypt(3) refuses gives no hash.
    EXPECT_EQ(text(users.GetEncryptedText("x", "$1$")), "");
}

TEST_F(PasswordFileTest, ChecksTakeTheFirstLineOfANameAndThePasswordInFull) {
    filePassword maker(kFile);
    const std::string first = text(maker.GetEncryptedText("first-pw", nullptr));
    const std::string second = text(maker.GetEncryptedText("second-pw", nullptr));
    const std::string long_hash = text(maker.GetEncryptedText("12345678abc", nullptr));
    write("admin:" + first + "\nno colon here\nadmin:" + second + "\nlong:" + long_hash + "\n:" + first + "\n");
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
    EXPECT_EQ(file(), "long:" + long_hash + "\n:" + first + "\n");
}

TEST_F(PasswordFileTest, SettingKeepsLineAndSaltAndAppendsNewUsers) {
    filePassword maker(kFile);
    const std::string admin = text(maker.GetEncryptedText("admin-pw", nullptr));
    const std::string user = text(maker.GetEncryptedText("user-pw", nullptr));
    write("admin:" + admin + "\nuser:" + user + "\n");

    filePassword users(kFile);
    EXPECT_FALSE(users.SetUserPassword("admin", "admin-pw"));  // already the password
    ASSERT_TRUE(users.SaveToFile(kFile));
    EXPECT_EQ(file(), "admin:" + admin + "\nuser:" + user + "\n");

    EXPECT_TRUE(users.SetUserPassword("admin", "a-new-password"));
    EXPECT_TRUE(users.SetUserPassword("guest", "guest-pw"));
    for (const char* bad : {"", "a:b", "a\nb", "a\rb"}) EXPECT_FALSE(users.SetUserPassword(bad, "x")) << bad;
    EXPECT_FALSE(users.SetUserPassword(nullptr, "x"));
    ASSERT_TRUE(users.SaveToFile(kFile));

    filePassword reread(kFile);
    EXPECT_TRUE(reread.IsRightUserPassword("admin", "a-new-password"));
    EXPECT_FALSE(reread.IsRightUserPassword("admin", "admin-pw"));
    EXPECT_TRUE(reread.IsRightUserPassword("guest", "guest-pw"));
    const std::string saved = file();
    EXPECT_EQ(saved.substr(0, 8), "admin:" + admin.substr(0, 2));  // first line, same salt
    EXPECT_EQ(saved.find("\nuser:" + user + "\n"), 6 + 26);
    EXPECT_EQ(saved.rfind("guest:"), saved.size() - 6 - 13 - 1);  // last line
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

TEST_F(PasswordFileTest, LinesOfHtpasswdAreAccepted) {
    SUPPORT_REQUIRE(access(HTPASSWD, X_OK) == 0, "htpasswd (apache2-utils) is not installed");
    for (const char* password : {"a", "secret", "12345678"}) {
        SCOPED_TRACE(password);
        const std::string output = root.path("/tmp/htpasswd.out");
        support::ChildProcess tool({{HTPASSWD, "-n", "-b", "-d", "web", password}, support::environment_with({}),
                                    output});
        const auto status = tool.wait(std::chrono::milliseconds(10000));
        ASSERT_TRUE(status && status->code() == 0);
        std::string line = support::read_file(output).value();
        std::filesystem::remove(output);
        line = line.substr(0, line.find('\n'));
        write(line + "\n");
        filePassword users(kFile);
        EXPECT_TRUE(users.IsRightUserPassword("web", password)) << line;
        EXPECT_FALSE(users.IsRightUserPassword("web", "wrong"));
    }
}

}  // namespace
