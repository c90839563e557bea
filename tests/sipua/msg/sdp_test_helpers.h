#pragma once
// Fixture shared by the SDP tests: one record, parsed or built, written back on demand.
#include <string>

#include "msg/sdp.h"
#include "test_helpers.h"

namespace sdptest {

// Joins lines with CR LF after each.
inline std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// Test name of a table case that has a name member.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.name;
}

// A copy through the library's allocate hook, for setters and adders.
inline char* dup(const char* text) { return core_util_strdup(text); }

class SdpTest : public msgtest::HookedTest {
protected:
    void SetUp() override {
        HookedTest::SetUp();
        ASSERT_EQ(0, sdp_message_init(&sdp));
    }
    void TearDown() override {
        sdp_message_free(sdp);
        sdp = nullptr;
        EXPECT_EQ(0, support::alloc_balance()) << "blocks left after the record was freed";
        HookedTest::TearDown();
    }
    // Parses into a fresh record.
    int parse(const std::string& text) {
        sdp_message_free(sdp);
        sdp = nullptr;
        sdp_message_init(&sdp);
        return sdp_message_parse(sdp, text.c_str());
    }
    // The record's text, or "rc <code>" when it cannot be written.
    std::string text() const {
        char* out = nullptr;
        int rc = sdp_message_to_str(sdp, &out);
        if (rc != 0) {
            EXPECT_EQ(nullptr, out);
            return "rc " + std::to_string(rc);
        }
        return msgtest::take(out);
    }
    static std::string str(const char* text) { return text == nullptr ? "<null>" : text; }

    sdp_message_t* sdp = nullptr;
};

}  // namespace sdptest
