/*
 * Covers the general header code: typed setters, free-form headers kept in a list, their written
 * form and the parameter parser. Setters change the message, header_text fetches an entry by
 * position and writes it, and the tests compare that text or the order of entries. The compact
 * setting lives outside the message and takes effect when a header is written, so it alters the
 * text of headers already stored.
 */
#include "msg/header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/from.h"
#include "msg/message.h"
#include "msg/uri.h"
#include "msg/via.h"
#include "test_helpers.h"

namespace {

using msgtest::take;

class HeaderTest : public msgtest::MessageTest {
protected:
    // Gives a fixed marker for a missing position, so a wrong index fails the comparison rather
    // than passing a null header on.
    std::string header_text(int position) {
        core_header_t* header = nullptr;
        if (core_message_get_header(message, position, &header) < 0) return "<none>";
        char* text = nullptr;
        core_header_to_str(header, &text);
        return take(text);
    }
};

TEST_F(HeaderTest, TypedSetRules) {
    // Null and empty values return 0 yet set nothing, and message_property stays at 3.
    EXPECT_EQ(0, core_message_set_from(message, nullptr));
    EXPECT_EQ(0, core_message_set_from(message, ""));
    EXPECT_EQ(nullptr, message->from);
    EXPECT_EQ(3, message->message_property);
    // A value that fails to parse must leave both the list and message_property as they were.
    EXPECT_EQ(-5, core_message_set_via(message, "garbage"));
    EXPECT_EQ(0, message->via_list.count);
    EXPECT_EQ(3, message->message_property);
    ASSERT_EQ(0, core_message_set_from(message, "<sip:a@b>;tag=1"));
    EXPECT_EQ(2, message->message_property);
    // From can be set once: a second, well-formed value gets -5 and the first one stays. To
    // follows the same rule.
    EXPECT_EQ(-5, core_message_set_from(message, "<sip:c@d>"));
    EXPECT_STREQ("a", message->from->url->username);
    ASSERT_EQ(0, core_message_set_to(message, "<sip:x@y>"));
    EXPECT_EQ(-5, core_message_set_to(message, "<sip:c@d>"));
    EXPECT_EQ(-2, core_message_set_from(nullptr, "<sip:a@b>"));
    EXPECT_EQ(-2, core_message_set_via(nullptr, "SIP/2.0/UDP h"));
}

TEST_F(HeaderTest, SetHeaderTrimsAndWrites) {
    ASSERT_EQ(0, core_message_set_header(message, " \tX-Name\r\n", "\t value \r\n"));
    core_header_t* header = nullptr;
    ASSERT_EQ(0, core_message_get_header(message, 0, &header));
    EXPECT_STREQ("X-Name", header->name);
    EXPECT_STREQ("value", header->value);
    EXPECT_EQ(2, message->message_property);
    ASSERT_EQ(0, core_message_set_header(message, "Supported", nullptr));
    // A null value is stored as null and written as nothing after the colon and space.
    EXPECT_EQ(nullptr, core_header_get_value(core_list_get_as<core_header_t>(&message->header_list, 1)));
    EXPECT_EQ("Supported: ", header_text(1));
    support::set_compact_headers(1);
    EXPECT_EQ("k: ", header_text(1));
    EXPECT_EQ(-2, core_message_set_header(nullptr, "a", "b"));
    EXPECT_EQ(-2, core_message_set_header(message, nullptr, "b"));
}

TEST_F(HeaderTest, CompactNamesInBothModes) {
    struct row {
        const char* name;
        const char* compact;
    };
    const row rows[] = {
        {"Accept-Contact", "a"}, {"Allow-Events", "u"},  {"Event", "o"},         {"Identity", "y"},
        {"Identity-Info", "n"},  {"Refer-To", "r"},      {"Referred-By", "b"},   {"Reject-Contact", "j"},
        {"Request-Disposition", "d"}, {"Session-Expires", "x"}, {"Subject", "s"}, {"supported", "k"},
    };
    for (const row& r : rows) {
        // The header borrows the table's literals, hence the casts; it must not go to
        // core_header_free.
        core_header_t header{const_cast<char*>(r.name), const_cast<char*>("v")};
        char* text = nullptr;
        support::set_compact_headers(0);
        ASSERT_EQ(0, core_header_to_str(&header, &text));
        std::string expected = std::string(r.name) + ": v";
        // Writing raises the first letter, which among these rows changes just supported.
        expected[0] = static_cast<char>(std::toupper(expected[0]));
        EXPECT_EQ(expected, take(text));
        support::set_compact_headers(1);
        ASSERT_EQ(0, core_header_to_str(&header, &text));
        EXPECT_EQ(std::string(r.compact) + ": v", take(text));
    }
    support::set_compact_headers(0);
    struct plain {
        const char* name;
        const char* text;
    };
    // Just the first character is raised: allow-events keeps its small e, a digit is left alone,
    // and the short name k becomes K without being expanded to Supported.
    for (const plain& p : {plain{"allow-events", "Allow-events: v"}, plain{"1x", "1x: v"},
                           plain{"X-foo", "X-foo: v"}, plain{"k", "K: v"}}) {
        core_header_t header{const_cast<char*>(p.name), const_cast<char*>("v")};
        char* text = nullptr;
        ASSERT_EQ(0, core_header_to_str(&header, &text));
        EXPECT_EQ(p.text, take(text));
    }
    char* text = nullptr;
    EXPECT_EQ(-2, core_header_to_str(nullptr, &text));
}

TEST_F(HeaderTest, ReplaceAndPrepend) {
    core_message_set_header(message, "X-A", "1");
    core_message_set_header(message, "Other", "o");
    core_message_set_header(message, "x-a", "2");
    // Replacing removes the first match and appends the new header, so X-A: 1 at 0 goes, the later
    // x-a: 2 moves from 2 to 1, and X-A: 3 lands last.
    ASSERT_EQ(0, core_message_replace_header(message, "X-A", "3"));
    EXPECT_EQ("Other: o", header_text(0));
    EXPECT_EQ("X-a: 2", header_text(1));
    EXPECT_EQ("X-A: 3", header_text(2));
    ASSERT_EQ(0, core_message_replace_header(message, "New", "n"));
    EXPECT_EQ(4, message->header_list.count);
    EXPECT_EQ("New: n", header_text(3));
    ASSERT_EQ(0, core_message_prepend_header(message, "First", "f"));
    EXPECT_EQ("First: f", header_text(0));
}

TEST_F(HeaderTest, GetByNameVisitsAll) {
    core_message_set_header(message, "X-A", "1");
    core_message_set_header(message, "B", "b");
    core_message_set_header(message, "x-a", "2");
    core_message_set_header(message, "X-AB", "no");
    std::vector<std::string> values;
    core_header_t* header = nullptr;
    // Each search resumes one past the last hit: position 0, then 2, then a negative result ends
    // the loop. Names match whatever their case, but in full, so X-AB is passed over.
    for (int pos = core_message_get_header_by_name(message, "X-A", 0, &header); pos >= 0;
         pos = core_message_get_header_by_name(message, "X-A", pos + 1, &header))
        values.push_back(header->value);
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), values);
    EXPECT_EQ(-1, core_message_get_header_by_name(message, "B", 4, &header));
    EXPECT_EQ(nullptr, header);
    EXPECT_EQ(-1, core_message_get_header(message, 4, &header));
    EXPECT_EQ(-1, core_message_get_header(message, -1, &header));
}

TEST_F(HeaderTest, HeaderCloneAndFailures) {
    core_message_set_header(message, "X-A", "1");
    core_header_t* copy = nullptr;
    ASSERT_EQ(0, core_header_clone(core_list_get_as<core_header_t>(&message->header_list, 0), &copy));
    EXPECT_STREQ("X-A", copy->name);
    core_header_free(copy);
    EXPECT_EQ(-2, core_header_clone(nullptr, &copy));
    msgtest::expect_clean_failures(
        [] {
            // The callback builds its own message, so the allocations from init through replace
            // all happen inside it and are released here on every path.
            core_message_t* made = nullptr;
            int rc = core_message_init(&made);
            if (rc == 0) rc = core_message_set_header(made, "X-A", "1");
            if (rc == 0) rc = core_message_replace_header(made, "X-A", "2");
            core_message_free(made);
            return rc;
        },
        {-4});
    msgtest::expect_clean_failures(
        [&] {
            core_header_t* made = nullptr;
            int rc = core_header_clone(core_list_get_as<core_header_t>(&message->header_list, 0), &made);
            core_header_free(made);
            return rc;
        },
        {-4});
}

// Parameter lists as "name=value|flag|..." for comparison.
std::string params_text(const core_list_t& params) {
    std::string out;
    for (const core_list_node_t* node = params.first; node != nullptr; node = node->next) {
        const auto* p = static_cast<const core_uri_param_t*>(node->element);
        if (!out.empty()) out += "|";
        out += p->name;
        if (p->value != nullptr) out += std::string("=") + p->value;
    }
    return out;
}

TEST_F(HeaderTest, ParameterListParse) {
    struct row {
        const char* text;
        int rc;
        const char* params;
    };
    // A trailing semicolon is fine, but an empty entry followed by another semicolon, an empty
    // name, or an empty value followed by another parameter gives -5. An empty value at the end or
    // before a comma leaves a plain flag. Semicolons split even inside quotes, so x="a;b" yields
    // two entries. In the last row a=1 was already added when the error was found and stays in the
    // list.
    const row rows[] = {
        {";tag=abc;lr", 0, "tag=abc|lr"},
        {";lr;", 0, "lr"},
        {";a=;b", -5, ""},
        {";;", -5, ""},
        {";", 0, ""},
        {";a=", 0, "a"},
        {";a=  , x", 0, "a"},
        {";x=\"a;b\"", 0, "x=\"a|b\""},
        {";tag=1;tag=2", 0, "tag=1|tag=2"},
        {";=x", -5, ""},
        {"; q = 0.5 ", 0, "q=0.5"},
        {";a=1;;b", -5, "a=1"},
    };
    for (const row& r : rows) {
        core_list_t params{};
        EXPECT_EQ(r.rc, core_generic_param_parse_all(&params, r.text)) << r.text;
        EXPECT_EQ(r.params, params_text(params)) << r.text;
        core_uri_param_t* found = nullptr;
        if (std::string(r.text) == ";tag=1;tag=2") {
            // With duplicates the first one wins, and the lookup ignores case.
            EXPECT_EQ(0, core_uri_param_get_by_name(&params, "TAG", &found));
            EXPECT_STREQ("1", core_generic_param_get_value(found));
        }
        // Needed after errors too, since entries parsed before the error stay in the list.
        core_uri_param_free_list(&params);
    }
}

}  // namespace
