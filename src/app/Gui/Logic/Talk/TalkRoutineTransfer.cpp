// Transfers of an answered call: the transfer screen, blind, attended, semi-attended and key
// transfers, the DTMF substitute, the result, the recall and the transfer-failed alert.
#include <string>

#include "Account.h"
#include "ActionURInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "DsskeyBindManager.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orv_misc.h"

namespace {

// The waits of a transfer (ms).
constexpr int kBlindTranDelayMs = 1000;
constexpr int kKeyBlindTranDelayMs = 500;
constexpr int kTranDTMFGapMs = 80;
// How long a blind transfer waits for its result before the call is ended.
constexpr int kBlindTranWaitMs = 120000;
// The transfer-failed alert: its periods, its beep and the beeps of a whole alert.
constexpr int kAlertRingMs = 60000;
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
    if (m_pCallSession == nullptr) return;
    if (m_pCallSession->InTransfer())
        m_pCallSession->TranCurrentSession();
    else
        EnterPreTran();
}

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
    if (!session->EnterRoutine(ROUTINE_PRETRAN, callInfo, nullptr, true)) delete callInfo;
    CSessionManager::GetInstance()->SetFocusSession(session);
}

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
    CAccount* account = GetBindAccount();
    if (account == nullptr || targetAccount == nullptr) return;
    const std::string target = FormatSIPNumber(number, targetAccount->GetServerName());
    account->RequestTransfer(m_pCallInfo->m_iCallId, targetCallId, target.c_str());
}

void CTalkRoutine::BlindTransfer(const std::string& number) {
    if (number.empty() || m_pCallSession == nullptr) return;
    if (m_pCallInfo != nullptr && !m_pCallInfo->m_bLocalHold) HoldRoutine(true, HOLD_ORDINARY, false);
    TALK_LOG(LOGSINK_NORMAL, "BlindTransfer strNumber=%s\n", number.c_str());
    if (GetBindAccount() != nullptr) {
        orvSleep(kBlindTranDelayMs);
        RequestTransferTo(-1, number, GetBindAccount());
        m_pCallInfo->SendActionURL(AUTransferCall, m_pCallSession);
        m_pCallInfo->SendActionURL(AUBlindTransfer, m_pCallSession);
    }
    m_bTransferRequested = true;
    m_pCallSession->SetHide(true);
    CDsskeyBindManager::GetInstance()->DeleteBindBySession(m_pCallSession);
    CSessionManager::GetInstance()->ResetFocusedSession(m_pCallSession);
    m_iBlindTranTimer = kBlindTranWaitMs;
    SetTimer(m_iBlindTranTimer);
}

void CTalkRoutine::TransferToConsultation(CSingleSession* target) {
    CCallInfo* consultation = target->GetCallInfo();
    const std::string& number = consultation->m_strDialedNumber.empty() ? consultation->m_tRemoteInfo.strNumber
                                                                        : consultation->m_strDialedNumber;
    if (m_pCallInfo != nullptr) {
        RequestTransferTo(consultation->m_iCallId, number, consultation->m_pAccount);
        m_pCallInfo->SendActionURL(AUTransferCall, m_pCallSession);
        m_pCallInfo->SendActionURL(AUAttendedTransfer, m_pCallSession);
    }
    m_bTransferRequested = true;
    target->ExitSession(false, true);
}

void CTalkRoutine::AttendedTransfer(CSingleSession* target) {
    if (target == nullptr || target->GetCallInfo() == nullptr || m_pCallSession == nullptr) return;
    const int delay = configParser_GetConfigInt("HoldTranDelay");
    if (delay > 0) {
        target->HoldSession(true, HOLD_ORDINARY, false);
        orvSleep(delay);
        m_pCallSession->HoldSession(true, HOLD_ORDINARY, false);
        orvSleep(delay);
    }
    TransferToConsultation(target);
}

void CTalkRoutine::SemiAttendedTransfer(CSingleSession* target) {
    if (target == nullptr || target->GetCallInfo() == nullptr || m_pCallSession == nullptr) return;
    if (configParser_GetConfigInt("SemiAttendedTranSwitch") != 0) {
        TransferToConsultation(target);
        return;
    }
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
    HoldRoutine(true, HOLD_ORDINARY, false);
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    switch (mode) {
        case kKeyTranAttended:
            EstablishAttendedSession(value);
            return true;
        case kKeyTranBlind:
            orvSleep(kKeyBlindTranDelayMs);
            BlindTransfer(value);
            return true;
        case kKeyTranNewCall: {
            auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
            if (bound != nullptr) return manager->CallOutByDsskey(bound, false);
            const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
            return manager->EnterCallOut(value, "", account, false, nullptr);
        }
        default:
            return true;
    }
}

void CTalkRoutine::SendTranDTMF() {
    const std::string digits = configParser_GetConfigString("TransferDTMF");
    for (unsigned char c : digits) {
        if (!IsDigitKey(c)) continue;
        SendDTMF(c, true);
        orvSleep(kTranDTMFGapMs);
    }
    if (!digits.empty())
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Send DTMF:%s\n", digits.c_str());
    else
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: SendTransferDTMF faild\n");
}

// ---- The result ----

void CTalkRoutine::ProcessTransferResult(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) {
    CSingleSession* session = m_pCallSession;
    if (session == nullptr || m_pCallInfo == nullptr) return;
    if (msg.lParam != 0) {
        m_pCallInfo->SendActionURL(AUTransferFailed, session);
        if (session->IsHide())
            EnterRecall();
        else
            AlertForTransFailed(false);
        return;
    }
    if (session->IsHide()) refresh = false;
    m_pCallInfo->SendActionURL(AUTransferFinished, session);
    session->ExitSession(configParser_GetConfigInt("HangUpAfterSuccessTrans") != 0, true);
}

void CTalkRoutine::EnterRecall() {
    CancelTimer(m_iBlindTranTimer);
    CSingleSession* session = m_pCallSession;
    CCallInfo* callInfo = m_pCallInfo;
    if (session == nullptr || callInfo == nullptr) return;
    if (callInfo->m_pAccount != nullptr) CDsskeyBindManager::GetInstance()->AddBinder(session, callInfo->m_pAccount);
    // Replaces this routine: nothing of it is used afterwards.
    session->EnterRoutine(ROUTINE_RECALL, callInfo, nullptr, true);
    session->SetHide(false);
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (sessions->GetSessionListSize(true) == 1) sessions->SetFocusSession(session);
}

// ---- The transfer-failed alert ----

void CTalkRoutine::AlertForTransFailed(bool bShort) {
    m_bShortTranFailedAlert = bShort;
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (sessions->IsSessionExist<CRingingRoutine>(nullptr, false) || m_pCallSession == nullptr ||
        !m_pCallSession->IsFocusedSession()) {
        m_bTransferRequested = false;
        return;
    }
    int period = kAlertBeepPeriodMs;
    if (voice_GetCurrentChannel() == CHANNEL_HANDFREE && !OtherTalkingSessionExists(m_pCallSession)) {
        std::string ring = "Resource:" + configParser_GetConfigString("RingForTranFailed");
        voice_PlayRing(CommonUnits_Hide2Real(ring, PHFILE_TYPE_RING));
        period = kAlertRingMs;
    } else {
        PlayTranFailedBeep();
    }
    if (bShort) period = kAlertShortMs;
    m_iTranFailedBeeps = 0;
    m_iTranFailedAlertTimer = period;
    SetTimer(m_iTranFailedAlertTimer);
}

void CTalkRoutine::TransFailedAlertExpired(bool& refresh) {
    refresh = false;
    bool finished = false;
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
    if (voice_IsPlayingRing()) voice_StopRing();
    m_bTransferRequested = false;
}
