// Transfers of an answered call: the transfer screen, blind, attended, semi-attended and key
// transfers, the DTMF substitute, the result, the recall and the transfer-failed alert. Their
// pauses run on timers, so the screen and the keys stay served meanwhile.
#include <string>

#include "Account.h"
#include "ActionURInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "DsskeyBindManager.h"
#include "LeftCalls.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"

namespace {

// The waits of a transfer (ms).
constexpr int kBlindTranDelayMs = 1000;
// The key pause comes before the one BlindTransfer makes itself: 500 ms after the key press, then
// 1000 ms more, so the request leaves about 1.5 s after the press.
constexpr int kKeyBlindTranDelayMs = 500;
constexpr int kTranDTMFGapMs = 80;
// How long a blind transfer waits for its result before the call is ended.
constexpr int kBlindTranWaitMs = 120000;
// The transfer-failed alert: its periods, its beep and the beeps of a whole alert.
constexpr int kAlertRingMs = 60000;
// Twelve expiries of 5000 ms make 60000 ms, the length of the ringing form above, so both forms of
// a whole alert last one minute.
constexpr int kAlertBeepPeriodMs = 5000;
constexpr int kAlertShortMs = 3000;
constexpr TONE_TYPE kToneTranFailed = static_cast<TONE_TYPE>(11);
constexpr int kAlertBeepMs = 300;
constexpr int kAlertBeeps = 12;

// "TransferModeViaDsskey".
enum : int { kKeyTranNewCall = 0, kKeyTranAttended = 1, kKeyTranBlind = 2 };

void PlayTranFailedBeep() { voice_PlayTone(kToneTranFailed, kAlertBeepMs, CHANNEL_AUTO, 1); }

// A talking call other than the session's.
bool OtherTalkingSessionExists(const CBaseSession* own) {
    for (CBaseSession* session : CSessionManager::GetInstance()->GetSessionList())
        if (session != own && session->IsInTalking()) return true;
    return false;
}

}  // namespace

// ---- Starting a transfer ----

void CTalkRoutine::EstablishTran() {
    // A session already in a transfer completes it; any other starts one by opening the transfer
    // screen on a new session.
    if (m_pCallSession == nullptr) return;
    if (m_pCallSession->InTransfer())
        m_pCallSession->TranCurrentSession();
    else
        EnterPreTran();
}

// The other calls are put on hold before the new session is added, and SPONSOR_TRAN links it back
// to the call being transferred. On a null return the manager has refused and deleted the session;
// the holds already made are not undone here.
CSingleSession* CTalkRoutine::NewConsultationSession() {
    CSessionManager* sessions = CSessionManager::GetInstance();
    sessions->HoldAllSession(nullptr);
    auto* session = new CSingleSession;
    if (!sessions->AddSession(session, nullptr)) return nullptr;  // deleted by the manager
    session->SetSponsorSession(SPONSOR_TRAN, m_pCallSession);
    return session;
}

void CTalkRoutine::EnterPreTran() {
    if (m_pCallSession == nullptr) return;
    CSingleSession* session = NewConsultationSession();
    if (session == nullptr) return;
    auto* callInfo = new CCallInfo;
    callInfo->m_pAccount = GetBindAccount();
    // The record still belongs to this method when EnterRoutine refuses it, so it is deleted here
    // and only here.
    if (!session->EnterRoutine(ROUTINE_PRETRAN, callInfo, nullptr, true)) delete callInfo;
    CSessionManager::GetInstance()->SetFocusSession(session);
}

// The number is already known, so the transfer screen is skipped and the new session dials at once
// with this call's account. The focus moves to it before the call-out starts.
void CTalkRoutine::EstablishAttendedSession(const std::string& number) {
    if (m_pCallInfo == nullptr || m_pCallSession == nullptr) return;
    CSingleSession* session = NewConsultationSession();
    if (session == nullptr) return;
    auto* callInfo = new CCallInfo;
    callInfo->m_pAccount = GetBindAccount();
    CSessionManager::GetInstance()->SetFocusSession(session);
    CTalklogicManager::GetInstance()->ProcessCallOut(session, callInfo, number.c_str(), "", nullptr, true);
}

// ---- Completing a transfer ----

void CTalkRoutine::RequestTransferTo(int targetCallId, const std::string& number, const CAccount* targetAccount) {
    // Needs m_pCallInfo to be set; both callers test it first. The request goes out on this call's
    // account, but the target's address takes the server of the target's account, which can be
    // another one in an attended transfer. A target call id of -1 means that there is no
    // consultation call to refer to.
    CAccount* account = GetBindAccount();
    if (account == nullptr || targetAccount == nullptr) return;
    const std::string target = FormatSIPNumber(number, targetAccount->GetServerName());
    account->RequestTransfer(m_pCallInfo->m_iCallId, targetCallId, target.c_str());
}

void CTalkRoutine::BlindTransfer(const std::string& number) {
    // A timer member other than -1 marks a pause still running, so a second request during the
    // pause is dropped, as is an empty number.
    if (number.empty() || m_pCallSession == nullptr || m_iBlindTranDelayTimer != -1) return;
    if (m_pCallInfo != nullptr && !m_pCallInfo->m_bLocalHold) HoldRoutine(true, HOLD_ORDINARY, false);
    TALK_LOG(LOGSINK_NORMAL, "BlindTransfer strNumber=%s\n", number.c_str());
    // Without an account there is no request to pause for, and the call goes straight to the
    // hidden wait.
    if (GetBindAccount() == nullptr) {
        AwaitBlindTransferResult();
        return;
    }
    m_strBlindTranNumber = number;
    m_iBlindTranDelayTimer = kBlindTranDelayMs;
    SetTimer(m_iBlindTranDelayTimer);
}

void CTalkRoutine::BlindTransferDelayExpired() {
    // Timers go on firing until they are cancelled, so this comes before anything else.
    CancelTimer(m_iBlindTranDelayTimer);
    std::string number;
    number.swap(m_strBlindTranNumber);
    // Tested anew, because the account or the record may have gone during the pause.
    if (GetBindAccount() != nullptr && m_pCallInfo != nullptr) {
        RequestTransferTo(-1, number, GetBindAccount());
        m_pCallInfo->SendActionURL(AUTransferCall, m_pCallSession);
        m_pCallInfo->SendActionURL(AUBlindTransfer, m_pCallSession);
    }
    AwaitBlindTransferResult();
}

// Takes the call off the screen while its result is open: the session is hidden, loses its key
// binding and gives up the focus, but lives on so that the result can reach it.
// ProcessTransferResult later reads the hidden state to choose between recall and alert. The timer
// sets the limit of the wait at two minutes.
void CTalkRoutine::AwaitBlindTransferResult() {
    if (m_pCallSession == nullptr) return;
    m_bTransferRequested = true;
    m_pCallSession->SetHide(true);
    CDsskeyBindManager::GetInstance()->DeleteBindBySession(m_pCallSession);
    CSessionManager::GetInstance()->ResetFocusedSession(m_pCallSession);
    m_iBlindTranTimer = kBlindTranWaitMs;
    SetTimer(m_iBlindTranTimer);
}

// The target must have a call record; every caller tests that.
void CTalkRoutine::TransferToConsultation(CSingleSession* target) {
    CCallInfo* consultation = target->GetCallInfo();
    // This reference points into the consultation's record, so it is used up before ExitSession
    // ends the target below. The remote number serves when no dialled number was recorded.
    const std::string& number = consultation->m_strDialedNumber.empty() ? consultation->m_tRemoteInfo.strNumber
                                                                        : consultation->m_strDialedNumber;
    if (m_pCallInfo != nullptr) {
        RequestTransferTo(consultation->m_iCallId, number, consultation->m_pAccount);
        m_pCallInfo->SendActionURL(AUTransferCall, m_pCallSession);
        m_pCallInfo->SendActionURL(AUAttendedTransfer, m_pCallSession);
    }
    m_bTransferRequested = true;
    // The target ends the consultation when the transferee's call replaces it; should it not, the
    // phone does.
    m_iConsultationCallId = consultation->m_iCallId;
    CLeftCalls::GetInstance()->Leave(consultation->m_iCallId, consultation->GetAccountID());
    target->ExitSession(false, true);
}

void CTalkRoutine::AttendedTransfer(CSingleSession* target) {
    if (target == nullptr || target->GetCallInfo() == nullptr || m_pCallSession == nullptr) return;
    if (m_iHoldTranTimer != -1) return;  // one under way
    // A delay of zero or less transfers at once. Otherwise the consultation is held now, this call
    // after one delay, and the request follows after a second: with 300, the holds fall at 0 and
    // 300 ms and the transfer at 600 ms.
    const int delay = configParser_GetConfigInt("HoldTranDelay");
    if (delay <= 0) {
        TransferToConsultation(target);
        return;
    }
    target->HoldSession(true, HOLD_ORDINARY, false);
    // Kept as an id and not as a pointer, since the target may be deleted before the timer fires.
    m_iHoldTranTargetId = target->GetSessionID();
    m_bHoldTranOwnHeld = false;
    m_iHoldTranTimer = delay;
    SetTimer(m_iHoldTranTimer);
}

void CTalkRoutine::HoldTransferDelayExpired() {
    // The flag tells the two expiries apart: the first holds this call and leaves the timer
    // running, the second cancels it and transfers.
    if (!m_bHoldTranOwnHeld) {
        m_bHoldTranOwnHeld = true;
        if (m_pCallSession != nullptr) m_pCallSession->HoldSession(true, HOLD_ORDINARY, false);
        return;  // the same delay once more
    }
    CancelTimer(m_iHoldTranTimer);
    auto* target = dynamic_cast<CSingleSession*>(CSessionManager::GetInstance()->GetSession(m_iHoldTranTargetId));
    m_iHoldTranTargetId = -1;
    // The consultation may have ended during the pauses: nothing is transferred then.
    if (target != nullptr && target->GetCallInfo() != nullptr && m_pCallSession != nullptr)
        TransferToConsultation(target);
}

void CTalkRoutine::SemiAttendedTransfer(CSingleSession* target) {
    if (target == nullptr || target->GetCallInfo() == nullptr || m_pCallSession == nullptr) return;
    // With the switch on, the request names the consultation's call as in an attended transfer.
    // With it off, the consultation is ended and the call goes blind to the same number.
    if (configParser_GetConfigInt("SemiAttendedTranSwitch") != 0) {
        TransferToConsultation(target);
        return;
    }
    // A copy, because ending the target may free the record before BlindTransfer reads the number.
    const std::string number = target->GetCallInfo()->m_tRemoteInfo.strNumber;
    target->ExitSession(true, true);
    BlindTransfer(number);
}

bool CTalkRoutine::TransferViaDSSkey(CDssKey* key) {
    if (key == nullptr) return false;
    const int mode = configParser_GetConfigInt("TransferModeViaDsskey");
    TALK_LOG(LOGSINK_NORMAL, "[CTalkRoutine::TransferViaDSSkey: Type == [%d] !\n", mode);
    if (m_pCallSession != nullptr && m_pCallSession->InTransfer()) return false;
    std::string value;
    dsskey_GetDsskeyValue(key, value);
    // The call is held whatever the mode; an unknown mode leaves it at that and still returns
    // true.
    HoldRoutine(true, HOLD_ORDINARY, false);
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    switch (mode) {
        case kKeyTranAttended:
            EstablishAttendedSession(value);
            return true;
        case kKeyTranBlind:
            // A press during the pause, or a key without a value, is used up without starting a
            // transfer.
            if (m_iKeyTranDelayTimer != -1 || value.empty()) return true;
            m_strKeyTranNumber = value;
            m_iKeyTranDelayTimer = kKeyBlindTranDelayMs;
            SetTimer(m_iKeyTranDelayTimer);
            return true;
        case kKeyTranNewCall: {
            // A key that can be bound to a session is handed over whole. Any other key only lends
            // its value, dialled with this call's account, or with -1 when there is no call
            // record.
            auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
            if (bound != nullptr) return manager->CallOutByDsskey(bound, false);
            const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
            return manager->EnterCallOut(value, "", account, false, nullptr);
        }
        default:
            return true;
    }
}

void CTalkRoutine::KeyTransferDelayExpired() {
    CancelTimer(m_iKeyTranDelayTimer);
    std::string number;
    number.swap(m_strKeyTranNumber);
    BlindTransfer(number);
}

void CTalkRoutine::SendTranDTMF() {
    // The first digit goes out at once and each expiry sends one more. With "12" configured, 1
    // goes at 0 ms and 2 at 80 ms; the expiry at 160 ms finds nothing left, stops the timer and
    // logs. m_strTranDTMF keeps the whole text for that log line, m_strTranDTMFLeft only the
    // digits still to send.
    if (m_iTranDTMFTimer != -1) return;  // the digits of the last one are still going out
    m_strTranDTMF = configParser_GetConfigString("TransferDTMF");
    m_strTranDTMFLeft.clear();
    for (unsigned char c : m_strTranDTMF)
        if (IsDigitKey(c)) m_strTranDTMFLeft += static_cast<char>(c);
    if (m_strTranDTMFLeft.empty()) {
        TransferDTMFGapExpired();  // nothing to send: only the log line
        return;
    }
    SendNextTransferDTMF();
    m_iTranDTMFTimer = kTranDTMFGapMs;
    SetTimer(m_iTranDTMFTimer);
}

void CTalkRoutine::SendNextTransferDTMF() {
    // The string must not be empty, as front() needs a character; both callers make sure of it.
    SendDTMF(static_cast<unsigned char>(m_strTranDTMFLeft.front()), true);
    m_strTranDTMFLeft.erase(0, 1);
}

void CTalkRoutine::TransferDTMFGapExpired() {
    if (!m_strTranDTMFLeft.empty()) {
        SendNextTransferDTMF();
        return;
    }
    CancelTimer(m_iTranDTMFTimer);
    if (!m_strTranDTMF.empty())
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Send DTMF:%s\n", m_strTranDTMF.c_str());
    else
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: SendTransferDTMF faild\n");
    m_strTranDTMF.clear();
}

// ---- The result ----

void CTalkRoutine::ProcessTransferResult(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    CSingleSession* session = m_pCallSession;
    if (session == nullptr || m_pCallInfo == nullptr) return;
    // Done for failure and success alike, before either path can end this routine.
    SettleConsultation();
    // A non-zero lParam means failure. A hidden session was transferred blind and comes back as a
    // recall; a visible one is alerted where it stands.
    if (msg.lParam != 0) {
        m_pCallInfo->SendActionURL(AUTransferFailed, session);
        if (session->IsHide())
            EnterRecall();
        else
            AlertForTransFailed(false);
        return;
    }
    // A hidden session has nothing on the screen to redraw.
    if (session->IsHide()) refresh = false;
    m_pCallInfo->SendActionURL(AUTransferFinished, session);
    session->ExitSession(configParser_GetConfigInt("HangUpAfterSuccessTrans") != 0, true);
}

void CTalkRoutine::SettleConsultation() {
    CLeftCalls::GetInstance()->Settle(m_iConsultationCallId);
    // Forgotten at once, so that a later result does not settle the same call again.
    m_iConsultationCallId = -1;
}

void CTalkRoutine::EnterRecall() {
    // The timer's id is the address of a member of this routine, so it is cancelled before the
    // routine is replaced. The local copies of session and record serve the lines after that.
    CancelTimer(m_iBlindTranTimer);
    CSingleSession* session = m_pCallSession;
    CCallInfo* callInfo = m_pCallInfo;
    if (session == nullptr || callInfo == nullptr) return;
    // Gives back the key binding that AwaitBlindTransferResult removed.
    if (callInfo->m_pAccount != nullptr) CDsskeyBindManager::GetInstance()->AddBinder(session, callInfo->m_pAccount);
    // Replaces this routine: nothing of it is used afterwards.
    session->EnterRoutine(ROUTINE_RECALL, callInfo, nullptr, true);
    session->SetHide(false);
    CSessionManager* sessions = CSessionManager::GetInstance();
    // The hidden session may have kept the focus, none other taking it.
    if (sessions->GetSessionListSize(true) == 1 && !session->IsFocusedSession()) sessions->SetFocusSession(session);
}

// ---- The transfer-failed alert ----

void CTalkRoutine::AlertForTransFailed(bool bShort) {
    m_bShortTranFailedAlert = bShort;
    CSessionManager* sessions = CSessionManager::GetInstance();
    // No alert sounds while a call is ringing or another session has the focus; the request flag
    // is cleared all the same, as the end of an alert would do.
    if (sessions->IsSessionExist<CRingingRoutine>(nullptr, false) || m_pCallSession == nullptr ||
        !m_pCallSession->IsFocusedSession()) {
        m_bTransferRequested = false;
        return;
    }
    int period = kAlertBeepPeriodMs;
    // The configured ring plays only on the hands-free channel and with no other call talking; in
    // all other cases a beep sounds now and again at each expiry.
    if (voice_GetCurrentChannel() == CHANNEL_HANDFREE && !OtherTalkingSessionExists(m_pCallSession)) {
        std::string ring = "Resource:" + configParser_GetConfigString("RingForTranFailed");
        voice_PlayRing(CommonUnits_Hide2Real(ring, PHFILE_TYPE_RING));
        period = kAlertRingMs;
    } else {
        PlayTranFailedBeep();
    }
    // Overrides either period, so a short alert ends at its first expiry, after 3 s.
    if (bShort) period = kAlertShortMs;
    m_iTranFailedBeeps = 0;
    m_iTranFailedAlertTimer = period;
    SetTimer(m_iTranFailedAlertTimer);
}

void CTalkRoutine::TransFailedAlertExpired(bool& refresh) {
    refresh = false;
    bool finished = false;
    // The current channel tells the forms apart. A ring ends at this expiry; the beeping form
    // beeps again and ends once twelve expiries are counted, the opening beep not being among
    // them. A redraw is asked for only when the alert ends.
    if (voice_GetCurrentChannel() == CHANNEL_RING) {
        voice_StopRing();
        finished = true;
    } else {
        PlayTranFailedBeep();
        if (++m_iTranFailedBeeps >= kAlertBeeps) {
            m_iTranFailedBeeps = 0;
            finished = true;
        }
    }
    if (!finished && !m_bShortTranFailedAlert) return;
    ExitTransFailedAlert();
    refresh = true;
}

void CTalkRoutine::ExitTransFailedAlert() {
    if (!IsTranFailed()) return;
    CancelTimer(m_iTranFailedAlertTimer);
    // The expiry handler has stopped its ring already; this covers an alert ended before its timer
    // expires.
    if (voice_IsPlayingRing()) voice_StopRing();
    m_bTransferRequested = false;
}
