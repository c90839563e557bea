#pragma once
// Flat functions, messages and records of call park for the other libraries.
#include "ORVLib/_chBaseClass.h"
#include "orv_msg.h"

// Posted to the phone application: wParam the account, lParam 1 for a new park notification and
// 0 when it ends; extra data one DataParkNotify.
constexpr MSGID CALLPARK_NOTIFY = 0x9FD;
// Posted to the phone application by a park helper that is done: wParam its id.
constexpr MSGID CALLPARK_CMD_FINISHED = 0x9FE;
// Notified when a park request failed: wParam the call, extra data the failure text and its NUL.
constexpr MSGID CALLPARK_RESULT = 0xA00;
// Notified when a retrieve request failed: wParam 0, extra data "Retrieve Failed." and its NUL.
constexpr MSGID CALLPARK_RETRIEVE_RESULT = 0xA01;

// The park record of CALLPARK_NOTIFY, read in place by its receivers.
struct DataParkNotify {
    ORV_StringHelper::chReferenceStringT<char> strNumber;       // user part of the parked identity's URI
    ORV_StringHelper::chReferenceStringT<char> strDisplayName;  // the identity's display name
};

// Creates the call-park manager.
void callPark_Init();
// Starts a park of the call at the extension (the call's remote party named too) for the
// account; a failure comes back as CALLPARK_RESULT.
void callPark_CallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& number,
                       const ORV_StringHelper::chReferenceStringT<char>& remoteNumber, int accountId);
// Starts a group park of the call (its remote party named) for the account.
void callPark_GroupCallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& remoteNumber,
                            int accountId);
// Asks the server to retrieve the call parked at the extension for the account; a failure comes
// back as CALLPARK_RETRIEVE_RESULT.
void callPark_RetrieveCallPark(const ORV_StringHelper::chReferenceStringT<char>& extension, int accountId);
