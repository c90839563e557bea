// Phone-wide settings table, phone context load and reload, User-Agent and the text
// replacement it uses.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "phone_context_fixture.h"
#include "ua/services/sipua_misc.h"

namespace core_test {
namespace {

using PhoneSettingsTest = PhoneContextTest;

// An id without a row fails the same way at 0, at -1 and at large numbers: the int getters answer
// -1, and the string getter answers -1 and empties the buffer. The log is cleared for each id, so
// each count of 1 belongs to that id alone.
TEST_F(PhoneSettingsTest, UnknownIdsGiveMinusOneOrEmptyWithTheirLogLine) {
    for (int id : {0, 50, -1, 1000}) {
        SCOPED_TRACE(id);
        LogRecorder::clear();
        EXPECT_EQ(sipua_cfg_get_int(id), -1);
        EXPECT_EQ(LogRecorder::count("can not find item_name from phone_cfg_talbe,set value = [-1]\n"), 1);
        // Filled beforehand, so that the empty text seen afterwards is the getter's doing and not
        // a buffer that was blank from the start.
        char text[16] = "kept";
        EXPECT_EQ(sipua_cfg_get_string(id, text, sizeof text), -1);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(LogRecorder::count("can not find item_name from phone_cfg_talbe,set value = \n"), 1);
        EXPECT_EQ(sipua_cfg_get_file(id, text, sizeof text), -1);
        EXPECT_EQ(sipua_cfg_file_get_int(id, nullptr), -1);
        EXPECT_EQ(LogRecorder::count("can not find item_name,set value = [-1]\n"), 1);
    }
    char path[8];
    EXPECT_EQ(sipua_cfg_get_file(5, path, 0), -1) << "no room";
    EXPECT_EQ(sipua_cfg_get_file(5, nullptr, 8), -1);
}

// Without its file a known row answers with its own default. The log level's default is -1, the
// same number an unknown id gives, so an int result of -1 does not tell the two apart. The string
// getter does: it returns 0 for a known row with an empty value and -1 for an unknown id.
TEST_F(PhoneSettingsTest, MissingFilesGiveTheRowDefaults) {
    EXPECT_EQ(sipua_cfg_get_int(SIPUA_CFG_UI_SYNC_TIME), 60);
    EXPECT_EQ(sipua_cfg_get_int(SIPUA_CFG_MIN_RTP_PORT), 11780);
    EXPECT_EQ(sipua_cfg_get_int(SIPUA_CFG_LOG_LEVEL), -1);
    char text[32] = "kept";
    EXPECT_EQ(sipua_cfg_get_string(SIPUA_CFG_FIRMWARE_VERSION, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    root_.write("/config/system/system.ini", "[REGSURGE]\nUIThreadSyncTime=7\n");
    // The answer changes from 60 to 7 as soon as the file exists, with no load in between: this
    // getter goes to the file and not to a value kept from the first call.
    EXPECT_EQ(sipua_cfg_get_int(SIPUA_CFG_UI_SYNC_TIME), 7);
    EXPECT_EQ(sipua_cfg_get_file(SIPUA_CFG_DIRECT_IP_ACCOUNT, text, sizeof text), 0);
    // The full path has 33 characters. The buffer of 32 holds 31 and the terminator, so the last
    // two, "fg", are lost, and the call still returns 0. A caller has to bring enough room, since
    // the result does not report the cut.
    EXPECT_STREQ(text, "/config/user/voip/sipAccount6.c") << "cut to the buffer";
    EXPECT_STREQ(sipua_cfg_account_dir(), "/config/user/voip/");
}

// A handle must have its path filled in before it is opened. From then on it answers from the
// contents read at that moment, while the getters without a handle see later changes of the file.
TEST_F(PhoneSettingsTest, OneHandleServesTheRowsOfItsFile) {
    root_.write("/config/system/system.ini", "[sipServerOptions]\nnLogLevel=6\n[https]\nCaCert=0\n");
    root_.write("/config/user/user.ini", "[PhoneSetting]\nLock=2\n");
    sipua_cfg_file_t handle{};
    EXPECT_EQ(sipua_cfg_file_open(&handle), -1) << "no path";
    ASSERT_EQ(sipua_cfg_get_file(SIPUA_CFG_LOG_LEVEL, handle.path, sizeof handle.path), 0);
    ASSERT_EQ(sipua_cfg_file_open(&handle), 0);
    // The handle holds the file as it was opened; rows of another file come from that file.
    root_.write("/config/system/system.ini", "[sipServerOptions]\nnLogLevel=1\n");
    // The file now says 1, but the handle was opened when it said 6.
    EXPECT_EQ(sipua_cfg_file_get_int(SIPUA_CFG_LOG_LEVEL, &handle), 6);
    EXPECT_EQ(sipua_cfg_file_get_int(SIPUA_CFG_CA_CERT, &handle), 0);
    // Lock belongs to user.ini while the handle is open on system.ini, so the value 2 can come
    // only from the row's own file.
    EXPECT_EQ(sipua_cfg_file_get_int(SIPUA_CFG_LOCK, &handle), 2);
    EXPECT_EQ(sipua_cfg_get_int(SIPUA_CFG_LOG_LEVEL), 1);
    char text[8];
    EXPECT_EQ(sipua_cfg_file_get_string(SIPUA_CFG_CA_CERT, &handle, text, sizeof text), 0);
    EXPECT_STREQ(text, "0");
    // The path is still in the handle from the first opening, so it need not be set again. The new
    // opening picks up the changed level, 1.
    ASSERT_EQ(sipua_cfg_file_open(&handle), 0) << "opens again, closing the first";
    EXPECT_EQ(sipua_cfg_file_get_int(SIPUA_CFG_LOG_LEVEL, &handle), 1);
    // Closing also empties the path. Opening the handle once more would first need a new path, as
    // the failed opening at the top shows.
    sipua_cfg_file_close(&handle);
    EXPECT_EQ(handle.profile, nullptr);
    EXPECT_STREQ(handle.path, "");
    root_.write("/config/system/system.ini", "[sipServerOptions]\nnLogLevel=3\n");
    EXPECT_EQ(sipua_cfg_file_get_int(SIPUA_CFG_LOG_LEVEL, &handle), 3) << "a closed handle reads the row's file";
}

// One version text with the values the phone context derives from it; the numbers are its four
// dotted parts in order.
struct firmware_case {
    const char* version;
    int numbers[4];
    int variant;
    int direct_ip_account;  // with bEnableDirectIP=0 and sipAccount6 enable=1
};

// The second number decides the direct IP account here: 69 and the 0 of an empty version give 1,
// while 70 and 71 give 0, so the cases sit on both sides of the border. The third number gives the
// variant: 40 is taken over, 255 becomes 0. An empty version counts as four zeros.
TEST_F(PhoneSettingsTest, FirmwareNumbersVariantAndDirectIpAccount) {
    const firmware_case cases[] = {
        {"28.71.40.5", {28, 71, 40, 5}, 40, 0},
        {"28.69.40.5", {28, 69, 40, 5}, 40, 1},
        {"2.70.255.1", {2, 70, 255, 1}, 0, 0},
        {"", {0, 0, 0, 0}, 0, 1},
    };
    for (const firmware_case& c : cases) {
        SCOPED_TRACE(c.version);
        // The version is read on a context's first load and kept by reloads, so each case has to
        // drop the context before it writes its files. Without this the second case would still
        // see the first one's version.
        sipua_phone_context_discard();
        root_.write("/phone/version", std::string("[version]\nFIRMWARE_VERSION=") + c.version + "\n");
        root_.write("/config/user/user.ini", "[Features]\nbEnableDirectIP=0\n");
        write_account(6, "[account]\nenable=1\n");
        const PhoneContext* ctx = sipua_phone_context_get();
        ASSERT_NE(ctx, nullptr);
        EXPECT_STREQ(ctx->firmware_version, c.version);
        for (int n = 0; n < 4; ++n) EXPECT_EQ(ctx->firmware_numbers[n], c.numbers[n]);
        EXPECT_EQ(ctx->firmware_variant, c.variant);
        EXPECT_EQ(ctx->direct_ip_allowed, 0);
        EXPECT_EQ(ctx->direct_ip_account, c.direct_ip_account);
    }
}

TEST_F(PhoneSettingsTest, RomVersionStandsInForAnEmptyFirmwareVersion) {
    root_.write("/config/version.ini", "[Version]\nstrRomVersion=3.80.1.2\n");
    const PhoneContext* ctx = sipua_phone_context_get();
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(ctx->firmware_version, "3.80.1.2");
    EXPECT_EQ(ctx->firmware_numbers[1], 80);
}

// Three places can hold the hardware text, and the first with content wins. The line end in the
// proc file is not part of the result.
TEST_F(PhoneSettingsTest, HardwareTextFromProcThenVersionIniThenTrelvikVersion) {
    struct source {
        const char* path;
        const char* content;
    };
    // Listed in the order of precedence; the loop below relies on it, and the expected texts
    // follow the same order.
    const source sources[] = {
        {"/proc/hwversion", "23.1.0.5\n"},
        {"/config/version.ini", "[Version]\nstrHardware=24.0.0.1\n"},
        {"/trelvik/version", "[VERSION]\nHARDWARE_VERSION=25.0.0.9\n"},
    };
    const char* expected[] = {"23.1.0.5", "24.0.0.1", "25.0.0.9"};
    // The standard tree holds an empty directory there; this reader takes it as a file.
    ASSERT_EQ(std::remove(root_.path("/trelvik/version").c_str()), 0);
    // Each source in turn, with every source before it removed.
    for (int first = 0; first < 3; ++first) {
        SCOPED_TRACE(first);
        sipua_phone_context_discard();
        for (int n = 0; n < 3; ++n) root_.write(sources[n].path, n >= first ? sources[n].content : "");
        const PhoneContext* ctx = sipua_phone_context_get();
        ASSERT_NE(ctx, nullptr);
        EXPECT_STREQ(ctx->hardware_version, expected[first]);
    }
}

// A template for the general account file and the tagMACtoUA setting, with the User-Agent they
// must give.
struct user_agent_case {
    const char* name;
    std::string tmpl;
    int mac_to_ua;
    std::string expected;
};

// $MAC is also the beginning of $MAC_NO_COLON, so the longer placeholder has to be replaced first;
// otherwise its text would end in "_NO_COLON" after a MAC with colons. With tagMACtoUA=1 the MAC
// is appended after a space and a $MAC in the template stays as written. That space is there even
// when the template is empty.
TEST_F(PhoneSettingsTest, UserAgentComposition) {
    // Each $FW_VER becomes the 10 characters of the version: 80 + 10 + 10 = 100. The result stops
    // at 99, so the last digit, 5, is missing.
    const std::string long_word(80, 'u');  // 94 characters of template grow to 100
    const user_agent_case cases[] = {
        {"word, version, MAC without colons", "Desk $FW_VER $MAC_NO_COLON", 0, "Desk 28.71.40.5 001565aabbcc"},
        {"MAC appended", "Desk $FW_VER $MAC_NO_COLON", 1, "Desk 28.71.40.5 001565aabbcc 00:15:65:aa:bb:cc"},
        {"$MAC replaced without tagMACtoUA", "ua-$MAC/$MAC_NO_COLON", 0, "ua-00:15:65:aa:bb:cc/001565aabbcc"},
        {"$MAC kept with tagMACtoUA", "ua-$MAC", 1, "ua-$MAC 00:15:65:aa:bb:cc"},
        {"hardware", "hw $HW_VER", 0, "hw 23.1.0.5"},
        {"no template, MAC appended", "", 1, " 00:15:65:aa:bb:cc"},
        {"grows past 99", long_word + "$FW_VER$FW_VER", 0, (long_word + "28.71.40.528.71.40.5").substr(0, 99)},
    };
    for (const user_agent_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The User-Agent is composed for a new context and kept on reload, so every case starts
        // without one.
        sipua_phone_context_discard();
        root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=28.71.40.5\n");
        root_.write("/proc/hwversion", "23.1.0.5\n");
        root_.write("/config/system/system.ini", "[sipServerOptions]\ntagMACtoUA=" + std::to_string(c.mac_to_ua) + "\n");
        write_account(0, "[general]\nUserAgent=" + c.tmpl + "\n");
        const PhoneContext* ctx = sipua_phone_context_get();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(std::string(ctx->user_agent), c.expected);
    }
}

TEST_F(PhoneSettingsTest, EmptyUserAgentNamesTheBuild) {
    const PhoneContext* ctx = sipua_phone_context_get();
    ASSERT_NE(ctx, nullptr);
    // Finding the text at position 0 makes this a test of the beginning. What follows depends on
    // the build, so the next check asks only that something does follow.
    EXPECT_EQ(std::string(ctx->user_agent).rfind("Trelvik SipStack Build ", 0), 0u) << ctx->user_agent;
    EXPECT_GT(std::strlen(ctx->user_agent), std::strlen("Trelvik SipStack Build "));
}

// The values are chosen to show how a setting is changed on its way into the context: 257 becomes
// 1 in a byte, 70000 becomes 4464 in 16 bits, and a VLAN id of 100 stays 0 because the VLAN is
// off. Settings left out of the files, such as CaCert, take their defaults.
TEST_F(PhoneSettingsTest, LoadReadsTheSettingsAndHandsOnTheRtpRange) {
    root_.write("/config/system/system.ini",
                "[sipServerOptions]\nnLogLevel=6\nbUse23AsPound=0\nUtmostNeg=257\nTlsPortRandom=0\n"
                "[https]\nTrustCertificates=1\n[vlan]\nbEnable=0\nnID=100\n[RTPPORT]\nMinRTPPort=70000\nMaxRTPPort=20000\n"
                "[Profile]\nVAD=1\n");
    root_.write("/config/user/user.ini", "[PhoneSetting]\nLock=3\nEnLock=1\n[Emergency]\nstrNumberList=112,911\n");
    root_.write("/config/user/ziRazod.ini", "[NGN]\nngn=1\n");
    // The file already says 0, so this answer of 1 is the one given while no context exists;
    // asking does not load it. After the load the same call gives 0.
    EXPECT_EQ(sipua_cfg_use_23_as_pound(), 1) << "before the load";
    const PhoneContext* ctx = sipua_phone_context_get();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(LogRecorder::count("[SIP] ** Load phone context **\n"), 1);
    EXPECT_EQ(LogRecorder::count("[SIP] ** Load OK **\n"), 1);
    EXPECT_EQ(ctx->log_level, 6);
    EXPECT_EQ(ctx->phone_lock, 3) << "a row of another file through the handle";
    EXPECT_EQ(ctx->enlock, 1);
    EXPECT_EQ(ctx->trust_certificates, 1);
    EXPECT_EQ(ctx->ca_cert, 1);
    EXPECT_EQ(ctx->tls_port_random, 0);
    EXPECT_EQ(ctx->utmost_neg, 1) << "a byte";
    EXPECT_EQ(ctx->vlan_enable, 0);
    EXPECT_EQ(ctx->vlan_id, 0) << "read only when the VLAN is enabled";
    EXPECT_EQ(ctx->vad, 1);
    EXPECT_EQ(ctx->ngn, 1);
    EXPECT_EQ(ctx->hangup_after_transfer, 1);
    EXPECT_EQ(sipua_cfg_use_23_as_pound(), 0);
    EXPECT_EQ(ctx->min_rtp_port, 70000 - 65536) << "16 bits";
    // The range is handed on once per load, with the minimum as the context stores it and not as
    // the file has it.
    EXPECT_EQ(rtp_ranges(), (std::vector<std::pair<int, int>>{{70000 - 65536, 20000}}));
    char emergency[8];
    // The list has 7 characters, so with its terminator it just fits the 8 bytes.
    ASSERT_EQ(sipua_phone_context_get_emergency(emergency, sizeof emergency), 0);
    EXPECT_STREQ(emergency, "112,911");
    EXPECT_EQ(sipua_phone_context_get_emergency(nullptr, 8), -1);
}

// A reload fills the existing context again and does not replace it. Pointers to the context and
// to its key table therefore stay valid, and the values built on the first load stay as they were
// even when their files have changed.
TEST_F(PhoneSettingsTest, ReloadRereadsSettingsButKeepsVersionsMacUserAgentAndKeyTable) {
    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=28.71.40.5\n");
    write_account(0, "[general]\nUserAgent=Desk $FW_VER\n");
    root_.write("/config/system/system.ini", "[sipServerOptions]\nnLogLevel=6\n[vlan]\nbEnable=1\nnID=100\n");
    root_.write("/config/user/user.ini", "[Emergency]\nstrNumberList=112\n");
    PhoneContext* ctx = sipua_phone_context_get();
    ASSERT_NE(ctx, nullptr);
    const sipua_key_table_t* table = ctx->key_table;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ctx->vlan_id, 100);

    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=30.1.1.1\n");
    write_account(0, "[general]\nUserAgent=Other\n");
    root_.write("/config/system/system.ini",
                "[sipServerOptions]\nnLogLevel=2\n[vlan]\nbEnable=1\nnID=200\n[RTPPORT]\nMinRTPPort=12000\n");
    root_.write("/config/user/user.ini", "[Emergency]\nstrNumberList=999\n");
    sipua_phone_context_load();
    EXPECT_EQ(sipua_phone_context_get(), ctx);
    EXPECT_EQ(LogRecorder::count("[SIP] ** Reload phone context ** \n"), 1);
    EXPECT_EQ(ctx->log_level, 2);
    EXPECT_EQ(ctx->vlan_id, 200);
    char emergency[16];
    sipua_phone_context_get_emergency(emergency, sizeof emergency);
    EXPECT_STREQ(emergency, "999");
    EXPECT_STREQ(ctx->firmware_version, "28.71.40.5");
    EXPECT_STREQ(ctx->user_agent, "Desk 28.71.40.5");
    EXPECT_STREQ(ctx->mac, "00:15:65:aa:bb:cc");
    EXPECT_EQ(ctx->key_table, table);
    // One entry for each load: first both defaults, then the new minimum from the file with the
    // default maximum.
    EXPECT_EQ(rtp_ranges(), (std::vector<std::pair<int, int>>{{11780, 11800}, {12000, 11800}}));

    // A file that cannot be read leaves its fields as they were.
    root_.write("/config/system/system.ini", "");
    // With the file gone, the reload keeps level 2 and does not fall back to the default of -1,
    // which a first load would take.
    ASSERT_EQ(std::remove(root_.path("/config/system/system.ini").c_str()), 0);
    sipua_phone_context_load();
    EXPECT_EQ(ctx->log_level, 2);
    EXPECT_EQ(ctx->vlan_id, 200);
}

// These are the values a context starts with when no file supplies them. Unlike on a reload, there
// are no earlier values to keep, so the row defaults are used.
TEST_F(PhoneSettingsTest, FirstLoadWithoutTheSettingsFilesTakesTheDefaults) {
    ASSERT_FALSE(root_.exists("/config/system/system.ini"));
    const PhoneContext* ctx = sipua_phone_context_get();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->log_level, -1);
    EXPECT_EQ(ctx->ca_cert, 1);
    EXPECT_EQ(ctx->dev_cert, 1);
    EXPECT_EQ(ctx->send_response_by_request, 1);
    EXPECT_EQ(ctx->tls_port_random, 1);
    EXPECT_EQ(ctx->handle_inc_rfc2543_hold, 1);
    EXPECT_EQ(ctx->call_preview_optional, 1);
    EXPECT_EQ(ctx->listen_adaptive, 0);
    EXPECT_EQ(ctx->vlan_enable, 0);
}

// One thread rewrites the file and reloads while two others read. The readers hold the pointer
// taken before they start, which works because a reload keeps the same context.
TEST_F(PhoneSettingsTest, WorkersReadWhileTheMainThreadReloads) {
    root_.write("/config/user/user.ini", "[Emergency]\nstrNumberList=112,110\n");
    PhoneContext* ctx = sipua_phone_context_get();
    ASSERT_NE(ctx, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    auto reader = [&] {
        while (!stop) {
            char text[SIPUA_CFG_EMERGENCY_SIZE];
            sipua_phone_context_get_emergency(text, sizeof text);
            const std::string value(text);
            // Both lists are whole values of the file. A mix such as "999,110" would mean that a
            // copy was made while the text was being replaced.
            if (value != "112,110" && value != "999,998,997") ++torn;
            // -1 is allowed for the log level, since that is its default; anything lower could not
            // come from these files.
            if (ctx->log_level < -1 || ctx->min_rtp_port < 0 || sipua_cfg_use_23_as_pound() < 0) ++torn;
        }
    };
    std::thread first(reader), second(reader);
    // The file starts with "112,110" and n = 0 writes the other list, so each of the 40 reloads
    // really changes the text.
    for (int n = 0; n < 40; ++n) {
        root_.write("/config/user/user.ini",
                    std::string("[Emergency]\nstrNumberList=") + (n % 2 ? "112,110" : "999,998,997") + "\n");
        sipua_phone_context_load();
    }
    // Has to come before the joins: the readers loop until they see it.
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(torn, 0);
}

// Follows the path the main thread uses: its hooks load the context and report the log level, and
// its messages then cause a reload, a changed phone lock and a rebuilt key table.
TEST_F(PhoneSettingsTest, MainThreadHooksLoadAndReloadTheContextAndTheKeyTable) {
    support::QueueStub phone(root_, "app_ziRazod");
    root_.write("/config/system/system.ini", "[sipServerOptions]\nnLogLevel=7\n");
    sipua_main_hooks_t* hooks = sipua_main_hooks();
    hooks->load_phone_context();
    EXPECT_EQ(hooks->phone_log_level(), 7);
    hooks->set_startup_complete(1);
    EXPECT_EQ(sipua_phone_context_get()->startup_complete, 1);

    root_.write("/config/system/system.ini", "[sipServerOptions]\nnLogLevel=4\n");
    auto sip_advanced = message(0x10007, 28, 0);
    // This message makes the main thread read the settings again: the level goes from 7 to 4 and
    // one reload line is logged.
    sipua_main_thread_on_message(sip_advanced);
    EXPECT_EQ(LogRecorder::count("[SIP] ** Reload phone context ** \n"), 1);
    EXPECT_EQ(hooks->phone_log_level(), 4);
    // The new lock state, 2, travels in the message itself; no file was written with it.
    auto phone_lock = message(0x10007, 20, 2);
    sipua_main_thread_on_message(phone_lock);
    EXPECT_EQ(sipua_phone_context_get()->phone_lock, 2);

    EXPECT_EQ(sipua_cfg_get_ext_count(), 0);
    auto modules = message(0x10012, 0, 2);
    sipua_main_thread_on_message(modules);
    EXPECT_EQ(sipua_phone_context_get()->key_table->count, 110u) << "rebuilt for two modules";
    // The helper sends the stub a message of its own before it counts, so the update posted during
    // the rebuild has arrived by then.
    EXPECT_EQ(status_posts(phone), 1);
}

// The size is the room the function is told about, which can be less than the 32 bytes the buffer
// really has.
struct replace_case {
    const char* text;
    std::size_t size;
    const char* pattern;
    const char* replacement;
    int result;
    const char* expected;
};

// A result of 0 means the arguments were usable, not that something was replaced or that
// everything fitted: a text without the pattern and a cut text both give 0. An empty text, an
// empty pattern, a null argument or a size of 0 gives -1 and leaves the buffer as it was. With
// size 6, "longlonglong" ends as "longl".
TEST(SipuaMiscReplaceAll, ReplacesEveryOccurrenceWithinTheBuffer) {
    const replace_case cases[] = {
        {"a-$X-$X", 32, "$X", "yy", 0, "a-yy-yy"},
        {"aaa", 32, "a", "aa", 0, "aaaaaa"},        // replacements are not scanned again
        {"$MAC_NO_COLON", 32, "$MAC", "m", 0, "m_NO_COLON"},
        {"nothing", 32, "$X", "y", 0, "nothing"},
        {"$X$X$X", 6, "$X", "long", 0, "longl"},  // cut to size - 1
        {"abc", 32, "b", "", 0, "ac"},
        {"", 32, "$X", "y", -1, ""},
        {"abc", 32, "", "y", -1, "abc"},
    };
    for (const replace_case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[32] = {};
        // The buffer starts zeroed and its last byte is never written here, so the copy is
        // terminated whatever its length.
        std::strncpy(buffer, c.text, sizeof buffer - 1);
        EXPECT_EQ(sipua_misc_replace_all(buffer, c.size, c.pattern, c.replacement), c.result);
        EXPECT_STREQ(buffer, c.expected);
    }
    char buffer[8] = "abc";
    EXPECT_EQ(sipua_misc_replace_all(nullptr, 8, "a", "b"), -1);
    EXPECT_EQ(sipua_misc_replace_all(buffer, 8, nullptr, "b"), -1);
    EXPECT_EQ(sipua_misc_replace_all(buffer, 8, "a", nullptr), -1);
    EXPECT_EQ(sipua_misc_replace_all(buffer, 0, "a", "b"), -1);
    EXPECT_STREQ(buffer, "abc");
}

}  // namespace
}  // namespace core_test
