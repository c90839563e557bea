#pragma once
// Recording double of the call logic's placeholders for its operations not built yet
// (TalkStubs.h, TalkRoutineStubs.h): the calls are kept in order and the answers of the queries can be set.
//
// Calls recorded, by name (first and second: the arguments as numbers, pointers by address):
// - the talk routine's later operations by the member's name ("CTalkRoutine::ProcessNoBindDsskey",
//   ..., "CTalkRoutine::OpenDoor"), first the routine; second the key,
//   key index, control code, or 1/0 of a flag; text the park
//   failure's, park number's, entry's, key's or URL record's text. Those that answer give false;
// - "CMulticastPage::InitInfo"; "CMulticastPage::RestartWaitPage"; "CMulticastPage::StartPagingTalk":
//   first the page; "CMulticastPage::PagingTalkSwitch": first the call, second 1 (start) or 0;
// - "CHelperLDAPInTalk::SetSearchCallInfo": first the record, second the session id, text the
//   number (the look-up's record is dropped);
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
