#pragma once
// Call state 6: an incoming call that rings. It chooses the ring file and the call-waiting tone,
// plays the intercom tone, answers or refuses automatically, forwards on request or after a
// no-answer delay, shows the call-centre details of a queued call and reacts to the keys. Its
// downloads (the Alert-Info ring file, the caller's picture) come back to it as finished
// background jobs. Main thread only.
#include <string>
#include <vector>

#include "Account.h"
#include "BaseRoutine.h"
#include "TalkData.h"
#include "TaskActionCallbackBase.h"
#include "VoiceChannelInterface.h"
#include "ua/core/sipua_records.h"

class CDssKeyBLFBase;
class CSipPicAction;
namespace NS_TA {
class CRingFileAction;
}

// What the ringing screen shows.
struct DataRing {
    bool bHasCallInfo = false;  // call-centre details exist for the call
    bool bRecall = false;       // the call comes back (state 14)
    bool bSilence = false;      // the ring is muted or its volume is 0
    std::string strFWDName;     // the party that diverted the call here
    std::string strFWDNumber;
    CCallInfo* pCallInfo = nullptr;
};

// What the call-centre details screen shows.
struct CallCenterInfo {
    CallCenterInfo() { Reset(); }
    void Reset();

    std::string strUserId;
    std::string strCallCenterName;
    int iNumCallsInQueue;
    int iWaitTime;
    int iLongestWaitingTime;
};

class CRingingRoutine : public CBaseRoutine, public NS_TA::CTaskActionCallbackBase {
public:
    CRingingRoutine();
    // Stops the routine's timers (with the tones they play) and gives back its jobs.
    ~CRingingRoutine() override;

    // With the caller record (a whole sipua_ext_user_info_t, or null).
    void AfterRoutineCreate(void* data) override;
    void BeforeRoutineDestroy(bool replaced) override;
    // Before the answer: refuses the call, unless a final answer went already; after it: hangs up.
    void EndCall() override;
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    void RefreshRoutine() override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account) override;
    void* GetDataToUI() override;
    bool DialByCurrentRoutine(const std::string& number, const std::string& name, int account) override;
    SESSION_STATE GetHostSessionState() override { return SESSION_RINGING; }
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessChannelKey(int key, bool& refresh) override;
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;

    // Refuses the call (a busy forward first); without keepHistory the call leaves no history.
    virtual bool RefuseIncomingCall(bool keepHistory);
    // Answers the call (type -1: the account's default call mode); false.
    virtual bool AnswerIncomingCall(bool switchChannel, CALL_AV_TYPE type);
    // A background job of the routine has finished.
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;
    // The forward entry's text changed; whether it differs from the stored target.
    virtual bool OnTextChange(const char* text);

    // A busy-lamp-field key pressed while the call rings: answers a call from its extension (and
    // binds the key), else forwards to it; whether it did either.
    bool ProcessBLF(CDssKeyBLFBase* key);
    // The call-centre details (XML); whether the text parsed with a first element.
    bool SetCallCenterInfo(std::string& xml);
    void SetShowCallInfo(bool show) { m_dataRing.bHasCallInfo = show; }
    // Shows the call-centre details.
    void EnterCallInfo();
    bool IsInFWD() const { return m_bInFWD; }
    bool IsIgnored() const { return m_bIgnored; }
    bool IsPlayingRing() const { return m_bPlayingRing; }
    // No repetition of the call-waiting tone is ever scheduled.
    bool BeTimerCallWaitingTone() const { return false; }

protected:
    void CancelAllTimers() override;

    // The caller record copied at entry, its texts terminated within their fields; null without.
    const sipua_ext_user_info_t* UserInfo() const { return m_bHasUserInfo ? &m_tUserInfo : nullptr; }
    void TakeUserInfo(const void* data, std::size_t size);

    // ---- Ring file, call-waiting tone, picture (RingingRoutineRing.cpp) ----
    void GetIncomingCallRing(const sipua_ext_user_info_t* info);
    bool GetRingFromSIPInfo(const sipua_ext_user_info_t* info);
    std::string GetRingPathByName(const char* name, bool ringDir);
    void GetRingFileByPath(const std::string& dir, std::vector<std::string>& files);
    void GetCallWaitingToneType(const sipua_ext_user_info_t* info);
    void GetIncomingCallPic(const sipua_ext_user_info_t* info);
    // Starts the ring download of an Alert-Info URL; a job that cannot start is dropped.
    void StartRingDownload(const sipua_ext_user_info_t& info);
    void OnRingFileDone(NS_TA::CRingFileAction* job);
    void ReleaseJobs();

    // ---- Ring and tones ----
    bool IsNeedToPlayRing();
    void PlayRing();
    void StopRing();
    void IgnoreCurrentSession();
    bool OnVolumeChange(int volume);
    bool BeShowSilence() const;
    void PlayCallWaitingTone();
    void StopCallWaitingTone();

    // ---- Answer, refusal, forward ----
    void GetFWDDisplay(sipua_ext_user_info_t* info);
    bool ProcessAutoAnswer(const sipua_ext_user_info_t* info);
    bool AutoAnswerBySIPInfo(const sipua_ext_user_info_t& info);
    bool AutoAnswerByDevice(const std::string& text, int sessions);
    void SetAutoAnswerTimer(int ms, bool tone);
    void CancelAutoAnswerTimer();
    void SetRefuseCallTimer();
    void StartIntercomTone();
    // Stops tones and ring, starts the media of the message (when given) and enters the talk state.
    void EnterTalking(ORV_MsgQueueHelper::msgObject* media);
    bool ForwardIncomingCall(const std::string& target = std::string());
    void SetFWDTimer();
    void EnterPreFWD();
    void ExitPreFWD();
    void ExitCallInfo();
    bool OnKeyPress(int key);
    // Posts the refusal once (SIP_MSG_REFUSE_CALL with "NormalRefuseCode").
    void PostRefusal();

    std::string m_strForwardTarget;
    bool m_bInFWD = false;
    std::string m_strRingPath;
    bool m_bWaitRingFile = false;
    CHANNEL_MODE m_eAnswerChannel = CHANNEL_AUTO;
    bool m_bRingMute = false;
    bool m_bAnswered = false;
    int m_iAutoAnswerTimer = -1;
    int m_iRefuseCallTimer = -1;
    int m_iAutoRefuseTimer = -1;
    int m_iFWDTimer = -1;
    int m_iIntercomToneTimer = -1;
    DataDial m_dataForward;
    bool m_bIgnored = false;
    TONE_TYPE m_eCallWaitingTone = TONE_CALL_WAITING;
    DataRing m_dataRing;
    bool m_bPlayingRing = false;
    bool m_bRemoteAnswer = true;
    int m_iAnswerTimer = -1;
    NS_TA::CRingFileAction* m_pRingFileAction = nullptr;
    bool m_bInCallInfo = false;
    CallCenterInfo m_callCenterInfo;
    int m_iLastRingVolume;
    // "AutoRefuseTime" (s) when the routine was made.
    int m_iAutoRefuseTime;
    // The refusal (or a forward in its place) went to the SIP program.
    bool m_bFinalAnswerPosted = false;
    // The pending picture download, released when it ends or with the routine.
    CSipPicAction* m_pPicAction = nullptr;
    sipua_ext_user_info_t m_tUserInfo{};
    bool m_bHasUserInfo = false;
};
