// The bounded parameter reader of header texts.
#include <gtest/gtest.h>

#include <string>

#include "ua/core/sipua_util.h"

namespace {

TEST(ParamValue, ReadsCutsAndRefuses) {
    // The size is the capacity handed over and includes the terminator: with 8, "123456789012" is
    // cut to seven digits, "1234567", and the result is still 0. A missing parameter, one without
    // "=" and one with an empty value all give -6 and an empty string.
    const struct {
        const char* header;
        const char* name;
        int size;
        int result;
        const char* value;
    } cases[] = {
        {"terminated;reason=timeout", "reason", 32, 0, "timeout"},
        {"terminated;reason= \"giveup\";retry-after=4", "reason", 32, 0, "giveup"},
        {"active;EXPIRES=30", "expires", 16, 0, "30"},
        {"active; expires = 30", "expires", 16, 0, "30"},
        {"active;expires=", "expires", 16, -6, ""},
        {"active;expires=\"\"", "expires", 16, -6, ""},
        {"active;myexpires=5;expires=7", "expires", 16, 0, "7"},
        {"active;expires=123456789012", "expires", 8, 0, "1234567"},
        {"active", "expires", 16, -6, ""},
        {"active;expires", "expires", 16, -6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " / " + c.name);
        char out[64];
        // The filler makes a stray write visible. Each size must stay below 64, because
        // out[c.size] is read afterwards.
        std::fill(out, out + sizeof out, '#');
        EXPECT_EQ(sipua_util_get_param_value(c.header, c.name, out, c.size), c.result);
        EXPECT_STREQ(out, c.value);
        EXPECT_EQ(out[c.size], '#');  // nothing written past the given size
    }
    char out[4];
    EXPECT_EQ(sipua_util_get_param_value(nullptr, "a", out, sizeof out), -2);
    EXPECT_EQ(sipua_util_get_param_value("a=1", "a", nullptr, sizeof out), -2);
    // Without a name the header text itself is copied, here cut to three characters plus the
    // terminator.
    EXPECT_EQ(sipua_util_get_param_value("active;expires=60", nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "act");
    EXPECT_EQ(sipua_util_get_param_value("a=1", "a", out, 0), -2);
}

}  // namespace
