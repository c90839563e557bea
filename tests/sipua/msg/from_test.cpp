/*
 * Checks name-address headers such as From, To, Contact and Route by parsing text, looking at the
 * parsed fields and writing the object back. FromTest works on a single object that parse replaces
 * on each call and text serialises. The last fixture goes through a message instead, where list
 * headers are fetched by position. A null argument gives -2, bad syntax -5, and a mismatch or a
 * position out of range -1.
 */
#include "msg/from.h"

#include <gtest/gtest.h>

#include <string>

#include "msg/uri.h"
#include "test_helpers.h"

namespace {

using msgtest::take;

class FromTest : public msgtest::HookedTest {
protected:
    void TearDown() override {
        core_from_free(from);
        HookedTest::TearDown();
    }
    // Starts from a fresh object each time, so nothing carries over between inputs. Pointers taken
    // from the previous object dangle once this is called again.
    int parse(const char* text) {
        core_from_free(from);
        from = nullptr;
        core_from_init(&from);
        return core_from_parse(from, text);
    }
    std::string text() {
        char* out = nullptr;
        int rc = core_contact_to_str(from, &out);
        return rc == 0 ? take(out) : "rc " + std::to_string(rc);
    }
    core_from_t* from = nullptr;
};

TEST_F(FromTest, QuotedDisplayNameIsReadWhole) {
    // The < and the escaped quotes sit inside the quoted name, so they neither start the URI nor
    // end the name.
    ASSERT_EQ(0, parse("\"Bob \\\"the <boss>\\\"\" <sip:bob@biloxi.com>;tag=a6c85cf"));
    EXPECT_STREQ("\"Bob \\\"the <boss>\\\"\"", from->displayname);
    EXPECT_STREQ("bob", from->url->username);
    EXPECT_EQ("\"Bob \\\"the <boss>\\\"\" <sip:bob@biloxi.com>;tag=a6c85cf", text());
}

TEST_F(FromTest, BareUris) {
    ASSERT_EQ(0, parse("sip:a@b;tag=1"));
    EXPECT_EQ(nullptr, from->displayname);
    EXPECT_STREQ("b", from->url->host);
    // Without angle brackets, parameters after the host belong to the header, not the URI, and
    // writing adds the brackets that keep them apart.
    EXPECT_EQ("<sip:a@b>;tag=1", text());
    ASSERT_EQ(0, parse("sip:+1234;phone-context=x@gw.example.com;tag=9"));
    // A semicolon before the @ is part of the user name, so tag is the sole header parameter.
    EXPECT_STREQ("+1234;phone-context=x", from->url->username);
    EXPECT_EQ(1, from->params.count);
    ASSERT_EQ(0, parse("sip:host.example.com;lr"));
    EXPECT_EQ("<sip:host.example.com>;lr", text());
}

TEST_F(FromTest, DisplayNames) {
    struct row {
        const char* value;
        const char* name;
    };
    // Valid %XX escapes are decoded: %41 gives A, while CR, LF, NUL and DEL become spaces, so the
    // decoded name stays on one line. Inside quotes a decoded quote or backslash gains a
    // backslash. Broken escapes such as %G1 stay as written. Raw blanks around an unquoted name
    // are trimmed, but spaces that came from escapes are kept.
    const row rows[] = {
        {"%41lice <sip:a@b>", "Alice"},
        {"%0D%0AX-Evil: 1 <sip:a@b>", "  X-Evil: 1"},
        {"\"%G1 Bob\" <sip:b@h>", "\"%G1 Bob\""},
        {"\"a%22b%5Cc\" <sip:b@h>", "\"a\\\"b\\\\c\""},
        {"\"x%7Fy%09z%00\" <sip:b@h>", "\"x y\tz \""},
        {"\"%4\" <sip:b@h>", "\"%4\""},
        {"  Plain Name  <sip:b@h>", "Plain Name"},
    };
    for (const row& r : rows) {
        ASSERT_EQ(0, parse(r.value)) << r.value;
        EXPECT_STREQ(r.name, from->displayname) << r.value;
    }
    ASSERT_EQ(0, parse("<sip:b@h>"));
    EXPECT_EQ(nullptr, from->displayname);
}

TEST_F(FromTest, SyntaxErrors) {
    // In order: an unclosed quote, a missing >, no host, an empty parameter, and a URI without a
    // scheme.
    for (const char* bad : {"\"Bob <sip:b@h>", "<sip:b@h", "<sip:>", "Bob <sip:b@h>;;x", "<x>"})
        EXPECT_EQ(-5, parse(bad)) << bad;
    EXPECT_EQ(-2, core_from_parse(from, nullptr));
    EXPECT_EQ(-2, core_from_parse(nullptr, "<sip:a@b>"));
}

TEST_F(FromTest, ContactWildcard) {
    core_contact_free(from);
    from = nullptr;
    core_contact_init(&from);
    ASSERT_EQ(0, core_contact_parse(from, "*"));
    // The wildcard has no URI: the star is kept as the display name and url stays null, which
    // writing and cloning must both cope with.
    EXPECT_STREQ("*", from->displayname);
    EXPECT_EQ(nullptr, from->url);
    EXPECT_EQ("*", text());
    core_from_t* copy = nullptr;
    ASSERT_EQ(0, core_contact_clone(from, &copy));
    EXPECT_EQ(nullptr, copy->url);
    core_contact_free(copy);

    ASSERT_EQ(0, parse("*Star <sip:star@h>;expires=0"));
    EXPECT_STREQ("*Star", from->displayname);
    EXPECT_EQ("*Star <sip:star@h>;expires=0", text());
    char* out = nullptr;
    EXPECT_EQ(-2, core_contact_to_str(nullptr, &out));
}

TEST_F(FromTest, Compare) {
    struct row {
        const char* a;
        const char* b;
        int compare;
        int tag_match;
    };
    // A tag missing on one side leaves compare at 0 but makes tag_match -1; with no tag on either
    // side tag_match gives 0. A URI without a user equals one with a user, while the host is
    // compared by case. For tag_match the parameter name ignores case, so TAG=1 matches tag=1.
    const row rows[] = {
        {"<sip:u@h>;tag=1", "<sip:u@h>", 0, -1},
        {"<sip:u@h>;tag=1", "<sip:u@h>;tag=2", -1, -1},
        {"<sip:u@h>;tag=1", "<sip:v@h>;tag=1", -1, 0},
        {"<sip:u@h>", "<sip:h>", 0, 0},
        {"<sip:u@h>", "<sip:u@H>", -1, 0},
        {"<sip:u@h>;tagx=1", "<sip:u@h>;tagx=2", -1, 0},
        {"<sip:u@h>;TAG=1", "<sip:u@h>;tag=2", 0, -1},
        {"<sip:u@h>;TAG=1", "<sip:u@h>;tag=1", 0, 0},
        {"<sip:u@h>;tag", "<sip:u@h>;tag=1", 0, -1},
        {"<tel:+49>", "<tel:+49>", 0, 0},
        {"<tel:+49>", "<tel:+50>", -1, 0},
    };
    for (const row& r : rows) {
        core_from_t* a = nullptr;
        core_from_t* b = nullptr;
        core_from_init(&a);
        core_from_init(&b);
        ASSERT_EQ(0, core_from_parse(a, r.a)) << r.a;
        ASSERT_EQ(0, core_from_parse(b, r.b)) << r.b;
        EXPECT_EQ(r.compare, core_from_compare(a, b)) << r.a << " vs " << r.b;
        EXPECT_EQ(r.tag_match, core_from_tag_match(a, b)) << r.a << " vs " << r.b;
        // Swapped arguments must give the same answer.
        EXPECT_EQ(r.tag_match, core_to_tag_match(b, a)) << r.a << " vs " << r.b;
        core_from_free(a);
        core_from_free(b);
    }
    EXPECT_EQ(-2, core_from_compare(nullptr, nullptr));
    EXPECT_EQ(-2, core_from_tag_match(nullptr, nullptr));
}

TEST_F(FromTest, ParamAccessAndClone) {
    ASSERT_EQ(0, parse("\"A\" <sip:a@b;transport=tcp>;tag=1;x"));
    core_uri_param_t* param = nullptr;
    // transport sits inside the brackets and belongs to the URI, so the header's own parameters
    // are tag at 0 and x at 1.
    EXPECT_EQ(1, core_from_param_get(from, 1, &param));
    EXPECT_STREQ("x", param->name);
    EXPECT_EQ(-1, core_from_param_get(from, 2, &param));
    EXPECT_EQ(-2, core_from_param_get(nullptr, 0, &param));
    core_from_t* copy = nullptr;
    ASSERT_EQ(0, core_from_clone(from, &copy));
    char* a = nullptr;
    char* b = nullptr;
    core_from_to_str(from, &a);
    core_from_to_str(copy, &b);
    EXPECT_EQ(take(a), take(b));
    core_from_free(copy);
}

TEST_F(FromTest, AllocationFailuresDoNotLeak) {
    const char* value = "\"%41lice\" <sip:alice:pw@atlanta.com;transport=tcp?x=y>;tag=1928301774;lr";
    msgtest::expect_clean_failures(
        [&] {
            core_from_t* made = nullptr;
            int rc = core_from_init(&made);
            if (rc == 0) rc = core_from_parse(made, value);
            char* out = nullptr;
            if (rc == 0) rc = core_from_to_str(made, &out);
            core_util_free(out);
            core_from_free(made);
            return rc;
        },
        {-4});
    // The source is built outside the callback, so the allocations made to fail are those of the
    // clone alone.
    ASSERT_EQ(0, parse(value));
    msgtest::expect_clean_failures(
        [&] {
            core_from_t* copy = nullptr;
            int rc = core_from_clone(from, &copy);
            core_from_free(copy);
            return rc;
        },
        {-4});
}

class NameAddrMessageTest : public msgtest::MessageTest {};

TEST_F(NameAddrMessageTest, ListHeadersAndRfcExamples) {
    ASSERT_EQ(0, core_message_set_contact(message, "<sip:alice@pc33.atlanta.com>"));
    ASSERT_EQ(0, core_message_set_contact(message, "\"Mr. Watson\" <sip:watson@worcester.bell-telephone.com>;q=0.7; expires=3600"));
    ASSERT_EQ(0, core_message_set_route(message, "<sip:ss1.carrier.com;lr>"));
    ASSERT_EQ(0, core_message_set_record_route(message, "<sip:p1.example.com;lr>"));
    ASSERT_EQ(0, core_message_set_to(message, "The Operator <sip:operator@cs.columbia.edu>;tag=287447"));
    ASSERT_EQ(0, core_message_set_from(message, "sip:+12125551212@server.phone2net.com;tag=887s"));
    core_contact_t* contact = nullptr;
    EXPECT_EQ(1, core_message_get_contact(message, 1, &contact));
    EXPECT_STREQ("\"Mr. Watson\"", contact->displayname);
    core_uri_param_t* expires = nullptr;
    EXPECT_EQ(0, core_uri_param_get_by_name(&contact->params, "expires", &expires));
    EXPECT_STREQ("3600", expires->value);
    // A position past the end also clears the output pointer.
    EXPECT_EQ(-1, core_message_get_contact(message, 2, &contact));
    EXPECT_EQ(nullptr, contact);
    core_route_t* route = nullptr;
    EXPECT_EQ(0, core_message_get_route(message, 0, &route));
    EXPECT_EQ(1, route->url->params.count);
    EXPECT_EQ(0, core_message_get_record_route(message, 0, &route));
    EXPECT_STREQ("The Operator", core_message_get_to(message)->displayname);
    EXPECT_STREQ("+12125551212", core_message_get_from(message)->url->username);
    EXPECT_EQ(-2, core_message_get_contact(nullptr, 0, &contact));
    // An empty value is accepted and adds nothing, so the count stays at two.
    EXPECT_EQ(0, core_message_set_contact(message, ""));
    EXPECT_EQ(2, message->contact_list.count);
}

}  // namespace
