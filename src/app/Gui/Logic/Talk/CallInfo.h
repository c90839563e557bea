#pragma once
// The call logic's record of one call: its id, account, remote party, media record and the flags
// and values that the routines of the call share from state to state. Created with new by the
// manager or a routine, handed from routine to routine, deleted by the routine that ends the call;
// never copied. Main thread only.
#include <string>

#include "ORVLib/_chBaseClass.h"
#include "broadcall.h"
#include "ua/core/sipua_records.h"

class CAccount;
class CBaseSession;

// One party of a call.
struct SipUserInfo {
    std::string strNumber;       // user part of the URI, or the number of a tel: URI
    std::string strDisplayName;
    std::string strHost;
};

// The call-history type of a call (CCallInfo::m_iCallType).
using CALL_TYPE = int;
constexpr CALL_TYPE CT_DIALED = 1;
constexpr CALL_TYPE CT_RECEIVED = 2;
constexpr CALL_TYPE CT_MISSED = 3;
constexpr CALL_TYPE CT_FORWARDED = 4;
constexpr CALL_TYPE CT_MULTICAST_PAGE = 5;
constexpr CALL_TYPE CT_PARK_NOTIFY = 6;

// CCallInfo::m_iContactType.
constexpr int CONTACT_TYPE_ORDINARY = 0;
constexpr int CONTACT_TYPE_DOOR_PHONE = 2;

// The direction code of a medium that the far end does not send.
constexpr int32_t VOICE_DIRECTION_NOT_SENT = 2;

class CCallInfo {
public:
    CCallInfo();
    ~CCallInfo();
    CCallInfo(const CCallInfo&) = delete;
    CCallInfo& operator=(const CCallInfo&) = delete;

    // Takes the remote party from the SIP program's record (each text read within its 100 bytes).
    // The same number and host keep the display name, unless it was empty; another party replaces
    // number, host and name, empties the dialled number and runs SetContactInfo. Null: nothing.
    void SetRemoteInfo(const sipua_user_info_t* party, bool contactFlag);
    // Looks the remote party up in the door phones and the contacts (name, picture, LDAP look-up);
    // the contact type found.
    int SetContactInfo(bool contactFlag);
    // Recognises a door phone (dialled and received calls only).
    bool SetVideoPhoneContact();
    // Copies the remote party into the original remote party, once.
    void SetOriginalRemoteInfo();
    // Stores the duration unless it is 0.
    void SetCallDuration(int seconds);
    // Prepares the media record for the voice channel: the directions a door phone does not send,
    // and the video windows.
    void SetVPMParam();
    void SetVideoPositionToVPMParam();
    // Sends the action URL of an event about this call; with a session its talk time is stored as
    // the duration first. Nothing without an account.
    void SendActionURL(int eventId, CBaseSession* session);
    // Asks the account to hold or resume the call; needs an account.
    void SendHoldMsg(bool hold);

    // Without an account: -1, 0, 0, false, "".
    int GetAccountID() const;
    int GetBLAType() const;
    int GetConfType() const;
    bool IsTLSEncrypt() const;
    std::string GetAccountRing() const;
    // The audio SRTP encode option is not empty.
    bool IsSRTPEncrypt() const;
    // The audio encode codec is exactly "g722" or "G722".
    bool IsHDTalking() const;
    // The ring of the contact with the remote number.
    std::string GetContactRing() const;

    int m_iCallId = -1;
    int m_eStateOfRoutine = 0;         // ROUTINE_STATE of the routine that holds the record
    CAccount* m_pAccount = nullptr;
    CAccount* m_pLogAccount = nullptr;  // chosen but unusable; shown in the call history
    CALL_TYPE m_iCallType = 0;
    SipUserInfo m_tRemoteInfo;
    SipUserInfo m_tOriginalRemoteInfo;
    VOICE_PARAM m_tVPMParam{};
    bool m_bLocalHold = false;
    bool m_bRemoteHold = false;
    int m_eTalkState = 0;              // 0 talking, 1 held, 2 held by the far end
    bool m_bColorRingback = false;     // early media plays
    bool m_bTalkStarted = false;       // the voice channel plays this call's media
    int m_iStartTime = 0;              // local time in seconds; a park notification's packed time
    int m_iDuration = 0;
    bool m_bAddToCallLog = true;
    int m_iRecordKey = -1;
    int m_iURLRecordKey = -1;
    bool m_bRecording = false;
    bool m_bURLRecording = false;
    bool m_bURLRecordPending = false;
    int m_iURLRecordResult = 0;
    int m_iBLAIndex = 0;
    bool m_bBLASeized = false;
    bool m_bNeedToSeize = true;
    bool m_bAutoAnswerByRequest = false;
    bool m_bIntercom = false;
    bool m_bInNetworkConf = false;
    bool m_bConfOnAnswer = false;
    bool m_bPreviewMedia = false;
    PAGING_PARAM_T* m_pPagingParam = nullptr;  // owned
    STOPPAGE m_eStopPageType = SP_OTHER;
    int m_iCallOutType = 0;                    // 1 pickup
    bool m_bFinished = false;
    bool m_bHoldMediaOnly = false;
    std::string m_strDialedNumber;
    bool m_bAlternativeRingback = false;
    std::string m_strPreDialDTMF;
    int m_iMediaType = -1;                     // -1 not started, 0 voice, 1 video
    std::string m_strPicture;
    bool m_bNetworkSetup = false;
    bool m_bLocalVideoOn = true;
    ORV_BaseHelper::chRect m_rectRemoteVideo{0, 70, 480, 430};
    ORV_BaseHelper::chRect m_rectLocalVideo{608, 58, 800, 202};
    bool m_bFarMute = false;
    int m_iDTMFTransport = 0;                  // 1 or 2: DTMF goes by SIP only
    int m_iContactType = CONTACT_TYPE_ORDINARY;
    bool m_bTalkScreenMark = false;            // kept for the talk screens (their action 26)
};
