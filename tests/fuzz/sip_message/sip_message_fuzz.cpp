// Fuzz entry: parse (as a message and as a sipfrag), write, parse the text again, copy, write the
// copy and free everything; any crash, leak or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "support/sipua_fakes.h"

namespace {

// Runs each input through the message code twice, first as a full message and then as a sipfrag.
// exercise parses it and, on success, sends both a reparsed message and a clone through
// write_and_free, which tries three ways of writing and then releases the message. Ownership
// therefore passes to write_and_free, and a message must not be used after that call.
void write_and_free(core_message_t* message) {
    char* text = nullptr;
    size_t length = 0;
    core_message_to_str(message, &text, &length);
    core_util_free(text);
    core_message_to_str_sipfrag(message, &text, &length);
    core_util_free(text);
    core_message_body_to_str(message, &text, &length);
    core_util_free(text);
    core_message_free(message);
}

void exercise(const char* data, size_t size, bool sipfrag) {
    core_message_t* message = nullptr;
    if (core_message_init(&message) != 0) return;
    int rc = sipfrag ? core_message_parse_sipfrag(message, data, size) : core_message_parse(message, data, size);
    if (rc == 0) {
        core_message_fix_last_via(message, "192.0.2.1", 5060);
        char* text = nullptr;
        size_t length = 0;
        if (core_message_to_str(message, &text, &length) == 0) {
            core_message_t* again = nullptr;
            if (core_message_init(&again) == 0) {
                // The result is ignored: unlike the SDP entry, this one does not require the
                // written text to parse again.
                core_message_parse(again, text, length);
                write_and_free(again);
            }
        }
        core_util_free(text);
        core_message_t* copy = nullptr;
        if (core_message_clone(message, &copy) == 0) write_and_free(copy);
    }
    // Reached after a failed parse too, so half-filled messages are also written and freed.
    write_and_free(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A local static is initialised once, on the first input, and its result holds for all later
    // ones.
    static const bool ready = core_parser_init() == 0;
    if (!ready) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    exercise(text, size, false);
    exercise(text, size, true);
    support::clear_log();
    return 0;
}
