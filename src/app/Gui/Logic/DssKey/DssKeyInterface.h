#pragma once
// Flat functions and key classes of the programmable keys for the other libraries.
#include <string>

#include "DssKey.h"
#include "DssKeyBLF.h"
#include "DssKeyBindSession.h"
#include "DssKeyInfo.h"
#include "DssKeyLine.h"
#include "DssKeyLogicData.h"
#include "DssKeyMeetMeConference.h"
#include "DssKeyTypes.h"
#include "ua/sipua_msg_ids.h"

class CAccount;

// The keys of the key modules.
class CDssKeyManager {
public:
    static CDssKeyManager* GetInstance();
    // The type of the first row of the name table whose name equals the text exactly; 0 for none.
    static int GetDssKeyType(const std::string& name);
    // The key of an absolute key index; null without one.
    CDssKey* GetDsskeyInfoByKeyIndex(int index);
    // The first line key of the account to which no call session is bound; null without one.
    CDssKeyBindSession* GetUnboundLineDsskey(CAccount* account);

private:
    CDssKeyManager() = default;
};

// Starts the expansion modules, the key manager and the pickup menu.
void dsskey_Init();
// The key's value (its number); false without a key.
bool dsskey_GetDsskeyValue(const CDssKey* key, std::string& value);
// Sets a key's status (1 active, 0 idle) and its light.
void dsskey_UpdateStatus(DSSKEYINFO key, int status);

// The automatic busy-lamp-field list is marked as needing an update.
bool dsskey_IsNeedUpdateBlfList();
// Clears that mark and asks the SIP program for the list again; 1.
int dsskey_QueryBlfList();

// The number of expansion modules attached (0 when none).
int dsskey_GetEXPNum();
// Relights the forward keys from the current forward state.
void dsskey_UpdateFWDLight();
