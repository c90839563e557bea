// CLeftCalls: left calls, their waits, the far end's end and the hang-up.
#include "LeftCalls.h"

#include "Account.h"
#include "AccountManager.h"
#include "CommonFunctions.h"
#include "TalkLog.h"
#include "ua/core/sipua_msg_ids.h"

CLeftCalls* CLeftCalls::GetInstance() {
    static CLeftCalls calls;
    return &calls;
}

CLeftCalls::LeftCall* CLeftCalls::Find(int callId) {
    // Free slots carry the id -1, so a search for -1 would otherwise return a free slot as if it
    // were a call.
    if (callId == -1) return nullptr;
    for (LeftCall& call : m_calls)
        if (call.callId == callId) return &call;
    return nullptr;
}

void CLeftCalls::Leave(int callId, int accountId) {
    // Leaving a call twice changes nothing: its first wait keeps running.
    if (callId == -1 || Find(callId) != nullptr) return;
    LeftCall* slot = &m_calls.front();
    for (LeftCall& call : m_calls) {
        if (call.callId == -1) {
            slot = &call;
            break;
        }
        // The order number matters only when no slot is free. With 16 calls numbered 1 to 16, the
        // one numbered 1 is hung up and its slot is reused with number 17.
        if (call.leftAt < slot->leftAt) slot = &call;
    }
    if (slot->callId != -1) HangUp(*slot);  // the table is full: the one left longest goes
    slot->callId = callId;
    slot->accountId = accountId;
    slot->leftAt = ++m_leaves;
    slot->timer = kLeftWaitMs;
    SetTimer(slot->timer);
    TALK_LOG(LOGSINK_NORMAL, "[TALK] call %d left to its far end\n", callId);
}

void CLeftCalls::Settle(int callId) {
    LeftCall* call = Find(callId);
    if (call == nullptr) return;
    // The old wait is dropped and a new one of 2000 ms starts from this moment.
    CancelTimer(call->timer);
    call->timer = kSettledWaitMs;
    SetTimer(call->timer);
}

void CLeftCalls::OnSIPMsg(const ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != PHONE_MSG_CALL_FINISHED) return;
    // The message's wParam carries the call id; ids that were never left here are not found and
    // are ignored.
    if (LeftCall* call = Find(static_cast<int>(msg.wParam))) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK] left call %d ended by its far end\n", call->callId);
        Forget(*call);
    }
}

bool CLeftCalls::OnTimer(TIMER_ID id) {
    for (LeftCall& call : m_calls) {
        if (call.timer == -1 || id != TimerId(call.timer)) continue;
        HangUp(call);
        return true;
    }
    return false;
}

void CLeftCalls::Clear() {
    for (LeftCall& call : m_calls) Forget(call);
}

void CLeftCalls::HangUp(LeftCall& call) {
    TALK_LOG(LOGSINK_NORMAL, "[TALK] left call %d not ended by its far end: hung up\n", call.callId);
    // If the account no longer exists there is nobody to send the hang-up through, and the call is
    // only forgotten.
    if (const CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(call.accountId))
        account->CallHangUp(call.callId);
    Forget(call);
}

// This frees the slot without signalling anything to the far end. Clear also runs it on slots that
// are already free.
void CLeftCalls::Forget(LeftCall& call) {
    CancelTimer(call.timer);
    call.callId = -1;
    call.accountId = -1;
}
