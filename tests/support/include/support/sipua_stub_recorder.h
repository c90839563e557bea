#pragma once
// Recording double of the SIP program's placeholders (sipua_stubs.h): every call is kept in
// order with its arguments.
// Names are the placeholders' without "sipua_" ("blf_in_on_call_state", "blf_in_terminate_all");
// first and second are the placeholder's arguments.
#include <string>
#include <vector>

#include "support/stub_call.h"

namespace support {

class SipuaStubRecorder {
public:
    // Routes the placeholders here and forgets earlier calls.
    static void install();
    // Puts the do-nothing placeholders back.
    static void uninstall();

    static std::vector<StubCall> calls();
    static std::vector<StubCall> calls(const std::string& name);
    static int count(const std::string& name);
    static void clear();
};

}  // namespace support
