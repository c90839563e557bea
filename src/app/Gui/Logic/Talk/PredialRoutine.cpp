// Call state 1, the pre-dial screen: its first key, the provisioning and factory-test codes, its
// timers and its keys.
#include "PredialRoutine.h"

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "benchcheck.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "orvmsghandler.h"
#include "toolbelt.h"
#include "uistub_talk.h"

namespace {

// Takes the digits of the pre-dial screen and sorts them into numbers to call and special codes.
// OnTextChange is the centre: a whole code closes the screen and starts its function, the
// beginning of one is kept clear of the account check, and other text may be dialled by rule or by
// timer. SetAutoDialAndQuitTimer keeps the dial and quit timers exclusive, so the screen is not
// waiting to do both. The first key comes in through AfterRoutineCreate and has its tone played by
// a separate timer.
constexpr int kKeyToneMs = 1;
constexpr int kTestModeDelayMs = 100;
// m_iPredialKey once its key tone has been played.
constexpr int kKeyTonePlayed = 255;
constexpr uint32_t kDialTypePredial = 1;

// MatchAutoProvisionPrefix: the whole code, the beginning of one.
constexpr int kWholeProvisioningCode = 1;
constexpr int kProvisioningCodeBegun = 0;

}  // namespace

CPredialRoutine::~CPredialRoutine() { CPredialRoutine::CancelAllTimers(); }

void CPredialRoutine::CancelAllTimers() {
    CDialRoutine::CancelAllTimers();
    CancelTimer(m_iKeyToneTimer);
}

bool CPredialRoutine::IsTestModePrefix(const std::string& text) {
    return CommonAPI_IsTestModePrefix(text, COMMONAPI_TEST_MODE_CODE);
}

bool CPredialRoutine::BeginsACode(const std::string& text) {
    // The match gives 0 for a code begun and 1 for a whole one, so the comparison accepts both; a
    // lower result means no match.
    return GetParserInstance()->MatchAutoProvisionPrefix(text) >= kProvisioningCodeBegun || IsTestModePrefix(text);
}

void CPredialRoutine::AfterRoutineCreate(void* keyCode) {
    if (keyCode != nullptr) {
        m_iPredialKey = *static_cast<const int*>(keyCode);
        m_strDialedNumber = GetDigitKeyString(m_iPredialKey);
    }
    voice_SwitchEHSStatus();
    // The shared-line check runs only when the first digits do not begin a code, so a code can be
    // typed without it.
    if (!BeginsACode(m_strDialedNumber) && !CheckBLA()) return;  // the shared-line check ends the session
    SetAutoDialAndQuitTimer();
    m_iKeyToneTimer = kKeyToneMs;
    SetTimer(m_iKeyToneTimer);
    CTalklogicManager::GetInstance()->StopAutoRedial();
}

bool CPredialRoutine::OnTimer(TIMER_ID id, bool& refresh) {
    if (id != TimerId(m_iKeyToneTimer)) return CDialRoutine::OnTimer(id, refresh);
    refresh = false;
    CancelTimer(m_iKeyToneTimer);
    // The tone needs the key code, which the next line overwrites with 255; from then on
    // GetDataToUI reports 255 to the screen.
    voice_PlayDTMF(m_iPredialKey, false);
    m_iPredialKey = kKeyTonePlayed;
    return true;
}

void* CPredialRoutine::GetDataToUI() {
    m_dataDial.eDialType = kDialTypePredial;
    m_dataDial.strNumber = m_strDialedNumber;
    m_dataDial.pCallInfo = m_pCallInfo;
    m_dataDial.iPredialKey = m_iPredialKey;
    if (m_pCallInfo != nullptr) m_dataDial.bTLS = m_pCallInfo->IsTLSEncrypt();
    return &m_dataDial;
}

void CPredialRoutine::SetAutoDialAndQuitTimer() {
    // A dial-now match needs no quit timer. Otherwise the dial timer needs the setting, at least
    // one digit and text that begins no code; in every other case the quit timer runs. An empty
    // entry therefore closes by itself even with "PredialAutodial" set.
    if (DialNow()) {
        CancelAutoQuit();
    } else if (configParser_GetConfigInt("PredialAutodial") != 0 && !m_strDialedNumber.empty() &&
               !BeginsACode(m_strDialedNumber)) {
        SetAutoDial(false);
        CancelAutoQuit();
    } else {
        SetAutoQuit();
        CancelAutoDial();
    }
}

bool CPredialRoutine::PreOnPhoneKeyPress() {
    SetAutoDialAndQuitTimer();
    return false;
}

bool CPredialRoutine::OnTextChange(const char* text) {
    // Unchanged text is ignored, so reporting the same digits twice does not restart the timers.
    if (text == nullptr || m_strDialedNumber == text) return false;
    m_strDialedNumber = text;
    CSingleSession* session = m_pCallSession;
    switch (GetParserInstance()->MatchAutoProvisionPrefix(m_strDialedNumber)) {
        case kWholeProvisioningCode:
            PlayDialTone();
            if (session != nullptr) session->ExitSession(false, true);  // this routine is gone now
            // Passes constants only, because no member may be read after the exit above.
            OrvMsgHandler_NotifyApp(false, TALK_PREDIAL_TEXT_CHANGED, 0, 0);
            return true;
        case kProvisioningCodeBegun:
            PlayDialTone();
            // Returns before the account check and the timer choice, so the rest of the code can
            // be typed even when the account cannot call.
            return false;
        default:
            break;
    }
    // Only the complete test code matches here. Its beginning goes on below, where
    // IsTestModePrefix keeps it from the account check and the dial-now rule.
    if (m_strDialedNumber == COMMONAPI_TEST_MODE_CODE) {
        orvSleep(kTestModeDelayMs);
        if (session != nullptr) session->ExitSession(false, true);  // this routine is gone now
        TALK_LOG(LOGSINK_NORMAL, "[CPredialRoutine::OnTextChanged] Enter TestMode!!\n");
        TestMode_TestBegin();
        return true;
    }
    TALK_LOG(LOGSINK_NORMAL, "[CPredialRoutine::OnTextChanged] m_strDialedNumber=%s\n", m_strDialedNumber.c_str());
    PlayDialTone();
    if (!IsTestModePrefix(m_strDialedNumber)) {
        if (!CTalklogicManager::GetInstance()->IsAccountEnableToCallout(GetBindAccount())) {
            std::string refusal = "Invalid account";
            // Replaces this routine: nothing of it is used afterwards.
            if (session != nullptr) session->EnterRoutine(ROUTINE_FINISHED, m_pCallInfo, &refusal[0], true);
            return true;
        }
        if (DialNow()) return false;
    }
    SetAutoDialAndQuitTimer();
    return false;
}

bool CPredialRoutine::OnKeyPress(int key) {
    PreOnPhoneKeyPress();
    if (!IsSendDigitKey(key)) return false;
    m_strDialedNumber = talkUI_GetInputContent();
    if (m_strDialedNumber.empty()) return false;
    // A send key can itself be part of a code, so the test is made with the key appended. With the
    // entry 12 and the key #, the text 12# is tested, and 12 is dialled only if that begins no
    // code.
    if (BeginsACode(m_strDialedNumber + GetDigitKeyString(key))) return false;  // the key is input
    CallOut(m_strDialedNumber, "", false);
    return true;
}
