#pragma once
// Flat functions, messages and records of call park for the other libraries.
#include "ORVLib/_chBaseClass.h"
#include "orv_msg.h"

// Posted to the phone application: wParam the account, lParam 1 for a new park notification and
// another value when it ends; extra data the DataParkNotify.
constexpr MSGID CALLPARK_NOTIFY = 0x9FD;
// Notified when a park request failed: wParam the call, extra data the failure text.
constexpr MSGID CALLPARK_RESULT = 0xA00;

// The park record of CALLPARK_NOTIFY.
struct DataParkNotify {
    ORV_StringHelper::chReferenceStringT<char> strNumber;  // user part of the parked identity's URI
    ORV_StringHelper::chReferenceStringT<char> strDisplayName;
};

// Creates the call-park manager.
void callPark_Init();
// Starts a park of the call to the park-to number (the call's remote party named too) for the
// account; a failure comes back as CALLPARK_RESULT.
void callPark_CallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& number,
                       const ORV_StringHelper::chReferenceStringT<char>& remoteNumber, int accountId);
// Starts a group park of the call (its remote party named) for the account.
void callPark_GroupCallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& remoteNumber,
                            int accountId);
// Asks the server to retrieve the call parked at the extension for the account; the outcome comes
// back as the call-park feature's own notifications.
void callPark_RetrieveCallPark(const ORV_StringHelper::chReferenceStringT<char>& extension, int accountId);
