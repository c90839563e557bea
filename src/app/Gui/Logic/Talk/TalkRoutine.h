#pragma once
// Call state 7: an answered call. It talks, holds and resumes (also for a local conference's
// parties and for multicast pages), follows the far end's hold, restarts the media when new media
// parameters come, swaps with a second call, starts a new call or a conference, and hands the
// talking screen its record. Its transfers, programmable keys, park, DTMF, recording, video, door
// stations and network conferences are the operations at the end of the class. Main thread only.
#include <string>

#include "BaseRoutine.h"
#include "DssKeyInterface.h"
#include "ORVLib/_chBaseClass.h"
#include "TalkData.h"

class CTalkRoutine : public CBaseRoutine {
public:
    CTalkRoutine();
    // Stops the routine's timers.
    ~CTalkRoutine() override;

    void AfterRoutineCreate(void* data) override;
    // Stops media that runs or that the far end holds, and ends a transfer-failed alert.
    void BeforeRoutineDestroy(bool replaced) override;
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // Another call is about to be placed: this one is held; true.
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account) override;
    // The park-number entry while a park number is entered, else the talking screen's record.
    void* GetDataToUI() override;
    // 12 once a transfer request was posted, else 11.
    SESSION_STATE GetHostSessionState() override {
        return m_bTransferRequested ? SESSION_TALKING_TRAN : SESSION_TALKING;
    }
    // A talking call that is not being transferred may be a transfer target.
    bool BeAllowTransferTo() override { return GetHostSessionState() == SESSION_TALKING; }
    // An exit key ends a call that is not held (or completes its transfer); the on-hook and
    // hands-free keys switch the channel or open group listening; others go to the base.
    bool ProcessChannelKey(int key, bool& refresh) override;
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;

    // Holds (true) or resumes the call; type 1 and 2 are the public and private hold of a bridged
    // line; inConf when the local conference holds or resumes its parties. Whether it was done.
    bool HoldRoutine(bool hold, HOLD_TYPE type, bool inConf);
    // The same for a multicast page (no SIP message); false for another call.
    bool HoldPagingTalk(bool hold);
    // Restarts the media with new parameters unless they equal the running ones; whether it did.
    bool ReStartTalk(const VOICE_PARAM* param);
    // The talk state from the two hold flags.
    void SetTalkState();
    // Exactly two sessions, this call talks and a conference is allowed.
    bool IsAllowSwap();
    // Resumes the other call (which holds this one) and focuses it.
    void SwapToAnother();
    // Holds every call and opens a dial screen on this call's account (for a conference with
    // bConf: the new call joins this one once answered).
    void EstablishNewDial(bool bConf);
    bool IsAllowConf();
    // With one call: a new dial for the conference; with two: the network or local conference.
    void EstablishConf();
    // False while the session takes part in a transfer, is a multicast page or the far end holds
    // the call.
    bool IsAllowAddToConf() const;
    // False when the far end holds the call, a transfer was posted, for a page, or when a party of
    // the transfer is a conference's member.
    virtual bool IsAllowTran() const;
    // The own session, or its host, is focused and shown.
    bool IsPlayHoldAlert() const;
    void SetHoldAlertTimer();
    void CancelHoldAlertTimer();
    void SetPreDTMFDelayTimer();
    void CancelPreDTMFDelayTimer();
    // A transfer-failed alert runs.
    bool IsTranFailed() const { return m_iTranFailedAlertTimer != -1; }

    // ---- Transfers ----
    // The transfer action: completes a transfer the session takes part in, else EnterPreTran.
    void EstablishTran();
    // Holds every call and opens the transfer-target screen for this call.
    void EnterPreTran();
    // Holds every call and places a consultation call to the number without a screen.
    void EstablishAttendedSession(const std::string& number);
    // Transfers the call to the number: held at once, the request 1 s later (a timer); the
    // session is then hidden until the result comes (at most 120 s, then the call is ended).
    void BlindTransfer(const std::string& number);
    // Transfers the call to the target's call (attended; with "HoldTranDelay" the two holds and
    // the request follow each other on a timer) or to the target while it still rings out
    // (semi-attended).
    void AttendedTransfer(CSingleSession* target);
    void SemiAttendedTransfer(CSingleSession* target);
    // By "TransferModeViaDsskey": a consultation call, a blind transfer or a new call to the key;
    // false for no key or while the session takes part in a transfer.
    bool TransferViaDSSkey(CDssKey* key);
    // Sends "TransferDTMF" in place of a transfer, a digit each 80 ms (a timer).
    void SendTranDTMF();
    // The failed blind transfer's session comes back in the recall state.
    void EnterRecall();
    // Beeps (or rings on hands-free) for a failed transfer; bShort: for 3 s only.
    void AlertForTransFailed(bool bShort);
    void ExitTransFailedAlert();
    // The transfer-failed alert's timer expired.
    void TransFailedAlertExpired(bool& refresh);
    // PHONE_MSG_TRANSFER_RESULT after a posted transfer.
    void ProcessTransferResult(ORV_MsgQueueHelper::msgObject& msg, bool& refresh);

    // ---- Programmable keys, park, DTMF, recording, video, door stations ----
    // A key of the keypad: a digit goes out as DTMF; in park-number mode the send key parks the call
    // to the entered number. Whether it parked.
    bool OnKeyPress(int key);
    // The park entry's text changed; whether the park number changed.
    bool OnTextChange(const char* text);
    // Opens the park-number entry.
    void EstablishPark();
    // Parks the call to the entered number (the action's text when it carries one; the account's
    // register name when both are empty) and leaves park-number mode.
    void ParkToNumber(const std::string& text);
    void ExitPrePark();
    // A park request for the call failed with the text: the call is held and the talking screen
    // shows the failure.
    void ParkFailed(const ORV_StringHelper::chReferenceStringT<char>& text);
    void ExitParkFailed();
    void GroupCallPark();
    // Sends the call's automatic DTMF string once.
    void SendAutoDTMF();
    // Sends the digits of the text 10 ms apart (the main thread sleeps).
    void SendDTMFString(const char* text);
    // Starts or stops a recording through the programmable key of the index (types 25 and 35);
    // whether it was done.
    bool SetRecord(int keyIndex, DssKey_Type type);
    // The answer of a URL-record request; whether it was taken.
    bool ProcessURLRecord(bool succeeded, const char* text, bool updateKey);
    // Shows or hides the active recordings' state on their keys.
    void UpdateRecordStatus(bool on);
    // The recording lamp of the key; nothing without key.
    void SetRecordLight(CDssKey* key, bool on);
    // New video windows of a video call; whether they changed.
    bool ReseizeVideo(ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local);
    // Starts or stops the local camera; whether it changed.
    bool ControlLocalVideo(bool on);
    // Camera control of a door station (0 left, 1 right, 2 up, 3 down, 4 OK) by SIP INFO.
    void SetMobotixControl(int control);
    // Sends a door station's open-door code.
    void OpenDoor();

    // ---- Network conferences ----
    // A conference on the server with this call and the other session's.
    void EstablishNetworkConf(CSingleSession* other);

protected:
    void CancelAllTimers() override;

    // PHONE_MSG_CALL_REPLACED with a record: the new party, and a new call id takes over the media.
    void ProcessReplaced(ORV_MsgQueueHelper::msgObject& msg);
    // PHONE_MSG_CALL_FINISHED: the end after a posted transfer, else the finished state.
    void ProcessFinished();
    // The media record of a SIP message; a shorter one counts as none (and is reported).
    static bool ReadOfferedMedia(const ORV_MsgQueueHelper::msgObject& msg, VOICE_PARAM& param);
    // The call held or resumed towards the SIP program, by the kind of hold.
    void SignalHold(bool hold, HOLD_TYPE type);
    // The media of a resumed call start again.
    void RestartResumedMedia();
    bool IsDoorStation() const;
    // The other of exactly two sessions when it is a single session in a talk routine.
    CSingleSession* OtherTalkSession() const;
    // A listed session whose transfer sponsor is this one, every call held first; null when refused.
    CSingleSession* NewConsultationSession();
    // Asks the call's account for the transfer to the number on the target's server (target call
    // -1: blind); nothing without either account.
    void RequestTransferTo(int targetCallId, const std::string& number, const CAccount* targetAccount);
    // Transfers to the consultation session's party and removes that session; its call is left to
    // the target to end (CLeftCalls).
    void TransferToConsultation(CSingleSession* target);
    // The pauses of the transfers, each on its timer.
    void BlindTransferDelayExpired();
    void KeyTransferDelayExpired();
    void HoldTransferDelayExpired();
    void TransferDTMFGapExpired();
    void SendNextTransferDTMF();
    // The blind transfer's request has gone (or there is no account): hide, unbind and wait.
    void AwaitBlindTransferResult();
    // The transfer to the consultation left to its target has its result, or this call ended:
    // the target's time to end the consultation is short now.
    void SettleConsultation();

    int m_iRecordTipTimer = -1;
    int m_iHoldAlertTimer = -1;
    DataTalking2UI m_dataTalking;
    int m_iHoldGuardTimer = -1;
    bool m_bTransferRequested = false;
    int m_iTranFailedAlertTimer = -1;
    int m_iBlindTranTimer = -1;
    int m_iPreDTMFDelayTimer;
    bool m_bPrePark = false;
    DataDial m_dataDial;
    std::string m_strParkNumber;
    bool m_bShortTranFailedAlert = false;
    // The beeps of the running transfer-failed alert.
    int m_iTranFailedBeeps = 0;
    // The pauses of the transfers: the number of a blind transfer whose request waits, and that of
    // a key's blind transfer that waits to start.
    int m_iBlindTranDelayTimer = -1;
    std::string m_strBlindTranNumber;
    int m_iKeyTranDelayTimer = -1;
    std::string m_strKeyTranNumber;
    // "HoldTranDelay" after each hold of an attended transfer: the consultation's session, and
    // whether this call has been held too.
    int m_iHoldTranTimer = -1;
    int m_iHoldTranTargetId = -1;
    bool m_bHoldTranOwnHeld = false;
    // The transfer DTMF: the digits still to send, and the whole text for the log.
    int m_iTranDTMFTimer = -1;
    std::string m_strTranDTMFLeft;
    std::string m_strTranDTMF;
    // The consultation call of an attended transfer, left to the target until the result.
    int m_iConsultationCallId = -1;
};
