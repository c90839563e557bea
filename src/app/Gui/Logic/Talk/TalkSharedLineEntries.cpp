// The call logic's entries for the shared call appearance, exported for it to find at run time
// (SCASeam.h): the shared call appearance is linked below the call logic and does not link it.
#include "CallInfo.h"
#include "DsskeyBindManager.h"
#include "SCASeam.h"
#include "SessionManager.h"
#include "SingleSession.h"

#include "DssKeyLine.h"

namespace {

// Copies the fields out, so the other side needs no knowledge of CCallInfo. A null call gives
// false and leaves out untouched.
bool call_fields(void* call, sca_call_fields_t& out) {
    const auto* record = static_cast<const CCallInfo*>(call);
    if (record == nullptr) return false;
    out.call_id = record->m_iCallId;
    out.account = record->m_pAccount;
    out.index = record->m_iBLAIndex;
    out.uses_line = record->m_bNeedToSeize;
    out.seized = record->m_bBLASeized;
    return true;
}

// Needs a valid CCallInfo pointer, unlike call_fields, which accepts null.
void set_seized(void* call, bool seized) { static_cast<CCallInfo*>(call)->m_bBLASeized = seized; }

void* session_by_index(int account, int index) {
    return CSessionManager::GetInstance()->GetSessionByBLAIndex(account, index);
}

// Appends to out without clearing it. Sessions that are not single ones, or have no call record or
// no account, are passed over.
void own_indexes(int account, std::vector<int>& out) {
    for (CBaseSession* session : CSessionManager::GetInstance()->GetSessionList()) {
        const auto* single = dynamic_cast<CSingleSession*>(session);
        const CCallInfo* record = single != nullptr ? single->GetCallInfo() : nullptr;
        if (record != nullptr && record->m_pAccount != nullptr && record->GetAccountID() == account)
            out.push_back(record->m_iBLAIndex);
    }
}

// With host set, the binding manager's host key is looked up, otherwise the session's own. A key
// of another kind than a line key comes back as null through the cast.
void* line_key_of_session(void* session, bool host) {
    auto* bound = static_cast<CBaseSession*>(session);
    CDsskeyBindManager* binds = CDsskeyBindManager::GetInstance();
    CDssKey* key = host ? binds->GetHostDsskeyBySession(bound) : binds->GetDsskeyBySession(bound, true);
    return dynamic_cast<CDssKeyLine*>(key);
}

// The order of the entries must follow the fields of sharedlinex_talk_t, as they are filled by
// position.
constexpr sharedlinex_talk_t kEntries = {call_fields, set_seized, session_by_index, own_indexes, line_key_of_session};

}  // namespace

// C linkage keeps the exported name plain, so a look-up by name at run time can find it.
extern "C" __attribute__((visibility("default"))) const sharedlinex_talk_t* sharedlinex_talk() { return &kEntries; }
