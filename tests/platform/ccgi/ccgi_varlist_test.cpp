// Variable lists: query and cookie decoding, value order, the value limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccgi.h"

namespace {

// The values of name, "<none>" when it has none.
std::vector<std::string> values_of(const CGI_varlist* list, const char* name) {
    const char** values = CGI_lookup_all(list, name);
    // The marker keeps a missing name apart from a name with one empty value, which gives {""}.
    if (values == nullptr) return {"<none>"};
    std::vector<std::string> out;
    for (; *values != nullptr; ++values) out.push_back(*values);
    return out;
}

struct Decoded {
    const char* name;
    std::vector<std::string> values;
};

TEST(CgiVarlist, DecodesQueryPieces) {
    // Names and values are split first and decoded afterwards, so %41%3d becomes the name "A=".
    // The empty piece in && adds nothing, c without a sign gets an empty value, and the broken
    // escapes %zz and %4 stay as they are.
    CGI_varlist* list = CGI_decode_query(nullptr, "a=1&b=x+y%21&c&&d=%zz&e=%4&a=2&%41%3d=%3D&f=");
    const std::vector<Decoded> expected = {
        {"a", {"1", "2"}},   {"b", {"x y!"}}, {"c", {""}},  {"d", {"%zz"}},
        {"e", {"%4"}},       {"A=", {"="}},   {"f", {""}},  {"", {"<none>"}},
    };
    for (const Decoded& row : expected) EXPECT_EQ(values_of(list, row.name), row.values) << row.name;
    // Two values of a and one each of b, c, d, e, "A=" and f.
    EXPECT_EQ(CGI_count_values(list), 8);
    EXPECT_STREQ(CGI_lookup(list, "a"), "1");
    CGI_free_varlist(list);
}

TEST(CgiVarlist, CookiesAreTrimmedAndUnquotedButNotDecoded) {
    // Unlike in a query, a piece without "=" is dropped, as are the empty piece and the one
    // without a name. That leaves two values of a, one of b and the session.
    CGI_varlist* list = CGI_get_cookie(nullptr, "a=1; b = \"two\" ;c; JSESSIONID=ab%20cd;;=x; a=3");
    EXPECT_EQ(values_of(list, "a"), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(values_of(list, "b"), std::vector<std::string>{"two"});
    EXPECT_EQ(values_of(list, "c"), std::vector<std::string>{"<none>"});
    EXPECT_EQ(values_of(list, "JSESSIONID"), std::vector<std::string>{"ab%20cd"});
    EXPECT_EQ(CGI_count_values(list), 4);
    CGI_free_varlist(list);
}

TEST(CgiVarlist, AddsToTheGivenListAndStopsAtTheLimit) {
    // A null list makes a new one, and a null value is stored as an empty text.
    CGI_varlist* list = CGI_add_var(nullptr, "first", nullptr);
    EXPECT_EQ(CGI_decode_query(list, "x=1"), list);
    EXPECT_STREQ(CGI_lookup(list, "first"), "");
    const char* kept = CGI_lookup(list, "x");
    for (int i = 0; i < CGI_MAX_VALUES + 10; ++i) CGI_add_var(list, "many", std::to_string(i).c_str());
    EXPECT_EQ(CGI_count_values(list), CGI_MAX_VALUES);
    EXPECT_STREQ(kept, "1");  // texts stay where they were while the list grows
    const char** many = CGI_lookup_all(list, "many");
    int count = 0;
    while (many[count] != nullptr) ++count;
    // "first" and "x" already take two places. The list keeps the earliest values and ignores
    // later ones, so the last text is one less than the count, as numbering starts at 0.
    EXPECT_EQ(count, CGI_MAX_VALUES - 2);
    EXPECT_STREQ(many[count - 1], std::to_string(count - 1).c_str());
    CGI_free_varlist(list);
}

TEST(CgiVarlist, NullListsAndNamesFindNothing) {
    EXPECT_EQ(CGI_lookup(nullptr, "a"), nullptr);
    EXPECT_EQ(CGI_lookup_all(nullptr, "a"), nullptr);
    EXPECT_EQ(CGI_count_values(nullptr), 0);
    EXPECT_EQ(CGI_decode_query(nullptr, nullptr), nullptr);
    EXPECT_EQ(CGI_get_cookie(nullptr, nullptr), nullptr);
    // A null name adds nothing and does not even create a list.
    EXPECT_EQ(CGI_add_var(nullptr, nullptr, "v"), nullptr);
    CGI_varlist* list = CGI_decode_query(nullptr, "a=1");
    EXPECT_EQ(CGI_lookup(list, nullptr), nullptr);
    CGI_free_varlist(list);
    CGI_free_varlist(nullptr);
}

}  // namespace
