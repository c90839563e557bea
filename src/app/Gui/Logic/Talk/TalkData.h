#pragma once
// Records exchanged with the talk screens.
#include <cstdint>
#include <list>
#include <string>

#include "TalkTypes.h"

class CCallInfo;

// What the talk screens show of one session.
struct DataLogic2UI {
    int iSessionID = -1;
    std::string strDlgName;
    int iUpdateReason = 0;    // UPDATE_REASON of the redraw
    int iRingInVideoConf = 0;  // a ringing call waits beside a video conference
    void* pData = nullptr;    // the session's GetDataToUI()
};

// An error notice for the talk screens.
struct Error_Info {
    int32_t iErrorCode = -1;
    std::string strErrorInfo;
};

// A user action of the talk screens, handed to OnActionEvent.
struct DataUI2Logic {
    TALK_ACTION_TYPE eAction = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    void* pData = nullptr;
};

// What a number-entry screen shows (dialling, pre-dial, pre-transfer, park and forward targets).
struct DataDial {
    uint32_t eDialType = 0;            // which entry screen (2: a forward target)
    std::string strNumber;             // the entry box's text
    CCallInfo* pCallInfo = nullptr;    // the routine's call record
    int32_t iPredialKey = 255;         // the key that opened the pre-dial screen, until its tone played
    bool bTLS = false;                 // the record's account signals over TLS
    std::list<CCallInfo*> listTranTarget;  // borrowed: calls that may be the transfer target
};

// What the talking screen shows of an answered call.
struct DataTalking2UI {
    // 0 talking; 1 a transfer request was posted; 2 the call takes part in a transfer; 3 the far end
    // transfers it; 4 a network conference.
    uint32_t iTalkingType = 0;
    bool bAllowTran = true;
    bool bAllowConf = true;
    bool bAllowSwap = false;
    bool bTranFailed = false;
    uint32_t bParkFailed = 0;
    std::string strParkFailedInfo;
    CCallInfo* pCallInfo = nullptr;
    bool bSRTP = false;
};

// What the conference screen shows of a local conference.
struct DataLocalConf {
    int iConfType = 0;                  // always 0: audio
    std::list<CCallInfo*> listCallInfo;  // the parties' records in party order (none with call id -1)
    bool bAllSRTP = false;              // every listed call is SRTP-encrypted
};

// What the connecting and ringback screens show of an outgoing call.
struct DataConnect {
    bool bTransfer = false;            // the second leg of a transfer (the session has a transfer sponsor)
    CCallInfo* pCallInfo = nullptr;
    bool bTLS = false;                 // the call's signalling is encrypted
    int iSessionState = 0;             // SESSION_STATE of the session
};

// The auto-redial figures for the finished screen.
struct AUTOREDIAL_DATA {
    int iRemainTimes = 0;  // attempts left
    int iInterval = 0;     // the count-down between attempts, in the screen's unit
    int eStatus = 0;       // the redial series' status as last shown
    std::string strText;
};

// What the finished screen shows of an ended or failed call.
struct DataCallFinished {
    bool bError = false;          // the text is not a call duration "hh:mm:ss"
    bool bInvalidAccount = false;  // the text is "Invalid account": no new call from this screen
    std::string strInfo;          // the duration or the failure text
    CCallInfo* pCallInfo = nullptr;
    bool bAllowNewCall = true;
    bool bAutoRedial = false;     // the record belongs to the auto-redial state
    AUTOREDIAL_DATA dataAutoRedial;
};
