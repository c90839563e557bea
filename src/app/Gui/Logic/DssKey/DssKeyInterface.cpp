// The flat functions of the programmable keys (see DssKeyInterface.h).
#include "DssKeyInterface.h"

#include "AccountManager.h"
#include "BroadSoftSCAInterface.h"
#include "DssKeyAutoBLFList.h"
#include "DssKeyEXPHelper.h"
#include "DssKeyLog.h"
#include "DssKeyModule.h"
#include "DssKeyPickupMenu.h"
#include "DssKeyTalkSeam.h"
#include "devport.h"
#include "lockgate.h"
#include "orvmsghandler.h"
#include "sidecardrv_exp.h"
#include "uistub_screens.h"
#include "uistub_talk.h"

namespace {

// Forwards flat calls to the key manager, the expansion helper and the pickup menu, and turns many
// of their answers into plain bool or int results. dsskey_Init registers the handlers through
// which SIP, timer and other messages reach the manager. Clicks, and expansion key presses and
// releases, pass the keypad lock first; long presses, lights and queries do not.
constexpr int kExpModulesMax = 6;
constexpr int kLastExpKeyIndex = 40;
constexpr int kDeviceClosed = -14;

CDssKeyManager* Manager() { return GetDsskeyManagerInstance(); }

bool KeysAllowed() { return keyGuard_IsEnableModuld(KEY_GUARD_MODULE_DSSKEY, nullptr); }

// Both light functions end here, so a missing key is logged in one place. The false passed on asks
// for no flashing of the page button.
void LightKey(CDssKey* key, int code) {
    if (key == nullptr) {
        DSSKEY_LOG(LOGSINK_WARNING, "[Dsskey] Null dsskey pointer.\n");
        return;
    }
    key->LightCtrl(code, false);
}

}  // namespace

// ---- Start-up and the registered handlers ----

void dsskey_Init() {
    // The helper, the manager and the menu are initialised before a handler is registered, so no
    // message routed by these handlers can reach them half-started.
    GetEXPHelperInstance()->InitEXP();
    Manager()->Init();
    CPickupMenu::GetInstance()->Init();
    OrvMsgHandler_RegisterMsgHandle(0xA0000, 0xA0049, dsskey_ProcessSIPMSG);
    OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, dsskey_ProcessTimer);
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_BLF_LIST_UPDATE, PHONE_MSG_BLF_LIST_UPDATE, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(SYS_MSG_CABLE_DISCONNECTED, SYS_MSG_CABLE_DISCONNECTED, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(SYS_MSG_CABLE_CONNECTED, SYS_MSG_CABLE_CONNECTED, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(7, 7, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_EXP_KEY, PHONE_MSG_EXP_KEY, dsskey_ManagerMSG);
    // The first and last id differ here, so one registration serves both insertion and removal.
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_EXP_INSERT, PHONE_MSG_EXP_REMOVE, dsskey_ManagerMSG);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_ENUM_EXTENSION, PHONE_MSG_ENUM_EXTENSION, dsskey_ManagerMSG);
}

// The bool answer becomes the handler's int: 1 when the manager returns true, else 0.
int dsskey_ProcessSIPMSG(ORV_MsgQueueHelper::msgObject& msg) { return Manager()->OnSIPMSG(msg) ? 1 : 0; }

// Only wParam reaches the manager; the rest of the message is dropped.
int dsskey_ProcessTimer(ORV_MsgQueueHelper::msgObject& msg) {
    return Manager()->OnTimer(static_cast<uintptr_t>(msg.wParam)) ? 1 : 0;
}

int dsskey_ManagerMSG(ORV_MsgQueueHelper::msgObject& msg) { return Manager()->ProcessMessage(msg) ? 1 : 0; }

// ---- Lights, do-not-disturb and forward ----

void dsskey_UpdateDNDLight() { Manager()->UpdateDNDLight(); }

void dsskey_UpdateFWDLight() { Manager()->UpdateFWDLight(); }

// Does the same refresh as dsskey_UpdateFWDLight; custom mode is not told apart here.
void dsskey_UpDataCustomFWDLight() { Manager()->UpdateFWDLight(); }

bool dsskey_UpdateStatusByDNDOrFWDChanged(int account) {
    Manager()->UpdateLinekeyLable(account);
    return true;
}

void dsskey_LightCtrl(int keyIndex, int code) {
    // The line keys belong to no expansion module, hence the index -1.
    CDssKeyModule* lines = Manager()->GetDssKeyModule(DMT_LINEKEY_MODULE, -1);
    LightKey(lines != nullptr ? lines->GetDSSKey(keyIndex, false) : nullptr, code);
}

void dsskey_EXPLightCtrl(int expIndex, int keyIndex, int code) {
    // The check precedes the building of the identifier, whose parts are added unmasked: key 64 of
    // module 0 would read back as key 0 of module 1. The key limit is inclusive and the module
    // limit is not: key 40 passes, module 6 fails.
    if (expIndex < 0 || expIndex >= kExpModulesMax || keyIndex < 0 || keyIndex > kLastExpKeyIndex) {
        DSSKEY_LOG(LOGSINK_WARNING, "[Dsskey] invalid expansion key: exp[%d] key[%d]\n", expIndex, keyIndex);
        return;
    }
    LightKey(Manager()->GetDsskeyAction(DSSKEYINFO(CEXPHelper::GetCurrentEXPType(), keyIndex, expIndex)), code);
}

void dsskey_ProcessCallParkNotif(int account, bool parked) { Manager()->ProcessCallParkNotif(account, parked); }

// ---- Keys and key data ----

bool dsskey_OnDssKeyClick(DSSKEYINFO key) { return KeysAllowed() && Manager()->OnDsskeyClick(key); }

bool dsskey_OnDssKeyLongClick(DSSKEYINFO key) {
    DSSKEY_LOG(LOGSINK_NORMAL, "dsskey_OnDssKeyLongClick: dsskeyId=%d\n", key.KeyIndex());
    // The cast gives null both for a missing key and for a key of another class; either way the
    // shared-line test is skipped.
    auto* line = dynamic_cast<CDssKeyLine*>(Manager()->GetDsskeyAction(key));
    if (line != nullptr && bsSCA_ShowSCAStatus(line->GetRealAccount())) return true;
    const dsskeyx_talk_t* talk = dsskey_talk();
    // Without the call logic's table there is no call to ask about, and the configuration page
    // opens.
    if (talk != nullptr && talk->session_exist(false)) return false;
    dsskeyUI_EnterDssKeyConfigPage(key.ModuleType(), key.KeyIndex(), -1);
    return true;
}

CDssKey* dsskey_GetDsskeyAction(int id) { return Manager()->GetDsskeyAction(DSSKEYINFO(id)); }

void dsskey_UpdateStatus(DSSKEYINFO key, int status) {
    CDssKey* found = Manager()->GetDsskeyAction(key);
    if (found == nullptr) {
        DSSKEY_LOG(LOGSINK_WARNING, "dsskey_UpdateStatus failed: exp[%d] key[%d]\n", key.ExpIndex(), key.KeyIndex());
        return;
    }
    found->UpdateStatus(status);
}

bool dsskey_GetDsskeyValue(const CDssKey* key, std::string& value) {
    if (key == nullptr) return false;
    switch (key->GetDsskeyType()) {
        // These types answer true even when the value is empty, so a caller that needs a number
        // must test the text too.
        case DT_BLF:
        case DT_BLFLIST:
        case DT_TRANSFER:
        case DT_SPEEDDIAL: value = key->GetValue(); return true;
        // The text is the key's call-out number, not its stored value. A key of this type but of
        // another class gives false.
        case DT_MEET_ME_CONFERENCE:
            if (auto* meetMe = dynamic_cast<const CDssKeyMeetMeConference*>(key)) {
                value = meetMe->GetCallOutNumber();
                return true;
            }
            return false;
        default: return false;
    }
}

bool dsskey_GetDataForUI(DSSKEY_MODULE_TYPE type, int keyIndex, DssKeyLogicData& data, int expIndex) {
    return Manager()->GetDataForUI(type, keyIndex, data, expIndex);
}

bool dsskey_GetDataForUI(DSSKEY_MODULE_TYPE type, int start, int count, std::list<DssKeyLogicData>& data,
                         int expIndex) {
    return Manager()->GetDataForUI(type, start, count, data, expIndex);
}

int dsskey_QueryDsskeyLocalPage(int keyIndex, int* kind) {
    return Manager()->QueryDsskeyLocalPage(DMT_LINEKEY_MODULE, keyIndex, kind);
}

int dsskey_QueryIsFloatDssKey(int keyIndex, int* kind) {
    return Manager()->QueryIsFloatDssKey(DMT_LINEKEY_MODULE, keyIndex, kind);
}

int dsskey_QueryLockDssKey(int keyIndex, int* kind) { return Manager()->QueryLockDssKey(DMT_LINEKEY_MODULE, keyIndex, kind); }

int dsskey_GetMaxVaildDsskeyIndex() { return Manager()->GetMaxVaildDsskeyIndex(DMT_LINEKEY_MODULE); }

int dsskey_GetPerPageCount() { return Manager()->GetPerPageCount(DMT_LINEKEY_MODULE); }

void dsskey_SetPerPageCount(DSSKEY_MODULE_TYPE type, int count) { Manager()->SetPerPageCount(type, count); }

void dsskey_CopyXMLConfigToINI() {
    Manager()->CopyXMLConfigToINI(DMT_LINEKEY_MODULE, -1);
    // Each of the six module places is copied under the currently reported type, whatever the
    // number of modules attached.
    for (int i = 0; i < kExpModulesMax; ++i) Manager()->CopyXMLConfigToINI(CEXPHelper::GetCurrentEXPType(), i);
}

int dsskey_GetAccountNum() { return CAccountManager::GetInstance()->GetAccountNum(true); }

// This count and the memory-key count below are constants; neither asks the manager how many keys
// are loaded.
int GetLineKeyNum() { return 4; }

int GetMemKeyNum() { return 18; }

// ---- Expansion modules and the wireless-headset port ----

DSSKEY_MODULE_TYPE dsskey_GetEXPType() { return CEXPHelper::GetCurrentEXPType(); }

int dsskey_GetEXPNum() { return GetEXPHelperInstance()->GetEXPModuleNum(); }

bool dsskey_IsEXPKey(int id) {
    const int type = DSSKEYINFO(id).ModuleType();
    // The DMT_NON test keeps the empty identifier from matching should the current expansion type
    // be DMT_NON as well.
    return type != DMT_NON && type == CEXPHelper::GetCurrentEXPType();
}

void dsskey_OnEXPKeyPress(int id) {
    // Press and release each test the lock at their own moment.
    if (KeysAllowed()) GetEXPHelperInstance()->On_EXPKeyPress(id);
}

void dsskey_OnEXPKeyRelease(DSSKEYINFO key) {
    if (KeysAllowed()) GetEXPHelperInstance()->On_EXPKeyRelease(key);
}

int dsskey_EHSCtrl(int command, int value) {
    return dsskey_ehs_ctrl_helper(GetEXPHelperInstance()->GetEXPHandle(), command, value);
}

int dsskey_ehs_ctrl_helper(int fd, int command, int value) {
    if (fd <= 0) return kDeviceClosed;
    // Zeroed first, so that the fields not set below reach the driver as 0.
    exp_msg record{};
    // The command is cut to 16 bits, and a negative value keeps its bit pattern: -1 goes out as
    // 0xFFFFFFFF.
    record.hop = static_cast<uint16_t>(command);
    record.value = static_cast<uint32_t>(value);
    return devIoctl(fd, EXP_IOC_SET_CONTROL, &record);
}

// ---- Busy-lamp-field lists and the pickup menu ----

bool dsskey_QueryBlfList() {
    // Cleared before the request: clearing afterwards could wipe a mark set by an answer to it.
    AutoBLFList_SetUpdateLaterFlag(0);
    Manager()->QueryBLFStatus();
    return true;
}

bool dsskey_IsNeedUpdateBlfList() { return AutoBLFList_IsNeedUpdate() != 0; }

bool dsskey_GetPickupMenuItem(key_status& record, int index) {
    // The menu answers with an int, and exactly 1 counts as yes; other codes become false, here
    // and in the three functions below.
    return CPickupMenu::GetInstance()->GetKeyStatusByIndex(record, index) == 1;
}

bool dsskey_GetPickupMenuList(VeskList<std::string>& lines) { return CPickupMenu::GetInstance()->GetMenuList(lines) == 1; }

bool dsskey_BeNeedShowPickupMenu() { return CPickupMenu::GetInstance()->BeNeedShowPickupMenu() == 1; }

bool dsskey_CancelPickupMenuShow(int) { return CPickupMenu::GetInstance()->CancelPickupMenuShow() == 1; }

// The control socket's key presses (uistub_talk.h): the key of the absolute index, pressed as the
// key panel presses it.
extern "C" __attribute__((visibility("default"))) int dsskeyx_press_key(int index) {
    CDssKey* key = CDssKeyManager::GetInstance()->GetDsskeyInfoByKeyIndex(index);
    // -1 means that no key has this index, while 0 means that the key exists but its press was
    // blocked by the keypad lock or not handled.
    if (key == nullptr) return -1;
    return dsskey_OnDssKeyClick(key->GetKeyInfo()) ? 1 : 0;
}
