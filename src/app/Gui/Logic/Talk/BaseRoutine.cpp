// The abstract call state (see BaseRoutine.h).
#include "BaseRoutine.h"

#include "Account.h"
#include "CallInfo.h"
#include "CommonFunctions.h"

// Derived destructors have to cancel their own timers: a virtual call made here would no longer
// reach them.
CBaseRoutine::~CBaseRoutine() { CancelTimer(m_iInvalidBLATimer); }

void CBaseRoutine::BeforeRoutineDestroy(bool) {}
void CBaseRoutine::BeforeExit() {}

void CBaseRoutine::EndCall() {
    // A call id of -1 means there is no call to hang up.
    if (m_pCallInfo != nullptr && m_pCallInfo->m_pAccount != nullptr && m_pCallInfo->m_iCallId != -1)
        m_pCallInfo->m_pAccount->CallHangUp(m_pCallInfo->m_iCallId);
}

void CBaseRoutine::RefreshRoutine() {}
void* CBaseRoutine::GetDataToUI() { return m_pCallInfo; }
bool CBaseRoutine::CanBeSetAsNoFocused() { return true; }
bool CBaseRoutine::DialByCurrentRoutine(const std::string&, const std::string&, int) { return false; }

bool CBaseRoutine::BeAllowTransferTo() { return false; }
bool CBaseRoutine::ProcessFuncKey(int, const std::string&, bool&, bool&) { return false; }

// The record's state follows the routine that holds it, so handing the record on also updates the
// state. Null detaches the record.
void CBaseRoutine::SetCallInfo(CCallInfo* callInfo) {
    m_pCallInfo = callInfo;
    if (m_pCallInfo != nullptr) m_pCallInfo->m_eStateOfRoutine = m_eRoutineState;
}

CAccount* CBaseRoutine::GetBindAccount() const { return m_pCallInfo ? m_pCallInfo->m_pAccount : nullptr; }

bool CBaseRoutine::BeHaveThisCallID(int callId) const { return m_pCallInfo && m_pCallInfo->m_iCallId == callId; }

bool CBaseRoutine::ReplaceRemoteInfo(CCallInfo* callInfo, const sipua_user_info_t* party) {
    if (callInfo == nullptr || party == nullptr) return false;
    callInfo->SetRemoteInfo(party, false);
    return true;
}

// The object is still whole here, so the virtual call reaches the derived class's timers. It must
// come before deleteLater, or a timer could fire while the routine waits for deletion.
void CBaseRoutine::Delete() {
    CancelAllTimers();
    deleteLater();
}

void CBaseRoutine::CancelAllTimers() { CancelTimer(m_iInvalidBLATimer); }
