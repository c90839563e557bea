// Stack options, the account-info table of option 12, the User-Agent text and the
// private-address test.
#include <cstring>
#include <string>

#include "context_fixture.h"
#include "stack/context/ecore_options.h"
#include "support/sipua_fakes.h"

namespace contexttest {
namespace {

using OptionsTest = ContextTest;

// Each integer option writes one field of the context. A null value and an unknown number are both
// refused with -2 and change nothing.
TEST_F(OptionsTest, IntegerOptionsAreStoredAndUnknownNumbersRefused) {
    struct Case {
        int option;
        int* field;
    };
    // Ties each option number to the field it must change. The fields lie in different parts of
    // the context, so the numbers can't be worked out from the layout.
    const Case stored[] = {
        {1, &context_->options.keepalive_interval},
        {2, &context_->options.learn_port},
        {3, &context_->options.http_port},
        {6, &context_->options.drop_101},
        {7, &context_->options.rport},
        {13, &context_->options.option13},
        {15, &context_->options2.server_type},
        {16, &context_->options.rfc4475},
        {17, &context_->options2.option17},
        {19, &context_->options2.reply_to_source},
        {20, &context_->options2.compact_header},
        {21, &context_->options2.cancel_timer},
        {24, &context_->redundancy_type},
    };
    // The value is raised before each case, so no two options store the same one. Option 3 is the
    // third case and gets 43, which the http_port log line at the end shows.
    int value = 40;
    for (const Case& c : stored) {
        ++value;
        EXPECT_EQ(ecore_set_option(c.option, &value), 0) << c.option;
        EXPECT_EQ(*c.field, value) << c.option;
        EXPECT_EQ(ecore_set_option(c.option, nullptr), -2) << c.option;
        EXPECT_EQ(*c.field, value) << c.option;
    }
    for (int missing : {0, 9, 14, 18, 22, 25, -1}) EXPECT_EQ(ecore_set_option(missing, &value), -2) << missing;
    EXPECT_TRUE(support::log_contains("[000] http_port:43!\n"));
}

TEST_F(OptionsTest, TextOptionsAreCutClearedAndLogged) {
    struct Case {
        int option;
        const char* field;
        const char* log;
    };
    const Case cases[] = {
        {4, context_->options.http_proxy, "set http_proxy"},
        {5, context_->options.outbound_proxy, "set http_outbound_proxy"},
        {8, context_->options.ipv4_probe, "set ipv4 gateway"},
        {10, context_->options.event_package, "set event package"},
        {11, context_->options.ipv6_probe, "set ipv6 gateway"},
    };
    context_->account_index = 2;
    // The text is longer than the fields can hold. It must be cut to 255 characters and not
    // refused, and the call still returns 0.
    const std::string long_text(300, 'x');
    for (const Case& c : cases) {
        EXPECT_EQ(ecore_set_option(c.option, "proxy.example.com 5060"), 0) << c.option;
        EXPECT_STREQ(c.field, "proxy.example.com 5060");
        EXPECT_TRUE(support::log_contains(std::string("[002] ") + c.log + ":proxy.example.com 5060!\n")) << c.log;
        EXPECT_EQ(ecore_set_option(c.option, long_text.c_str()), 0);
        EXPECT_EQ(std::strlen(c.field), 255u) << c.option;
        // For a text option null means clear and succeeds, unlike the integer options, which
        // refuse it.
        EXPECT_EQ(ecore_set_option(c.option, nullptr), 0);
        EXPECT_STREQ(c.field, "");
    }
}

TEST_F(OptionsTest, ServerTableIsCopiedWhenGiven) {
    // The option receives a bare pointer without a length, so the caller must supply a full table
    // of this many entries.
    ecore_server_entry_t servers[ECORE_SERVER_ENTRIES] = {};
    std::strcpy(servers[2].host, "sip2.example.com");
    servers[2].retry_count = 4;
    EXPECT_EQ(ecore_set_option(23, servers), 0);
    EXPECT_STREQ(context_->servers[2].host, "sip2.example.com");
    EXPECT_EQ(context_->servers[2].retry_count, 4);
    // Null is accepted here but clears nothing: the table set before stays as it was.
    EXPECT_EQ(ecore_set_option(23, nullptr), 0);
    EXPECT_EQ(context_->servers[2].retry_count, 4);
}

// Builds the argument of option 12. The proxy is the key of the entry; an empty address turns the
// record into a removal.
ecore_account_info_t info(const std::string& proxy, const std::string& address, int port) {
    ecore_account_info_t record{};
    std::strcpy(record.proxy, proxy.c_str());
    std::strcpy(record.nat_address, address.c_str());
    record.nat_port = port;
    return record;
}

TEST_F(OptionsTest, AccountInfoAddsUpdatesAndDeletes) {
    context_->account_index = 1;
    ecore_account_info_t added = info("proxy.example.com", "203.0.113.7", 5062);
    EXPECT_EQ(ecore_set_option(12, &added), 0);
    EXPECT_TRUE(support::log_contains("[001] add account info: proxy.example.com -> 203.0.113.7:5062\n"));

    // The key is compared without case, so this changes the first entry instead of adding a
    // second. The log shows the spelling stored first, and entry 1 remains empty.
    ecore_account_info_t updated = info("PROXY.example.COM", "203.0.113.8", 5064);
    EXPECT_EQ(ecore_set_option(12, &updated), 0);
    EXPECT_TRUE(support::log_contains("[001] account info updated:proxy.example.com -> 203.0.113.8:5064\n"));
    EXPECT_STREQ(context_->account_info[0].nat_address, "203.0.113.8");
    EXPECT_EQ(context_->account_info[0].nat_port, 5064);
    EXPECT_STREQ(context_->account_info[1].proxy, "");

    ecore_account_info_t removal = info("proxy.example.com", "", 0);
    EXPECT_EQ(ecore_set_option(12, &removal), 0);
    EXPECT_TRUE(support::log_contains("[001] deleted account info :proxy.example.com\n"));
    EXPECT_STREQ(context_->account_info[0].proxy, "");

    // Removing a proxy that is not in the table is an error, as are a record without a proxy and a
    // null pointer.
    ecore_account_info_t unknown_removal = info("other.example.com", "", 0);
    EXPECT_EQ(ecore_set_option(12, &unknown_removal), -2);
    ecore_account_info_t no_proxy = info("", "203.0.113.7", 1);
    EXPECT_EQ(ecore_set_option(12, &no_proxy), -2);
    EXPECT_EQ(ecore_set_option(12, nullptr), -2);
}

TEST_F(OptionsTest, AccountInfoRefusesAnEleventhProxy) {
    for (int i = 0; i < ECORE_ACCOUNT_INFO_ENTRIES; ++i) {
        // The first record has port 0 and is still added, so only the empty address marks a
        // removal.
        ecore_account_info_t record = info("proxy" + std::to_string(i) + ".example.com", "203.0.113.1", i);
        EXPECT_EQ(ecore_set_option(12, &record), 0) << i;
    }
    ecore_account_info_t eleventh = info("proxy10.example.com", "203.0.113.1", 10);
    EXPECT_EQ(ecore_set_option(12, &eleventh), -1);
    // A full table refuses new proxies with -1, yet a known one can still be updated because it
    // needs no free entry.
    ecore_account_info_t known = info("proxy3.example.com", "203.0.113.2", 3);
    EXPECT_EQ(ecore_set_option(12, &known), 0);
}

TEST_F(OptionsTest, UserAgentIsReplacedByACopy) {
    char text[] = "Phone/1.0";
    char* copy = ecore_set_user_agent(text);
    ASSERT_NE(copy, nullptr);
    // The context must hold its own copy, since the caller's text may be a local array as it is
    // here.
    EXPECT_NE(copy, text);
    EXPECT_STREQ(context_->user_agent, "Phone/1.0");
    EXPECT_STREQ(ecore_set_user_agent("Phone/2.0"), "Phone/2.0");
}

TEST(PublicAddressTest, PrivateAndLinkLocalPrefixes) {
    const struct {
        const char* address;
        int expected;
    } cases[] = {
        {"172.15.0.1", 1},  {"172.16.0.1", 0},  {"172.31.9.9", 0}, {"172.32.0.1", 1},  {"10.1.2.3", 0},
        {"192.168.1.1", 0}, {"169.254.1.1", 0}, {"100.10.1.1", 1}, {"203.0.113.5", 1}, {"172.2.0.1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ecore_is_public_address(c.address), c.expected) << c.address;
}

}  // namespace
}  // namespace contexttest
