// Feature access codes (see FeatureCode.h).
#include "FeatureCode.h"

#include <climits>
#include <mutex>
#include <random>

#include "AccountInterface.h"
#include "AccountManager.h"
#include "CommonUnitsLog.h"
#include "orvmsghandler.h"

namespace {

// Places short calls that carry a feature code and hangs them up by timer. SendCodeToServer
// records each call under a random id; the call messages and timers come back through OnMessage,
// which finds the record by call id or by timer id. The timer id is the address of the record
// inside its list node, so a record must not move while its timer runs. The on and off senders
// wrap this and update the caller's flags, while separate marks tell which first sends to skip.
constexpr int kRingbackHangupMs = 1500;
constexpr int kOtherHangupMs = 10000;

}  // namespace

int GetRandNumber() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    // Starting at 1 keeps 0, the value of an unset iCallId, from ever being drawn.
    std::uniform_int_distribution<int> draw(1, INT_MAX);
    // Each draw changes the generator's state, so concurrent callers have to take turns.
    std::lock_guard<std::mutex> lock(mutex);
    return draw(generator);
}

CFeatureCode* CFeatureCode::GetInstance() {
    static CFeatureCode* instance = new CFeatureCode;  // lives as long as the process
    return instance;
}

CFeatureCode::CFeatureCode() {
    // Creates one set of marks per kind; IsSkipCodeSend answers false for a kind that has no set.
    for (int kind : {kTypeForward, kTypeDnd, kTypeAnonymous}) AddInitSendType(kind);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_CALL_RINGBACK, PHONE_MSG_CALL_ESTABLISHED, OnMessage);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_CALL_FINISHED, PHONE_MSG_CALL_FINISHED, OnMessage);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_CALL_FAIL, PHONE_MSG_CALL_FAIL, OnMessage);
    OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, OnMessage);
}

void CFeatureCode::AddInitSendType(int kind) {
    if (kind == 0) return;
    CodeSendFlag flag;
    flag.iType = kind;
    m_listSendFlag.push_back(flag);
}

// Returns the node and not the value, because callers need it to erase the record and to form the
// timer id from the value's address.
CFeatureCode::CallList::_inner_node* CFeatureCode::FindCall(int callId) const {
    for (auto* node = m_listCallInfo.begin(); node != m_listCallInfo.end(); node = node->next)
        if (node->value.iCallId == callId) return node;
    return nullptr;
}

int CFeatureCode::NewCallId() const {
    // Draws again while a call in flight holds the id, since replies are matched by call id alone.
    int id = GetRandNumber();
    while (FindCall(id) != nullptr) id = GetRandNumber();
    return id;
}

bool CFeatureCode::SendCodeToServer(int account, const std::string& code) {
    if (code.empty()) return false;
    // With three accounts, -1 to 2 pass. The -1 is resolved only afterwards, so the default id is
    // covered by the null check on the account below.
    if (account < -1 || account >= acc_AccountNum()) return false;
    if (account == -1) account = acc_GetDefaultAccountID();
    CAccount* line = CAccountManager::GetInstance()->GetAccountByAccountId(account);
    if (line == nullptr || !line->IsAccountUsable()) return false;

    const std::string target = "sip:" + code + "@" + line->GetServerName();
    Code_CallInfo call;
    call.iAccountId = account;
    call.iCallId = NewCallId();
    // Recorded before the post, so that any reply to this id finds its record.
    m_listCallInfo.push_back(call);
    COMMONUNITS_LOG(LOGSINK_NORMAL, "TalkLogic: Send Code:%s\n", target.c_str());
    // The length counts the closing zero: "sip:*72@pbx" has 11 characters and is posted as 12
    // bytes.
    line->PostSIPClientThreadMsgEx(SIP_MSG_CALL_INVITE, static_cast<unsigned>(call.iCallId), 0,
                                   static_cast<int>(target.size() + 1), target.c_str());
    return true;
}

bool CFeatureCode::SendOnCode(int account, CCodeInfo& info) {
    if (!info.NeedSendOn()) return false;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CFeatureCode::SendOnCode: %s\n", info.GetOnCode());
    // The flags change only after a successful send, so a refused one leaves the code pending for
    // another try.
    if (!SendCodeToServer(account, info.GetOnCode())) return false;
    info.OnSendOnCode();
    return true;
}

bool CFeatureCode::SendOffCode(int account, CCodeInfo& info) {
    if (!info.NeedSendOff()) return false;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CFeatureCode::SendOffCode: %s\n", info.GetSendOffCode());
    if (!SendCodeToServer(account, info.GetSendOffCode())) return false;
    info.OnSendOffCode();
    return true;
}

bool CFeatureCode::SendForwardOnCode(int account, CCodeInfo& info, const std::string& target) {
    if (!info.NeedSendOn()) return false;
    // On code "*72" with target "201" dials "*72201"; an empty target sends the bare code.
    const std::string joined = std::string(info.GetOnCode()) + target;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CFeatureCode::SendForwardOnCode: %s\n", joined.c_str());
    if (!SendCodeToServer(account, joined)) return false;
    info.OnSendOnCode();
    return true;
}

bool CFeatureCode::IsSkipCodeSend(int kind, int slot) {
    for (auto* node = m_listSendFlag.begin(); node != m_listSendFlag.end(); node = node->next) {
        CodeSendFlag& flag = node->value;
        if (flag.iType != kind) continue;
        // Marks all six slots in one go. If only slot 2 was marked before, this returns true
        // because five were free; a repeat returns false.
        if (slot == -1) {
            bool anyFree = false;
            for (char& skipped : flag.aSkipped) {
                anyFree = anyFree || skipped == 0;
                skipped = 1;
            }
            return anyFree;
        }
        // The marks are single bytes, so sizeof gives the slot count, 6. A slot out of range is
        // answered like one already used.
        if (slot < 0 || slot >= static_cast<int>(sizeof flag.aSkipped) || flag.aSkipped[slot] != 0) return false;
        flag.aSkipped[slot] = 1;
        return true;
    }
    return false;
}

bool CFeatureCode::ProcessSIPMsg(ORV_MsgQueueHelper::msgObject& msg) {
    // Only finished and failed end a record here; other messages go on to the hang-up timer.
    if (msg.message != PHONE_MSG_CALL_FINISHED && msg.message != PHONE_MSG_CALL_FAIL) return SetCodeCallTimer(msg);
    CallList::_inner_node* node = FindCall(static_cast<int>(msg.wParam));
    if (node == nullptr) return false;
    // The timer goes before the record: its id is the record's address, which a later record could
    // be given again.
    timerKillThreadTimer(reinterpret_cast<uintptr_t>(&node->value));
    m_listCallInfo.erase(node);
    return true;
}

bool CFeatureCode::SetCodeCallTimer(ORV_MsgQueueHelper::msgObject& msg) {
    CallList::_inner_node* node = FindCall(static_cast<int>(msg.wParam));
    if (node == nullptr) return false;
    // Ringback gives 1500 ms; any other message that gets here, such as established, gives 10000
    // ms.
    const int interval = msg.message == PHONE_MSG_CALL_RINGBACK ? kRingbackHangupMs : kOtherHangupMs;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Set Timer:%d, CallID:[%d]\n", interval, node->value.iCallId);
    timerSetThreadTimer(reinterpret_cast<uintptr_t>(&node->value), interval);
    return true;
}

bool CFeatureCode::OnTimer(uintptr_t id) {
    for (auto* node = m_listCallInfo.begin(); node != m_listCallInfo.end(); node = node->next) {
        // The id is only compared with the addresses of live records and never dereferenced, so
        // another owner's timer falls through to false.
        if (reinterpret_cast<uintptr_t>(&node->value) != id) continue;
        timerKillThreadTimer(id);
        const Code_CallInfo call = node->value;
        // The account may be gone by now; then no hang-up is posted, but the record is still
        // dropped.
        if (CAccount* line = CAccountManager::GetInstance()->GetAccountByAccountId(call.iAccountId))
            line->PostSIPClientThreadMsg(SIP_MSG_CALL_HANGUP, static_cast<unsigned>(call.iCallId), 0);
        m_listCallInfo.erase(node);
        return true;
    }
    return false;
}

int CFeatureCode::OnMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CFeatureCode* codes = GetInstance();
    // Thread timers of other owners arrive here too, and 0 reports them as not handled.
    if (msg.message == TM_TIMER) return codes->OnTimer(static_cast<uintptr_t>(msg.wParam)) ? 1 : 0;
    return codes->ProcessSIPMsg(msg) ? 1 : 0;
}
