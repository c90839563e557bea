// Creation and destruction of the line context: credentials, stack options, next hop, datagram
// key and TLS files handed to the stack instance (where its transports read them), and secrets
// kept out of the log and wiped with the instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "orv_cipher.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "support/phone_root.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_port.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

namespace core_test {
namespace {

class LineContextTest : public ::testing::Test {
protected:
    // The phone context loads from the test's root on first use.
    void SetUp() override {
        // Port state and phone context outlive a single test, so both are dropped before anything
        // is created. The key comes before the context that is allocated after it.
        LogRecorder::install();
        sipua_port_reset();
        sipua_phone_context_discard();
        ecore_context_key_create();
        ecore_context_alloc();
    }
    void TearDown() override {
        // The line context goes first, because destroying it also clears the pointers the stack
        // context holds. Tests may already have destroyed it; a second call with no line left has
        // to be harmless.
        sipua_misc_line_context_destroy();
        ecore_context_free();
        sipua_port_reset();
        sipua_phone_context_discard();
    }

    // The line number is fixed: the 2 in the file name and the 2 passed to the creation call
    // belong together. The file is written first because creation reads it. The returned reference
    // is good only until the line context is destroyed.
    LineContext& create(const std::string& account) {
        root_.write("/config/user/voip/sipAccount2.cfg", account);
        EXPECT_EQ(sipua_misc_line_context_create(2), 0);
        LineContext* line = sipua_reg_line_context_get();
        EXPECT_NE(line, nullptr);
        return *line;
    }
    static ecore_context_t& context() { return *ecore_context_get(); }

    // As a member it exists before SetUp and is removed after TearDown, so the files are there for
    // the whole life of the contexts.
    support::PhoneRoot root_;
};

// The three servers cover an IPv4 literal, an IPv6 literal and a name. None of them sets a port or
// a transport, so the defaults apply.
constexpr const char* kAccount =
    "[account]\nUserName=alice\nAuthName=auth-alice\npassword=s3cret\nSIPServerType=7\nEnableRFC4475=1\n"
    "EnableCompactHeader=1\nEnableSRVTTLTimer=1\nCancelTimer=90\nRedundancyType=1\n"
    "[sipserver1]\nserver=10.0.0.1\n[sipserver2]\nserver=2001:db8::1\n[sipserver3]\nserver=pbx.example\n"
    "[NAT]\nrport=1\nEnableUDPUpdate=1\nUDPUpdateTime=20\n";

TEST_F(LineContextTest, CredentialsOptionsAndServersReachTheStack) {
    LineContext& line = create(kAccount);
    EXPECT_EQ(line.line_id, 2);
    EXPECT_EQ(context().account_index, 2);
    EXPECT_EQ(context().line_context, &line);
    EXPECT_EQ(line.active, 1);
    // Both values start at -1 rather than 0 in a fresh record.
    EXPECT_EQ(line.line_state, -1);
    EXPECT_EQ(line.server_granted_expires, -1);
    EXPECT_STREQ(line.password, "s3cret");

    const ecore_auth_info_t* credential = context().credentials;
    ASSERT_NE(credential, nullptr);
    EXPECT_STREQ(credential->username, "alice");
    EXPECT_STREQ(credential->userid, "auth-alice");
    EXPECT_STREQ(credential->password, "s3cret");
    EXPECT_EQ(credential->next, nullptr);

    EXPECT_EQ(context().options.rport, 1);
    EXPECT_EQ(context().options.rfc4475, 1);
    EXPECT_EQ(context().options2.server_type, 7);
    // The account does not mention this option, so 1 is the default; the next test turns it off
    // through system.ini.
    EXPECT_EQ(context().options2.reply_to_source, 1);
    EXPECT_EQ(context().options2.compact_header, 1);
    EXPECT_EQ(context().options2.option17, 1);
    EXPECT_EQ(context().options2.cancel_timer, 90);
    EXPECT_EQ(context().redundancy_type, 1);
    // The file gives seconds and the stack takes milliseconds: UDPUpdateTime=20 becomes 20000.
    EXPECT_EQ(context().options.keepalive_interval, 20000);
    ASSERT_NE(context().user_agent, nullptr);
    EXPECT_STREQ(context().user_agent, sipua_phone_context_get()->user_agent);
    // Without this check, two empty strings would pass the comparison above.
    EXPECT_NE(context().user_agent[0], '\0');
    // The next hop is the first server's host and its port, separated by a blank; 5060 is filled
    // in because the file names no port.
    EXPECT_STREQ(context().options.outbound_proxy, "10.0.0.1 5060");
    EXPECT_STREQ(context().servers[1].host, "2001:db8::1");
    EXPECT_EQ(line.registrars[0].address_kind, 1);
    EXPECT_EQ(line.registrars[1].address_kind, 2);
    EXPECT_EQ(line.registrars[2].address_kind, 0);
    EXPECT_STREQ(context().tls_transport.settings.client_cert, "");
    EXPECT_STREQ(context().encode_key, "");
}

// The account file holds the enciphered password, yet the record and the stack credential must
// both hold the plain text. The account sets no SIPServerType, so the 5 comes from elsewhere than
// the account file.
TEST_F(LineContextTest, EncipheredPasswordServerTypeOfVariant40AndAnswersByVia) {
    char stored[PW_DATA_OUT_SIZE];
    ASSERT_NE(pw_data_encrypt("s3cret", stored), 0);
    // These files must be in place before create(), since the phone context is read on first use
    // and then kept.
    root_.write("/config/user/user.ini", "[PhoneSetting]\nEnLock=1\n");
    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=28.71.40.5\n");
    root_.write("/config/system/system.ini", "[sipServerOptions]\nSendResponseByRequest=0\n");
    root_.write("/config/user/voip/sipAccount0.cfg", "[general]\nUserAgent=Desk $FW_VER\n");
    LineContext& line = create(std::string("[account]\nUserName=a\nAuthName=a\npassword=") + stored + "\n");
    EXPECT_STREQ(line.password, "s3cret");
    EXPECT_STREQ(context().credentials->password, "s3cret");
    EXPECT_EQ(line.server_type, 5);
    EXPECT_EQ(context().options2.server_type, 5);
    EXPECT_EQ(context().options2.reply_to_source, 0);
    EXPECT_STREQ(context().user_agent, "Desk 28.71.40.5");
}

// Transport 2 defaults to port 5061, the others to 5060. An outbound proxy replaces the host but
// keeps that port. Signal encoding counts only with a key: without one transport 1 stays, with one
// the requested transport 2 becomes 0, the port falls back to 5060 and no TLS files are set.
TEST_F(LineContextTest, NextHopDatagramKeyAndTlsFiles) {
    const struct {
        const char* account;
        const char* next_hop;
        int transport;
        const char* key;
        bool tls;
    } cases[] = {
        {"[sipserver1]\nserver=pbx\ntransport=2\n", "pbx 5061", 2, "", true},
        {"[account]\nUseOutboundProxy=1\nOutboundHost=proxy\n[sipserver1]\nserver=pbx\ntransport=2\n", "proxy 5061", 2,
         "", true},
        {"[account]\nEnableSignalEncode=1\n[sipserver1]\nserver=pbx\ntransport=1\n", "pbx 5060", 1, "", false},
        {"[account]\nEnableSignalEncode=1\nSignalEncodeKey=k3y\n[sipserver1]\nserver=pbx\ntransport=2\n", "pbx 5060", 0,
         "k3y", false},
        {"[sipserver1]\nserver=pbx\ntransport=3\n", "pbx 5060", 3, "", true},
    };
    for (const auto& c : cases) {
        // Each row starts from a new record; on the first pass there is nothing to destroy yet.
        sipua_misc_line_context_destroy();
        LineContext& line = create(c.account);
        EXPECT_STREQ(context().options.outbound_proxy, c.next_hop) << c.account;
        EXPECT_EQ(line.transport, c.transport) << c.account;
        EXPECT_STREQ(context().encode_key, c.key) << c.account;
        EXPECT_EQ(context().tls_transport.settings.client_cert[0] != '\0', c.tls) << c.account;
    }
    // This looks at the record of the last row, transport 3, so it depends on the order of the
    // table.
    EXPECT_EQ(sipua_reg_line_context_get()->server_port, 5060);
    sipua_misc_line_context_destroy();
    EXPECT_EQ(create("[sipserver1]\nserver=pbx\ntransport=2\n").server_port, 5061);
}

// CaCert picks the directory (0 phoneca, 1 certs itself, 2 ca) and DevCert the certificate (0
// phonedev, 1 server). The same file serves as certificate and key. With the pass phrase missing
// or empty, the certificate path is used in its place. The doubled slashes are part of the
// expected strings.
TEST_F(LineContextTest, TlsFilesFollowTheCertificateSettings) {
    const struct {
        int ca_cert;
        int dev_cert;
        const char* passphrase;  // "TlsKeyPassphrase"; null: not set
        const char* ca_dir;
        const char* cert;
        const char* key_passphrase;
    } cases[] = {
        {0, 1, nullptr, "//config//certs/phoneca", "//config//certs/server/WebServer.pem",
         "//config//certs/server/WebServer.pem"},
        {2, 0, "", "//config//certs/ca", "//config//certs/phonedev/WebServer.pem",
         "//config//certs/phonedev/WebServer.pem"},
        {1, 1, "pass-phrase", "//config//certs", "//config//certs/server/WebServer.pem", "pass-phrase"},
    };
    for (const auto& c : cases) {
        sipua_misc_line_context_destroy();
        std::string https = "[https]\nCaCert=" + std::to_string(c.ca_cert) + "\nDevCert=" + std::to_string(c.dev_cert) + "\n";
        // A null leaves the key out of the file, while an empty string writes the key without a
        // value; the two cases are tested separately.
        if (c.passphrase != nullptr) https += std::string("TlsKeyPassphrase=") + c.passphrase + "\n";
        root_.write("/config/system/system.ini", https);
        // The phone context from the previous row would still hold the old certificate settings,
        // so it is loaded again after system.ini changes.
        sipua_phone_context_load();
        create("[sipserver1]\nserver=pbx\ntransport=3\n");
        // What the TLS transport builds its contexts from; without server files of its own the
        // server side takes the client's.
        const ecore_tls_ctx_t& stored = context().tls_transport.settings;
        EXPECT_STREQ(stored.ca_location, c.ca_dir);
        EXPECT_STREQ(stored.client_cert, c.cert);
        EXPECT_STREQ(stored.client_key, c.cert);
        EXPECT_STREQ(stored.client_password, c.key_passphrase);
        EXPECT_STREQ(stored.server_cert, c.cert);
        EXPECT_STREQ(stored.server_key, c.cert);
        EXPECT_STREQ(stored.server_password, c.key_passphrase);
        EXPECT_STREQ(stored.dh_file, "");
    }
    // The pass phrase goes with the stack instance.
    sipua_misc_line_context_destroy();
    // The last row left "pass-phrase" in both fields, so empty strings here show that they were
    // cleared. The stack context itself is still there to be read, as TearDown frees it later.
    EXPECT_STREQ(context().tls_transport.settings.client_password, "");
    EXPECT_STREQ(context().tls_transport.settings.server_password, "");
}

// All three secrets end in "xyz", so a single search covers password, key and pass phrase. The
// level is opened for every module so that debug lines are recorded as well.
TEST_F(LineContextTest, SecretsAreNeverLogged) {
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ANYDBG);
    root_.write("/config/system/system.ini", "[https]\nTlsKeyPassphrase=phrase-xyz\n");
    create("[account]\nUserName=a\nAuthName=a\npassword=pw-xyz\nEnableSignalEncode=1\nSignalEncodeKey=key-xyz\n"
           "[sipserver1]\nserver=pbx\ntransport=3\n");
    // Shows that the key was really taken over; otherwise finding no trace of it in the log would
    // prove nothing.
    EXPECT_STREQ(context().encode_key, "key-xyz");
    sipua_misc_line_context_destroy();
    // Counting after the destruction includes the lines written while tearing down. The first
    // count makes sure that logging was working at all.
    EXPECT_GT(LogRecorder::count("Encode is enable"), 0);
    EXPECT_EQ(LogRecorder::count("xyz"), 0);
    // The stack instance ends with the line context and takes its copy of the key along.
    EXPECT_STREQ(context().encode_key, "");
}

TEST_F(LineContextTest, MissingFileAndRecreation) {
    // An empty account file still gives an active line, with an empty server host and an empty
    // codec list.
    LineContext& line = create("");
    std::remove(root_.path("/config/user/voip/sipAccount2.cfg").c_str());
    EXPECT_EQ(line.active, 1);
    EXPECT_STREQ(line.server_host, "");
    EXPECT_EQ(line.codecs.next, nullptr);

    sipua_misc_line_context_destroy();
    EXPECT_EQ(context().line_context, nullptr);
    EXPECT_EQ(context().credentials, nullptr);
    EXPECT_EQ(LogRecorder::count("[002] sipua_reg_line_context_free"), 1);
    EXPECT_EQ(sipua_reg_line_context_get(), nullptr);
    EXPECT_EQ(LogRecorder::count("[002] Line context is NULL"), 1);

    LineContext& again = create("[Audio0]\nenable=1\nPayloadType=PCMU\n");
    ASSERT_NE(again.codecs.next, nullptr);
    // Refreshing a record in place frees its codecs first.
    LineContext* pointer = &again;
    // Handing in a pointer to an existing record refills that record instead of making another, so
    // the address stays the same and the codec list is built again from the file.
    EXPECT_EQ(sipua_reg_line_context_create(2, &pointer), 0);
    EXPECT_EQ(pointer, &again);
    EXPECT_NE(again.codecs.next, nullptr);
}

// The record is found through the calling thread's stack context. The pointer starts out non-null,
// so the null must come from the other thread, and join() ends that thread before the value is
// read.
TEST_F(LineContextTest, ThreadWithoutStackContextHasNoLineContext) {
    LineContext* seen = &create("");
    std::thread([&seen] { seen = sipua_reg_line_context_get(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(sipua_reg_get_line_id(), 2);
    EXPECT_EQ(sipua_reg_get_line_state(), -1);
}

}  // namespace
}  // namespace core_test
