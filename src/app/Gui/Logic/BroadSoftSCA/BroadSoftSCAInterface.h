#pragma once
// Flat functions of the shared call appearance for the other libraries.
#include "ORVLib/_chBaseClass.h"

// An appearance status (the programmable keys' status codes).
enum BLF_STATUS_CODE : int;

// Creates the shared-line status managers of the accounts.
void bsSCA_Init();
// Seizes (true) or releases the shared line that the call record's call holds, when the record
// needs seizing and its seized state differs.
void bsSCA_SeizeLine(void* callInfo, bool seize);
// The first idle appearance index of the account's shared line; 0 when none is free.
int bsSCA_GetFirstFreeIndex(int accountId);
// The appearance must be seized before a call goes out on it (it carries no call yet).
bool bsSCA_BeNeedToSeizeLine(int accountId, int index);
// The display name and URI of the call on the account's appearance; false when none is known.
bool bsSCA_GetLineIndexCallInfo(int accountId, int index, ORV_StringHelper::chReferenceStringT<char>& name,
                                ORV_StringHelper::chReferenceStringT<char>& uri);
// Opens the shared-call menu of the talk screens when the account's shared line (kind 1) has
// calls to show; whether it did.
bool bsSCA_ShowSCAStatus(int accountId);
// The first appearance index of the account's shared line in the status; 0 when none is.
int bsSCA_GetFirstIndexByStatus(BLF_STATUS_CODE status, int accountId);
// Relights the line keys of the account's shared line from its appearances' states.
void bsSCA_UpdateLightInfo(int accountId);
