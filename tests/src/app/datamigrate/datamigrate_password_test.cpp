// The password storage switch: the two "EnLock" settings decide, every enciphered key is brought
// into the factory's form in each existing account file, reruns change nothing, and no password
// reaches the log.
#include <mutex>
#include <string>
#include <vector>

#include "datamigrate_fixture.h"
#include "datamigrate_password.h"
#include "logsink.h"
#include "orv_cipher.h"

namespace datamigrate_test {
namespace {

constexpr char kUserFile[] = "/config/user/user.ini";
constexpr char kFactoryFile[] = "/phone/factory/user/user.ini";

std::string account_file(int account) { return "/config/user/voip/sipAccount" + std::to_string(account) + ".cfg"; }

std::string enciphered(const std::string& plain) {
    char out[PW_DATA_OUT_SIZE];
    EXPECT_NE(pw_data_encrypt(plain.c_str(), out), 0);
    return out;
}

// The plain text of an enciphered value; "<plain>" when it is not enciphered.
std::string deciphered(const std::string& value) {
    char out[PW_DATA_OUT_SIZE];
    return pw_data_decrypt(value.c_str(), out) != 0 ? std::string(out) : "<plain>";
}

// Accounts with a password file: past the first four, with gaps, and one with an empty password.
const std::vector<std::pair<int, std::string>> kAccounts = {
    {0, "s3cret-0"}, {3, "pa55;word=3"}, {4, ""}, {9, "nine-9"}, {15, "last-15"}};

class PasswordSwitchTest : public DataMigrateTest {
protected:
    void write_accounts(bool encipher) {
        root_.write("/config/system/system.ini", "[Network]\nWANType=0\n");  // the phone-wide secrets' file
        for (const auto& [account, password] : kAccounts)
            root_.write(account_file(account), "[account]\nenable=1\npassword=" +
                                                   (encipher && !password.empty() ? enciphered(password) : password) +
                                                   "\nUserName=u" + std::to_string(account) + "\n");
    }
    std::string password_of(int account) { return ini_value(account_file(account), "account", "password"); }

    // No password, in either form, in the log.
    void expect_no_password_in(const ToolRun& result) {
        for (const auto& [account, password] : kAccounts) {
            if (password.empty()) continue;
            EXPECT_EQ(result.log.find(password), std::string::npos) << password;
            std::string stored = password_of(account);
            EXPECT_EQ(result.log.find(stored), std::string::npos) << stored;
        }
    }
};

TEST_F(PasswordSwitchTest, EqualSettingsSwitchNothing) {
    struct Case {
        const char* user;  // "EnLock" lines, "" for none
        const char* factory;
        const char* status;
    };
    const Case cases[] = {{"EnLock=1\n", "EnLock=1\n", "encrypt"},
                          {"EnLock=0\n", "", "decrypt"},
                          {"", "EnLock=0\n", "decrypt"},
                          {"EnLock=2\n", "EnLock=1\n", "encrypt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.factory);
        root_.write(kUserFile, std::string("[PhoneSetting]\n") + c.user);
        root_.write(kFactoryFile, std::string("[PhoneSetting]\n") + c.factory);
        write_accounts(false);
        std::string before = root_.read(account_file(0));

        ToolRun result = run({"pwd"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.lines_with(std::string(" 60 INFO: No need trans password file !! Current status [") + c.status +
                                    "]\n"),
                  1)
            << result.log;
        EXPECT_EQ(root_.read(account_file(0)), before);
    }
}

TEST_F(PasswordSwitchTest, APlainUserConfigurationIsEncipheredInEveryAccountFileOnce) {
    root_.write(kUserFile, "[Backlight]\nnBacklightTime=60\n");  // "EnLock" missing: plain
    root_.write(kFactoryFile, "[PhoneSetting]\nEnLock=1\n");
    write_accounts(false);

    ToolRun first = run({"pwd"});
    EXPECT_EQ(first.exitCode, 0);
    for (const auto& [account, password] : kAccounts) {
        SCOPED_TRACE(account);
        if (password.empty()) {
            EXPECT_EQ(password_of(account), "");
        } else {
            EXPECT_EQ(deciphered(password_of(account)), password);
        }
        EXPECT_EQ(ini_value(account_file(account), "account", "UserName"), "u" + std::to_string(account));
    }
    EXPECT_FALSE(root_.exists(account_file(1)));  // missing accounts stay missing, without a log line
    EXPECT_EQ(first.lines_with("Fail to load file"), 0) << first.log;
    EXPECT_EQ(first.lines_with(" WARN:"), 0) << first.log;
    EXPECT_EQ(ini_value(kUserFile, "PhoneSetting", "EnLock"), "<none>");
    expect_no_password_in(first);

    // The user configuration still says plain, so the next run switches again: the values are
    // enciphered already and stay as they are.
    std::vector<std::string> stored;
    for (const auto& account : kAccounts) stored.push_back(root_.read(account_file(account.first)));
    ToolRun second = run({"pwd"});
    for (std::size_t i = 0; i < kAccounts.size(); ++i) EXPECT_EQ(root_.read(account_file(kAccounts[i].first)), stored[i]);
    EXPECT_EQ(second.lines_with(" WARN:"), 0) << second.log;
    expect_no_password_in(second);
}

TEST_F(PasswordSwitchTest, APlainFactoryConfigurationDeciphersEveryAccountFile) {
    root_.write(kUserFile, "[PhoneSetting]\nEnLock=1\n");
    root_.write(kFactoryFile, "[PhoneSetting]\nEnLock=0\n");
    write_accounts(true);

    ToolRun result = run({"pwd"});
    for (const auto& [account, password] : kAccounts) EXPECT_EQ(password_of(account), password) << account;
    EXPECT_EQ(ini_value(kUserFile, "PhoneSetting", "EnLock"), "1");
    expect_no_password_in(result);
    // Deciphered once more: plain values stay.
    run({"pwd"});
    for (const auto& [account, password] : kAccounts) EXPECT_EQ(password_of(account), password) << account;
}

TEST_F(PasswordSwitchTest, AMissingConfigurationStopsTheSwitch) {
    write_accounts(false);
    std::string before = root_.read(account_file(0));
    ToolRun noUser = run({"pwd"});
    EXPECT_EQ(noUser.lines_with(" 60 WARN: Can's load user's inifile!\n"), 1) << noUser.log;

    root_.write(kUserFile, "[PhoneSetting]\nEnLock=0\n");
    ToolRun noFactory = run({"pwd"});
    EXPECT_EQ(noFactory.lines_with(" 60 WARN: Can's load factory user's inifile!\n"), 1) << noFactory.log;
    EXPECT_EQ(root_.read(account_file(0)), before);
}

// Entries handed to the switch directly: a phone-wide one in its own file, one not flagged
// enciphered, a phone-wide one whose file is missing, and a value too long for the cipher.
class PasswordEntriesTest : public DataMigrateTest {
protected:
    void SetUp() override {
        lines().clear();
        logsinkx_set_capture(&keep);
    }
    void TearDown() override { logsinkx_set_capture(nullptr); }

    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    static void keep(int module, int level, const char* text) {
        lines().push_back(std::to_string(module) + "/" + std::to_string(level) + " " + text);
    }
};

TEST_F(PasswordEntriesTest, PhoneWideEntriesSwitchInTheirOwnFile) {
    const std::string longValue(120, 'x');
    root_.write("/config/system/system.ini",
                "[Server]\n; the provisioning server\nPassword=prov-pw\nPlain=not-a-secret\nLong=" + longValue + "\n");
    const CIniConfigInfo server{"ServerPassword", "", "/config/system/system.ini", "Server", "Password", 0, 1};
    const CIniConfigInfo plain{"ServerPlain", "", "/config/system/system.ini", "Server", "Plain", 0, 0};
    const CIniConfigInfo longOne{"ServerLong", "", "/config/system/system.ini", "Server", "Long", 0, 1};
    const CIniConfigInfo missing{"Other", "", "/config/system/none.ini", "Server", "Password", 0, 1};

    CPasswordTranslator::SwitchEntries({&server, &plain, &longOne, &missing}, CPasswordTranslator::kEncrypt);
    EXPECT_EQ(deciphered(ini_value("/config/system/system.ini", "Server", "Password")), "prov-pw");
    EXPECT_EQ(ini_value("/config/system/system.ini", "Server", "Plain"), "not-a-secret");
    EXPECT_EQ(ini_value("/config/system/system.ini", "Server", "Long"), longValue);
    EXPECT_NE(root_.read("/config/system/system.ini").find("; the provisioning server\n"), std::string::npos);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "60/4 The value of [Server] Long in [/config/system/system.ini] can't be switched, kept\n",
                           "60/3 Fail to load file [/config/system/none.ini] !!"}));
}

}  // namespace
}  // namespace datamigrate_test
