// The idle screen's programmable keys (see ProgrammableKey.h).
#include "ProgrammableKey.h"

#include <pugixml.hpp>

#include "AccountInterface.h"
#include "CallOutParam.h"
#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "CommonUnitsSeam.h"
#include "DssKeyInterface.h"
#include "MenuInterface.h"
#include "SettingInterface.h"
#include "XmlBrowserInterface.h"
#include "homestage.h"
#include "knobstore.h"
#include "lockgate.h"
#include "modFWD_DND.h"
#include "rootfs.h"
#include "uistub_screens.h"

namespace NS_CU {
namespace {

// Decides what the idle screen's programmable keys show and do. The settings are read from an XML
// file into m_keys when the manager is first fetched. From then on a key code leads through SlotOf
// to a slot, and the slot's type leads through FindType to a row of kTypes, which supplies the
// text to show or the function to run on a press. Calls and contacts go through interfaces that
// may be absent, so the helpers test for them first. The functions at the end are the entry points
// for the rest of the program.
constexpr char kKeyFile[] = "/config/data/programkey.xml";
// The first four slots are the soft keys. Only they take a label from the file, and GetSoftkeyInfo
// treats them differently from the rest.
constexpr int kSoftKeys = 4;

// The key codes of the user interface's key events, by slot; the last slot (redial) has none.
constexpr int kKeyCodes[CProgrammableKeyManager::kKeyCount - 1] = {
    0x01000030, 0x01000031, 0x01000032, 0x01000033,  // soft keys 1 to 4
    0x01000013, 0x01000015, 0x01000012, 0x01000014,  // up, down, left, right
    0x01000004, 0x0100003C,                          // OK, Cancel
    0x01000044, 0x01000043, 0x01000036, 0x01000037,  // conference, hold, mute, transfer
};

// The menu pages the keys open.
enum PageKind : int {
    // These numbers go to the menu controller as plain integers, so they must stay equal to the
    // page types it knows.
    kPageLocalDirectory = 100,
    kPageRemotePhonebook = 101,
    kPageNetworkDirectory = 102,
    kPageLdapDirectory = 103,
    kPageLocalCallLog = 106,
    kPageNetworkCallLog = 107,
    kPageMessageList = 111,
    kPageNewMessage = 113,
    kPageMessageInbox = 114,
    kPageDirectoryPool = 121,
};
// The page enumerator whose menu index the local call history opens at.
constexpr int kCallLogPageEnum = 116;
// The menu action DirectoryPage falls back on when a directory page does not open.
constexpr char kDirectoryFallback[] = "OpenDynamic(directory)";

// The pickup codes of an account.
constexpr int kGroupPickupCode = 0;
constexpr int kDirectedPickupCode = 1;

NS_MENU::CMenuController* Menu() { return NS_MENU::CMenuController::GetInstance(); }
NS_IDLESCREEN::CIdleScreenController* IdleScreen() { return NS_IDLESCREEN::CIdleScreenController::GetInstance(); }

// The flag is handed on as it is; only the SMS key's message list passes false.
bool EnterPage(int kind, int index, bool flag = true) { return Menu()->EnterPageByType(kind, index, flag); }

// A directory page; when it does not open, the directory screen by its menu action, and 0.
int DirectoryPage(int kind, int index) {
    if (EnterPage(kind, index)) return 1;
    Menu()->DoAction(kDirectoryFallback);
    return 0;
}

// False means either that there is no talk interface or that the call was not made. The parameters
// may be null, as speed dial passes them.
bool CallOut(const std::string& number, const std::string& name, int account, CallOut_Param* param) {
    const commonunitsx_talk_t* talk = commonunits_talk();
    return talk != nullptr && talk->call_out(number, name, account, param);
}

// Without a talk interface nothing opens and the caller is not told.
void EnterDialUI(const std::string& number, int account, int type) {
    if (const commonunitsx_talk_t* talk = commonunits_talk()) talk->enter_dial_ui(number, account, type);
}

// A pickup call of the account to the number.
void CallPickup(const std::string& number, int account) {
    // The parameters live on the stack, so their address is good only until the call function
    // returns.
    CallOut_Param param;
    param.iCallOutType = TALK_CALLOUT_PICKUP;
    CallOut(number, "", account, &param);
}

// Without a directory the name is empty, and the call is still placed with the number alone.
std::string ContactName(const std::string& number) {
    const commonunitsx_directory_t* directory = commonunits_directory();
    return directory != nullptr ? directory->contact_name_by_number(number.c_str()) : std::string();
}

bool LdapConfigured() {
    const commonunitsx_directory_t* directory = commonunits_directory();
    return directory != nullptr && directory->ldap_contact_configured();
}

using Key = ProgrammableKey;

// One type of the table: its action name and soft-key text (null: none) and what a press does.
struct KeyType {
    int type;
    // Copied into the key's m_strAction at loading; null leaves that field as it was.
    const char* action;
    const char* softkey;
    // Lambdas without captures convert to this plain pointer, which lets the whole table be
    // constexpr. The returned number becomes the result of ProcessProgramableKey.
    int (*press)(const Key& key);
};

// Rows are found by their type number, so their order is free, but a repeated number would hide
// the later row. A type without a row, such as 1, has no text and does nothing when pressed.
constexpr KeyType kTypes[] = {
    {0, nullptr, "", [](const Key&) { return 0; }},  // none
    {2, "FWD", "FWD",
     [](const Key&) {
         // The light is updated after the press so that it follows the changed forwarding state.
         fwd_OnProgrammableKeyPress();
         dsskey_UpdateFWDLight();
         return 1;
     }},
    {5, "DND", "DND",
     [](const Key&) {
         dnd_OnProgrammableKeyPress();
         return 1;
     }},
    {6, "Redial", "Redial",
     [](const Key&) {
         // This opens the local call log at index 1 and dials nothing itself.
         EnterPage(kPageLocalCallLog, 1);
         return 1;
     }},
    {7, "CallReturn_Idle", "CallReturn_Idle",
     [](const Key&) {
         if (const commonunitsx_talk_t* talk = commonunits_talk()) talk->call_return();
         return 1;
     }},
    {8, "SMS", "SMS",
     [](const Key&) -> int {
         // Unread messages lead straight to the inbox, otherwise the message list opens. The
         // result is 1 or 0 depending on whether the page was entered.
         if (Setting_GetTotalUnReadMessage() > 0) return EnterPage(kPageMessageInbox, 0, true);
         return EnterPage(kPageMessageList, 0, false);
     }},
    {9, "Pickup_Idle", "Pickup_Idle",  // Direct Pickup
     [](const Key& key) {
         // Without a value the user types the number on the dial screen in pickup mode. With one,
         // the account's code is put in front: a code of *8 and a value of 201 would call *8201.
         if (key.m_strValue.empty())
             EnterDialUI("", key.m_nLine, TALK_CALLOUT_PICKUP);
         else
             CallPickup(acc_GetPickupCodeByType(key.m_nLine, kDirectedPickupCode) + key.m_strValue, key.m_nLine);
         return 1;
     }},
    {13, "SpeedDial_Idle", "SpeedDial_Idle",
     [](const Key& key) {
         // An empty value places no call, yet the press still counts as handled with 1.
         if (!key.m_strValue.empty()) CallOut(key.m_strValue, ContactName(key.m_strValue), key.m_nLine, nullptr);
         return 1;
     }},
    {14, nullptr, nullptr,  // Intercom
     [](const Key& key) {
         if (key.m_strValue.empty()) return 1;
         CallOut_Param param;
         param.bIntercom = true;
         CallOut(key.m_strValue, ContactName(key.m_strValue), key.m_nLine, &param);
         return 1;
     }},
    {22, "XML_Idle", "XML_Idle", [](const Key& key) { return DirectoryPage(kPageRemotePhonebook, key.m_nLine); }},
    {23, "GPickup", "GPickup",  // Group Pickup: the group code alone, even when it is empty
     [](const Key& key) {
         // A value replaces the group code here, whereas the directed pickup above appends it to
         // the code.
         CallPickup(key.m_strValue.empty() ? acc_GetPickupCodeByType(key.m_nLine, kGroupPickupCode) : key.m_strValue,
                    key.m_nLine);
         return 1;
     }},
    {27, "Xml Browser", "Xml Browser",
     [](const Key& key) {
         if (!key.m_strValue.empty()) xmlbrowser_Enter(key.m_strValue.c_str(), true);
         return 1;
     }},
    {28, "History", "History_Idle",
     [](const Key& key) {
         if (configParser_GetConfigInt("BSFTActive") == 1 && configParser_GetConfigInt("NetworkCalllogSwitch") == 1 &&
             key.m_nLine == 1)
             EnterPage(kPageNetworkCallLog, 0);
         else
             EnterPage(kPageLocalCallLog, Menu()->GetIndexByPageEnum(kCallLogPageEnum));
         return 1;
     }},
    {29, "Directory", "Directory_Idle", [](const Key&) { return DirectoryPage(kPageLocalDirectory, 0); }},
    {30, "Menu", "Menu",
     [](const Key&) {
         IdleScreen()->EnterMainMenu();
         return 1;
     }},
    {31, "SwitchAccount_Idle", "SwitchAccount_Idle",
     [](const Key&) {
         // Passes true like type 52, while type 51 passes false.
         IdleScreen()->SwitchDefaultAccount(true);
         return 1;
     }},
    {32, "NewSMS_Idle", "NewSMS_Idle", [](const Key&) -> int { return EnterPage(kPageNewMessage, 0); }},
    {33, "Status", "Status",
     [](const Key&) {
         SettingUI_OpenStatus();
         return 1;
     }},
    {38, "LDAP", "LDAP",
     [](const Key&) {
         // Without an LDAP configuration the result is 0. Once past this test it is 1, even if the
         // page does not open.
         if (!LdapConfigured()) return 0;
         EnterPage(kPageLdapDirectory, 0);
         return 1;
     }},
    {40, "Prefix_Idle", "Prefix_Idle",
     [](const Key& key) {
         // The key's line plays no part: the dial screen gets -1 as the account.
         if (key.m_strValue.empty())
             COMMONUNITS_LOG(LOGSINK_WARNING, "[ProgrammableKey] Error: Empty prefix value !\n");
         else
             EnterDialUI(key.m_strValue, -1, 0);
         return 1;
     }},
    {43, "LocalMenu_Idle", "LocalMenu_Idle", [](const Key&) { return DirectoryPage(kPageLocalDirectory, 0); }},
    {44, "BroadsoftMenu_Idle", "BroadsoftMenu_Idle",
     [](const Key& key) { return DirectoryPage(kPageNetworkDirectory, key.m_nLine); }},
    {45, "Local_Idle", "Local_Idle", [](const Key& key) { return DirectoryPage(kPageLocalDirectory, key.m_nLine); }},
    {46, "Broadsoft_Idle", "Broadsoft_Idle",
     [](const Key& key) { return DirectoryPage(kPageNetworkDirectory, key.m_nLine); }},
    {47, "XMLMenu_Idle", "XMLMenu_Idle", [](const Key&) { return DirectoryPage(kPageRemotePhonebook, 0); }},
    {50, "KeypadLock_Idle", "KeypadLock_Idle",
     [](const Key&) {
         // Locks only when the lock is enabled and not already on; in the other cases the press
         // does nothing but still gives 1.
         if (keyGuard_IsEnable() && !keyGuard_IsLock()) keyGuard_Lock(true);
         return 1;
     }},
    {51, "SwitchAccountUp_Idle", "SwitchAccountUp_Idle",
     [](const Key&) {
         IdleScreen()->SwitchDefaultAccount(false);
         return 1;
     }},
    {52, "SwitchAccountDown_Idle", "SwitchAccountDown_Idle",
     [](const Key&) {
         IdleScreen()->SwitchDefaultAccount(true);
         return 1;
     }},
    {53, "NetworkCallLog_Idle", "NetworkCallLog_Idle",
     [](const Key&) -> int { return EnterPage(kPageNetworkCallLog, 0) ? 1 : 0; }},
    {54, "NetworkCalllogGroup_Idle", "NetworkCalllogGroup_Idle",
     [](const Key& key) -> int { return EnterPage(kPageNetworkCallLog, key.m_nLine) ? 1 : 0; }},
    {55, "Meet-me", "Meet-me",
     [](const Key& key) -> int {
         // These cases return 1 although no call is made, so 0 is left for a call that was tried
         // and failed.
         if (key.m_strValue.empty() || configParser_GetConfigInt("BSFTActive") == 0) return 1;
         CallOut_Param param;
         param.strDTMF = key.m_strExtension.c_str();
         return CallOut(key.m_strValue, "", key.m_nLine, &param);
     }},
    {56, "RetrievePark", "RetrievePark", [](const Key&) { return 0; }},
    {61, "Favorite", "Directories",
     [](const Key&) {
         EnterPage(kPageDirectoryPool, 0);
         return 1;
     }},
};

// The result points into the constant table, so it stays valid and must not be freed. Null stands
// for an unknown type.
const KeyType* FindType(int type) {
    for (const KeyType& row : kTypes)
        if (row.type == type) return &row;
    return nullptr;
}

// The slot of a key code; -1 for a code that selects none.
int SlotOf(int keyCode) {
    // The index in the code table is the slot: 0x01000015 is found at index 5, the down key. The
    // redial slot is never returned, as it has no code.
    for (int slot = 0; slot < static_cast<int>(std::size(kKeyCodes)); ++slot)
        if (kKeyCodes[slot] == keyCode) return slot;
    return -1;
}

}  // namespace

CProgrammableKeyManager* CProgrammableKeyManager::m_pManager = nullptr;

CProgrammableKeyManager* CProgrammableKeyManager::GetInstance() {
    // The keys are loaded once, right after creation. The load result is not looked at, so without
    // a readable file the keys keep their initial values.
    if (m_pManager == nullptr) {
        m_pManager = new CProgrammableKeyManager;
        m_pManager->MyInit();
    }
    return m_pManager;
}

void CProgrammableKeyManager::ReleaseInstance() {
    // Pointers from GetProgramableKeyInfo end with the object. Clearing m_pManager makes the next
    // GetInstance build a new one and read the file again.
    delete m_pManager;
    m_pManager = nullptr;
}

bool CProgrammableKeyManager::MyInit() { return LoadProgramablekeysInfo(); }

bool CProgrammableKeyManager::LoadProgramablekeysInfo() {
    pugi::xml_document document;
    if (!document.load_file(rootfs::map(kKeyFile).c_str(), pugi::parse_default, pugi::encoding_auto)) return false;
    const pugi::xml_node root = document.child("programkey");
    if (!root) return false;
    int slot = 0;
    // Items belong to slots by their order alone. Surplus items are ignored, and slots without an
    // item keep their initial values.
    for (pugi::xml_node item = root.child("item"); item && slot < kKeyCount; item = item.next_sibling("item"), ++slot) {
        ProgrammableKey& key = m_keys[slot];
        // A missing attribute leaves the field alone, while one that is not a number reads as 0.
        if (const pugi::xml_attribute type = item.attribute("type")) key.m_nDssKeyType = type.as_int();
        const pugi::xml_node data = item.child("itemdata");
        // The slot still advances here, so later items keep their places. This key has its type
        // but no action name, since that is set further down.
        if (!data) continue;
        if (slot < kSoftKeys)
            if (const pugi::xml_attribute label = data.attribute("label")) key.m_strLabel = label.value();
        if (const pugi::xml_attribute line = data.attribute("line")) key.m_nLine = line.as_int();
        if (const pugi::xml_attribute value = data.attribute("value")) key.m_strValue = value.value();
        if (const pugi::xml_attribute extension = data.attribute("extension")) key.m_strExtension = extension.value();
        // The action comes from the type and not from the file. For a type without one, such as
        // 14, the field is left unchanged.
        GetTypeAction(static_cast<DssKey_Type>(key.m_nDssKeyType), key.m_strAction);
    }
    return true;
}

// The pointer leads to the manager's own entry, so changes through it affect later presses. Null
// means the code selects no slot.
ProgrammableKey* CProgrammableKeyManager::GetProgramableKeyInfo(int keyCode) {
    const int slot = SlotOf(keyCode);
    return slot >= 0 ? &m_keys[slot] : nullptr;
}

// On false the caller's string is untouched.
bool CProgrammableKeyManager::GetTypeAction(DssKey_Type type, std::string& action) {
    const KeyType* row = FindType(type);
    if (row == nullptr || row->action == nullptr) return false;
    action = row->action;
    return true;
}

// An unknown key code leaves all three outputs untouched. When only the type's text is missing,
// the result is also false, but action and fromType have already been set.
bool CProgrammableKeyManager::GetSoftkeyInfo(int keyCode, std::string& display, std::string& action, bool& fromType) {
    const ProgrammableKey* key = GetProgramableKeyInfo(keyCode);
    if (key == nullptr) return false;
    action = key->m_strAction;
    fromType = false;
    if (SlotOf(keyCode) < kSoftKeys) {
        // A label counts only on a key with a type. A soft key of type 0 labelled "Test" falls
        // through to the table, which gives an empty text, and the result is true.
        if (!key->m_strLabel.empty() && key->m_nDssKeyType != 0) {
            display = key->m_strLabel;
            return true;
        }
        // Set for soft keys only; for the other slots it stays false although their text comes
        // from the table as well.
        fromType = true;
    }
    const KeyType* row = FindType(key->m_nDssKeyType);
    // A null text and an empty one differ: type 14 fails here, while type 0 succeeds with nothing
    // to show.
    if (row == nullptr || row->softkey == nullptr) return false;
    display = row->softkey;
    return true;
}

int CProgrammableKeyManager::ProcessProgramableKey(int keyCode) {
    const ProgrammableKey* key = GetProgramableKeyInfo(keyCode);
    if (key == nullptr) return 0;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "pKeyInfo->m_nDssKeyType=[%d] label=[%s]\n", key->m_nDssKeyType,
                    key->m_strLabel.c_str());
    const KeyType* row = FindType(key->m_nDssKeyType);
    // An unknown type gives 0, just as a key of type 0 does. The row's function receives the key
    // as const and so cannot change the stored settings through it.
    return row != nullptr ? row->press(*key) : 0;
}

}  // namespace NS_CU

bool CommonUnits_GetProgramablekeyInfo(int keyCode, std::string& display, std::string& action, bool& fromType) {
    return NS_CU::CProgrammableKeyManager::GetInstance()->GetSoftkeyInfo(keyCode, display, action, fromType);
}

int CommonUnits_OnProgramablekeyProcess(int keyCode) {
    return NS_CU::CProgrammableKeyManager::GetInstance()->ProcessProgramableKey(keyCode);
}

// The idle screen's key presses as its stand-in hands them on (uistub_screens.h).
extern "C" __attribute__((visibility("default"))) int uistub_idle_key(int keyCode) {
    return CommonUnits_OnProgramablekeyProcess(keyCode);
}
