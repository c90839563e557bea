// User-agent utilities: counters, RTP ports, URI builder, header helpers and the message dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_util.h"

namespace {

using core_test::LogRecorder;

// Exercises the helpers on plain strings and on parsed messages, along with the RSeq counter and
// the RTP port pool, which belong to the whole process. Message tests follow one path: parse or
// build a message, call the helper, compare the result, free the message. Since the counter keeps
// running between tests, RSeq is checked against its lower bound of 49 and not an exact number.
// Ports taken from the pool have to be given back for the same reason.
TEST(UaUtilTest, RseqStartsAt49AndDrawsAreUniqueAcrossThreads) {
    const int first = sipua_util_next_rseq();
    EXPECT_GE(first, 49);
    // Each thread fills its own vector, so the counter is the only thing they share. The outer
    // vector is not resized after the threads start, which keeps their references valid.
    std::vector<std::vector<int>> draws(8);
    std::vector<std::thread> threads;
    for (auto& list : draws)
        threads.emplace_back([&list] {
            for (int i = 0; i < 10000; ++i) list.push_back(sipua_util_next_rseq());
        });
    for (std::thread& thread : threads) thread.join();
    std::set<int> seen;
    for (const auto& list : draws) seen.insert(list.begin(), list.end());
    // 8 threads with 10000 draws each give 80000 values; a single lost update would repeat a
    // number and make the set smaller.
    EXPECT_EQ(80000u, seen.size());
}

TEST(UaUtilTest, RtpPortsAreEvenHeldProcessWideAndWrap) {
    // Both ends belong to the range, which makes 11 even ports from 11780 to 11800.
    sipua_util_set_rtp_range(11780, 11800);
    const int held = sipua_util_next_rtp_port();
    EXPECT_EQ(11780, held);
    EXPECT_EQ(11782, sipua_util_next_rtp_port());
    // A released port is not handed out next. The search goes on at 11784 and reaches 11782 again
    // only after passing the upper end.
    sipua_util_release_rtp_port(11782);
    std::set<int> ports{held};
    for (int i = 0; i < 9; ++i) ports.insert(sipua_util_next_rtp_port());
    EXPECT_EQ(10u, ports.size());                // 11780 and 11784 .. 11800, none twice
    EXPECT_EQ(11782, sipua_util_next_rtp_port());  // wrapped past 11800, 11780 still held
    // Release all 11 ports, since held ones would stay taken for any later user in this process.
    for (int port = 11780; port <= 11800; port += 2) sipua_util_release_rtp_port(port);
}

TEST(UaUtilTest, RandomFreePortRefusesAnEmptyRange) {
    // The upper bound is exclusive, so equal bounds leave no candidate and the answer is -1.
    EXPECT_EQ(-1, sipua_util_random_free_port(2, 20000, 20000));
    const int port = sipua_util_random_free_port(2, 40000, 40100);
    EXPECT_GE(port, 40000);
    EXPECT_LT(port, 40100);
}

TEST(UaUtilTest, BuildUri) {
    char out[128];
    ASSERT_EQ(0, sipua_util_build_uri("Alice", "100", "fd00::1", 5060, "udp", 10, 1, out, sizeof out));
    // Port 5060 and transport udp are left out of the result, and the IPv6 address gets its
    // brackets.
    EXPECT_STREQ("\"Alice\"<sip:100@[fd00::1]>", out);
    ASSERT_EQ(0, sipua_util_build_uri("", "100", "10.0.0.1", 5062, "TCP", 2, 1, out, sizeof out));
    // An empty display name leaves no quotes behind. Port 5062 is written, and the transport keeps
    // the spelling the caller gave.
    EXPECT_STREQ("<sip:100@10.0.0.1:5062;transport=TCP>", out);
    ASSERT_EQ(0, sipua_util_build_uri("Bob", "", "host", 0, nullptr, 2, 0, out, sizeof out));
    // With the flag at 0 the bare URI is built, so neither the name Bob nor the angle brackets
    // appear. The empty user also drops the @, and port 0 and a null transport add nothing.
    EXPECT_STREQ("sip:host", out);
    EXPECT_EQ(-1, sipua_util_build_uri("a", "b", nullptr, 0, nullptr, 2, 1, out, sizeof out));
}

TEST(UaUtilTest, ParamValue) {
    struct row {
        const char* text;
        const char* name;
        int size;
        int result;
        const char* value;
    };
    // A missing parameter, an empty value and an empty quoted value all end in -6. Size 4 cuts
    // abcdefgh to abc plus the terminator and still counts as success. A null name asks for the
    // text before the first semicolon.
    const row rows[] = {
        {"<sip:a@b>;expires = \"3600\" ;q=1", "expires", 32, 0, "3600"},
        {"<sip:a@b>;q=1", "expires", 32, -6, ""},
        {"<sip:a@b>;expires=", "expires", 32, -6, ""},
        {"<sip:a@b>;expires=\"\"", "expires", 32, -6, ""},
        {"<sip:a@b>;tag=abcdefgh", "tag", 4, 0, "abc"},
        {"active;expires=60", nullptr, 32, 0, "active"},
    };
    for (const row& r : rows) {
        // The buffer starts with x, so an empty string after -6 proves that the helper cleared it.
        char out[32] = "x";
        EXPECT_EQ(r.result, sipua_util_get_param_value(r.text, r.name, out, r.size)) << r.text;
        EXPECT_STREQ(r.value, out) << r.text;
    }
    char out[4];
    EXPECT_EQ(-2, sipua_util_get_param_value(nullptr, "a", out, sizeof out));
}

TEST(UaUtilTest, SupportedRequireAndMinExpires) {
    core_message_t* message = nullptr;
    ASSERT_EQ(0, core_message_init(&message));
    // Without a Min-Expires header the helper answers 30.
    EXPECT_EQ(30, sipua_util_get_min_expires(message));
    ASSERT_EQ(0, core_message_set_header(message, "Supported", "timer"));
    // The option joins the existing Supported value after a comma instead of adding a second
    // header. The lookup below finds it under a lower-case name.
    ASSERT_EQ(0, sipua_util_add_supported(message, "100rel"));
    EXPECT_STREQ("timer,100rel", sipua_util_get_header_value(message, "supported"));
    EXPECT_EQ(1, sipua_util_supported_has(message, "timer,100rel"));
    // supported_has compares the whole header value, so timer alone does not match timer,100rel.
    // require_has, in contrast, finds 100rel within a longer list.
    EXPECT_EQ(0, sipua_util_supported_has(message, "timer"));
    ASSERT_EQ(0, core_message_set_header(message, "Require", "precondition, 100rel"));
    EXPECT_EQ(1, sipua_util_require_has(message, "100rel"));
    EXPECT_EQ(0, sipua_util_require_has(message, "replaces"));
    ASSERT_EQ(0, core_message_set_header(message, "Min-Expires", "120"));
    EXPECT_EQ(120, sipua_util_get_min_expires(message));
    core_message_free(message);
}

TEST(UaUtilTest, DumpMasksCredentials) {
    // A plain TEST has no fixture, so the recorder and the log level are set up here and reset at
    // the end. The dump logs under the SDL module, which must be open at INFO.
    LogRecorder::install();
    slog_set_level(SLOG_MODULE_SDL, SLOG_LEVEL_INFO);
    LogRecorder::clear();
    // Every secret has its own recognisable text, so a search of the output shows which one got
    // through.
    sipua_util_dump_msg(
        "REGISTER sip:pbx SIP/2.0\r\n"
        "Authorization: Digest username=\"100\", nonce=\"n0nce\", response=\"0123abcd\", cnonce=\"c0c0\", nc=00000001\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S3cr3tKeyS3cr3tKeyS3cr3tKeyS3cr3tKey|2^31|1:1\r\n"
        "a=crypto:2 F8_128_HMAC_SHA1_80 inline:An0therKeyAn0therKeyAn0therKey12345678\r\n"
        "k=clear:pl41nk3y\r\n"
        "trailing without feed");
    // The lines are joined so that the checks do not depend on how the dump divides the message.
    std::string all;
    for (const std::string& line : LogRecorder::lines()) all += line;
    EXPECT_NE(std::string::npos, all.find("REGISTER sip:pbx SIP/2.0"));
    EXPECT_NE(std::string::npos, all.find("username=\"100\""));
    EXPECT_EQ(std::string::npos, all.find("n0nce"));
    EXPECT_EQ(std::string::npos, all.find("0123abcd"));
    EXPECT_EQ(std::string::npos, all.find("c0c0"));
    // Only the key is replaced by ***. The suite before it and the fields after the first | stay
    // readable.
    EXPECT_NE(std::string::npos, all.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:***|2^31|1:1"));
    EXPECT_EQ(std::string::npos, all.find("S3cr3t"));
    EXPECT_EQ(std::string::npos, all.find("An0ther"));
    EXPECT_EQ(std::string::npos, all.find("pl41n"));
    // The last piece has no line feed, and the dump does not log it.
    EXPECT_EQ(std::string::npos, all.find("trailing"));
    slog_reset();
}

}  // namespace

namespace {

// Initialises the parser on each call because these tests have no fixture to do it. The caller
// owns the result and frees it with core_message_free.
core_message_t* parsed(const std::string& text) {
    core_parser_init();
    core_message_t* message = nullptr;
    EXPECT_EQ(0, core_message_init(&message));
    EXPECT_EQ(0, core_message_parse(message, text.c_str(), text.size()));
    return message;
}

const char* const kRegisterRequest =
    "REGISTER sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.9:5062;branch=z9hG4bK1\r\nFrom: <sip:100@pbx>;tag=a\r\n"
    "To: <sip:100@pbx>\r\nCall-ID: c\r\nCSeq: 1 REGISTER\r\nContact: <sip:100@10.0.0.9:5062>\r\nContent-Length: 0\r\n\r\n";

TEST(UaUtilTest, GrantedExpires) {
    core_message_t* request = parsed(kRegisterRequest);
    // The head stops before Content-Length, so each row can add its headers before the closing
    // part is appended.
    const std::string head =
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.9:5062;branch=z9hG4bK1\r\nFrom: <sip:100@pbx>;tag=a\r\n"
        "To: <sip:100@pbx>;tag=b\r\nCall-ID: c\r\nCSeq: 1 REGISTER\r\n";
    struct row {
        std::string headers;
        int expires;
    };
    // An Expires header wins over the Contact parameter, 1800 against 60. Among several contacts
    // the one with the request's host and port counts: the second has port 5060, so the third
    // gives 120. A lone contact is used even with another host, giving 60. With neither source the
    // result is 0.
    const row rows[] = {
        {"Expires: 1800\r\nContact: <sip:100@10.0.0.9:5062>;expires=60\r\n", 1800},
        {"Contact: <sip:100@10.0.0.7:5062>;expires=60\r\nContact: <sip:100@10.0.0.9:5060>;expires=90\r\n"
         "Contact: <sip:100@10.0.0.9:5062>;expires=120\r\n",
         120},
        {"Contact: <sip:100@10.0.0.7>;expires=60\r\n", 60},
        {"Contact: <sip:100@10.0.0.9:5062>\r\n", 0},
    };
    for (const row& r : rows) {
        core_message_t* answer = parsed(head + r.headers + "Content-Length: 0\r\n\r\n");
        EXPECT_EQ(r.expires, sipua_util_get_granted_expires(answer, request)) << r.headers;
        core_message_free(answer);
    }
    core_message_free(request);
}

}  // namespace

namespace {

TEST(UaUtilTest, SlotsLiteralsAndReferredBy) {
    // Zeroed slots count as free, so the array must be cleared before the first add.
    sipua_util_slot_t slots[2] = {};
    EXPECT_EQ(0, sipua_util_slot_add(slots, 2, "a", "1"));
    EXPECT_EQ(0, sipua_util_slot_add(slots, 2, "b", std::string(150, 'x').c_str()));
    // The 150 characters are cut to 99 and the add still reports success.
    EXPECT_EQ(99u, std::string(slots[1].value).size());
    // Both slots are taken by now, so a further name is refused with -1.
    EXPECT_EQ(-1, sipua_util_slot_add(slots, 2, "c", "3"));
    EXPECT_EQ(-1, sipua_util_slot_add(slots, 2, "", "3"));

    EXPECT_EQ(1, sipua_util_is_ipv4_literal("10.0.0.1"));
    EXPECT_EQ(0, sipua_util_is_ipv4_literal("fd00::1"));
    EXPECT_EQ(1, sipua_util_is_ipv6_literal("fd00::1"));
    EXPECT_EQ(0, sipua_util_is_ip_address("pbx.example"));
    // Null answers 0, the same as a host name, and not an error code.
    EXPECT_EQ(0, sipua_util_is_ip_address(nullptr));

    // Replacing zero characters inserts the header in front of Content-Length, inside the header
    // block. The b is the compact form of Referred-By.
    core_message_t* refer = parsed(std::string(kRegisterRequest).replace(
        std::string(kRegisterRequest).find("Content-Length"), 0, "b: \"Carol\" <sip:carol@pbx>\r\n"));
    char user[100];
    ASSERT_EQ(0, sipua_util_get_referred_by_user(refer, user));
    EXPECT_NE(std::string::npos, std::string(user).find("sip:carol@pbx"));
    // This variant returns an allocated string that the caller frees with core_util_free, while
    // the one above fills the caller's buffer. Both give the same text.
    char* uri = sipua_util_get_referred_by_uri(refer);
    ASSERT_NE(nullptr, uri);
    EXPECT_STREQ(user, uri);
    core_util_free(uri);
    core_message_free(refer);
    core_message_t* plain = parsed(kRegisterRequest);
    // A missing header is reported as -6 by one variant and as a null pointer by the other.
    EXPECT_EQ(-6, sipua_util_get_referred_by_user(plain, user));
    EXPECT_EQ(nullptr, sipua_util_get_referred_by_uri(plain));
    core_message_free(plain);
}

}  // namespace

namespace {

TEST(UaUtilTest, HundredRelAndContactParam) {
    core_message_t* message = parsed(kRegisterRequest);
    // One call has to produce three headers: Supported, Require and RSeq.
    ASSERT_EQ(0, sipua_util_add_100rel(message));
    EXPECT_STREQ("100rel", sipua_util_get_header_value(message, "Supported"));
    EXPECT_EQ(1, sipua_util_require_has(message, "100rel"));
    EXPECT_GE(std::atoi(sipua_util_get_header_value(message, "RSeq")), 49);
    ASSERT_EQ(0, sipua_util_contact_add_param(message, 0, "line", "abc"));
    char* text = nullptr;
    // The parameter is checked on the serialised URL, so it must become part of the contact's URI
    // and not a parameter of the header.
    ASSERT_EQ(0, core_uri_to_str(core_list_get_as<core_contact_t>(&message->contact_list, 0)->url, &text));
    EXPECT_STREQ("sip:100@10.0.0.9:5062;line=abc", text);
    core_util_free(text);
    // The request carries one Contact, so index 1 does not exist and yields -6.
    EXPECT_EQ(-6, sipua_util_contact_add_param(message, 1, "line", "abc"));
    core_message_free(message);

}

}  // namespace

namespace {

TEST(UaUtilTest, LastInviteContact) {
    core_message_t* invite = parsed(
        "INVITE sip:100@10.0.0.9 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.8;branch=z9hG4bK1\r\nFrom: <sip:a@10.0.0.8>;tag=a\r\n"
        "To: <sip:100@10.0.0.9>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\nContact: <sip:a@10.0.0.8:5070;transport=tcp>\r\n"
        "Content-Length: 0\r\n\r\n");
    // A zeroed transaction and call on the stack are enough, because the helper follows
    // incoming_invite to orig_request and reads the Contact there. The message is still freed by
    // the test.
    core_transaction_t transaction{};
    transaction.orig_request = invite;
    ecore_call_t call{};
    call.incoming_invite = &transaction;
    char out[100];
    ASSERT_EQ(0, sipua_util_get_last_invite_contact(&call, nullptr, out, sizeof out));
    // User, host and port are kept, while the transport parameter of the Contact is dropped.
    EXPECT_STREQ("sip:a@10.0.0.8:5070", out);
    call.incoming_invite = nullptr;
    EXPECT_EQ(-6, sipua_util_get_last_invite_contact(&call, nullptr, out, sizeof out));
    core_message_free(invite);
}

}  // namespace
