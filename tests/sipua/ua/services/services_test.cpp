// Account services beyond registration: emergency numbers, forward targets, codec names, STUN,
// call completion, plug-and-play provisioning, hot desking and the preferred identity.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/util.h"
#include "reg_texts.h"
#include "support/ua_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

namespace {

using support::parse_sip;

// The base supplies the file tree root_, the account line_ and the stack context context_. This
// class adds a stub queue in place of the provisioning program, so that a test can read what was
// posted to it.
class ServicesTest : public support::UaTest {
protected:
    void SetUp() override {
        // The base goes first because the queue stub is made from root_. TearDown works the other
        // way round and ends with the base.
        UaTest::SetUp();
        // The phone context holds the key table that a test may load, so it is dropped both before
        // and after a test to keep keys and lamp states from reaching the next one.
        sipua_phone_context_discard();
        autop_ = std::make_unique<support::QueueStub>(root_, "app_AutoProvision");
    }
    void TearDown() override {
        // Tests link ecore_subscribe_t objects from their own stack into this list. Those are gone
        // once the test body has returned, also after a failed ASSERT, so the pointer has to go
        // before the base tears the context down.
        context_->subscriptions = nullptr;  // the test's own records
        sipua_nat_reset_hooks();
        sipua_util_set_local_ip(AF_INET, nullptr);
        autop_.reset();
        sipua_phone_context_discard();
        UaTest::TearDown();
    }
    // Wraps a SIP text in an event of the kind the service handlers take. The caller keeps the
    // event and releases it with ecore_event_free after the handler has returned.
    static ecore_event_t* received(const std::string& text) {
        ecore_event_t* made = nullptr;
        ecore_event_init(&made, ECORE_MESSAGE_NEW);
        made->request = parse_sip(text);
        return made;
    }
    // What the provisioning program got until now, without broadcasts.
    std::vector<support::QueueMessage> autop_messages() {
        // Waits for the queue first, since reading it at once could miss a message still on its
        // way. Messages with other ids are left out, so positions in the result count just the two
        // provisioning ids.
        wait_for_posts({autop_.get()});
        std::vector<support::QueueMessage> found;
        for (const auto& message : autop_->messages())
            if (message.id == AP_MSG_AUTOP_WITH_PNP || message.id == AP_MSG_AUTOP_PNP_START_SUBSCRIBE)
                found.push_back(message);
        return found;
    }

    std::unique_ptr<support::QueueStub> autop_;
};

// Builds a NOTIFY whose Call-ID and To tag the caller picks, as these two decide whether it
// belongs to a subscription. An empty content_type leaves the header out altogether, and
// Content-Length is computed from the body, so an empty body gives 0.
std::string notify(const std::string& call_id, const std::string& to_tag, const std::string& content_type,
                   const std::string& body) {
    return "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.9:5060;branch=z9hG4bKn1\r\n"
           "From: <sip:prov@192.0.2.9>;tag=srv\r\n"
           "To: <sip:MAC001122334455@224.0.1.75>;tag=" + to_tag + "\r\n"
           "Call-ID: " + call_id + "\r\n"
           "CSeq: 1 NOTIFY\r\n"
           "Event: ua-profile\r\n" +
           (content_type.empty() ? "" : "Content-Type: " + content_type + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(ServicesTest, EmergencyNumbersMatchTheWholeUserPart) {
    root_.write("/config/user/user.ini", "[Emergency]\nstrNumberList=110,112,911\n");
    // The dialled text may be a bare number, a URI or a name-addr with parameters; the user part
    // is taken out first and then compared as a whole. With 112 in the list, 1120 and 11 both
    // fail, so neither a prefix nor a longer number counts. A URI without a user part is no match
    // either.
    const struct {
        const char* dialled;
        int emergency;
    } cases[] = {
        {"112", 1}, {"sip:112@127.0.0.2", 1}, {"\"Help\" <sip:911@pbx.test;user=phone>", 1},
        {"1120", 0}, {"11", 0},                {"sip:1120@127.0.0.2", 0},
        {"sip:127.0.0.2", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sipua_misc_is_emergency_call(c.dialled), c.emergency) << c.dialled;
    EXPECT_TRUE(support::log_contains("[001] EMERGENCY CALL"));
}

TEST_F(ServicesTest, ForwardTargetsAndUris) {
    // A target without a host gets the given host and port, one with a host keeps its own. Port
    // 5060 is left out when it comes from the arguments but kept when the target spells it out,
    // and port 0 adds none. An IPv6 host is put in brackets, a tel: target passes unchanged, and
    // with direct_ip the address serves as user and host alike.
    const struct {
        const char* target;
        const char* host;
        int port;
        int direct_ip;
        const char* uri;
    } uris[] = {
        {"200", "192.0.2.1", 5062, 0, "sip:200@192.0.2.1:5062"},
        {"200", "192.0.2.1", 5060, 0, "sip:200@192.0.2.1"},
        {"sip:200@pbx.test:5060", "192.0.2.1", 5060, 0, "sip:200@pbx.test:5060"},
        {"200@pbx.test", "192.0.2.1", 0, 0, "sip:200@pbx.test"},
        {"sips:200", "192.0.2.1", 5062, 0, "sips:200@192.0.2.1:5062"},
        {"200", "2001:db8::1", 5062, 0, "sip:200@[2001:db8::1]:5062"},
        {"200", "2001:db8::1", 0, 0, "sip:200@[2001:db8::1]"},
        {"tel:+4930123", "192.0.2.1", 5062, 0, "tel:+4930123"},
        {"192.0.2.7", "192.0.2.1", 0, 1, "sip:192.0.2.7@192.0.2.7"},
    };
    char out[64];
    for (const auto& c : uris) {
        EXPECT_EQ(sipua_misc_build_forward_uri(c.target, out, sizeof out, c.host, c.port, c.direct_ip), 0);
        EXPECT_STREQ(out, c.uri) << c.target;
    }
    char small[12];
    EXPECT_EQ(sipua_misc_build_forward_uri("200", small, sizeof small, "192.0.2.1", 5062, 0), -1);  // never cut
    EXPECT_STREQ(small, "");
    // A missing target is reported as an error, even though the buffer is large enough.
    EXPECT_EQ(sipua_misc_build_forward_uri(nullptr, out, sizeof out, "h", 0, 0), -1);

    const struct {
        const char* target;
        const char* user;
    } users[] = {
        {"tel:+4930123@pbx.test", "tel:+4930123"},
        {"sip:sip:200@a@b", "sip:200@a"},
        {"sip:sip:200@a", "sip:200@a"},
        {"sip:tel:300@pbx.test", "tel:300"},
        {"sip:200@pbx.test", "sip:200@pbx.test"},
    };
    for (const auto& c : users) {
        EXPECT_EQ(sipua_misc_forward_target_user(c.target, out, sizeof out), 0);
        EXPECT_STREQ(out, c.user) << c.target;
    }
    // The limit is the size passed in, 8, and not the 12 bytes of the array. The 16 characters of
    // the URI do not fit, so the call fails.
    EXPECT_EQ(sipua_misc_forward_target_user("sip:200@pbx.test", small, 8), -1);
}

TEST_F(ServicesTest, UsersNumbersCodecsAndVoiceQualityTests) {
    // Eight bytes leave room for seven characters. Unlike the forward URI, a user that is too long
    // is cut and still counts as success: bobbybobby gives bobbybo.
    char user[8];
    EXPECT_EQ(sipua_misc_uri_get_user("\"Bob\" <sip:bob@pbx.test>", user, sizeof user), 0);
    EXPECT_STREQ(user, "bob");
    EXPECT_EQ(sipua_misc_uri_get_user("sip:bobbybobby@pbx.test", user, sizeof user), 0);
    EXPECT_STREQ(user, "bobbybo");
    // A URI without an @ has no user part. That is no error: the result is 0 with an empty string,
    // so callers have to look at the text as well.
    EXPECT_EQ(sipua_misc_uri_get_user("sip:pbx.test", user, sizeof user), 0);
    EXPECT_STREQ(user, "");

    // Plus sign, spaces and parentheses are accepted between the digits and a single letter spoils
    // the number. Empty text passes, a null pointer does not.
    EXPECT_EQ(sipua_misc_is_number("+1 (555) 123"), 1);
    EXPECT_EQ(sipua_misc_is_number(""), 1);
    EXPECT_EQ(sipua_misc_is_number("555a"), 0);
    EXPECT_EQ(sipua_misc_is_number(nullptr), 0);

    // Allocated with the stack's own allocator to pair with core_util_free below. The entry is
    // value-initialised before the names are copied in, so its next pointer is null and the list
    // ends here.
    auto* g723 = static_cast<sipua_codec_entry_t*>(core_util_malloc(sizeof(sipua_codec_entry_t)));
    *g723 = sipua_codec_entry_t{};
    std::strcpy(g723->name, "G723");
    std::strcpy(g723->configured_name, "G723_53");
    // Hung behind the account's first codec entry, where the lookup for G723 finds it and takes
    // its configured_name.
    line_->codecs.next = g723;
    // For iLBC the mode parameter picks the name, 30 giving iLBC_13_3 and 20 giving iLBC_15_2,
    // whatever the case of name and parameter. G723 takes the name configured on the account,
    // G729a drops its suffix, and a codec without a rule keeps its name.
    const struct {
        const char* name;
        const char* parameters;
        const char* mapped;
    } codecs[] = {
        {"iLBC", "mode=30", "iLBC_13_3"}, {"ilbc", "MODE=20", "iLBC_15_2"}, {"G723", "", "G723_53"},
        {"G729a", "", "G729"},            {"PCMU", "", "PCMU"},
    };
    for (const auto& c : codecs) {
        // The name is rewritten in place and can grow, as from iLBC to the nine characters of
        // iLBC_13_3, so it needs a writable buffer larger than the input.
        char name[20];
        std::strcpy(name, c.name);
        sipua_misc_map_codec_name(name, sizeof name, c.parameters);
        EXPECT_STREQ(name, c.mapped) << c.name;
    }
    // Unlinked before it is freed, so that the account does not keep a pointer to released memory.
    line_->codecs.next = nullptr;
    core_util_free(g723);

    // Two Call-Info headers, with the PESQ parameter in the second and its value in capitals. A
    // search that stopped at the first header would miss it.
    core_message_t* invite = parse_sip(
        "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKi\r\nFrom: <sip:t@x>;tag=1\r\n"
        "To: <sip:alice@127.0.0.1>\r\nCall-ID: q1\r\nCSeq: 1 INVITE\r\nCall-Info: <sip:x>;answer-after=0\r\n"
        "Call-Info: <sip:x>;PESQ=TRUE\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(sipua_misc_pesq_requested(invite), 1);
    core_message_free(invite);
    EXPECT_TRUE(support::log_contains("[001] enable PESQ"));

    // Samples from both sides, among them the neighbours 55 and 56, where the answer changes.
    for (unsigned type : {10u, 14u, 16u, 48u, 54u, 55u}) EXPECT_EQ(sipua_cfg_key_type_has_target(type), 1) << type;
    for (unsigned type : {0u, 13u, 21u, 56u}) EXPECT_EQ(sipua_cfg_key_type_has_target(type), 0) << type;
}

TEST_F(ServicesTest, StunIsUsedOnlyBetweenAPrivatePhoneAndAPublicServer) {
    const struct {
        const char* stun;
        const char* server;
        const char* local;
        int result;
        bool disable_log;
    } cases[] = {
        {"", "192.0.2.1", "10.1.0.2", -1, false},
        {"0.0.0.0", "192.0.2.1", "10.1.0.2", -1, false},
        {"192.0.2.50:3478", "192.168.1.5", "10.1.0.2", -1, true},  // private SIP server
        {"192.0.2.50", "192.0.2.1", "198.51.100.2", -1, true},     // public phone
        {"192.0.2.50:3478", "192.0.2.1", "10.1.0.2", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stun) + " " + c.server + " " + c.local);
        // Emptied so that a row is judged by its own log lines and not by those of the row before.
        support::clear_log();
        // Switched on again for each row, because a refused preparation turns traversal off on the
        // account, as the check below shows.
        line_->nat.traversal = 1;
        std::strcpy(line_->nat.stun_server, c.stun);
        std::strcpy(line_->server_host, c.server);
        EXPECT_EQ(sipua_misc_stun_prepare(line_, c.local), c.result);
        EXPECT_EQ(line_->nat.traversal, c.result == 0 ? 1 : 0);
        EXPECT_EQ(support::log_contains(std::string("[001] STUN: Server ip is ") + c.server + ", Local ip is " +
                                        c.local + " ,Disable STUN "),
                  c.disable_log);
    }
    EXPECT_EQ(line_->stun_server_address.port, 3478);
}

// Kept at namespace level because scripted_stun has no parameter through which a test could tell
// it whether to answer.
bool g_stun_answers = true;
// Takes the place of the network exchange. Without an answer it returns -1 and leaves the output
// untouched, so whatever address the caller then uses comes from its own state.
int scripted_stun(const stun_address_t*, stun_address_t* mapped, int) {
    if (!g_stun_answers) return -1;
    *mapped = stun_address_t{};
    mapped->family = STUN_FAMILY_IPV4;
    mapped->port = 40000;
    // The first octet sits in the highest byte: 0xCB is 203, 0x00 is 0, 0x71 is 113 and 0x05 is 5.
    // The port above is likewise a plain integer and not in network order.
    mapped->address.ipv4 = 0xCB007105;  // 203.0.113.5
    return 0;
}

TEST_F(ServicesTest, AMappedAnswerFillsTheFirewallFieldsAndAFailedBindingKeepsTheEarlierOne) {
    sipua_util_set_local_ip(AF_INET, "10.1.0.2");
    sipua_nat_hooks()->stun_bind = scripted_stun;
    std::strcpy(line_->nat.stun_server, "192.0.2.50");
    std::strcpy(line_->server_host, "192.0.2.1");
    const struct {
        bool answers;
        const char* address;  // of the Contact rewriting
        const char* port;
    } cases[] = {{false, "10.1.0.2", "5062"}, {true, "203.0.113.5", "40000"}, {false, "203.0.113.5", "40000"}};
    for (const auto& c : cases) {
        line_->nat.traversal = 1;
        g_stun_answers = c.answers;
        // Cleared before each binding so that the third row cannot pass on leftovers. The mapped
        // address must be filled in again from what the account remembers.
        std::memset(&context_->udp_state, 0, sizeof context_->udp_state);
        // The result is 0 in the failing rows too: a STUN failure does not make the binding step
        // fail, it only decides which address is written.
        EXPECT_EQ(sipua_misc_stun_bind_sip_port(17, 5062), 0);
        EXPECT_STREQ(context_->udp_state.masquerade_address, c.address) << c.answers;
        EXPECT_STREQ(context_->udp_state.masquerade_port, c.port);
    }
    // Checked after a failed binding, so these values are the ones stored by the second row.
    EXPECT_EQ(line_->mapped_sip_address.port, 40000);
    EXPECT_EQ(line_->mapped_sip_address.ipv4, 0xCB007105u);
    EXPECT_STREQ(context_->tcp_state.masquerade_address, "203.0.113.5");
    EXPECT_TRUE(support::log_contains("[001] STUN udp_firewall_ip:203.0.113.5:40000"));
    EXPECT_TRUE(support::log_contains("[001] STUN binding source port:5062"));
}

// Starts from a zeroed record, so unused fields and the bytes behind the names are zero. The names
// are copied without a length check and must fit their fields.
sipua_user_info_t party(const char* display, const char* user, const char* host) {
    sipua_user_info_t record{};
    std::strcpy(record.display_name, display);
    std::strcpy(record.user, user);
    std::strcpy(record.host, host);
    return record;
}

TEST_F(ServicesTest, CallCompletionUsesAWatchingKeyOrSubscribesToTheDialogs) {
    // The first memory key watches bob on account 1. It becomes entry 0 of the key table, and the
    // status 5 stored there below is what the status message later has to report.
    root_.write("/config/user/ziRazod.ini", "[memory1]\nLine=1\nDKtype=16\nValue=bob\n");
    sipua_cfg_load_key_table();
    sipua_phone_context_get()->key_table->status.status[0] = 5;
    line_->subscribe_cc_expire = 1800;
    const sipua_user_info_t bob = party("Bob", "bob", "pbx.test");
    // An lparam of 1 starts the monitoring and 0 stops it. The size is passed apart from the
    // record so that a shortened one can be sent, and the handler is looked up by message id as in
    // real dispatch.
    const auto start = [&](LPARAM lparam, int size) {
        ORV_MsgQueueHelper::msgObject msg(SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, 1, lparam, &bob,
                                          static_cast<std::size_t>(size), nullptr);
        return sipua_disp_find_app_handler(msg)(msg);
    };

    // A live subscription with its dialog to bob, as the busy-lamp key made it.
    core_message_t* watching = parse_sip(
        "SUBSCRIBE sip:bob@pbx.test SIP/2.0\r\nVia: SIP/2.0/UDP 10.1.0.2;branch=z9hG4bKw\r\n"
        "From: <sip:alice@127.0.0.2>;tag=w\r\nTo: <sip:bob@pbx.test>\r\nCall-ID: w1@10.1.0.2\r\n"
        "CSeq: 1 SUBSCRIBE\r\nEvent: dialog\r\nContent-Length: 0\r\n\r\n");
    core_transaction_t watch_sent{};
    watch_sent.orig_request = watching;
    ecore_dialog_t watch_dialog{};
    ecore_subscribe_t watch{};
    // A dialog and the original SUBSCRIBE to bob, linked together, are what make this a live
    // subscription for the party asked about.
    watch.outgoing_subscribe = &watch_sent;
    watch.dialogs = &watch_dialog;
    context_->subscriptions = &watch;
    EXPECT_EQ(start(1, sizeof bob), 0);
    EXPECT_EQ(line_->cc_monitoring, 1);
    EXPECT_STREQ(line_->cc_monitored_user, "bob");
    std::vector<support::QueueMessage> posted;
    for (const support::QueueMessage& message : phone_messages())
        if (message.id != PHONE_MSG_BLF_STATUS_UPDATE) posted.push_back(message);  // the key table's load posts it
    // Asserted rather than expected, because the lines below index into the vector.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].id, PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT);
    EXPECT_EQ(posted[0].lparam, 1);
    ASSERT_EQ(posted[0].extra.size(), sizeof(sipua_user_info_t));
    sipua_user_info_t self{};
    // The message carries the record as raw bytes, so it is copied into a real object once its
    // size has been checked. It names the account's own party, alice at her server, and not bob.
    std::memcpy(&self, posted[0].extra.data(), sizeof self);
    EXPECT_STREQ(self.user, "alice");
    EXPECT_STREQ(self.host, "127.0.0.2");
    EXPECT_EQ(posted[1].id, PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE);
    EXPECT_EQ(posted[1].lparam, 5);
    EXPECT_EQ(start(0, sizeof bob), 0);
    EXPECT_EQ(line_->cc_monitoring, 0);

    // Taken off the list before its request is freed, since the list still leads to that message.
    // From here on no subscription watches bob, and the next start has to make its own.
    context_->subscriptions = nullptr;
    core_message_free(watching);
    // This stack context sends nothing: the SUBSCRIBE is built for bob's dialogs and refused.
    EXPECT_EQ(start(1, sizeof bob), 0);
    EXPECT_TRUE(support::log_contains("[001] build fail, SUB event=dialog to=sip:bob@pbx.test"));
    EXPECT_TRUE(support::log_contains("[001] start SUB CC:sip:bob@pbx.test"));
    // With no watching subscription left, stopping takes the unsubscribe path and logs it.
    EXPECT_EQ(start(0, sizeof bob), 0);
    EXPECT_TRUE(support::log_contains("[001] UNSUB type=9 uri=bob"));

    // The successful start above already logged a line with this text, which would make the
    // negative check fail.
    support::clear_log();
    EXPECT_EQ(start(1, sizeof bob - 1), -1);  // a record cut short
    EXPECT_FALSE(support::log_contains("SUB event=dialog"));
}

TEST_F(ServicesTest, CallCompletionStatusComesFromTheMonitoredParty) {
    line_->cc_monitoring = 1;
    std::strcpy(line_->cc_monitored_user, "bob");
    // Carol is not the monitored user, so her NOTIFY must post nothing. Had it been taken, two
    // messages would be counted below.
    for (const char* from : {"sip:carol@pbx.test", "sip:bob@pbx.test"}) {
        ecore_event_t* event = received("NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKc\r\n"
                                        "From: <" + std::string(from) + ">;tag=a\r\nTo: <sip:alice@127.0.0.2>;tag=b\r\n"
                                        "Call-ID: cc1\r\nCSeq: 2 NOTIFY\r\nContent-Length: 0\r\n\r\n");
        sipua_cc_notify_status(event, 4);
        ecore_event_free(event);
    }
    auto posted = phone_messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE);
    EXPECT_EQ(posted[0].lparam, 4);
    // The posted record is built from the To header of the NOTIFY, which is the account's own
    // side.
    sipua_user_info_t to{};
    std::memcpy(&to, posted[0].extra.data(), sizeof to);
    EXPECT_STREQ(to.display_name, "");  // the To party as the call layer reads it
    EXPECT_STREQ(to.user, "alice");
    EXPECT_STREQ(to.host, "127.0.0.2");
}

TEST_F(ServicesTest, PlugAndPlaySubscribesAndTakesOnlyTheUrlOfItsOwnNotify) {
    root_.write("/trelvik/config/Setting/autop.cfg", "[PNP]\nPnp=1\nPnpMethod=0\n");
    core_message_t* subscribe = parse_sip(
        "SUBSCRIBE sip:MAC001122334455@224.0.1.75 SIP/2.0\r\nVia: SIP/2.0/UDP 10.1.0.2;branch=z9hG4bKs\r\n"
        "From: <sip:MAC001122334455@224.0.1.75>;tag=mine\r\nTo: <sip:MAC001122334455@224.0.1.75>\r\n"
        "Call-ID: pnp7@10.1.0.2\r\nCSeq: 1 SUBSCRIBE\r\nEvent: ua-profile\r\nContent-Length: 0\r\n\r\n");
    // The transaction the subscription layer made of the SUBSCRIBE, before the stack thread sent
    // it: its own copies of Call-ID and From, no request taken yet.
    core_transaction_t sent{};
    sent.stack.app_type = 10;
    // Borrowed pointers into the parsed SUBSCRIBE, not copies, so that message has to live until
    // the last NOTIFY has been handled and is freed at the end of the test.
    sent.callid = subscribe->call_id;
    sent.from = subscribe->from;
    ecore_subscribe_t subscription{};
    subscription.outgoing_subscribe = &sent;
    context_->subscriptions = &subscription;
    // Filled in beforehand so that the empty string expected after the call proves it was cleared.
    std::strcpy(context_->options.outbound_proxy, "127.0.0.2 5060");

    sipua_misc_pnp_subscribe();
    // This stack context sends nothing: the SUBSCRIBE is built and refused.
    EXPECT_TRUE(support::log_contains("[001] build fail, SUB event=ua-profile;profile-type=\"device\";vendor=\"Trelvik\";model=\""));
    EXPECT_TRUE(support::log_contains("@224.0.1.75>\n"));
    EXPECT_STREQ(context_->options.outbound_proxy, "");  // the next hop cleared afterwards
    EXPECT_STREQ(line_->pnp_call_id, "pnp7@10.1.0.2");

    line_->direct_ip = 1;
    const char* url = "http://prov.example.test/p.cfg";
    // A NOTIFY must match in two ways: its Call-ID is the one of the subscription and its To tag
    // equals the From tag of the SUBSCRIBE. The first misses on the Call-ID, the second on the
    // tag, and the third matches on both.
    for (const auto& [call_id, tag] : {std::pair{"other@x", "mine"}, std::pair{"pnp7@10.1.0.2", "theirs"},
                                       std::pair{"pnp7@10.1.0.2", "mine"}}) {
        ecore_event_t* event = received(notify(call_id, tag, "application/url", url));
        sipua_misc_pnp_notify(event);
        ecore_event_free(event);
    }
    EXPECT_TRUE(support::log_contains("[001] PNP notify of no subscription of ours ignored"));
    EXPECT_STREQ(line_->provisioning_url, url);
    // Asking for the state posts the stored URL once more, which is why two URL messages are
    // expected below, one from the NOTIFY and one from this query.
    auto query = support::ua_message(SIP_MSG_QUERY_PNP_STATE, 1, -1);
    sipua_disp_find_app_handler(query)(query);

    auto posted = autop_messages();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].id, AP_MSG_AUTOP_PNP_START_SUBSCRIBE);
    EXPECT_EQ(posted[0].extra.size(), 100u);
    EXPECT_EQ(posted[0].extra.rfind("<sip:MAC", 0), 0u);
    for (int n : {1, 2}) {
        EXPECT_EQ(posted[n].id, AP_MSG_AUTOP_WITH_PNP);
        // Text travels in fields of fixed size, 100 bytes for the address and 512 for the URL. The
        // comparison through c_str stops at the first zero and so ignores the padding.
        ASSERT_EQ(posted[n].extra.size(), 512u);
        EXPECT_STREQ(posted[n].extra.c_str(), url);
    }
    core_message_free(subscribe);
}

TEST_F(ServicesTest, PlugAndPlayByBroadcastAndWhenOff) {
    root_.write("/trelvik/config/Setting/autop.cfg", "[PNP]\nPnp=1\nPnpMethod=1\n");
    sipua_misc_pnp_subscribe();
    EXPECT_TRUE(support::log_contains("@255.255.255.255:8060>\n"));
    // Removes the lines of the broadcast subscription, as the check further down wants no such
    // line from the next two calls.
    support::clear_log();

    // Provisioning is still on here, so this setting alone must hold the subscription back.
    // Afterwards it is emptied again and Pnp set to 0, to test the other condition by itself.
    root_.write("/trelvik/config/Network/Network.cfg", "[REGSURGE]\nCheckAutopResultBeforRegister=1\n");
    sipua_misc_pnp_subscribe();
    root_.write("/trelvik/config/Setting/autop.cfg", "[PNP]\nPnp=0\n");
    root_.write("/trelvik/config/Network/Network.cfg", "");
    sipua_misc_pnp_subscribe();
    EXPECT_FALSE(support::log_contains("SUB event=ua-profile"));
    ecore_event_t* event = received(notify("x", "y", "application/url", "http://a/b"));
    sipua_misc_pnp_notify(event);
    ecore_event_free(event);
    EXPECT_TRUE(support::log_contains("[001] PNP disable"));
    EXPECT_STREQ(line_->provisioning_url, "");
}

TEST_F(ServicesTest, HotDeskingPushesTheXmlBody) {
    // XML is handed on as it stands. An empty body is reported as well, with lparam -1 and no
    // text, while another content type posts nothing, so three events give two messages.
    for (const auto& [type, body] : {std::pair{"application/xml", "<logon user=\"7\"/>"}, std::pair{"", ""},
                                     std::pair{"text/plain", "ignored"}}) {
        ecore_event_t* event = received(notify("h1", "t", type, body));
        sipua_misc_hotdesk_notify(event);
        ecore_event_free(event);
    }
    auto posted = phone_messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].id, PHONE_MSG_XML_SIP_NOTIFY);
    EXPECT_EQ(posted[0].wparam, 1u);
    EXPECT_EQ(posted[0].extra, "<logon user=\"7\"/>");
    EXPECT_EQ(posted[1].lparam, -1);
    EXPECT_EQ(posted[1].extra, "");
    EXPECT_TRUE(support::log_contains("[001] hoy desking content null"));
}

TEST_F(ServicesTest, PreferredIdentityOfRequests) {
    core_message_t* received_invite = parse_sip(
        "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKp\r\nFrom: <sip:t@x>;tag=1\r\n"
        "To: <sip:alice@127.0.0.1>\r\nCall-ID: p1\r\nCSeq: 1 INVITE\r\nP-Called-Party-ID: <sip:+100@pbx.test>\r\n"
        "Content-Length: 0\r\n\r\n");
    // Runs the function on a fresh REGISTER, so no header is left from an earlier call. The value
    // is copied into a string before the request that owns it is freed, and a missing header is
    // returned as empty text.
    const auto identity = [&](const core_message_t* received) {
        core_message_t* request = parse_sip(regtest::register_text());
        sipua_util_add_preferred_identity(request, received);
        const char* value = sipua_util_get_header_value(request, "P-Preferred-Identity");
        const std::string found = value != nullptr ? value : "";
        core_message_free(request);
        return found;
    };
    // The steps build on each other through the account. The called party of a received request is
    // used first; without one and without special settings no header is added.
    EXPECT_EQ(identity(received_invite), "<sip:+100@pbx.test>");
    EXPECT_EQ(identity(nullptr), "");
    line_->anonymous_call = 1;
    EXPECT_EQ(identity(nullptr), "<sip:alice@127.0.0.2>");
    // For an anonymous call, the identity the account was given replaces the address built from
    // its own user and server.
    std::strcpy(line_->associated_identity, "<sip:+200@pbx.test>");
    EXPECT_EQ(identity(nullptr), "<sip:+200@pbx.test>");
    line_->anonymous_call = 0;
    // The associated identity is still set at this point, yet the shared line's number wins and is
    // joined with the account's server.
    line_->share_line = 2;
    std::strcpy(line_->bla_number, "300");
    EXPECT_EQ(identity(nullptr), "<sip:300@127.0.0.2>");
    core_message_free(received_invite);
}

}  // namespace
