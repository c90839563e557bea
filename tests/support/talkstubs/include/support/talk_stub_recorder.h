#pragma once
// Recording double of the call logic's placeholders for its operations not built yet
// (TalkStubs.h): the calls are kept in order and the answers of the queries can be set.
//
// Calls recorded, by name (first and second: the arguments as numbers, pointers by address):
// - "CTalklogicManager::ProcessMakeCallMessage": first wParam, second lParam, text the extra data
//   up to its first NUL (answer: 0 unless set);
// - "talkLogic_CallOut": text "<number>|<name>", first the account, second the options record;
// - "talkLogic_AcceptIncomingCall" (answer: false unless set);
#include <cstdint>
#include <string>
#include <vector>

#include "support/stub_call.h"

namespace support {

class TalkStubRecorder {
public:
    // Routes the placeholders here and forgets earlier calls and answers.
    static void install();
    // Puts the placeholder forms back.
    static void uninstall();

    static std::vector<StubCall> calls();
    static std::vector<StubCall> calls(const std::string& name);
    static int count(const std::string& name);
    static void clear();

    static void set_make_call_answer(int reply);
    static void set_accept_incoming_call(bool answered);
};

}  // namespace support
