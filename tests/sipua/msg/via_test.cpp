/*
 * Checks how Via values are parsed, written, compared, cloned and kept in order within a message.
 * The fixture holds one Via that its parse helper replaces on each call, and its text helper
 * writes it back as a string. Comparison works on the written form, so what the writer normalises
 * decides which values count as equal. The message test covers appending against prepending, and
 * the last test runs parse, clone and match with failing allocations.
 */
#include "msg/via.h"

#include <gtest/gtest.h>

#include <string>

#include "test_helpers.h"

namespace {

using msgtest::take;

class ViaTest : public msgtest::HookedTest {
protected:
    // Frees the Via while the allocation hooks that served it are still installed.
    void TearDown() override {
        core_via_free(via);
        HookedTest::TearDown();
    }
    int parse(const char* text) {
        core_via_free(via);
        via = nullptr;
        core_via_init(&via);
        return core_via_parse(via, text);
    }
    std::string text() {
        char* out = nullptr;
        int rc = core_via_to_str(via, &out);
        return rc == 0 ? take(out) : "rc " + std::to_string(rc);
    }
    core_via_t* via = nullptr;
};

TEST_F(ViaTest, RoundTrips) {
    struct row {
        const char* in;
        const char* out;
    };
    // The writer always begins with "SIP/", whatever name was read, and drops extra blanks and a
    // single trailing ";". A port is kept as text, so "abc" survives the round trip.
    const row rows[] = {
        {"SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK776;rport", "SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK776;rport"},
        {"SIP/2.0/  UDP host", "SIP/2.0/UDP host"},
        {"XYZ/2.0/UDP h", "SIP/2.0/UDP h"},
        {"SIP/2.0/UDP [2001:db8::1]:5070", "SIP/2.0/UDP [2001:db8::1]:5070"},
        {"SIP/2.0/TCP [2001:db8::1];branch=z9hG4bK1", "SIP/2.0/TCP [2001:db8::1];branch=z9hG4bK1"},
        {"SIP/2.0/UDP host:5060 (c)", "SIP/2.0/UDP host:5060 (c)"},
        {"SIP/2.0/UDP host;", "SIP/2.0/UDP host"},
        {"SIP / 2.0 / UDP first.example.com: 4000;ttl=16;maddr=224.2.0.1 ;branch=z9hG4bKa7c6a8dlze.1",
         "SIP/2.0/UDP first.example.com:4000;ttl=16;maddr=224.2.0.1;branch=z9hG4bKa7c6a8dlze.1"},
        {"SIP/2.0/UDP host:abc", "SIP/2.0/UDP host:abc"},
    };
    for (const row& r : rows) {
        ASSERT_EQ(0, parse(r.in)) << r.in;
        EXPECT_EQ(r.out, text()) << r.in;
    }
    ASSERT_EQ(0, parse("SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK776;rport"));
    EXPECT_STREQ("2.0", via->version);
    EXPECT_STREQ("UDP", via->protocol);
    EXPECT_STREQ("10.0.0.1", via->host);
    EXPECT_STREQ("5060", via->port);
    ASSERT_EQ(0, parse("SIP/2.0/UDP [2001:db8::1]:5070"));
    EXPECT_STREQ("2001:db8::1", via->host);
    // Without brackets the first colon ends the host, so the address is split into "2001" and
    // "db8::1".
    ASSERT_EQ(0, parse("SIP/2.0/UDP 2001:db8::1"));
    EXPECT_STREQ("2001", via->host);
    EXPECT_STREQ("db8::1", via->port);
    ASSERT_EQ(0, parse("SIP/2.0/UDP host:5060 (c)"));
    EXPECT_STREQ("c", via->comment);
    EXPECT_STREQ("5060", via->port);
}

TEST_F(ViaTest, SyntaxErrors) {
    // An empty parameter in the middle, as in "host;;a", is an error although a trailing ";" is
    // not. An empty comment, host, version or port is refused too.
    for (const char* bad : {"SIP/2.0/UDP :5060", "SIP/2.0/UDP host ()", "SIP/2.0/UDP host;;a", "SIP/2.0/UDP",
                            "SIP/2.0", "SIP//UDP host", "SIP/2.0/UDP []", "SIP/2.0/UDP [::1:5060",
                            "SIP/2.0/UDP host:", "SIP/2.0/ U"})
        EXPECT_EQ(-5, parse(bad)) << bad;
    EXPECT_EQ(-2, parse(nullptr));
}

TEST_F(ViaTest, MatchComparesWrittenTexts) {
    core_via_t* a = nullptr;
    core_via_t* b = nullptr;
    core_via_init(&a);
    core_via_init(&b);
    ASSERT_EQ(0, core_via_parse(a, "SIP/2.0/UDP h:5060;branch=z9hG4bK1;rport"));
    // The additional blanks vanish when the value is written, so both texts are equal.
    ASSERT_EQ(0, core_via_parse(b, "SIP/2.0/UDP  h:5060 ;branch=z9hG4bK1;rport"));
    EXPECT_EQ(0, core_via_match(a, b));
    core_via_free(b);
    core_via_init(&b);
    // The transport is compared with case, so "udp" does not match "UDP".
    ASSERT_EQ(0, core_via_parse(b, "SIP/2.0/udp h:5060;branch=z9hG4bK1;rport"));
    EXPECT_EQ(-1, core_via_match(a, b));
    core_via_free(b);
    core_via_init(&b);
    // The order of parameters counts, as they are written in the order they were read.
    ASSERT_EQ(0, core_via_parse(b, "SIP/2.0/UDP h:5060;rport;branch=z9hG4bK1"));
    EXPECT_EQ(-1, core_via_match(a, b));
    EXPECT_EQ(-2, core_via_match(a, nullptr));
    core_via_free(b);
    core_via_init(&b);
    // A Via that was only initialised cannot be written, which gives -2 and not the -1 of a
    // mismatch.
    EXPECT_EQ(-2, core_via_match(a, b));
    core_via_free(a);
    core_via_free(b);
}

TEST_F(ViaTest, MessageListOrder) {
    core_message_t* message = nullptr;
    ASSERT_EQ(0, core_message_init(&message));
    ASSERT_EQ(0, core_message_set_via(message, "SIP/2.0/UDP second"));
    ASSERT_EQ(0, core_message_set_via(message, "SIP/2.0/UDP third"));
    // Setting appends, so "second" and "third" keep their order; prepending puts "first" at
    // position 0.
    ASSERT_EQ(0, core_message_prepend_via(message, "SIP/2.0/UDP first"));
    core_via_t* top = nullptr;
    EXPECT_EQ(0, core_message_get_via(message, 0, &top));
    EXPECT_STREQ("first", top->host);
    // The getter returns the position it found, not 0.
    EXPECT_EQ(2, core_message_get_via(message, 2, &top));
    EXPECT_STREQ("third", top->host);
    EXPECT_EQ(-2, core_message_prepend_via(message, nullptr));
    EXPECT_EQ(-5, core_message_prepend_via(message, ""));
    // An empty value is accepted here but adds nothing, so the count below stays at 3, while
    // prepending an empty value gives -5.
    EXPECT_EQ(0, core_message_set_via(message, ""));
    EXPECT_EQ(3, message->via_list.count);
    core_message_free(message);
}

TEST_F(ViaTest, CloneAndAllocationFailures) {
    const char* value = "SIP/2.0/TLS [2001:db8::1]:5061;branch=z9hG4bK776;received=1.2.3.4;rport (note)";
    ASSERT_EQ(0, parse(value));
    core_via_t* copy = nullptr;
    ASSERT_EQ(0, core_via_clone(via, &copy));
    EXPECT_EQ(0, core_via_match(via, copy));
    core_via_free(copy);
    // Lives on the stack with all fields zero, so it must not be passed to the library's free
    // function.
    core_via_t empty{};
    EXPECT_EQ(-2, core_via_clone(&empty, &copy));
    msgtest::expect_clean_failures(
        [&] {
            core_via_t* made = nullptr;
            int rc = core_via_init(&made);
            if (rc == 0) rc = core_via_parse(made, value);
            core_via_free(made);
            return rc;
        },
        {-4});
    msgtest::expect_clean_failures(
        [&] {
            core_via_t* made = nullptr;
            int rc = core_via_clone(via, &made);
            // Matching writes both values and so allocates as well. A failure in there has to come
            // back as -4; reported as a mismatch, -1, it would fail this check.
            if (rc == 0) rc = core_via_match(via, made);
            core_via_free(made);
            return rc;
        },
        {-4});
}

}  // namespace
