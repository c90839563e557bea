#pragma once
// Recording double of the call logic's placeholders for its operations not built yet
// (TalkStubs.h): the calls are kept in order, the answers of the queries can be set, and the key
// binding keeps a small model (one line key and one other key per session) that its queries
// answer from.
//
// Calls recorded, by name (first and second: the arguments as numbers, pointers by address):
// - "CTalklogicManager::GetNameFromContact": text the number, first 1 when remote books are asked;
// - "CTalklogicManager::SearchFromLDAP": first the session;
// - "CTalklogicManager::SetLight": first the session; "CTalklogicManager::ShowInfo": first the
//   code; "CTalklogicManager::UpdateWnd": first the reason;
// - "CDsskeyBindManager::AddBinder": first the session, second the key, text "line" or "other"
//   ("account" for the form with an account, second the account);
// - "CDsskeyBindManager::DeleteBindBySession": first the session;
// - "CDsskeyBindManager::ModifySession": first the old session, second the new one;
// - "CDsskeyBindManager::ProcessAfterBind": first the session;
// - "CMulticastPage::RestartWaitPage"; "CMulticastPage::StartPagingTalk": first the page;
// - "CBaseRoutine::StopTalk": first the record, second 1 for hold only.
#include <cstdint>
#include <string>
#include <vector>

#include "support/stub_call.h"

class CBaseSession;
class CDssKeyBindSession;

namespace support {

class TalkStubRecorder {
public:
    // Routes the placeholders here and forgets earlier calls, answers and bindings.
    static void install();
    // Puts the placeholder forms back.
    static void uninstall();

    static std::vector<StubCall> calls();
    static std::vector<StubCall> calls(const std::string& name);
    static int count(const std::string& name);
    static void clear();

    // The contact name of a number (none by default).
    static void set_contact_name(const std::string& number, const std::string& name);
    // Binds a key to a session in the model, as AddBinder would, without recording a call.
    static void set_bound_key(CBaseSession* session, CDssKeyBindSession* key, bool lineKey);
    // The session's key in the model, null when none.
    static CDssKeyBindSession* bound_key(CBaseSession* session, bool lineKey);
};

}  // namespace support
