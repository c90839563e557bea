// The keys that the store shares with the SIP program: what the store writes is what the SIP
// program's own readers (phone-wide settings table, account file, account list) read, and both
// read the same default while nothing is stored.
#include <functional>
#include <memory>
#include <string>

#include "knobstore.h"
#include "knobstore_fixture.h"
#include "orv_cipher.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_main_thread.h"

namespace knobstore_test {
namespace {

// Has to agree with the "@2" in the keys below and with the sipAccount2.cfg that SetUp writes.
constexpr int kAccount = 2;
constexpr int kAccountWithoutServerSections = 3;  // its registrar comes from [account]

// An account as the SIP program's account reader loads it.
LineContext loaded_account(int index = kAccount) {
    // The braces clear the structure first, so a field that the loader leaves alone reads as 0 or
    // empty, not as stack garbage.
    LineContext line{};
    sipua_cfg_load_account(index, &line);
    // The codec list is released before the copy is returned, so callers may use the other fields
    // but not the codecs.
    sipua_cfg_codec_list_free(&line.codecs);
    return line;
}

// One key seen from both sides. All values are kept as text, so numbers and strings compare alike,
// and sipua_reads loads its setting anew at each call and thus sees what was stored just before.
struct SharedRow {
    const char* key;
    const char* fallback;  // the SIP program's default
    const char* value;     // a value to store
    std::function<std::string()> sipua_reads;
};

// Each value differs from its fallback, because the tests expect the set to report a change. A new
// row has to keep to that, and its reader has to name the same account as its key.
const SharedRow kSharedRows[] = {
    {"EnLock", "0", "1", [] { return std::to_string(sipua_cfg_get_int(SIPUA_CFG_ENLOCK)); }},
    // The account list takes an enabled account that has a server.
    {"AccountEnable@2", "0", "1", [] { return std::to_string(sipua_main_account_usable(kAccount)); }},
    {"AccountUserName@2", "", "alice", [] { return std::string(loaded_account().user_name); }},
    {"AccountPassword@2", "", "pw-alice", [] { return std::string(loaded_account().password); }},
    {"AccountDisplayName@2", "", "Alice", [] { return std::string(loaded_account().display_name); }},
    {"AccountRegisterName@2", "", "alice-auth", [] { return std::string(loaded_account().auth_name); }},
    {"AccountDirectIP@2", "0", "1", [] { return std::to_string(loaded_account().direct_ip); }},
    {"AccountSIPServerType@2", "0", "2", [] { return std::to_string(loaded_account().server_type); }},
    {"AccountSIPListenPort@2", "5060", "5062", [] { return std::to_string(loaded_account().listen_port); }},
    {"AccountConfType@2", "0", "2", [] { return std::to_string(loaded_account().conf_type); }},
    {"AccountConfURI@2", "", "conf@pbx.test", [] { return std::string(loaded_account().conf_uri); }},
    {"AccountBLAType@2", "0", "1", [] { return std::to_string(loaded_account().share_line); }},
    {"AccountBLANumber@2", "", "4001", [] { return std::string(loaded_account().bla_number); }},
    {"AccountVoiceMailNumber@2", "", "*97", [] { return std::string(loaded_account().voice_mail); }},
    {"AccountEnableHoteling@2", "0", "1", [] { return std::to_string(loaded_account().hoteling); }},
    {"AccountDTMFType@2", "1", "2", [] { return std::to_string(loaded_account().dtmf.inband_transfer); }},
    {"AccountBLFListURL@2", "", "list@pbx.test", [] { return std::string(loaded_account().blf.list_uri); }},
    {"AccountSIPServerHost@3", "", "pbx.test",
     [] { return std::string(loaded_account(kAccountWithoutServerSections).registrars[0].host); }},
    {"AccountSIPServerPort@3", "5060", "5070",
     [] { return std::to_string(loaded_account(kAccountWithoutServerSections).registrars[0].port); }},
    {"AccountTransport@3", "0", "1",
     [] { return std::to_string(loaded_account(kAccountWithoutServerSections).registrars[0].transport); }},
    {"EnableDirectIPCall", "1", "0", [] { return std::to_string(sipua_cfg_get_int(SIPUA_CFG_ENABLE_DIRECT_IP)); }},
    {"MinRTPPort", "11780", "12000", [] { return std::to_string(sipua_cfg_get_int(SIPUA_CFG_MIN_RTP_PORT)); }},
    {"MaxRTPPort", "11800", "12100", [] { return std::to_string(sipua_cfg_get_int(SIPUA_CFG_MAX_RTP_PORT)); }},
    {"HangUpAfterSuccessTrans", "1", "0",
     [] { return std::to_string(sipua_cfg_get_int(SIPUA_CFG_HANGUP_AFTER_TRANSFER)); }},
};

class SipuaRowsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Account 2 gets a server but no enable key, so AccountEnable@2 alone decides whether it
        // is usable: 0 by default, 1 once set. Without the server it would stay unusable even when
        // enabled.
        root_.write("/config/user/voip/sipAccount2.cfg", "[sipserver1]\nserver=registrar.test\n");
        root_.write("/config/user/voip/sipAccount3.cfg", "[account]\n");
        // The file and its section exist, but without EnLock, so the default has to come from the
        // missing key and not from a missing file.
        root_.write("/config/user/user.ini", "[PhoneSetting]\nLock=0\n");
    }
};

TEST_F(SipuaRowsTest, BothReadTheSameDefaultWhileNothingIsStored) {
    for (const SharedRow& row : kSharedRows) {
        // Both sides are compared with the literal in the row, not with each other, so a default
        // that changed in both programs alike would still be noticed.
        EXPECT_EQ(configParser_GetConfigString(row.key), row.fallback) << row.key;
        EXPECT_EQ(row.sipua_reads(), row.fallback) << row.key;
    }
}

TEST_F(SipuaRowsTest, TheSipProgramReadsWhatTheStoreWrites) {
    char file[128] = {};
    // Store and SIP program have to mean the same file for EnLock; the call returns 0 on success.
    ASSERT_EQ(sipua_cfg_get_file(SIPUA_CFG_ENLOCK, file, sizeof file), 0);
    EXPECT_STREQ(file, "/config/user/user.ini");
    for (const SharedRow& row : kSharedRows) {
        // Setting EnLock to 1 here would make the store encipher the password of a later row, and
        // the account reader, which hands it over undeciphered, would no longer return "pw-alice".
        if (std::string(row.key) == "EnLock") continue;  // below, with the enciphered password
        ASSERT_EQ(configParser_SetConfigString(row.key, row.value), 1) << row.key;
        EXPECT_EQ(row.sipua_reads(), row.value) << row.key;
    }
    // The loop left the account enabled, so 0 is a change again, and the account must drop out
    // although its server is still there.
    ASSERT_EQ(configParser_SetConfigInt("AccountEnable@2", 0), 1);
    EXPECT_EQ(sipua_main_account_usable(kAccount), 0);
}

TEST_F(SipuaRowsTest, WithEnLockTheSipProgramDeciphersThePasswordTheStoreEnciphered) {
    // EnLock has to be set before the password: the store chooses the stored form at the moment of
    // the set.
    ASSERT_EQ(configParser_SetConfigInt("EnLock", 1), 1);
    EXPECT_EQ(sipua_cfg_get_int(SIPUA_CFG_ENLOCK), 1);
    ASSERT_EQ(configParser_SetConfigString("AccountPassword@2", "pw-alice"), 1);
    const LineContext line = loaded_account();
    // The account reader passes the password on as stored; deciphering it is a separate step for
    // its caller.
    EXPECT_STRNE(line.password, "pw-alice");
    // As the SIP program does when its phone context holds "EnLock".
    char plain[PW_DATA_OUT_SIZE] = {};
    // A result other than 0 means that the text was deciphered.
    EXPECT_NE(pw_data_decrypt(line.password, plain), 0);
    EXPECT_STREQ(plain, "pw-alice");
}

}  // namespace
}  // namespace knobstore_test
