#pragma once
// Recording double of the call logic's placeholders for its classes not built yet (TalkStubs.h):
// the calls that act are kept in order, the answers of the queries can be set.
//
// Calls recorded, by name:
// - "CTalklogicManager::GetNameFromContact": text the number, first 1 when remote books are asked;
// - "CTalklogicManager::SearchFromLDAP": first the session's address.
// Main thread only, like the call logic.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/stub_call.h"

class CBaseSession;
class CSingleSession;

namespace support {

class TalkStubRecorder {
public:
    // Routes the placeholders here and forgets earlier calls and answers.
    static void install();
    // Puts the placeholder forms back.
    static void uninstall();

    static std::vector<StubCall> calls(const std::string& name);
    static int count(const std::string& name);

    // The contact name of a number (none by default).
    static void set_contact_name(const std::string& number, const std::string& name);
    // The single session that carries a call id (none by default); its address is only handed on.
    static void set_single_session(int callId, CSingleSession* session);
    // The talk time of a session in seconds (0 by default).
    static void set_talk_duration(CBaseSession* session, int seconds);
};

}  // namespace support
