// The configuration store in one process: defaults, unlisted keys, change results, per-account
// names, enciphered keys, values kept on one line, failed writes, unusable names and the passwords
// emptied in a copy of the configuration.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "knobstore.h"
#include "knobstore_fixture.h"
#include "knobstore_table.h"
#include "orv_cipher.h"
#include "orv_profile.h"
#include "support/env.h"
#include "support/file_permissions.h"

namespace knobstore_test {
namespace {

using knobstore::KnobRow;

// The name a test uses for a row: account 3's copy of a per-account key.
std::string name_of(const KnobRow& row) {
    // AccountUserName, for example, becomes AccountUserName@3, while a phone-wide name such as
    // EnLock stays as it is.
    return row.per_account() ? configParser_GetAccountConfigName(row.name, 3) : row.name;
}

// The value of `key` in `section` as another reader of the file sees it; "<none>" when missing.
std::string in_file(const char* path, const char* section, const char* key) {
    char value[1024];
    orvGetProfileString(path, section, key, value, sizeof value, "<none>");
    return value;
}

std::string enciphered(const char* plain) {
    char out[PW_DATA_OUT_SIZE];
    pw_data_encrypt(plain, out);
    return out;
}

std::string deciphered(const std::string& value) {
    char out[PW_DATA_OUT_SIZE];
    pw_data_decrypt(value.c_str(), out);
    return out;
}

class KnobstoreTest : public StoreTest {};

TEST_F(KnobstoreTest, EveryRowReadsItsDefaultWhileItsFileHoldsNone) {
    // The first round has none of the files; the second has the file and the section but not the
    // key. Both must lead to the default.
    for (bool file_present : {false, true}) {
        for (const KnobRow& row : knobstore::all_rows()) {
            if (&row == &knobstore::fallback_row()) continue;
            if (file_present) {
                std::string file = row.file;
                // Turns sipAccount%d.cfg into sipAccount3.cfg, the account that name_of puts into
                // the key.
                if (row.per_account()) file.replace(file.find("%d"), 2, "3");
                root_.write(file, std::string("[") + row.section + "]\nSomethingElse=7\n");
            }
            const std::string name = name_of(row);
            EXPECT_EQ(configParser_GetConfigString(name), row.fallback) << name;
            if (row.type == knobstore::kInt) {
                // An int row needs a fallback that starts with a number, since std::stoi throws on
                // other text.
                EXPECT_EQ(configParser_GetConfigInt(name), std::stoi(row.fallback)) << name;
            }
        }
    }
    // Falling back to a default is normal and must leave no trace, unlike reading an unlisted key.
    EXPECT_EQ(traces(), std::vector<std::string>{});
}

TEST_F(KnobstoreTest, UnlistedKeysReadEmptyAreReportedOnceAndKeepTheirValues) {
    // Unlisted: an unknown name, an index beyond the accounts, a per-account key without an
    // account, a phone-wide key with one, and an index not written the canonical way.
    for (const char* key : {"DemoOnlyKnob", "AccountEnable@16", "AccountEnable", "EnLock@1", "AccountEnable@02"}) {
        for (int read = 0; read < 3; ++read) {
            EXPECT_EQ(configParser_GetConfigInt(key), 0) << key;
            EXPECT_EQ(configParser_GetConfigString(key), "") << key;
        }
        // The key read as empty until now, so storing "5" counts as a change.
        EXPECT_EQ(configParser_SetConfigString(key, "5"), 1) << key;
        EXPECT_EQ(configParser_GetConfigInt(key), 5) << key;
        // The whole name, including any "@16", is the ini key in the fallback file; nothing is
        // split off or normalised.
        EXPECT_EQ(in_file("/config/user/unlisted.ini", "unlisted", key), "5") << key;
        // Six reads, a set and one more read add up to one report. The fragment goes on after the
        // key, so the line for AccountEnable@16 is not counted for AccountEnable.
        EXPECT_EQ(traces_with(std::string("key ") + key + " is not in the key table"), 1) << key;
    }
    // The rejected index must not have made a file of its own, nor EnLock@1 have landed in the
    // phone-wide EnLock.
    EXPECT_EQ(in_file("/config/user/voip/sipAccount16.cfg", "account", "enable"), "<none>");
    EXPECT_EQ(in_file("/config/user/user.ini", "PhoneSetting", "EnLock"), "<none>");
}

TEST_F(KnobstoreTest, SetReportsAChangeOnlyWhenWhatGetReturnsChanged) {
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@1", "alice"), 1);
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@1", "alice"), 0);
    EXPECT_EQ(configParser_GetConfigString("AccountUserName@1"), "alice");
    // Emptying a value is a change like any other; this call also goes through the std::string
    // overload.
    EXPECT_EQ(configParser_SetConfigString(std::string("AccountUserName@1"), std::string("")), 1);

    // The default while nothing is stored is no change, and writes nothing.
    EXPECT_EQ(configParser_SetConfigInt("EnLock", 0), 0);
    EXPECT_FALSE(root_.exists("/config/user/user.ini"));
    EXPECT_EQ(configParser_SetConfigInt("EnLock", 1), 1);
    // Stored as a number, set as text: both come down to "1", so nothing changes.
    EXPECT_EQ(configParser_SetConfigString("EnLock", "1"), 0);
    EXPECT_EQ(configParser_GetConfigInt("EnLock"), 1);
    EXPECT_EQ(root_.read("/config/user/user.ini"), "[PhoneSetting]\nEnLock=1\n");
}

TEST_F(KnobstoreTest, AccountNamesReachTheirOwnAccountFiles) {
    // Account 0's file is a witness: a set for account 2 that ignored its index would alter it.
    const std::string account0 = "[account]\nenable=0\nUserName=zero\n";
    root_.write("/config/user/voip/sipAccount0.cfg", account0);
    const std::string name = configParser_GetAccountConfigName("AccountEnable", 2);
    EXPECT_EQ(name, "AccountEnable@2");
    EXPECT_EQ(configParser_SetConfigInt(name, 1), 1);
    EXPECT_EQ(root_.read("/config/user/voip/sipAccount2.cfg"), "[account]\nenable=1\n");
    EXPECT_EQ(root_.read("/config/user/voip/sipAccount0.cfg"), account0);

    // All accounts are written before the first is read back, so two indexes that led to the same
    // file would show up as an overwritten name.
    for (int index = 0; index < KNOBSTORE_ACCOUNT_LIMIT; ++index)
        ASSERT_EQ(configParser_SetConfigString(configParser_GetAccountConfigName("AccountUserName", index),
                                               ("user" + std::to_string(index)).c_str()),
                  1);
    for (int index = 0; index < KNOBSTORE_ACCOUNT_LIMIT; ++index) {
        const std::string file = "/config/user/voip/sipAccount" + std::to_string(index) + ".cfg";
        EXPECT_EQ(in_file(file.c_str(), "account", "UserName"), "user" + std::to_string(index));
    }
    EXPECT_EQ(configParser_GetConfigInt("AccountEnable@0"), 0);
    EXPECT_EQ(traces(), std::vector<std::string>{});
}

TEST_F(KnobstoreTest, PasswordsAreStoredInTheFormThatEnLockNames) {
    const char* const file = "/config/user/voip/sipAccount0.cfg";
    ASSERT_EQ(configParser_SetConfigInt("EnLock", 1), 1);
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@0", "s3cret-0"), 1);
    const std::string stored = in_file(file, "account", "password");
    // With position 0, rfind can match only at the very start, so this asks whether the stored
    // text begins with the mark.
    EXPECT_EQ(stored.rfind("{E}", 0), 0u) << stored;
    EXPECT_EQ(deciphered(stored), "s3cret-0");
    EXPECT_EQ(configParser_GetConfigString("AccountPassword@0"), "s3cret-0");
    // The same password again, plain or enciphered, is no change and leaves the file as it is.
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@0", "s3cret-0"), 0);
    // The enciphered input is compared by its plain text, so a password handed over in either form
    // is recognised as the one already stored.
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@0", enciphered("s3cret-0").c_str()), 0);
    EXPECT_EQ(in_file(file, "account", "password"), stored);
    // Too long to be enciphered: refused, the stored password stays.
    const std::string too_long(PW_DATA_MAX_PLAIN + 1, 'p');
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@0", too_long.c_str()), 0);
    EXPECT_EQ(configParser_GetConfigString("AccountPassword@0"), "s3cret-0");
    // A refused value returns 0 just as an unchanged one does; the trace is what tells the two
    // apart.
    EXPECT_EQ(traces_with("the value of AccountPassword@0 cannot be held enciphered"), 1);

    // From here on sets store plain text, even when the value is handed over enciphered as for
    // account 2. The password of account 0 stays in its old form, and a read still deciphers it.
    ASSERT_EQ(configParser_SetConfigInt("EnLock", 0), 1);
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@1", "plain-1"), 1);
    EXPECT_EQ(in_file("/config/user/voip/sipAccount1.cfg", "account", "password"), "plain-1");
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@2", enciphered("handed-2").c_str()), 1);
    EXPECT_EQ(in_file("/config/user/voip/sipAccount2.cfg", "account", "password"), "handed-2");
    EXPECT_EQ(configParser_GetConfigString("AccountPassword@0"), "s3cret-0");  // stored before, read plain
    // A line break in a password is removed like anywhere else, and the trace names only the key.
    EXPECT_EQ(configParser_SetConfigString("AccountPassword@3", "split\npw-3"), 1);
    EXPECT_EQ(configParser_GetConfigString("AccountPassword@3"), "splitpw-3");

    // The broken password is searched for in two halves, so a trace is caught whether it quotes
    // the value before or after the line break is removed.
    for (const std::string& line : traces())
        for (const char* secret : {"s3cret-0", "plain-1", "handed-2", "split", "pw-3", "ppppp"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(KnobstoreTest, AValueWithLineBreaksIsStoredOnOneLine) {
    const char* const file = "/config/user/voip/sipAccount3.cfg";
    root_.write(file, "[account]\nenable=1\nUserName=u\n\n[sipserver1]\nserver=s\n");
    // Written as it is, this value would add a second [account] section with enable=0. Without its
    // CR and LF characters it becomes the single text 1[account]enable=0.
    EXPECT_EQ(configParser_SetConfigString("AccountEnable@3", "1\r\n[account]\nenable=0"), 1);
    EXPECT_EQ(root_.read(file), "[account]\nenable=1[account]enable=0\nUserName=u\n\n[sipserver1]\nserver=s\n");
    // The number is read from the start of the text, so 1[account]enable=0 gives 1 here and in the
    // profile library below.
    EXPECT_EQ(configParser_GetConfigInt("AccountEnable@3"), 1);
    _HPROFILE_* profile = profileOpen(file);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profileGetInt(profile, "account", "enable", -1), 1);
    profileClose(profile);
    EXPECT_EQ(traces_with("line break removed from the value of AccountEnable@3"), 1);
}

TEST_F(KnobstoreTest, AWriteThatFailsReturnsZeroAndLeavesATrace) {
    const std::string file = "/config/user/voip/sipAccount4.cfg";
    root_.write(file, "[account]\nUserName=old\n");
    // The file's mode blocks writing it in place; the directory's mode blocks creating another
    // file beside it and renaming that over the old one.
    ASSERT_EQ(chmod(root_.path(file).c_str(), 0444), 0);
    ASSERT_EQ(chmod(root_.path("/config/user/voip").c_str(), 0555), 0);
    {
        // A process with CAP_DAC_OVERRIDE, such as one run as root, ignores mode bits, and the
        // sets would succeed; the block therefore runs without it.
        support::PermissionsBind permissions;
        SUPPORT_REQUIRE(permissions.bound(), "cannot take CAP_DAC_OVERRIDE out of the effective set");
        EXPECT_EQ(configParser_SetConfigString("AccountUserName@4", "new"), 0);
        // The refused value must not linger in memory: a get still returns what the file holds.
        EXPECT_EQ(configParser_GetConfigString("AccountUserName@4"), "old");
        EXPECT_EQ(configParser_SetConfigString("AccountUserName@4", "new"), 0);  // refused again, not "unchanged"
    }
    // Only the directory gets its write permission back. The file stays at 0444, and the last set
    // is expected to succeed all the same.
    ASSERT_EQ(chmod(root_.path("/config/user/voip").c_str(), 0755), 0);
    // Each failed set leaves its own trace, unlike an unlisted key, which is reported once.
    EXPECT_EQ(traces_with("cannot store AccountUserName@4 in [account] of " + file), 2);
    EXPECT_EQ(root_.read(file), "[account]\nUserName=old\n");
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@4", "new"), 1);
}

TEST_F(KnobstoreTest, UnusableNamesAndMissingArgumentsChangeNothing) {
    const std::string long_name(129, 'k');
    // The cast gives the list a single element type; with a bare nullptr beside the strings it
    // could not be deduced.
    for (const char* key : {static_cast<const char*>(nullptr), "", "a=b", "two\nlines", "[section]", " padded",
                            "*", long_name.c_str()}) {
        EXPECT_EQ(configParser_GetConfigInt(key), 0);
        EXPECT_EQ(configParser_GetConfigString(key), "");
        EXPECT_EQ(configParser_SetConfigString(key, "1"), 0);
    }
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@5", nullptr), 0);
    // One character more than the longest value that may be stored.
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@5", std::string(KNOBSTORE_VALUE_MAX + 1, 'v').c_str()), 0);
    EXPECT_FALSE(root_.exists("/config/user/unlisted.ini"));
    EXPECT_FALSE(root_.exists("/config/user/voip/sipAccount5.cfg"));
    // Eight names with three calls each make 24, less the null key's set, which leaves the other
    // message, so 23.
    EXPECT_EQ(traces_with("unusable key name"), 8 * 3 - 1);  // the null key's set is refused before
    // The set with the null key in the loop and the set with the null value after it.
    EXPECT_EQ(traces_with("set without a key or a value"), 2);
    EXPECT_EQ(traces_with("the value of AccountUserName@5 is longer than"), 1);
}

TEST_F(KnobstoreTest, InitFindsTheTableSoundAndTheStoreWorksAroundIt) {
    // This set comes before the init on purpose: the store must work without it, and the init must
    // not lose what is already stored.
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@6", "before-init"), 1);
    configParser_Init();
    EXPECT_EQ(traces(), std::vector<std::string>{});
    EXPECT_EQ(configParser_GetConfigString("AccountUserName@6"), "before-init");
    configParser_Uninit();
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@6", "after-uninit"), 1);
    EXPECT_EQ(in_file("/config/user/voip/sipAccount6.cfg", "account", "UserName"), "after-uninit");
}

// Every enciphered row, for accounts 0 and 15 where it is per-account, is written into a live file
// and into the copy beside a key that is no password; account 7's files exist in neither.
TEST_F(KnobstoreTest, CleaningACopyEmptiesItsPasswordsAndLeavesTheConfigurationAlone) {
    struct Written {
        std::string file;  // below the root, "/config" or the copy's
        const KnobRow* row;
    };
    std::vector<Written> written;
    for (const KnobRow& row : knobstore::all_rows()) {
        if (!row.enciphered()) continue;
        // An index of -1 marks a phone-wide row, whose path has no %d to replace.
        for (int index : row.per_account() ? std::vector<int>{0, 15} : std::vector<int>{-1}) {
            std::string file = row.file;
            if (index >= 0) file.replace(file.find("%d"), 2, std::to_string(index));
            // Cuts off the leading "/config", so that "/config/user/voip/sipAccount15.cfg" becomes
            // "/user/voip/sipAccount15.cfg" and fits behind either base. It relies on each
            // enciphered row lying below "/config", which substr does not check.
            written.push_back({file.substr(std::string("/config").size()), &row});
        }
    }
    // Keeps the loops below from passing on an almost empty list; three per-account rows with two
    // accounts each already give six.
    ASSERT_GE(written.size(), 6u);
    for (const char* base : {"/config", "/tmp/factory"}) {
        for (const Written& entry : written) {
            const std::string path = base + entry.file;
            // Several rows can share a file, so it is created only when missing; what earlier
            // entries put there has to stay.
            if (!root_.exists(path)) root_.write(path, "");
            ASSERT_NE(orvSetProfileString(path.c_str(), entry.row->section, entry.row->ini_key,
                                          enciphered("secret").c_str()), 0);
            ASSERT_NE(orvSetProfileString(path.c_str(), entry.row->section, "NotAPassword", "kept"), 0);
        }
    }
    // Has a key called password, but no row names this file, so the cleaning must leave it alone:
    // it goes by the table, not by key names.
    root_.write("/tmp/factory/user/voip/unrelated.cfg", "[account]\npassword = other\n");

    // The result counts the emptied passwords, one per row and account. The doubled and trailing
    // slashes in the first root must not matter.
    EXPECT_EQ(configParser_CleanPassword("/tmp//factory/", "/config"), static_cast<int>(written.size()));
    for (const Written& entry : written) {
        const std::string copy = "/tmp/factory" + entry.file;
        const std::string live = "/config" + entry.file;
        EXPECT_EQ(in_file(copy.c_str(), entry.row->section, entry.row->ini_key), "") << copy;
        EXPECT_EQ(in_file(copy.c_str(), entry.row->section, "NotAPassword"), "kept") << copy;
        EXPECT_EQ(deciphered(in_file(live.c_str(), entry.row->section, entry.row->ini_key)), "secret") << live;
    }
    // Looking for passwords of all accounts must not create files for those that the copy lacks.
    EXPECT_FALSE(root_.exists("/tmp/factory/user/voip/sipAccount7.cfg"));
    EXPECT_EQ(in_file("/tmp/factory/user/voip/unrelated.cfg", "account", "password"), "other");
    // Emptied already: nothing left to do. Missing roots change nothing.
    EXPECT_EQ(configParser_CleanPassword("/tmp/factory", "/config/"), 0);
    // A null or empty root gives -1, distinct from the 0 of a copy with nothing left to empty.
    EXPECT_EQ(configParser_CleanPassword(nullptr, "/config"), -1);
    EXPECT_EQ(configParser_CleanPassword("/tmp/factory", ""), -1);
    for (const std::string& line : traces()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

}  // namespace
}  // namespace knobstore_test
