#pragma once
// Flat functions of the network features for the user-interface libraries (main thread): whether
// an account is set up for XSI, whether a number may be sent, and per feature the forwards to its
// manager. Each manager is created on its first use. Outcomes of the requests arrive as the
// features' notifications (AnonymousCall.h, RemoteOfficeParse.h, SimultaneousRingParse.h).
#include "BWCallControlRecords.h"

// True when the account (0 or above) has an XSI user id and host address.
bool BWCallControl_IsAccountXSIEnable(int lineId);
// True when the number has 1 to maxLength characters, each a digit, "-" or a blank, or "+" in front.
bool BWCallControl_CheckPhoneNumberValid(const char* number, int maxLength);

// Calling-line identity delivery blocking and anonymous call rejection (CCLIDManager).
bool CLID_QueryAnonymousCallState(int lineId);
bool CLID_SetAnonymousCallState(bool state, int lineId);
bool CLID_GetAnonymousCallState(int lineId);
bool CLID_QueryAnonymousCallRejectionState(int lineId);
bool CLID_SetAnonymousCallRejectonState(bool state, int lineId);
bool CLID_GetAnonymousCallRejectionState(int lineId);
void CLID_CancelRequest();

// Remote office (CRemoteOfficeManager); a null number is refused without a request.
bool RO_QueryRemoteOffice(int lineId);
bool RO_SetRemoteOffice(bool state, const char* number, int lineId);
bool RO_GetRemoteOfficeInfo(SRemoteOffice& info, int lineId);
void RO_CancelRequest();

// Personal simultaneous ring (CSimultaneousRingManager).
bool SRP_QuerySimultaneousRing(int lineId);
bool SRP_SetSimultaneousRing(const SSimultaneousRing& settings, int lineId);
bool SRP_GetSimultaneousRingInfo(SSimultaneousRing& settings, int lineId);
bool SRP_CheckNumberExit(const char* number);
void SRP_CancelRequest();
