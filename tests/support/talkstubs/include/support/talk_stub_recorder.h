#pragma once
// Recording double of the call logic's placeholders for its operations not built yet
// (TalkStubs.h): the calls are kept in order and the answers of the queries can be set.
//
// Calls recorded, by name (first and second: the arguments as numbers, pointers by address):
// - "CMulticastPage::InitInfo"; "CMulticastPage::RestartWaitPage"; "CMulticastPage::StartPagingTalk":
//   first the page; "CMulticastPage::PagingTalkSwitch": first the call, second 1 (start) or 0;
// - "CMulticastPage::CallPageOut": first the key, text "<name>|<address>" (answer: false unless set).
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

    static void set_page_out_answer(bool sent);
};

}  // namespace support
