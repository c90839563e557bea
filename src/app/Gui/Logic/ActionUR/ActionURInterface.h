#pragma once
// Flat functions of the action URLs for the other libraries.
#include <string>

// The values of one action-URL event, each replacing one variable of the configured URL.
struct ActionUrlData {
    std::string strActiveUrl;      // $active_url: the account's SIP address
    std::string strActiveUser;     // $active_user
    std::string strActiveHost;     // $active_host
    std::string strLocal;          // $local
    std::string strDisplayLocal;   // $display_local
    std::string strRemote;         // $remote
    std::string strDisplayRemote;  // $display_remote
    std::string strCallId;         // $call_id
    std::string strDuration;       // $duration, in seconds
    std::string strCallDirection;  // $callDirection: "in" or "out"
    std::string strCallNumber;     // $callNumber
    std::string strExtra1;         // read by no variable
    std::string strExtra2;
    std::string strExtra3;

    void Reset() { *this = ActionUrlData(); }
};

// Action-URL events (1-based, in the order of the configured events) used by the other libraries.
enum {
    AULogOn = 2,
    AULogOff = 3,
    AURegisterFailed = 4,
    AUIncomingCall = 7,
    AURejectIncomingCall = 8,
    AUForwardIncomingCall = 9,
    AUCallRemoteCanceled = 10,
    AUAnswerNewInCall = 11,
    AURejectNewInCall = 12,
    AUCallOut = 13,
    AUCancelCallOut = 14,
    AUEstablished = 16,
    AUTerminated = 17,
    AUOpenDnd = 18,
    AUCloseDnd = 19,
    AUOpenAlwaysForward = 20,
    AUCloseAlwaysForward = 21,
    AUOpenBusyForward = 22,
    AUCloseBusyForward = 23,
    AUOpenNoAnswerForward = 24,
    AUCloseNoAnswerForward = 25,
    AUTransferCall = 26,
    AUBlindTransfer = 27,
    AUAttendedTransfer = 28,
    AUTransferFinished = 29,
    AUTransferFailed = 30,
    AUHold = 31,
    AUUnHold = 32,
    AUMute = 33,
    AUUnMute = 34,
    AUMissedCall = 35,
    AUBusyToIdle = 36,
    AUIdleToBusy = 37,
};

// Creates the action-URI object; whether it exists. Releases it.
bool ActionUr_Init();
void ActionUr_Final();

// Sends the URL configured for the event with its variables replaced; whether it was sent (false
// while the action-URL service is not running).
bool ActionUR_SendUrlAndData(int event, const ActionUrlData& data);
// Sends the URL configured for the event without call data; its result, 0 while the action-URL
// object does not exist.
int ActionUR_SendUrl(int event);
