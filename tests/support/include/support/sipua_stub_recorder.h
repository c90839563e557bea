#pragma once
// Recording double of the SIP program's placeholders (sipua_stubs.h): every call is kept in
// order with its arguments, and the answers the placeholders give can be set.
// Names are the placeholders' without "sipua_" ("blf_in_on_call_state", "sca_copy_call_info");
// the text is the URI argument, when there is one (the method of the message for
// sca_copy_call_info, the parameter for sca_add_call_info); first is the call id where the
// placeholder is given one (second is the response status for transfer_notify_progress). No call
// matches a Replaces (-2).
#include <string>
#include <vector>

#include "support/stub_call.h"

namespace support {

class SipuaStubRecorder {
public:
    // Routes the placeholders here and forgets earlier calls and answers.
    static void install();
    // Puts the do-nothing placeholders back.
    static void uninstall();

    static std::vector<StubCall> calls();
    static std::vector<StubCall> calls(const std::string& name);
    static int count(const std::string& name);
    static void clear();

    // The call layer's answer: the Call-Info header that sca_copy_call_info appends (none by
    // default: it answers -1).
    static void set_call_info(const std::string& value);
    // The shared line's private-hold flag (off).
    static void set_private_hold(bool on);
};

}  // namespace support
