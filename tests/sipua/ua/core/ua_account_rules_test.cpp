// Per-account answers of the utilities: SIP timers, server index and family, trusted sources
// and the direct-IP acceptance, from the calling thread's line context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core_fixture.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_util_account.h"
#include "ua/dns/sipua_dns.h"

namespace {

using core_test::LogRecorder;

// Runs the account-scoped utilities against an ecore context whose line context is the fixture's
// own LineContext. The utilities take no account argument and answer from the context of the
// calling thread, so SetUp allocates the context before anything else is asked. A test then
// changes line_, the DNS cache or user.ini and calls the same utility again, which shows that each
// answer follows the current settings. Setting the line context to null exercises the fallback
// values.
class AccountRulesTest : public core_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        slog_set_level(SLOG_MODULE_SUA, SLOG_LEVEL_INFO);
        core_parser_init();
        ecore_context_key_create();
        context_ = ecore_context_alloc();
        context_->account_index = 0;
        // LineContext has no initialiser here, so the memset supplies the off state: direct_ip,
        // sip_trust_ctrl and use_outbound stay 0 until a test sets them.
        std::memset(&line_, 0, sizeof line_);
        // Server 0 is known by name and server 1 by address, so a returned index tells which host
        // matched.
        std::strcpy(line_.registrars[0].host, "pbx1.example.com");
        std::strcpy(line_.registrars[1].host, "10.0.0.2");
        line_.registrars[1].address_family = 10;
        std::strcpy(line_.outbounds[0].host, "outbound.example.com");
        // 800 and 6000 differ from the fallbacks 500 and 4000, so a test can tell a configured
        // value from a default. The 0 marks a timer that is not configured.
        line_.timers = {800, 6000, 0};
        // The context holds a pointer to the fixture's member, so later edits of line_ are seen at
        // once and the line must outlive the context's use.
        context_->line_context = &line_;
    }
    void TearDown() override {
        // Detach the context from the thread before its memory is released; line_ is a member and
        // is not freed.
        ecore_context_set(nullptr);
        core_util_free(context_);
        sipua_phone_context_discard();
        CoreTest::TearDown();
    }
    // The caller owns the returned message and releases it with core_message_free. EXPECT is used
    // because the ASSERT macros need a function returning void.
    static core_message_t* parse(const std::string& text) {
        core_message_t* message = nullptr;
        EXPECT_EQ(0, core_message_init(&message));
        EXPECT_EQ(0, core_message_parse(message, text.c_str(), text.size()));
        return message;
    }

    ecore_context_t* context_ = nullptr;
    LineContext line_;
};

TEST_F(AccountRulesTest, TimerValuesFromTheLineContext) {
    EXPECT_EQ(800, sipua_util_get_timer_value(1));
    EXPECT_EQ(6000, sipua_util_get_timer_value(2));
    EXPECT_EQ(5000, sipua_util_get_timer_value(4));  // not configured
    // Timer 3 answers 500 although the line configures 800 for timer 1, so it does not borrow that
    // value.
    EXPECT_EQ(500, sipua_util_get_timer_value(3));
    context_->line_context = nullptr;
    EXPECT_EQ(500, sipua_util_get_timer_value(1));
    EXPECT_EQ(4000, sipua_util_get_timer_value(2));
}

TEST_F(AccountRulesTest, ServerIndexAndFamily) {
    // From names server 0 and To names server 1, so index 1 can only come from To.
    core_message_t* response = parse(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\r\nFrom: <sip:100@pbx1.example.com>;tag=a\r\n"
        "To: <sip:100@10.0.0.2>;tag=b\r\nCall-ID: c\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(1, sipua_util_get_server_index(response));  // To before From
    core_message_free(response);
    core_message_t* request = parse(
        "OPTIONS sip:100@10.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\r\n"
        "From: <sip:x@elsewhere>;tag=a\r\nTo: <sip:100@pbx1.example.com>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n"
        "Content-Length: 0\r\n\r\n");
    // Here To names server 0 and From matches no server; only the request-URI leads to index 1.
    EXPECT_EQ(1, sipua_util_get_server_index(request));  // request-URI before To
    core_message_free(request);
    EXPECT_EQ(10, sipua_util_get_server_family(1));
    // A negative index yields -1 rather than a family.
    EXPECT_EQ(-1, sipua_util_get_server_family(-1));
}

// Two entries of the account's A cache: a configured host's and another name's.
void cache_two_entries(ecore_context_t* context) {
    // The entries are written straight into the context's cache, so the trust rule finds addresses
    // without a DNS query.
    sipua_dns_entry_a_t* entries = context->dns_caches.a;
    std::strcpy(entries[0].name, "pbx1.example.com");
    std::strcpy(entries[0].addresses[0].address, "192.0.2.10");
    std::strcpy(entries[1].name, "other.example.com");
    std::strcpy(entries[1].addresses[0].address, "192.0.2.20");
}

TEST_F(AccountRulesTest, TrustedSources) {
    EXPECT_EQ(0, sipua_util_trusted_source_rule("203.0.113.1"));  // SIPTrustCtrl off
    line_.sip_trust_ctrl = 1;
    cache_two_entries(context_);
    EXPECT_EQ(0, sipua_util_trusted_source_rule("10.0.0.2"));
    EXPECT_EQ(0, sipua_util_trusted_source_rule("192.0.2.10"));
    // Being in the cache is not enough: this address belongs to a name the account does not use.
    EXPECT_EQ(-1, sipua_util_trusted_source_rule("192.0.2.20"));
    EXPECT_EQ(1, LogRecorder::count("[000] IP:[192.0.2.20] is NO found in the dns cache,discard this message!"));
    line_.use_outbound = 1;
    EXPECT_EQ(-1, sipua_util_trusted_source_rule("10.0.0.2"));
    EXPECT_EQ(0, sipua_util_trusted_source_rule("OUTBOUND.example.com"));
}

TEST_F(AccountRulesTest, DirectIpAccountTakesOnlyNotifyWhenDirectIpIsOff) {
    root_.write("/config/user/user.ini", "[Features]\nbEnableDirectIP=0\n");
    core_message_t* invite = parse(
        "INVITE sip:100@10.0.0.9 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.8;branch=z9hG4bK1\r\nFrom: <sip:a@10.0.0.8>;tag=a\r\n"
        "To: <sip:100@10.0.0.9>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
    core_message_t* notify = parse(
        "NOTIFY sip:100@10.0.0.9 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.8;branch=z9hG4bK1\r\nFrom: <sip:a@10.0.0.8>;tag=a\r\n"
        "To: <sip:100@10.0.0.9>\r\nCall-ID: c\r\nCSeq: 1 NOTIFY\r\nEvent: check-sync\r\nContent-Length: 0\r\n\r\n");
    // The direct-IP switch is off in user.ini, but it has no say while the account itself is not a
    // direct-IP account.
    EXPECT_EQ(1, sipua_util_accept_incoming_rule(invite));
    line_.direct_ip = 1;
    EXPECT_EQ(0, sipua_util_accept_incoming_rule(invite));
    EXPECT_EQ(1, sipua_util_accept_incoming_rule(notify));
    // Rewriting the file changes the very next answer for the same INVITE, so the setting must not
    // be remembered between calls.
    root_.write("/config/user/user.ini", "[Features]\nbEnableDirectIP=1\n");
    EXPECT_EQ(1, sipua_util_accept_incoming_rule(invite));
    core_message_free(invite);
    core_message_free(notify);
}

}  // namespace

namespace {

// The configured values differ from the fallbacks on purpose. For rereg_auth the fallback is 1, so
// a configured 0 has to come back as 0 and not be taken for unset.
TEST_F(AccountRulesTest, SettingGettersWithAndWithoutLineContext) {
    line_.sub_expires_overlap = 30;
    line_.rereg_auth = 0;
    line_.call_id_type = 2;
    line_.out_dialog_blf = 1;
    EXPECT_EQ(30, sipua_cfg_get_sub_expires_overlap());
    EXPECT_EQ(0, sipua_cfg_get_rereg_auth());
    EXPECT_EQ(2, sipua_cfg_get_callid_type());
    EXPECT_EQ(1, sipua_util_out_dialog_blf_rule());
    context_->line_context = nullptr;
    EXPECT_EQ(0, sipua_cfg_get_sub_expires_overlap());
    EXPECT_EQ(1, sipua_cfg_get_rereg_auth());
    EXPECT_EQ(0, sipua_cfg_get_callid_no_ipaddr());
    EXPECT_EQ(-1, sipua_util_out_dialog_blf_rule());
}

}  // namespace
