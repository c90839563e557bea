// Call state 6, an incoming call that rings: entry, events, keys, answer, refusal and forward.
#include "RingingRoutine.h"

#include <pugixml.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Account.h"
#include "AccountManager.h"
#include "ActionURInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DirectoryInterface.h"
#include "DsskeyBindManager.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "knobstore.h"
#include "modFWD_DND.h"
#include "uistub_talk.h"

namespace {

using ORV_MsgQueueHelper::msgObject;

// Timer lengths (ms).
constexpr int kAnswerWaitMs = 500;
constexpr int kRefuseDelayMs = 100;
constexpr int kIntercomToneMs = 300;
constexpr int kQuickAnswerMs = 300;
constexpr int kSilentAnswerMs = 100;
constexpr int kSpecialAnswerStepMs = 932;
constexpr int kNoAnswerForwardMaxS = 116;
constexpr int kNoAnswerForwardFactor = 6;

// Keys.
constexpr int kKeyHandfree = 0x1000039;
constexpr int kKeyHeadset = 0x1000040;
constexpr int kKeyHandsetOnHook = 0x2000080;
constexpr int kKeyHeadsetOffHook = 0x2000084;

// Screen actions.
enum : int {
    kActionTextChange = 2,
    kActionForward = 3,
    kActionBack = 6,
    kActionAnswer = 8,
    kActionRefuse = 9,
    kActionSilence = 10,
    kActionPreForward = 11,
    kActionNoRedraw = 23,
    kActionVolume = 24,
    kActionRingAgain = 25,
    kActionCallInfo = 47,
};

// The forward-target entry screen.
constexpr uint32_t kDialTypeForward = 2;

// Seconds to milliseconds without leaving the int range.
int SecondsToMs(int seconds) { return seconds >= INT_MAX / 1000 ? INT_MAX - 1 : seconds * 1000; }

// The text that a screen action carries.
std::string ActionText(const DataUI2Logic* action) {
    const auto* text = static_cast<const std::string*>(action->pData);
    return text != nullptr ? *text : std::string();
}

template <std::size_t N>
void TerminateField(char (&field)[N]) {
    field[N - 1] = '\0';
}

void TerminateParty(sipua_user_info_t& party) {
    TerminateField(party.display_name);
    TerminateField(party.user);
    TerminateField(party.host);
}

}  // namespace

void CallCenterInfo::Reset() {
    strUserId.clear();
    strCallCenterName.clear();
    iNumCallsInQueue = -1;
    iWaitTime = -1;
    iLongestWaitingTime = -1;
}

CRingingRoutine::CRingingRoutine()
    : m_iLastRingVolume(voice_GetVolume(VOLUME_TYPE_RING)),
      m_iAutoRefuseTime(configParser_GetConfigInt("AutoRefuseTime")) {
    m_eRoutineState = ROUTINE_RINGING;
}

CRingingRoutine::~CRingingRoutine() {
    CRingingRoutine::CancelAllTimers();
    ReleaseJobs();
}

void CRingingRoutine::CancelAllTimers() {
    CBaseRoutine::CancelAllTimers();
    CancelTimer(m_iAnswerTimer);
    CancelTimer(m_iFWDTimer);
    CancelAutoAnswerTimer();
    CancelTimer(m_iRefuseCallTimer);
    if (CancelTimer(m_iIntercomToneTimer)) voice_StopToneInTalk(TONE_AUTO_ANSWER);
    CancelTimer(m_iAutoRefuseTimer);
}

void CRingingRoutine::TakeUserInfo(const void* data, std::size_t size) {
    m_bHasUserInfo = data != nullptr;
    m_tUserInfo = sipua_ext_user_info_t{};
    if (data == nullptr) return;
    std::memcpy(&m_tUserInfo, data, std::min(size, sizeof m_tUserInfo));
    TerminateParty(m_tUserInfo.caller);
    TerminateParty(m_tUserInfo.diverter);
    TerminateField(m_tUserInfo.auto_answer);
    TerminateField(m_tUserInfo.ring_tone);
    TerminateField(m_tUserInfo.ring_tone_source);
    TerminateField(m_tUserInfo.ring_tone_info);
    TerminateField(m_tUserInfo.urls);
}

// ---- Entry and exit ----

void CRingingRoutine::AfterRoutineCreate(void* data) {
    TakeUserInfo(data, sizeof(sipua_ext_user_info_t));
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (sessions->IsAllSessionRinging()) {
        voice_StopTone(TONE_ANY);
        voice_SwitchChannel(CHANNEL_RING);
    }
    if (m_iAutoRefuseTime > 0) {
        m_iAutoRefuseTimer = SecondsToMs(m_iAutoRefuseTime) + 1;
        SetTimer(m_iAutoRefuseTimer);
    }
    GetFWDDisplay(m_bHasUserInfo ? &m_tUserInfo : nullptr);
    m_bRingMute = voice_GetVolume(VOLUME_TYPE_RING) == 0;
    if (ProcessAutoAnswer(UserInfo())) return;
    StartIntercomTone();
    GetIncomingCallRing(UserInfo());
    GetIncomingCallPic(UserInfo());
    GetCallWaitingToneType(UserInfo());
    if (sessions->IsNeedPlayCallWaitingTone()) PlayCallWaitingTone();
    SetFWDTimer();
}

void CRingingRoutine::BeforeRoutineDestroy(bool replaced) {
    CBaseRoutine::BeforeRoutineDestroy(replaced);
    voice_StopRing();
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (!sessions->IsSessionExist<CRingingRoutine>(m_pCallSession, false) || !sessions->IsNeedPlayCallWaitingTone())
        StopCallWaitingTone();
    ReleaseJobs();
}

void CRingingRoutine::EndCall() {
    if (m_bAnswered)
        CBaseRoutine::EndCall();
    else
        PostRefusal();
}

void CRingingRoutine::PostRefusal() {
    CAccount* account = GetBindAccount();
    if (m_bFinalAnswerPosted || account == nullptr) return;
    m_bFinalAnswerPosted = true;
    account->PostSIPClientThreadMsg(SIP_MSG_REFUSE_CALL, static_cast<unsigned>(m_pCallInfo->m_iCallId),
                                    configParser_GetConfigInt("NormalRefuseCode"));
}

// ---- The diverting party and auto answer ----

void CRingingRoutine::GetFWDDisplay(sipua_ext_user_info_t* info) {
    m_dataRing.strFWDName.clear();
    if (info == nullptr) return;
    const std::string number = info->diverter.user;
    std::string name = Directory_GetContactNameByNumber(number.c_str());
    if (name.empty() && configParser_GetConfigInt("BSFTActive") != 0) name = Directory_GetBstContactNameByNumber(number);
    if (!name.empty()) {
        std::snprintf(info->diverter.display_name, sizeof info->diverter.display_name, "%s", name.c_str());
    }
    const std::string display = info->diverter.display_name;
    m_dataRing.strFWDName = display.empty() ? number : display;
    m_dataRing.strFWDNumber = number;
}

bool CRingingRoutine::ProcessAutoAnswer(const sipua_ext_user_info_t* info) {
    if (info == nullptr) return false;
    const int sessions = CSessionManager::GetInstance()->GetSessionListSize(true);
    CAccount* account = GetBindAccount();
    if (account != nullptr && account->IsAutoAnswerEnable() && sessions == 1) {
        int delay = account->GetAutoAnswerTime();
        if (configParser_GetConfigInt("SpecialAutoAnswerTone") != 0) {
            int steps = configParser_GetConfigInt("AutoAnswerDelay");
            if (steps < 1 || steps > 4) steps = 3;
            delay = steps * kSpecialAnswerStepMs;
        }
        SetAutoAnswerTimer(delay, true);
        return true;
    }
    if (m_pCallInfo != nullptr && m_pCallInfo->m_bIntercom) {
        if (configParser_GetConfigInt("IntercomBargeSwitch") != 0 || sessions == 1) {
            SetAutoAnswerTimer(kQuickAnswerMs, true);
            return true;
        }
        if (sessions == 2) return false;
        SetRefuseCallTimer();
        return true;
    }
    // The caller's own request is obeyed only where intercom calls are allowed.
    if (configParser_GetConfigInt("IntercomAllowance") == 0) return false;
    return AutoAnswerBySIPInfo(*info);
}

bool CRingingRoutine::AutoAnswerBySIPInfo(const sipua_ext_user_info_t& info) {
    const std::string text = info.auto_answer;
    if (text.empty()) return false;
    const int sessions = CSessionManager::GetInstance()->GetSessionListSize(true);
    TALK_LOG(LOGSINK_NORMAL, "[TALK]AutoAnswerBySIPInfo: Info--(%s), Session Number--(%d)\n", text.c_str(), sessions);
    char word[sizeof info.auto_answer] = {};
    std::sscanf(text.c_str(), "%99s", word);
    const std::string first = word;
    // The fixed words: whether the call is answered with 1 and with 2 sessions.
    struct Word {
        const char* name;
        bool withTwo;
        int delayMs;
        bool tone;
    };
    static const Word kWords[] = {
        {"urgent", true, kQuickAnswerMs, true},
        {"imperious", true, kQuickAnswerMs, true},
        {"silent", false, kSilentAnswerMs, false},
        {"normal", false, kQuickAnswerMs, true},
    };
    for (const Word& entry : kWords) {
        if (first != entry.name) continue;
        const bool imperious = first == "imperious";
        if (sessions > 2 && !imperious) {
            SetRefuseCallTimer();
            return false;
        }
        if (sessions == 2 && !entry.withTwo) return false;
        if (sessions > 2) CSessionManager::GetInstance()->ExitAllSession(m_pCallSession);
        if (!entry.tone && m_pCallInfo != nullptr) m_pCallInfo->m_bAutoAnswerByRequest = true;
        SetAutoAnswerTimer(entry.delayMs, entry.tone);
        return true;
    }
    if (text.find(";device=") != std::string::npos) return AutoAnswerByDevice(text, sessions);

    int delay = 0;
    char rest[sizeof info.auto_answer] = {};
    if (std::sscanf(text.c_str(), "%d;%99s", &delay, rest) != 2 && std::sscanf(text.c_str(), "%d", &delay) != 1)
        return false;
    const bool forced = std::strcmp(rest, "force") == 0;
    if (sessions == 1 || forced) {
        SetAutoAnswerTimer(delay > 0 ? SecondsToMs(delay) : kQuickAnswerMs, true);
        return true;
    }
    if (sessions == 2)
        m_bRemoteAnswer = false;
    else
        SetRefuseCallTimer();
    return false;
}

bool CRingingRoutine::AutoAnswerByDevice(const std::string& text, int sessions) {
    int delay = 0;
    char device[128] = {};
    char force[16] = {};
    if (std::sscanf(text.c_str(), "%d;device=%127[^;];force=%15s", &delay, device, force) < 3) return false;
    TALK_LOG(LOGSINK_NORMAL, "[TALK]AutoAnswerBySIPInfo: device--(%s), force--(%s)\n", device, force);
    if (std::strcmp(force, "true") != 0 && sessions != 1) return false;
    const std::string name = device;
    if (name == "headset")
        m_eAnswerChannel = voice_GetHeadsetStatus() ? CHANNEL_HEADSET : CHANNEL_HANDFREE;
    else if (name == "speaker")
        m_eAnswerChannel = CHANNEL_HANDFREE;
    else if (name == "active" || name == "handset")
        m_eAnswerChannel = voice_GetHandsetStatus()   ? CHANNEL_HANDSET
                           : voice_GetHeadsetStatus() ? CHANNEL_HEADSET
                                                      : CHANNEL_HANDFREE;
    SetAutoAnswerTimer(delay > 0 ? SecondsToMs(delay) : kQuickAnswerMs, true);
    return true;
}

void CRingingRoutine::SetAutoAnswerTimer(int ms, bool tone) {
    m_iAutoAnswerTimer = ms;
    SetTimer(m_iAutoAnswerTimer);
    const bool intercom = m_pCallInfo != nullptr && m_pCallInfo->m_bIntercom;
    if (tone && (!intercom || configParser_GetConfigInt("IntercomToneSwitch") != 0))
        voice_PlayToneInTalk(TONE_AUTO_ANSWER, 0, CHANNEL_AUTO);
}

void CRingingRoutine::CancelAutoAnswerTimer() {
    if (CancelTimer(m_iAutoAnswerTimer)) voice_StopToneInTalk(TONE_AUTO_ANSWER);
}

void CRingingRoutine::SetRefuseCallTimer() {
    m_iRefuseCallTimer = kRefuseDelayMs;
    SetTimer(m_iRefuseCallTimer);
}

void CRingingRoutine::StartIntercomTone() {
    if (m_pCallInfo == nullptr || !m_pCallInfo->m_bIntercom || configParser_GetConfigInt("IntercomToneSwitch") == 0 ||
        configParser_GetConfigInt("IntercomBargeSwitch") != 0)
        return;
    voice_PlayToneInTalk(TONE_AUTO_ANSWER, 0, CHANNEL_AUTO);
    m_iIntercomToneTimer = kIntercomToneMs;
    SetTimer(m_iIntercomToneTimer);
}

// ---- Ring and tones ----

bool CRingingRoutine::IsNeedToPlayRing() {
    m_bPlayingRing = false;
    if (m_iAutoAnswerTimer != -1 || m_iIntercomToneTimer != -1 || m_bWaitRingFile || m_bAnswered) return false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    const int sessionId = m_pCallSession != nullptr ? m_pCallSession->GetSessionID() : -1;
    m_bPlayingRing = sessions->IsAllSessionRinging() || sessions->IsAllOtherSessionHold(sessionId);
    return m_bPlayingRing;
}

void CRingingRoutine::PlayRing() {
    if (!IsNeedToPlayRing() || m_bRingMute) return;
    TALK_LOG(LOGSINK_NORMAL, "CRingingRoutine::PlayRing: %s\n", m_strRingPath.c_str());
    voice_PlayRing(m_strRingPath);
}

void CRingingRoutine::StopRing() {
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (!m_bRingMute && sessions->GetSessionListSize(true) >= 2 && sessions->IsAllSessionRinging()) return;
    voice_StopRing();
}

void CRingingRoutine::IgnoreCurrentSession() {
    if (!CSessionManager::GetInstance()->IsAllSessionRinging()) return;
    m_bRingMute = true;
    StopRing();
}

bool CRingingRoutine::OnVolumeChange(int volume) {
    const int last = m_iLastRingVolume;
    m_iLastRingVolume = volume;
    if (!IsNeedToPlayRing()) return false;
    TALK_LOG(LOGSINK_NORMAL, "CRingingRoutine::OnVolumeChange(int iVolume) %d m_bRingMute %d\n", volume,
             m_bRingMute ? 1 : 0);
    if (m_bRingMute) {
        m_bRingMute = false;
        PlayRing();
        return true;
    }
    return (last == 0) != (volume == 0);
}

bool CRingingRoutine::BeShowSilence() const { return m_bRingMute || voice_GetVolume(VOLUME_TYPE_RING) == 0; }

void CRingingRoutine::PlayCallWaitingTone() {
    TALK_LOG(LOGSINK_NORMAL, "play call waiting tone\n");
    voice_StopToneInTalk(TONE_ANY);
    voice_PlayToneInTalk(m_eCallWaitingTone, 0, CHANNEL_AUTO);
}

void CRingingRoutine::StopCallWaitingTone() {
    for (TONE_TYPE tone : {TONE_CALL_WAITING, TONE_CALL_WAITING2, TONE_CALL_WAITING3, TONE_CALL_WAITING4})
        voice_StopToneInTalk(tone);
}

void CRingingRoutine::RefreshRoutine() { PlayRing(); }

void CRingingRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CRingingRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
    if (focused) {
        StopCallWaitingTone();
        if (m_bRingMute)
            StopRing();
        else
            PlayRing();
        return;
    }
    if (m_bInFWD) ExitPreFWD();
    StopRing();
}

// ---- Answer and the talk state ----

bool CRingingRoutine::AnswerIncomingCall(bool switchChannel, CALL_AV_TYPE type) {
    if (m_bAnswered) return false;
    StopRing();
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (switchChannel && sessions->IsAllSessionRinging()) voice_SwitchChannel(m_eAnswerChannel);
    CAccount* account = GetBindAccount();
    if (account != nullptr) {
        m_pCallInfo->SendActionURL(AUAnswerNewInCall, nullptr);
        m_bAnswered = true;
        sessions->HoldAllSession(m_pCallSession);
        CTalklogicManager::GetInstance()->ProcessBeforeAnswerCall(m_pCallSession);
        if (type == -1) type = account->GetDefaultCallMode();
        account->AcceptCall(m_pCallInfo->m_iCallId, type);
    }
    m_iAnswerTimer = kAnswerWaitMs;
    SetTimer(m_iAnswerTimer);
    return false;
}

void CRingingRoutine::EnterTalking(msgObject* media) {
    voice_StopTone(TONE_ANY);
    voice_StopRing();
    if (media != nullptr) StartTalkBySIPMsgParam(*media, m_pCallInfo);
    if (m_pCallSession != nullptr) m_pCallSession->EnterRoutine(ROUTINE_TALKING, m_pCallInfo, nullptr, false);
}

// ---- Refusal and forward ----

bool CRingingRoutine::RefuseIncomingCall(bool keepHistory) {
    CAccount* account = GetBindAccount();
    if (m_pCallInfo == nullptr || m_pCallSession == nullptr) return false;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    if (account != nullptr && manager->ProcessCallForward(account, m_pCallInfo->m_iCallId, FWD_TYPE_BUSY)) {
        m_bFinalAnswerPosted = true;  // the forward is the call's final answer
        m_pCallInfo->m_iCallType = CT_FORWARDED;
        std::string target;
        fwd_GetCallForwardTarget(account->GetAccountId(), FWD_TYPE_BUSY, target);
        m_pCallSession->SaveCallLog(m_pCallInfo, manager->GetNameFromContact(target.c_str(), true), target);
        m_pCallInfo->m_bAddToCallLog = false;
    } else if (account != nullptr) {
        const bool talking = CSessionManager::GetInstance()->IsSessionExist<CTalkRoutine>(nullptr, false);
        m_pCallInfo->SendActionURL(talking ? AURejectNewInCall : AURejectIncomingCall, nullptr);
        PostRefusal();
    }
    if (!keepHistory) m_pCallInfo->m_bAddToCallLog = false;
    m_pCallSession->ExitSession(true, true);
    return true;
}

bool CRingingRoutine::ForwardIncomingCall(const std::string& given) {
    std::string target = given.empty() ? m_strForwardTarget : given;
    if (target.empty()) return false;
    RemoveInvalidChar(target);
    CAccount* account = GetBindAccount();
    if (target.empty() || account == nullptr || m_pCallSession == nullptr || !fwd_BeAllowForwardTo(target.c_str()))
        return false;
    account->RequestForward(m_pCallInfo->m_iCallId, target.c_str());
    m_bFinalAnswerPosted = true;
    m_pCallInfo->m_iCallType = CT_FORWARDED;
    m_pCallSession->SaveCallLog(m_pCallInfo, CTalklogicManager::GetInstance()->GetNameFromContact(target.c_str(), true),
                                target);
    m_pCallInfo->m_bAddToCallLog = false;
    m_pCallInfo->SendActionURL(AUForwardIncomingCall, nullptr);
    m_pCallSession->ExitSession(false, true);
    return true;
}

void CRingingRoutine::SetFWDTimer() {
    CAccount* account = GetBindAccount();
    if (account == nullptr || !fwd_IsForwardOn(account->GetAccountId(), FWD_TYPE_NO_ANSWER)) return;
    const ForwardElemData* data = fwd_GetFWDElemData(account->GetAccountId(), FWD_TYPE_NO_ANSWER);
    if (data == nullptr) return;
    const int delay = std::clamp(data->iDelayTime, 0, kNoAnswerForwardMaxS);
    m_iFWDTimer = std::min(kNoAnswerForwardFactor * delay, kNoAnswerForwardMaxS) * 1000;
    SetTimer(m_iFWDTimer);
}

void CRingingRoutine::EnterPreFWD() {
    m_bInFWD = true;
    if (m_pCallSession != nullptr) m_pCallSession->ChangeUI("CDlgDialingUI");
}

void CRingingRoutine::ExitPreFWD() {
    m_bInFWD = false;
    m_strForwardTarget.clear();
    if (m_pCallSession != nullptr) m_pCallSession->ChangeUI("CDlgRingingUI");
}

bool CRingingRoutine::OnTextChange(const char* text) {
    const std::string entered = text != nullptr ? text : "";
    if (entered == m_strForwardTarget) return false;
    m_strForwardTarget = entered;
    return true;
}

// ---- Call-centre details ----

bool CRingingRoutine::SetCallCenterInfo(std::string& xml) {
    TALK_LOG(LOGSINK_NORMAL, "Talk::Set call center info: strInfo = %s\n", xml.c_str());
    m_callCenterInfo.Reset();
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size())) return false;
    const pugi::xml_node root = document.first_child();
    if (!root) return false;
    for (const pugi::xml_node child : root.children()) {
        const std::string name = child.name();
        const char* text = child.text().get();
        if (name.find("waitTime") != std::string::npos) {
            m_callCenterInfo.iWaitTime = std::atoi(text);
            TALK_LOG(LOGSINK_NORMAL, "--------------waittime = %d\n", m_callCenterInfo.iWaitTime);
        } else if (name.find("ccUserId") != std::string::npos) {
            m_callCenterInfo.strUserId = text;
        } else if (name.find("callCenterName") != std::string::npos) {
            m_callCenterInfo.strCallCenterName = text;
        } else if (name.find("numCallsInQueue") != std::string::npos) {
            m_callCenterInfo.iNumCallsInQueue = std::atoi(text);
        } else if (name.find("longestWaitingTime") != std::string::npos) {
            m_callCenterInfo.iLongestWaitingTime = std::atoi(text);
        }
    }
    return true;
}

void CRingingRoutine::EnterCallInfo() {
    m_bInCallInfo = true;
    if (m_pCallSession != nullptr) m_pCallSession->ChangeUI("CDlgACDCallInfo");
}

void CRingingRoutine::ExitCallInfo() {
    m_bInCallInfo = false;
    if (m_pCallSession != nullptr) m_pCallSession->ChangeUI("CDlgRingingUI");
}

// ---- Screen data ----

void* CRingingRoutine::GetDataToUI() {
    if (m_bInFWD) {
        m_dataForward.eDialType = kDialTypeForward;
        m_dataForward.strNumber = m_strForwardTarget;
        m_dataForward.pCallInfo = m_pCallInfo;
        return &m_dataForward;
    }
    if (m_bInCallInfo) return &m_callCenterInfo;
    m_dataRing.bRecall = m_eRoutineState == ROUTINE_RECALL;
    m_dataRing.bSilence = BeShowSilence();
    m_dataRing.pCallInfo = m_pCallInfo;
    return &m_dataRing;
}

// ---- SIP events ----

bool CRingingRoutine::OnSIPMsg(msgObject& msg, bool& refresh) {
    switch (msg.message) {
        case PHONE_MSG_CALL_ESTABLISHED_PREVIEW:
        case PHONE_MSG_CALL_ESTABLISHED:
        case PHONE_MSG_CALL_SESSION_PROGRESS:
            EnterTalking(&msg);
            refresh = false;
            CTalklogicManager::GetInstance()->DelayUpdateUI(200);
            return true;
        case PHONE_MSG_CALL_RINGBACK:
            if (msg.lParam == 1) {
                EnterTalking(&msg);
            } else if (m_pCallInfo != nullptr && m_pCallSession != nullptr) {
                m_pCallInfo->m_bColorRingback = false;
                m_pCallSession->EnterRoutine(ROUTINE_RINGBACK, m_pCallInfo, nullptr, false);
            }
            return true;
        case PHONE_MSG_CALL_FAIL: {
            std::string text = GetCodeShowInfo(msg);
            ProcessAfterCallFinished(&text[0], true, false, false);
            return true;
        }
        case PHONE_MSG_CALL_FORWARDED:
        case PHONE_MSG_CALLEE_ID: {
            sipua_user_info_t party;
            return ReplaceRemoteInfo(m_pCallInfo, ReadParty(msg, party) ? &party : nullptr);
        }
        case PHONE_MSG_CALL_BE_TRANSFERED:
            BeTransferred(msg);
            return true;
        case PHONE_MSG_CALL_REPLACED:
            if (m_pCallInfo == nullptr) return true;
            m_pCallInfo->m_iCallId = static_cast<int>(msg.lParam);
            if (msg.GetExtraData() != nullptr && msg.GetExtraSize() > 0) {
                TakeUserInfo(msg.GetExtraData(), static_cast<std::size_t>(msg.GetExtraSize()));
                m_pCallInfo->SetRemoteInfo(&m_tUserInfo.caller, false);
                GetFWDDisplay(&m_tUserInfo);
                ProcessAutoAnswer(&m_tUserInfo);
            } else {
                GetFWDDisplay(nullptr);
            }
            return true;
        case PHONE_MSG_CALL_FINISHED:
            if (m_pCallInfo == nullptr || m_pCallSession == nullptr) return true;
            if (msg.lParam == -1) m_pCallInfo->m_bAddToCallLog = false;
            m_pCallInfo->SendActionURL(AUCallRemoteCanceled, nullptr);
            m_pCallInfo->m_iCallType = CT_MISSED;
            m_pCallSession->ExitSession(false, true);
            return true;
        case PHONE_MSG_CLICK_TO_DIAL:
            if (m_bRemoteAnswer && msg.lParam == 0 && !m_bAnswered) {
                if (m_bInFWD) ExitPreFWD();
                AnswerIncomingCall(true, -1);
            }
            return true;
        default:
            return false;
    }
}

// ---- Timers ----

bool CRingingRoutine::OnTimer(TIMER_ID id, bool& refresh) {
    if (id == TimerId(m_iAutoRefuseTimer)) {
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Refuse incoming call(timeout %d).\n", m_iAutoRefuseTimer);
        CancelTimer(m_iAutoRefuseTimer);
        RefuseIncomingCall(false);
    } else if (id == TimerId(m_iFWDTimer)) {
        CancelTimer(m_iFWDTimer);
        if (CAccount* account = GetBindAccount())
            fwd_GetCallForwardTarget(account->GetAccountId(), FWD_TYPE_NO_ANSWER, m_strForwardTarget);
        ForwardIncomingCall();
    } else if (id == TimerId(m_iAutoAnswerTimer)) {
        CancelAutoAnswerTimer();
        AnswerIncomingCall(true, -1);
        if (m_pCallInfo != nullptr && m_pCallInfo->m_bIntercom && configParser_GetConfigInt("IntercomMuteSwitch") != 0)
            m_pCallSession->SetMute(1, false);
        CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
    } else if (id == TimerId(m_iRefuseCallTimer)) {
        CancelTimer(m_iRefuseCallTimer);
        RefuseIncomingCall(true);
    } else if (id == TimerId(m_iIntercomToneTimer)) {
        refresh = false;
        voice_StopToneInTalk(TONE_AUTO_ANSWER);
        CancelTimer(m_iIntercomToneTimer);
        PlayRing();
    } else if (id == TimerId(m_iAnswerTimer)) {
        CancelTimer(m_iAnswerTimer);
        EnterTalking(nullptr);
    } else {
        return false;
    }
    return true;
}

// ---- Screen actions ----

bool CRingingRoutine::OnActionEvent(DataUI2Logic* action, bool& refresh) {
    switch (action->eAction) {
        case kActionTextChange: {
            refresh = false;
            const std::string text = ActionText(action);
            return OnTextChange(text.c_str());
        }
        case kActionForward:
            ForwardIncomingCall(ActionText(action));
            return true;
        case kActionBack:
            if (m_bInFWD)
                ExitPreFWD();
            else if (m_bInCallInfo)
                ExitCallInfo();
            else
                RefuseIncomingCall(true);
            return true;
        case kActionAnswer:
            refresh = AnswerIncomingCall(true, -1);
            return true;
        case kActionRefuse:
            RefuseIncomingCall(true);
            return true;
        case kActionSilence:
            IgnoreCurrentSession();
            return true;
        case kActionPreForward:
            EnterPreFWD();
            return true;
        case kActionNoRedraw:
            refresh = false;
            return true;
        case kActionVolume:
            refresh = OnVolumeChange(static_cast<int>(action->lParam));
            return refresh;
        case kActionRingAgain:
            if (m_bRingMute && voice_GetVolume(VOLUME_TYPE_RING) > 0) {
                m_bRingMute = false;
                PlayRing();
            } else {
                refresh = false;
            }
            return true;
        case kActionCallInfo:
            EnterCallInfo();
            return true;
        default:
            return false;
    }
}

bool CRingingRoutine::ProcessBeforeCallOut(const std::string& number, CAccount* account) {
    if (m_bInFWD && !number.empty() && account == GetBindAccount()) {
        m_strForwardTarget = number;
        ForwardIncomingCall();
    }
    return false;
}

bool CRingingRoutine::DialByCurrentRoutine(const std::string& number, const std::string&, int) {
    if (!m_bInFWD || number.empty()) return false;
    ForwardIncomingCall(number);
    return true;
}

// ---- Keys ----

bool CRingingRoutine::ProcessChannelKey(int key, bool& refresh) {
    switch (key) {
        case kKeyHeadset:
            voice_SwitchChannel(voice_IsCallCenterMode() && voice_GetHandsetStatus() ? CHANNEL_2HEADSET
                                                                                      : CHANNEL_HEADSET);
            [[fallthrough]];
        case kKeyHandfree:
        case PHONE_KEY_HANDSET_OFF_HOOK:
        case kKeyHeadsetOffHook:
            refresh = false;
            AnswerIncomingCall(false, -1);
            return true;
        case kKeyHandsetOnHook:
            if (!m_bAnswered) return true;
            RefuseIncomingCall(true);
            if (CSessionManager::GetInstance()->GetSessionListSize(true) > 0) voice_SwitchChannel(CHANNEL_AUTO);
            return true;
        default:
            refresh = false;
            return false;
    }
}

bool CRingingRoutine::OnKeyPress(int key) {
    if (!m_bInFWD || !IsSendDigitKey(key)) return false;
    const std::string target = talkUI_GetInputContent();
    if (target.empty()) return false;
    m_strForwardTarget = target;
    ForwardIncomingCall();
    return true;
}

bool CRingingRoutine::ProcessFuncKey(int key, const std::string&, bool& refresh, bool& passOn) {
    const bool handled = OnKeyPress(key);
    refresh = handled;
    passOn = !handled;
    return handled;
}

bool CRingingRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || key->GetDsskeyType() != DT_LINE) {
        refresh = false;
        return false;
    }
    refresh = AnswerIncomingCall(true, -1);
    return true;
}

bool CRingingRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || key->GetDsskeyType() != DT_LINE) {
        refresh = false;
        return false;
    }
    AnswerIncomingCall(true, -1);
    CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
    return true;
}

bool CRingingRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    if (key == nullptr) return false;
    switch (key->GetDsskeyType()) {
        case DT_FORWARD:
            if (!fwd_IsForwadActive()) {
                refresh = false;
                return false;
            }
            if (m_eRoutineState == ROUTINE_RECALL) return false;
            if (!key->GetValue().empty()) {
                m_bInFWD = true;
                m_strForwardTarget = key->GetValue();
                ForwardIncomingCall();
            } else if (!m_bInFWD) {
                EnterPreFWD();
            }
            return true;
        case DT_PICKUP:
        case DT_CALLPARK:
        case DT_VOICEMAIL:
        case DT_SPEEDDIAL:
        case DT_INTERCOM:
        case DT_BLF:
        case DT_GROUP_PICKUP:
        case DT_PAGING:
        case DT_BLFLIST: {
            auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
            const std::string number = bound != nullptr ? bound->GetCallOutNumber() : key->GetValue();
            if (m_bInFWD && !number.empty()) {
                m_strForwardTarget = number;
                ForwardIncomingCall();
                refresh = true;
                return true;
            }
            refresh = CTalklogicManager::GetInstance()->CallOutByDsskey(bound, true);
            return refresh;
        }
        case DT_LINE:
            refresh = false;
            return true;
        case DT_PREFIX:
            if (!m_bInFWD) return false;
            m_strForwardTarget = key->GetValue();
            return true;
        default:
            refresh = false;
            return false;
    }
}

bool CRingingRoutine::ProcessBLF(CDssKeyBLFBase* key) {
    if (key == nullptr) return false;
    char user[kSipPartMax + 1] = {};
    char host[kSipPartMax + 1] = {};
    GetSipInfoFromURI(key->GetValue(), user, host);
    CAccount* account = GetBindAccount();
    if (account == nullptr || m_pCallSession == nullptr) return false;
    const std::string& remote = m_pCallInfo->m_tRemoteInfo.strNumber;
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    const bool caller = !remote.empty() && (remote == user || remote == key->GetExtension());
    if (CAccountManager::GetInstance()->GetAccountByAccountId(key->GetLineID()) == account && caller &&
        binding->GetSessionByDsskey(key) == nullptr) {
        binding->AddBinder(m_pCallSession, key, false);
        AnswerIncomingCall(true, -1);
        return true;
    }
    if (!m_bInFWD && configParser_GetConfigInt("ForbidBLFFWDIncoming") != 0) return false;
    ForwardIncomingCall(host[0] != '\0' ? std::string("sip:") + user + "@" + host : std::string(user));
    return true;
}
