// Parses arbitrary text as SDP, writes what was read and parses that again. A description that
// parsed and was written must read back to the same text; a clone must write the same text too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msg/sdp.h"
#include "msg/util.h"
#include "support/sipua_fakes.h"

namespace {

// The record's text, or an empty string when it cannot be written.
std::string written(const sdp_message_t* sdp) {
    char* text = nullptr;
    if (sdp_message_to_str(sdp, &text) != 0) return {};
    std::string result = text;
    core_util_free(text);
    return result;
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);  // stops at an embedded 0
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return 0;
    const bool parsed = sdp_message_parse(sdp, input.c_str()) == 0;
    const std::string first = written(sdp);
    if (parsed && !first.empty()) {
        sdp_message_t* again = nullptr;
        require(sdp_message_init(&again) == 0);
        require(sdp_message_parse(again, first.c_str()) == 0);
        require(written(again) == first);
        sdp_message_free(again);

        sdp_message_t* copy = nullptr;
        require(sdp_message_clone(sdp, &copy) == 0);
        require(written(copy) == first);
        sdp_message_free(copy);
    }
    sdp_message_free(sdp);
    support::clear_log();  // the missing-s= line would pile up over a long run
    return 0;
}
