// Account services of registration: the refresh rule, the account URIs, the outbound proxy swap
// and the refresh handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "support/ua_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

namespace {

using support::UaTest;
using AccountServicesTest = UaTest;

TEST_F(AccountServicesTest, RefreshIsDueAfterTheLeadTimeOfTheOverlapRule) {
    // due_after is the age in seconds up to which no refresh is due. An overlap of 100 on 3600
    // gives 3500. With -1, an expiry of 3600 leaves 600 seconds of lead, and 120 is halved to 60.
    // In the last case the granted 600 takes the place of 3600, which gives 300.
    const struct {
        int overlap;
        int expiry;
        int granted;
        int due_after;
    } cases[] = {
        {-1, 3600, -1, 3000}, {-1, 1200, -1, 600}, {-1, 120, -1, 60}, {-1, 20, -1, 20},
        {100, 3600, -1, 3500}, {90, 100, -1, 80}, {5, 22, -1, 5},     {-1, 3600, 600, 300},
    };
    line_->line_state = LS_REGISTERED;
    int now = 0;
    core_getsystemtime(&now);
    for (const auto& c : cases) {
        line_->reg_expires_overlap = c.overlap;
        line_->server_granted_expires = c.granted;
        // The limit is exclusive: at exactly due_after seconds nothing is due, one second later it
        // is. For 3600 with overlap -1 that means 0 at 3000 and 1 at 3001.
        EXPECT_EQ(sipua_reg_refresh_due(now - c.due_after, c.expiry), 0) << c.overlap << "/" << c.expiry;
        EXPECT_EQ(sipua_reg_refresh_due(now - c.due_after - 1, c.expiry), 1) << c.overlap << "/" << c.expiry;
    }
    // The last case left a granted expiry of 600, which would override the expiry passed below.
    line_->server_granted_expires = -1;
    line_->reg_expires_overlap = -1;
    // An expiry of 0 is not refreshed, however old the registration. The next two checks keep a
    // valid expiry and break one other condition each: the line state, then the active flag.
    EXPECT_EQ(sipua_reg_refresh_due(now - 100000, 0), 0);
    line_->line_state = LS_REGISTER_FAIL;
    EXPECT_EQ(sipua_reg_refresh_due(now - 100000, 3600), 0);
    line_->line_state = LS_REGISTERED;
    line_->active = 0;
    EXPECT_EQ(sipua_reg_refresh_due(now - 100000, 3600), 0);
}

TEST_F(AccountServicesTest, AccountUris) {
    char uri[300];
    EXPECT_EQ(sipua_reg_get_server_uri(0, uri, sizeof uri), 0);
    EXPECT_STREQ(uri, "\"Alice\"<sip:alice@127.0.0.2>");
    // A port other than 5060 has to appear in the URI, and an IPv6 host needs brackets so that its
    // colons are not taken for the port separator. Family 10 is AF_INET6 on Linux, 2 is AF_INET.
    line_->registrars[1].port = 5062;
    std::strcpy(line_->registrars[1].host, "2001:db8::5");
    line_->registrars[1].address_family = 10;
    EXPECT_EQ(sipua_reg_get_server_uri(1, uri, sizeof uri), 0);
    EXPECT_STREQ(uri, "\"Alice\"<sip:alice@[2001:db8::5]:5062>");
    // This test gives server 2 no host, while 3 and -1 lie outside the list of servers.
    for (int server : {2, 3, -1}) EXPECT_EQ(sipua_reg_get_server_uri(server, uri, sizeof uri), -1) << server;
    EXPECT_EQ(sipua_reg_get_account_uri(line_, uri, sizeof uri), 0);
    EXPECT_STREQ(uri, "\"Alice\"<sip:alice@127.0.0.2>");
    EXPECT_EQ(sipua_reg_get_account_uri(nullptr, uri, sizeof uri), -1);

    const struct {
        const char* text;
        int family;
        const char* expected;
    } cases[] = {
        {"sip:bob@example.com:5070", 2, "sip:bob@example.com:5070"},
        {"sip:bob@example.com", 2, "sip:bob@example.com"},
        {"sip:bob@[2001:db8::7]:5070", 10, "sip:bob@[2001:db8::7]:5070"},
        {"sip:bob@[2001:db8::7]", 10, "sip:bob@[2001:db8::7]"},
        {"sip:example.com", 2, nullptr},
    };
    // Where a result is expected it equals the input, so the port and the IPv6 brackets must
    // survive parsing and writing. A URI without a user names no account and is refused.
    for (const auto& c : cases) {
        line_->address_family = c.family;
        core_uri_t* parsed = nullptr;
        core_uri_init(&parsed);
        ASSERT_EQ(core_uri_parse(parsed, c.text), 0) << c.text;
        const int result = sipua_reg_get_aor_uri(parsed, uri, sizeof uri);
        core_uri_free(parsed);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, -1) << c.text;
        } else {
            EXPECT_EQ(result, 0) << c.text;
            EXPECT_STREQ(uri, c.expected);
        }
    }
}

TEST_F(AccountServicesTest, OutboundProxiesSwapOnlyWithABackupInUse) {
    std::strcpy(line_->outbound_host, "127.0.0.5");
    line_->outbound_port = 5060;
    std::strcpy(line_->backup_outbound_host, "127.0.0.6");
    line_->backup_outbound_port = 5080;
    sipua_misc_swap_outbound_proxies();  // the account does not use the proxy
    EXPECT_STREQ(line_->outbound_host, "127.0.0.5");
    line_->use_outbound = 1;
    sipua_misc_swap_outbound_proxies();
    EXPECT_STREQ(line_->outbound_host, "127.0.0.6");
    EXPECT_EQ(line_->outbound_port, 5080);
    EXPECT_STREQ(line_->backup_outbound_host, "127.0.0.5");
    EXPECT_EQ(line_->backup_outbound_port, 5060);
    // A primary host longer than 99 characters keeps 99 as the backup.
    std::memset(line_->outbound_host, 'h', 150);
    // memset writes no terminator, so the 150 characters need one before the swap reads them as a
    // string.
    line_->outbound_host[150] = '\0';
    sipua_misc_swap_outbound_proxies();
    EXPECT_EQ(std::strlen(line_->backup_outbound_host), 99u);
}

TEST_F(AccountServicesTest, RefreshHandlerGuards) {
    EXPECT_EQ(sipua_reg_on_re_register(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] Invalid Event !"));
    EXPECT_EQ(sipua_reg_refresh(4711), -1);
    EXPECT_TRUE(support::log_contains("[001] rrh rid no found"));
    // Server 0 in state 2, the state a successful REGISTER leaves behind.
    ecore_reg_t* reg = add_registration(0, 2);
    reg->retry_count = 3;
    // This context has no transport: the REGISTER cannot be built and the retry timer runs.
    EXPECT_NE(sipua_reg_refresh(reg->id), 0);
    // The count starts again before the request is built, so it is 0 even though the build failed.
    EXPECT_EQ(reg->retry_count, 0);
    EXPECT_TRUE(support::log_contains("[001] rrh build reg fail:"));
    ASSERT_FALSE(timers_.empty());
    // The retry timer of server 0, with a delay of 30 seconds given in milliseconds.
    EXPECT_EQ(timers_.back(), "set 12288 30000");
    // The registration still exists, so this refusal comes from the account being inactive and not
    // from an unknown id.
    line_->active = 0;
    EXPECT_EQ(sipua_reg_refresh(reg->id), -1);
    EXPECT_TRUE(support::log_contains("[001] rrh acc disable"));
}

}  // namespace
