// The configuration backup page in the container's server: load and write, the export archive
// (members, passwords, the writers' lock), the import of both archive forms with the password
// switch, failed and hostile archives, the custom factory files and the system log download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsConfigServlet.h"
#include "knobstore.h"
#include "orv_cipher.h"
#include "orv_named.h"
#include "orv_registry.h"
#include "servlet_fixture.h"
#include "support/files.h"
#include "tar_fixture.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Sends requests to the settings-config page and checks the answer, the files below the test root
// and the messages the phone object received. The fixture logs in first, because the page requests
// carry the session kept in admin. An import test packs a host folder with source_of and
// archive_of and uploads the bytes with send; an export test goes the other way, through exported
// and members_of. Snapshots from files_under show whether a step changed the configuration. The
// last test needs no server and checks the account count alone.
constexpr MSGID kReboot = 0x10101;
constexpr MSGID kImportConfig = 0x1000F;
// Searched for as it stands, anywhere in the page, whereas the two labels below are first wrapped
// by notice into a whole attribute.
constexpr const char* kTalking = "setTimeout$notice$Talking, Please wait...";
constexpr const char* kImportError = "setTimeout$settings-config$Error:Import config error!";
constexpr const char* kUpdating = "setInterval$settings-config$Configuration updating ...";

// Both quotes are part of the text, so a label that merely begins with the expected words does not
// match.
std::string notice(const std::string& label) { return "data-label=\"" + label + "\""; }
// The number goes into the name unpadded: account 3 gives /config/user/voip/sipAccount3.cfg.
std::string account_file(int account) { return "/config/user/voip/sipAccount" + std::to_string(account) + ".cfg"; }

// The files under a host folder with their contents, by relative name.
std::map<std::string, std::string> files_under(const std::string& dir) {
    std::map<std::string, std::string> files;
    // The directory iterator throws on a missing folder, so such a folder counts as one without
    // files.
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = support::read_file(entry.path()).value();
    // Folders leave no entry of their own, so two snapshots are equal even if an empty folder came
    // or went between them.
    return files;
}

class ConfigPageTest : public ServletServerTest {
protected:
    void SetUp() override {
        for (const char* entry : {"/phone/factory/user/.keep", "/phone/factory/data/.keep", "/phone/factory/system/.keep",
                                  "/phone/factory/certs/.keep"})
            root.write(entry, "");
        // The login below needs the base setup to have run.
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // session.
        ASSERT_FALSE(admin.empty());
    }

    // Hands back the answer of get unchanged; callers that want the content alone pass it through
    // body_of, which send does by itself.
    std::string run(const std::string& operation) { return get("/servlet?p=settings-config&q=" + operation, admin); }
    // The field name has to fit the operation: the tests use ConfigFileName for import and
    // FactoryConfig for importFactory. The upload is named config.bin whatever the archive holds.
    std::string send(const std::string& operation, const char* field, const std::string& archive) {
        return body_of(upload("/servlet?p=settings-config&q=" + operation, {{field, archive, "config.bin"}}, admin));
    }
    // The archive (its bytes) of the host folder's content.
    std::string archive_of(const std::string& dir) {
        // Returns the bytes and not the path, so a later call may overwrite the same tar file.
        return support::read_file(make_tar(root.path("/tmp/test-archive.tar"), dir)).value();
    }
    // A folder beside the root holding `files` under `top` ("factory" or "phone/factory").
    std::string source_of(const std::string& top, const std::map<std::string, std::string>& files) {
        const std::string dir = root.path("/tmp/test-src");
        // Files of an earlier call would otherwise be packed into the next archive as well.
        fs::remove_all(dir);
        for (const auto& file : files) {
            fs::create_directories(fs::path(dir + "/" + top + "/" + file.first).parent_path());
            support::write_file(dir + "/" + top + "/" + file.first, file.second);
        }
        // This is the folder above top, so the member names begin with top: "phone/factory" and
        // the key "user/user.ini" give phone/factory/user/user.ini.
        return dir;
    }
    // The members of an archive, as GNU tar lists them.
    std::vector<std::string> members_of(const std::string& archive) {
        const std::string file = root.path("/tmp/test-listed.tar");
        support::write_file(file, archive);
        const std::string listing = root.path("/tmp/test-listing.txt");
        // The index file receives the listing, so nothing has to be captured from the program's
        // output. GNU tar lists a folder with a slash at its end, as in factory/certs/.
        run_tar({"-tf", file, "--index-file=" + listing});
        std::vector<std::string> members;
        std::istringstream lines(support::read_file(listing).value());
        for (std::string line; std::getline(lines, line);) members.push_back(line);
        return members;
    }
    std::string exported() { return body_of(run("export")); }
    // The copies keep the order of the phone's message list, so back() is the latest one listed.
    std::vector<support::QueueMessage> reboots() const {
        std::vector<support::QueueMessage> seen;
        for (const support::QueueMessage& message : phone.messages())
            if (message.id == kReboot) seen.push_back(message);
        return seen;
    }

    // Session of the administrator's login, set in SetUp and sent with the requests to the page.
    std::string admin;
};

TEST_F(ConfigPageTest, LoadShowsTheSettingsAndWriteRebootsOnlyWhenAsked) {
    configParser_SetConfigString("SyslogServerName", "log.example.org");
    std::string page = body_of(run("load"));
    EXPECT_THAT(page, HasSubstr("value=\"log.example.org\""));
    EXPECT_THAT(page, HasSubstr("data-exist=\"true\""));

    std::string answer = post("/servlet?p=settings-config&q=write",
                              "SyslogServerName=other.example.org&ServerLogLevel=4&SysLogLevel=5", admin);
    EXPECT_THAT(answer, HasSubstr("/servlet?p=settings-config&q=load"));
    EXPECT_EQ(configParser_GetConfigString("SyslogServerName"), "other.example.org");
    EXPECT_EQ(configParser_GetConfigInt("ServerLogLevel"), 4);
    EXPECT_EQ(configParser_GetConfigInt("SysLogLevel"), 5);
    // The first write has no reboot parameter, so no message may have been sent so far; the second
    // write adds reboot=true.
    EXPECT_EQ(phone.count(kReboot), 0);
    EXPECT_EQ(phone.count(0x10007), 0);  // this page announces no change

    answer = body_of(post("/servlet?p=settings-config&q=write", "SysLogLevel=2&reboot=true", admin));
    EXPECT_THAT(answer, HasSubstr(notice("setInterval$settings-config$Rebooting , please wait ...")));
    const auto reboot = phone.wait_for(kReboot, milliseconds(5000));
    ASSERT_TRUE(reboot);
    // A reboot asked for by this form carries wparam 2, while the one after an import carries 0.
    EXPECT_EQ(reboot->wparam, 2u);
    EXPECT_EQ(reboot->lparam, 0);
}

TEST_F(ConfigPageTest, DuringACallOnlyTheLoadIsServed) {
    // The page takes a work status of 0 as a call in progress.
    phone.answer(kWorkStatus, 0);
    EXPECT_THAT(body_of(run("load")), HasSubstr("id=\"syslogForm\""));
    // Gives delFactory something to delete, so that its refusal shows in the file that is still
    // there after the loop.
    root.write("/data/customfactory/user.ini", "x");
    for (const char* operation : {"write", "export", "import", "exportsyslog", "importFactory", "delFactory"}) {
        SCOPED_TRACE(operation);
        EXPECT_THAT(body_of(run(operation)), HasSubstr(kTalking));
    }
    EXPECT_TRUE(root.exists("/data/customfactory/user.ini"));
    EXPECT_EQ(phone.count(kReboot), 0);
    EXPECT_EQ(phone.count(kImportConfig), 0);
}

TEST_F(ConfigPageTest, TheExportHoldsTheFactoryFoldersAndClearsPasswordsOnlyWhenAsked) {
    // One file for each rule: user, system and data are exported, while autop_code.cfg, the certs
    // folder and a folder of another name are left out.
    root.write("/config/user/user.ini", "[PhoneSetting]\nEnLock=0\n");
    root.write("/config/system/autop_code.cfg", "code\n");
    root.write("/config/system/system.ini", "[x]\ny=1\n");
    root.write("/config/certs/ca.pem", "pem\n");
    root.write("/config/data/htpasswd", "admin:x\n");
    root.write("/config/elsewhere/file.txt", "not exported\n");
    // The test writes no account file itself; saving this knob is what creates sipAccount3.cfg,
    // which is looked for in the archive below.
    configParser_SetConfigString("AccountPassword@3", "secret3");

    // The two rounds differ only in the knob, and each runs one export, which is why two tar
    // commands are expected in the log at the end.
    for (const char* clear : {"0", "1"}) {
        SCOPED_TRACE(clear);
        configParser_SetConfigString("ExportCFGClearPWD", clear);
        const std::string archive = exported();
        const std::vector<std::string> members = members_of(archive);
        ASSERT_FALSE(members.empty());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        for (const std::string& member : members) EXPECT_EQ(member.rfind("factory/", 0), 0u) << member;
        auto has = [&](const std::string& name) {
            return std::find(members.begin(), members.end(), name) != members.end();
        };
        EXPECT_TRUE(has("factory/user/user.ini"));
        EXPECT_TRUE(has("factory/system/system.ini"));
        EXPECT_TRUE(has("factory/data/htpasswd"));
        EXPECT_TRUE(has("factory/user/voip/sipAccount3.cfg"));
        EXPECT_FALSE(has("factory/system/autop_code.cfg"));
        EXPECT_FALSE(has("factory/certs/") || has("factory/certs/ca.pem"));
        EXPECT_FALSE(has("factory/elsewhere/file.txt"));

        const std::string out = root.path("/tmp/test-out");
        // Files unpacked in the first round would hide a member that is absent from the second
        // archive.
        fs::remove_all(out);
        fs::create_directories(out);
        support::write_file(root.path("/tmp/test-listed.tar"), archive);
        run_tar({"-xf", root.path("/tmp/test-listed.tar"), "-C", out});
        const std::string account = support::read_file(out + "/factory/user/voip/sipAccount3.cfg").value();
        // Compares two truth values: with "0" the password has to be in the exported file, with
        // "1" it must not be there.
        EXPECT_EQ(account.find("secret3") != std::string::npos, std::string(clear) == "0") << account;
    }
    EXPECT_EQ(configParser_GetConfigString("AccountPassword@3"), "secret3");  // the live file stays
    // The export's working copy and its archive are removed once the answer has been sent.
    EXPECT_FALSE(root.exists("/tmp/factory"));
    EXPECT_FALSE(root.exists("/tmp/config.bin"));
    EXPECT_EQ(logCount("Command:/bin/tar -cf"), 2);
}

TEST_F(ConfigPageTest, TheExportWaitsForTheWritersLock) {
    root.write("/config/user/user.ini", "[PhoneSetting]\nEnLock=0\n");
    // Opened by name, so this is the same lock the export takes before it copies the files.
    ORV_BaseHelper::chMutex writer;
    ASSERT_NE(writer.OpenMutex("WRLockiniFileName"), 0);
    ASSERT_NE(writer.Lock(-1), 0);
    // The request cannot end while the lock is held, so it runs on a second thread and this one
    // keeps the lock.
    auto answer = std::async(std::launch::async, [this] { return exported(); });
    EXPECT_EQ(answer.wait_for(milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(root.exists("/tmp/factory"));  // nothing copied while another writer holds it
    // Has to come before get(): in the other order the test would wait for an answer that itself
    // waits for the lock.
    writer.Unlock();
    EXPECT_FALSE(members_of(answer.get()).empty());
}

TEST_F(ConfigPageTest, BothArchiveFormsAreImportedAndAnExportComesBackTheSame) {
    for (const char* top : {"factory", "phone/factory"}) {
        SCOPED_TRACE(top);
        // The phone keeps the messages of the first round, so the count is compared with its value
        // before this import.
        const int imports = phone.count(kImportConfig);
        // The line made from top differs in each round ("factory=1", then "phone/factory=1"), so
        // the second round cannot pass on the file left by the first. The htpasswd lies directly
        // under the factory folder and must arrive in /config/data.
        const std::string page = send("import", "ConfigFileName",
                                      archive_of(source_of(top, {{"user/user.ini", std::string("[Syslog]\nSysLogLevel=1\n") + top + "=1\n"},
                                                                 {"htpasswd", "admin:abc\n"}})));
        EXPECT_THAT(page, HasSubstr(notice(kUpdating)));
        EXPECT_THAT(root.read("/config/user/user.ini"), HasSubstr(std::string(top) + "=1"));
        EXPECT_EQ(root.read("/config/data/htpasswd"), "admin:abc\n");
        // The messages may still be on their way when the page has answered, so they are counted
        // only after this.
        settle({&phone});
        EXPECT_EQ(phone.count(kImportConfig), imports + 1);
        ASSERT_FALSE(reboots().empty());
        EXPECT_EQ(reboots().back().wparam, 0u);
    }
    EXPECT_FALSE(root.exists("/tmp/importfile.tar"));

    // An export imported into an emptied configuration gives back the same files.
    root.write("/config/system/system.ini", "[a]\nb=c\n");
    // Passwords have to stay in the archive, or sipAccount1.cfg would come back without pw1 and
    // the two snapshots would differ.
    configParser_SetConfigString("ExportCFGClearPWD", "0");
    configParser_SetConfigString("AccountPassword@1", "pw1");
    const std::string archive = exported();
    const auto before = files_under(root.path("/config"));
    // With the three exported folders gone, the files found afterwards can only come from the
    // archive.
    for (const char* folder : {"/config/user", "/config/system", "/config/data"}) fs::remove_all(root.path(folder));
    EXPECT_THAT(send("import", "ConfigFileName", archive), HasSubstr(notice(kUpdating)));
    auto after = files_under(root.path("/config"));
    EXPECT_EQ(after, before);
}

TEST_F(ConfigPageTest, AnImportThatChangesEnLockSwitchesEveryAccountsPassword) {
    for (int account : {0, 5}) configParser_SetConfigString("AccountPassword@" + std::to_string(account), "pw" + std::to_string(account));
    // Reads the account file directly. The knob gives the plain password in either stored form, so
    // only this read shows which form is in the file.
    auto raw = [](int account) {
        return ORV_SubClass::orvGetRegistryString(account_file(account).c_str(), "account", "password", "");
    };
    ASSERT_EQ(raw(5), "pw5");

    // Imports an archive whose only file sets EnLock, so the account files are not part of it and
    // any change in them is made by the import's password switch.
    auto import_lock = [&](const char* value) {
        const std::string page = send("import", "ConfigFileName",
                                      archive_of(source_of("factory", {{"user/user.ini", std::string("[PhoneSetting]\nEnLock=") + value + "\n"}})));
        EXPECT_THAT(page, HasSubstr(notice(kUpdating)));
    };
    import_lock("1");
    for (int account : {0, 5}) {
        // The stored form for EnLock=1 begins with {E}; the knob still returns pw0 and pw5.
        EXPECT_EQ(raw(account).rfind("{E}", 0), 0u) << raw(account);
        EXPECT_EQ(configParser_GetConfigString("AccountPassword@" + std::to_string(account)), "pw" + std::to_string(account));
    }
    import_lock("1");  // no change: the form stays
    EXPECT_EQ(raw(0).rfind("{E}", 0), 0u);
    // Switching back has to give the very text first saved, for both accounts.
    import_lock("0");
    EXPECT_EQ(raw(0), "pw0");
    EXPECT_EQ(raw(5), "pw5");
}

TEST_F(ConfigPageTest, BadAndHostileArchivesChangeNothingAndRestartNothing) {
    root.write("/config/user/user.ini", "[PhoneSetting]\nEnLock=0\n");
    root.write("/config/data/victim.txt", "kept\n");
    configParser_SetConfigString("UpdateStatus", "ImportConfigFile");  // the import's status word, set first
    // Taken after the status word has been stored, because saving that knob changes the
    // configuration files too.
    const auto config_before = files_under(root.path("/config"));

    // Not an archive, no configuration folder, a move that fails (a folder in the way).
    EXPECT_THAT(send("import", "ConfigFileName", "not an archive"), HasSubstr(notice(kImportError)));
    EXPECT_THAT(send("import", "ConfigFileName", archive_of(source_of("other", {{"user.ini", "x"}}))),
                HasSubstr(notice(kImportError)));
    // A file below this name makes importfile.tar a folder with content, which a rename cannot
    // replace with the uploaded file.
    root.write("/tmp/importfile.tar/keep", "x");
    EXPECT_THAT(send("import", "ConfigFileName", archive_of(source_of("factory", {{"user/user.ini", "x"}}))),
                HasSubstr(notice(kImportError)));
    // Exactly one, so the two uploads before it failed for other reasons than the move.
    EXPECT_EQ(logCount("warn rename file failed:/tmp/importfile.tar"), 1);
    // The obstacle has to go before the loop, or the archives there would fail at the move as
    // well.
    fs::remove_all(root.path("/tmp/importfile.tar"));
    EXPECT_EQ(files_under(root.path("/config")), config_before);
    EXPECT_EQ(phone.count(kReboot), 0);

    // The protected file is passed in two forms, as a full host path and as a relative path that
    // climbs two folders. Its content is read again after each archive.
    const auto archives = make_hostile_archives(root.path("/tmp/hostile"), root.path("/config/data/victim.txt"),
                                                "../../config/data/victim.txt", "factory/");
    for (const HostileArchive& hostile : archives) {
        SCOPED_TRACE(hostile.what);
        const std::string page = send("import", "ConfigFileName", support::read_file(hostile.archive).value());
        EXPECT_EQ(root.read("/config/data/victim.txt"), "kept\n");
        if (hostile.refused) {
            EXPECT_THAT(page, HasSubstr(notice(kImportError)));
            // The snapshot was taken before the loop and holds no good.txt, so refused archives
            // have to come before the accepted ones in the list.
            EXPECT_EQ(files_under(root.path("/config")), config_before);
        } else {
            EXPECT_THAT(page, HasSubstr(notice(kUpdating)));
            EXPECT_EQ(root.read("/config/good.txt"), "good\n");
        }
        // is_directory follows links, so a link to a folder needs the extra is_symlink test to be
        // caught.
        for (const auto& entry : fs::recursive_directory_iterator(root.path("/config")))
            EXPECT_TRUE(entry.is_regular_file() || (entry.is_directory() && !entry.is_symlink())) << entry.path();
        EXPECT_FALSE(root.exists("/tmp/.config-import"));
    }
}

TEST_F(ConfigPageTest, WithoutThePhoneApplicationNothingIsImported) {
    root.write("/config/user/user.ini", "[PhoneSetting]\nEnLock=0\n");
    const auto config_before = files_under(root.path("/config"));
    // Done after the setup, which needs the phone object for the login and the server. The archive
    // below is a proper one, so the missing receiver is the only reason left for a failure.
    ASSERT_EQ(msgUnregistWorkThread(phone.handle()), 1);  // the phone application is gone
    const std::string page = send("import", "ConfigFileName", archive_of(source_of("factory", {{"user/user.ini", "new\n"}})));
    EXPECT_THAT(page, HasSubstr(notice("setTimeout$settings-config$Failed")));
    EXPECT_EQ(files_under(root.path("/config")), config_before);
    EXPECT_FALSE(root.exists("/tmp/importfile.tar"));
}

TEST_F(ConfigPageTest, CustomFactoryFilesAreInstalledWholeAndRemoved) {
    // Runs before any custom file is written, so there is no folder to delete yet.
    EXPECT_THAT(body_of(run("delFactory")),
                HasSubstr(notice("setTimeout$settings-config$Error:User factory config doesn't exist!")));
    root.write("/data/customfactory/old.ini", "old\n");
    // A damaged archive keeps the former files.
    EXPECT_THAT(send("importFactory", "FactoryConfig", "damaged"), HasSubstr(notice(kImportError)));
    EXPECT_EQ(root.read("/data/customfactory/old.ini"), "old\n");

    const std::string page = send("importFactory", "FactoryConfig",
                                  archive_of(source_of("phone/factory", {{"user/user.ini", "[a]\nb=1\n"}, {"htpasswd", "admin:f\n"}})));
    EXPECT_THAT(page, HasSubstr(notice("setTimeout$settings-config$Success:Import your factory config OK!")));
    EXPECT_EQ(root.read("/data/customfactory/user/user.ini"), "[a]\nb=1\n");
    EXPECT_EQ(root.read("/data/customfactory/data/htpasswd"), "admin:f\n");
    // The new folder takes the place of the former one and is not merged into it, so a file
    // missing from the archive is gone.
    EXPECT_FALSE(root.exists("/data/customfactory/old.ini"));
    EXPECT_FALSE(root.exists("/tmp/config.tar"));
    EXPECT_FALSE(root.exists("/data/.customfactory-import"));
    EXPECT_EQ(phone.count(kReboot), 0);

    EXPECT_THAT(body_of(run("delFactory")),
                HasSubstr(notice("setTimeout$settings-config$Success:Delete user factory config OK!")));
    EXPECT_FALSE(root.exists("/data/customfactory"));
}

TEST_F(ConfigPageTest, TheSystemLogHoldsTheLogWithTheListingsAppended) {
    root.write("/tmp/log/000000000000.log", "boot line\n");
    const std::string archive = body_of(run("exportsyslog"));
    const std::vector<std::string> members = members_of(archive);
    EXPECT_NE(std::find(members.begin(), members.end(), "log/000000000000.log"), members.end());
    const std::string out = root.path("/tmp/test-out");
    fs::remove_all(out);
    fs::create_directories(out);
    support::write_file(root.path("/tmp/test-listed.tar"), archive);
    run_tar({"-xf", root.path("/tmp/test-listed.tar"), "-C", out});
    const std::string log = support::read_file(out + "/log/000000000000.log").value();
    // The log's own text stays first and the listings follow it.
    EXPECT_EQ(log.rfind("boot line\n", 0), 0u);
    EXPECT_THAT(log, HasSubstr("Link encap:Ethernet"));
    EXPECT_THAT(log, HasSubstr("/phone/bin/sipua"));
    // The network interface listing comes before the process listing.
    EXPECT_LT(log.find("Link encap"), log.find("PID USER"));
    EXPECT_FALSE(root.exists("/tmp/syslog.tar"));
}

TEST(AccountCount, FollowsTheHardwareVersionAndTheSixteenAccountFile) {
    // GetMaxAccountNum reads two files and needs no server, so a root of its own is enough.
    support::PhoneRoot root;
    // Best read in pairs: version 4.0 gives 3 accounts without the sixteen flag and 13 with it,
    // while 2.0 stays at 6 and 5 stays at 3 although the flag is set. An empty version gives 3.
    const struct {
        const char* version;
        int sixteen;
        int accounts;
    } cases[] = {{"1.0.0.0", 0, 6}, {"1.2.0.0", 1, 16}, {"2.0", 1, 6}, {"3.1", 0, 2}, {"7", 0, 2}, {"8", 1, 2},
                 {"4.0", 0, 3},     {"4.0", 1, 13},    {"5", 1, 3},   {"6", 0, 3},   {"", 0, 3}};
    for (const auto& c : cases) {
        root.write("/tmp/InitSave", std::string("[OLD_VER]\nHwVer=") + c.version + "\n");
        root.write("/trelvik/factory/voip/AccountNum.cfg", "[AccountNum]\nIsAccountNum16=" + std::to_string(c.sixteen) + "\n");
        // Both files are rewritten for each case, so the count has to be read anew at each call:
        // the 6 of the first case would be wrong for the second, which expects 16.
        EXPECT_EQ(GetMaxAccountNum(), c.accounts) << c.version << " " << c.sixteen;
    }
}

}  // namespace
}  // namespace servlettest
