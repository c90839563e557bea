#pragma once
// Flat functions, the key manager and the key classes of the programmable keys for the other
// libraries. Main thread only.
#include <list>
#include <string>

#include "DssKey.h"
#include "DssKeyBLF.h"
#include "DssKeyBindSession.h"
#include "DssKeyInfo.h"
#include "DssKeyLine.h"
#include "DssKeyLogicData.h"
#include "DssKeyManager.h"
#include "DssKeyMeetMeConference.h"
#include "DssKeyTypes.h"
#include "VeskList.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/core/sipua_msg_ids.h"

// ---- Start-up and the registered handlers ----
// Starts the expansion modules, the key manager and the pickup menu, then registers the handlers:
// 0xA0000-0xA0049 (dsskey_ProcessSIPMSG), TM_TIMER (dsskey_ProcessTimer), then for
// dsskey_ManagerMSG 0x10007, 0x849, 0xA0024, 0x2004, 0x2003, 7, 0xA8006, 0x40002-0x40003 and
// 0x3000E, in this order. Called once by the phone application's start-up.
void dsskey_Init();
int dsskey_ProcessSIPMSG(ORV_MsgQueueHelper::msgObject& msg);
int dsskey_ProcessTimer(ORV_MsgQueueHelper::msgObject& msg);
int dsskey_ManagerMSG(ORV_MsgQueueHelper::msgObject& msg);

// ---- Lights, do-not-disturb and forward ----
void dsskey_UpdateDNDLight();
void dsskey_UpdateFWDLight();
void dsskey_UpDataCustomFWDLight();
// The line keys of the account (-1: all) show its state again; true.
bool dsskey_UpdateStatusByDNDOrFWDChanged(int account);
// A light code (CDssKey::LightCtrl) on line key `keyIndex`, or on key `keyIndex` (0 to 40) of
// expansion module `expIndex` (0 to 5); out of range or without a key only logged.
void dsskey_LightCtrl(int keyIndex, int code);
void dsskey_EXPLightCtrl(int expIndex, int keyIndex, int code);
// The call-park notice on the line keys of the account.
void dsskey_ProcessCallParkNotif(int account, bool parked);

// ---- Keys and key data ----
// The press of a line or memory key; false while the keypad lock blocks the keys.
bool dsskey_OnDssKeyClick(DSSKEYINFO key);
// A long press: a line key of a shared-call-appearance account shows the shared line's state;
// otherwise, without a call, the key's configuration page opens (expansion index -1); false
// during a call.
bool dsskey_OnDssKeyLongClick(DSSKEYINFO key);
CDssKey* dsskey_GetDsskeyAction(int id);
// Shows a status on the key (1 active, 0 idle).
void dsskey_UpdateStatus(DSSKEYINFO key, int status);
// The number of a BLF, list, transfer or speed-dial key (its value) or of a meet-me key; false,
// the text untouched, for other keys and without a key.
bool dsskey_GetDsskeyValue(const CDssKey* key, std::string& value);
bool dsskey_GetDataForUI(DSSKEY_MODULE_TYPE type, int keyIndex, DssKeyLogicData& data, int expIndex);
bool dsskey_GetDataForUI(DSSKEY_MODULE_TYPE type, int start, int count, std::list<DssKeyLogicData>& data,
                         int expIndex);
// The line keys' answers (CDssKeyModule).
int dsskey_QueryDsskeyLocalPage(int keyIndex, int* kind);
int dsskey_QueryIsFloatDssKey(int keyIndex, int* kind);
int dsskey_QueryLockDssKey(int keyIndex, int* kind);
int dsskey_GetMaxVaildDsskeyIndex();
int dsskey_GetPerPageCount();
void dsskey_SetPerPageCount(DSSKEY_MODULE_TYPE type, int count);
// The INI copy of the line keys, then of expansion modules 0 to 5.
void dsskey_CopyXMLConfigToINI();
int dsskey_GetAccountNum();
int GetLineKeyNum();
int GetMemKeyNum();

// ---- Expansion modules and the wireless-headset port ----
DSSKEY_MODULE_TYPE dsskey_GetEXPType();
int dsskey_GetEXPNum();
bool dsskey_IsEXPKey(int id);
void dsskey_OnEXPKeyPress(int id);
void dsskey_OnEXPKeyRelease(DSSKEYINFO key);
// A command to the wireless-headset adapter through the expansion device; -14 while it is closed.
int dsskey_EHSCtrl(int command, int value);
// The device request of a headset command: -14 for a descriptor of 0 or below, else the ioctl's
// result.
int dsskey_ehs_ctrl_helper(int fd, int command, int value);

// ---- Busy-lamp-field lists and the pickup menu ----
// Clears the automatic list's update mark and asks the SIP program for the status again; true.
bool dsskey_QueryBlfList();
// The automatic list has an update still to be done.
bool dsskey_IsNeedUpdateBlfList();
bool dsskey_GetPickupMenuItem(key_status& record, int index);
bool dsskey_GetPickupMenuList(VeskList<std::string>& lines);
bool dsskey_BeNeedShowPickupMenu();
bool dsskey_CancelPickupMenuShow(int);
