#pragma once
// Flat functions of the shared call appearance for the other libraries (main thread).
#include "DssKeyTypes.h"
#include "ORVLib/_chBaseClass.h"

class CAccount;
struct SCA_CallIn_Info;

// The per-account appearance pictures and the message handlers; once, by the start-up.
void bsSCA_Init();
// Returns its argument.
CAccount* bsSCA_NewBSSCACall(CAccount* account);
// Seizes (true) or releases the shared line of the call record's call when the record uses a
// shared line and its seized state differs.
void bsSCA_SeizeLine(void* callInfo, bool seize);
// The display name and URI of the call on the account's appearance; false when none is listed.
bool bsSCA_GetLineIndexCallInfo(int accountId, int index, ORV_StringHelper::chReferenceStringT<char>& name,
                                ORV_StringHelper::chReferenceStringT<char>& uri);
// The appearance index for a new call; 0 when none can be chosen yet.
int bsSCA_GetFirstFreeIndex(int accountId);
// Lights the account's shared line key by its appearance picture.
void bsSCA_UpdateLightInfo(int accountId);
// The first listed appearance with that state; 0 when none.
int bsSCA_GetFirstIndexByStatus(BLF_STATUS_CODE state, int accountId);
// The appearance must be seized before a call uses it (it carries no call yet).
bool bsSCA_BeNeedToSeizeLine(int accountId, int index);
// The incoming-call detail of the account's appearance; null when none.
SCA_CallIn_Info* bsSCA_GetCallInData(int accountId, int index);
// Opens the appearance menu of the talk screens when the account's shared line (kind 1) has
// calls to show; whether it did.
bool bsSCA_ShowSCAStatus(int accountId);
