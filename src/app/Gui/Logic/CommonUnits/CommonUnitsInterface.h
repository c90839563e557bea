#pragma once
// Flat functions of the common units for the other libraries.
#include <string>

#include "PhoneStateList.h"

// Icon types of the common units' default icons.
enum ECommonUnitsDefaultIconType : int {
    CU_ICON_DEFAULT_CONTACT_IMAGE = 0,  // image of a contact without one of its own
};

// Starts the watchdog, feature-sync, status and contact-image units.
void CommonUnits_Init();
// Stops what CommonUnits_Init started.
void CommonUnits_Final();
// The status manager's notifications off (creating the manager), or on again, which sends one.
void CommonUnits_TurnOffStatusMgr();
void CommonUnits_TurnOnStatusMgr();
// The status list (StatusManager.h): each call creates the manager when it does not exist.
void CommonUnits_AddStatus(int id, const std::string& text);
void CommonUnits_RemoveStatus(int id);
// As CommonUnits_AddStatus without the notification.
void CommonUnits_RefreshStatus(int id, const std::string& text);
void CommonUnits_SetPopupStatus(int id, int state);
// The entry's pop-up state, 0 without an entry.
int CommonUnits_GetPopupStatus(int id);
void CommonUnits_ClearPopupFlag(int id);
void CommonUnits_PopupStatus(int id);
void CommonUnits_ClickStatus(int id);
// False for a null list.
bool CommonUnits_GetTopStateList(TopPhoneStateList* list);
// Sends a local change to the server (kind 1 the account's do-not-disturb, kind 5 the forward type
// that data points at); whether it was posted. The short form is for the default account.
bool CommonUnits_SyncToServer(int kind, int account, void* data);
bool CommonUnits_SyncToServer(int kind);
// Stores the path of a default icon (a later call replaces it).
void CommonUnits_SetDefaultIcon(ECommonUnitsDefaultIconType eType, const std::string& strPath);
// The kinds of file of the path hider.
using PHFileType = int;
constexpr PHFileType PHFILE_TYPE_RING = 3;

// Turns a hidden path alias ("Resource:" and a file name, ...) of the kind into the real path, in
// place, and returns it; kinds outside 1 to 4 leave the path as it is.
std::string CommonUnits_Hide2Real(std::string& path, PHFileType type);

// The number is an emergency number for incoming calls.
bool CommonUnits_IsIncomingEmergency(const char* number);

// Launches the Bluetooth manager thread.
void Bluetooth_Init();

// Whether a remote-control request (the delivered message) may be carried out now; otherwise the
// access manager holds it for the user's consent or drops it.
bool accessCtr_Process(void* msg);

// The auto-provisioning dial-code parser.
class CAutoPCodePaser {
public:
    // Reads the provisioning codes.
    void Init();
    // 1 when the text is a whole provisioning code (the entry code, or a configured code with
    // provisioning data), 0 when it begins one, -1 otherwise (the configured codes count only while
    // no account is usable).
    int MatchAutoProvisionPrefix(const std::string& text);
};
CAutoPCodePaser* GetParserInstance();

namespace NS_CU {
// The configured emergency numbers of outgoing calls.
class CEmergencyManager {
public:
    static CEmergencyManager* GetInstance();
    // False for an empty number; true when it is one of the emergency numbers. The call logic
    // passes false as the flag.
    bool IsEmergencyNumber(const std::string& number, bool flag);

private:
    CEmergencyManager() = default;
};
}  // namespace NS_CU
