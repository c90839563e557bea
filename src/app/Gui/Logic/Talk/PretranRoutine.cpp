// Call state 3, the transfer-target screen: its entry, target list, transfer actions, keys and
// on-hook transfer.
#include "PretranRoutine.h"

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DssKeyInterface.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "knobstore.h"
#include "orv_trace.h"
#include "uistub_talk.h"

namespace {

// Collects the target of a transfer while the call to be transferred is held by another session,
// the sponsor. A target leads to one of three results: a blind transfer through the sponsor's talk
// routine, a transfer to a call that already exists, or a call placed from this session.
// RefreshRoutine falls back to plain dialling when the sponsor is gone. A completed transfer
// closes this session and with it the routine, so the code works on local copies from that point
// on.
constexpr uint32_t kDialTypePreTran = 3;
constexpr int kKeyBlindTranDelayMs = 500;

// Screen actions.
enum : int { kActionTransfer = 16, kActionRedial = 29 };

// "TransferModeViaDsskey".
enum : int { kKeyTranNewCall = 0, kKeyTranAttended = 1, kKeyTranBlind = 2 };

}  // namespace

CSingleSession* CPreTranRoutine::Sponsor() const {
    // Looked up at each use and possibly null; RefreshRoutine takes null as the sign that nothing
    // is left to transfer.
    return m_pCallSession != nullptr ? m_pCallSession->GetSponsorSession(SPONSOR_TRAN) : nullptr;
}

void CPreTranRoutine::Exit() {
    if (m_pCallSession != nullptr) m_pCallSession->ExitSession(false, true);
}

void CPreTranRoutine::AfterRoutineCreate(void* number) {
    orvErrorMessage(Sponsor() != nullptr, "PretranRoutine.cpp", __LINE__,
                    "m_pCallSession->GetSponsorSession(SPONSOR_TRAN) != NULL");
    if (number != nullptr) m_strDialedNumber = static_cast<const char*>(number);
    if (!CheckBLA()) return;  // the shared-line check ends the session
    SetMSGTone(TONE_ANY);
}

void CPreTranRoutine::RefreshRoutine() {
    if (m_pCallSession == nullptr || Sponsor() != nullptr) return;
    // Copied so that the digits typed so far outlive this routine and pre-fill the dialling
    // screen.
    std::string digits = m_strDialedNumber;
    // Replaces this routine: nothing of it is used afterwards.
    m_pCallSession->EnterRoutine(ROUTINE_DIALING, m_pCallInfo, &digits[0], true);
}

void CPreTranRoutine::AddTransferToTarget(std::list<CCallInfo*>& targets) {
    // The list is rebuilt for each screen record, so without clearing it the targets would pile up
    // with every refresh.
    targets.clear();
    CSessionManager* sessions = CSessionManager::GetInstance();
    CSingleSession* sponsor = Sponsor();
    for (CBaseSession* session : sessions->GetSessionList()) {
        if (!sessions->IsAllowTranTo(session, sponsor)) continue;
        // A session may pass the transfer test and still have no call record; it is then left out
        // of the list.
        CCallInfo* callInfo = session->GetCallInfoAsSub();
        if (callInfo != nullptr) targets.push_back(callInfo);
    }
}

void* CPreTranRoutine::GetDataToUI() {
    m_dataDial.eDialType = kDialTypePreTran;
    m_dataDial.strNumber = m_strDialedNumber;
    m_dataDial.pCallInfo = m_pCallInfo;
    AddTransferToTarget(m_dataDial.listTranTarget);
    if (m_pCallInfo != nullptr) m_dataDial.bTLS = m_pCallInfo->IsTLSEncrypt();
    return &m_dataDial;
}

// ---- Transfers ----

bool CPreTranRoutine::BlindTransfer(const std::string& number) {
    // A copy is needed because the number can be m_strDialedNumber itself, as in OnTimer, and Exit
    // destroys it. An empty number means the entry: BlindTransfer("") with 205 typed transfers to
    // 205.
    const std::string target = number.empty() ? m_strDialedNumber : number;
    if (target.empty()) return false;
    CSingleSession* sponsor = Sponsor();
    // Only a sponsor in a talking state can transfer. For any other the result is false and this
    // screen stays open.
    auto* talk = sponsor != nullptr ? dynamic_cast<CTalkRoutine*>(sponsor->GetRoutine()) : nullptr;
    if (talk == nullptr) return false;
    talk->BlindTransfer(target);
    Exit();
    return true;
}

bool CPreTranRoutine::ProcessTranAction(int callId, const char* number) {
    // Call id 0 stands for a typed number instead of an existing call; a null number then falls
    // back on the entry.
    if (callId == 0) return BlindTransfer(number != nullptr ? number : "");
    auto* target = dynamic_cast<CSingleSession*>(CSessionManager::GetInstance()->GetSessionByCallID(callId));
    CSingleSession* sponsor = Sponsor();
    // Neither this session nor the sponsor can be its own target. A sponsor that is not null also
    // proves that m_pCallSession is set, which the next line relies on.
    if (target == nullptr || sponsor == nullptr || target == m_pCallSession || target == sponsor) return false;
    // The sponsor link moves from this session to the target before the exit. After it only the
    // locals target and sponsor are used, because this routine is gone.
    m_pCallSession->SetSponsorSession(SPONSOR_TRAN, nullptr);
    target->SetSponsorSession(SPONSOR_TRAN, sponsor);
    Exit();
    sponsor->TranCurrentSession();
    return true;
}

bool CPreTranRoutine::TransferViaDSSkey(CDssKey* key) {
    const int mode = configParser_GetConfigInt("TransferModeViaDsskey");
    TALK_LOG(LOGSINK_NORMAL, "[CPreTranRoutine::TransferViaDSSkey: Type == [%d] !\n", mode);
    if (key == nullptr) return false;
    std::string value;
    dsskey_GetDsskeyValue(key, value);
    // Modes 0 and 1 both place a call from this session, and mode 2 transfers blind after a delay.
    // Another value does nothing, though the key still counts as handled.
    switch (mode) {
        case kKeyTranNewCall:
        case kKeyTranAttended:
            // Digits already typed win over the key: with 12 entered, a key holding 305 calls 12.
            if (m_strDialedNumber.empty()) m_strDialedNumber = value;
            CallOut(m_strDialedNumber, "", false);
            break;
        case kKeyTranBlind:
            if (m_strDialedNumber.empty()) m_strDialedNumber = value;
            // A second press during the 500 ms neither restarts the delay nor adds another
            // transfer.
            if (m_iKeyTranDelayTimer == -1) {
                m_iKeyTranDelayTimer = kKeyBlindTranDelayMs;
                SetTimer(m_iKeyTranDelayTimer);
            }
            break;
        default:
            break;
    }
    return true;
}

CPreTranRoutine::~CPreTranRoutine() { CPreTranRoutine::CancelAllTimers(); }

void CPreTranRoutine::CancelAllTimers() {
    CDialRoutine::CancelAllTimers();
    CancelTimer(m_iKeyTranDelayTimer);
}

bool CPreTranRoutine::OnTimer(TIMER_ID id, bool& refresh) {
    if (id != TimerId(m_iKeyTranDelayTimer)) return CDialRoutine::OnTimer(id, refresh);
    // Cancelled before the transfer, since a successful one destroys this object and its timer
    // member.
    CancelTimer(m_iKeyTranDelayTimer);
    BlindTransfer(m_strDialedNumber);  // this routine is gone when it transferred
    return true;
}

// ---- Actions, calls from elsewhere, keys ----

bool CPreTranRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    if (action == nullptr) return false;
    switch (action->eAction) {
        case kActionTransfer: {
            const auto* number = static_cast<const std::string*>(action->pData);
            const std::string target = number != nullptr ? *number : m_strDialedNumber;
            // The wParam carries the call id of the chosen target, or 0 when the text is the
            // target.
            return ProcessTranAction(static_cast<int>(action->wParam), target.c_str());
        }
        case kActionRedial:
            // Redial is kept from the dialling base, which would otherwise receive it through the
            // default case.
            refresh = false;
            return false;
        default:
            return CDialRoutine::OnActionEvent(action, refresh);
    }
}

bool CPreTranRoutine::ProcessBeforeCallOut(const std::string& number, CAccount* account) {
    // Only a request for the account bound to this screen is called from here; an empty number or
    // another account leaves the entry as it was.
    if (!number.empty() && account != nullptr && account == GetBindAccount()) {
        m_strDialedNumber = number;
        CallOut(number, "", false);
    }
    return false;
}

bool CPreTranRoutine::DialByCurrentRoutine(const std::string& number, const std::string& name, int) {
    return CallOut(number, name, false);
}

bool CPreTranRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    switch (key->GetDsskeyType()) {
        case DT_TRANSFER:
        case DT_SPEEDDIAL:
        case DT_BLF:
        case DT_BLFLIST:
            // These types follow "TransferModeViaDsskey"; the pick-up group below calls out
            // whatever that setting says.
            TransferViaDSSkey(key);
            return true;
        case DT_PICKUP:
        case DT_CALLPARK:
        case DT_VOICEMAIL:
        case DT_INTERCOM:
        case DT_GROUP_PICKUP: {
            const auto* bound = dynamic_cast<const CDssKeyBindSession*>(key);
            // A key that is not a CDssKeyBindSession gives an empty number: the entry is cleared,
            // nothing is called and the key still counts as handled.
            m_strDialedNumber = bound != nullptr ? bound->GetCallOutNumber() : std::string();
            if (!m_strDialedNumber.empty()) CallOut(m_strDialedNumber, "", false);
            return true;
        }
        case DT_PAGING:
            return false;
        default:
            return CDialRoutine::ProcessNoBindDsskey(key, refresh);
    }
}

bool CPreTranRoutine::ProcessChannelKey(int key, bool& refresh) {
    if (key != PHONE_KEY_HANDSET_ON_HOOK || !IsChannelKeyToExit(key)) return CDialRoutine::ProcessChannelKey(key, refresh);
    m_strDialedNumber = talkUI_GetInputContent();
    // The order of the tests matters, as BlindTransfer acts at once and may run only with a number
    // present and the setting on. The empty argument makes it use the entry stored just above.
    const bool transferred = !m_strDialedNumber.empty() &&
                             configParser_GetConfigInt("OnhookBlindTranSwitch") != 0 && BlindTransfer("");
    // A successful BlindTransfer has already closed the session and destroyed this routine, so
    // Exit may run only when there was no transfer.
    if (!transferred) Exit();
    // Uses no member, since the routine is gone by now on either path. The channel is switched
    // only while sessions are left.
    if (CSessionManager::GetInstance()->GetSessionListSize(true) > 0) voice_SwitchChannel(CHANNEL_AUTO);
    return true;
}
