#pragma once
// Flat functions of the common units for the other libraries.
#include <list>
#include <string>

#include "BlueToothDeviceList.h"
#include "CommonUnitsInstance.h"
#include "PhoneStateList.h"

namespace ORV_MsgQueueHelper {
class msgObject;
}

// Icon types of the common units' default icons.
enum ECommonUnitsDefaultIconType : int {
    CU_ICON_CONTACT_IMAGE = 0,  // image of a contact without one of its own
};

// Starts the units in their order: the watchdog thread, the feature synchronisation, the status
// manager (the one CommonUnits_TurnOffStatusMgr made is kept), forwarding and do-not-disturb
// (fwd_dnd_Init), the contact-image list and the idle screen's programmable keys; then registers
// ProcessConfigChangeMSG (BROAD_MSG_CONFIG_CHANGE) and the call-waiting codes' handler of
// ACCOUNT_STATUS_CHANGED. Main thread only.
void CommonUnits_Init();
// Removes the two handlers, releases the feature synchronisation, the contact-image list and the
// status manager, and stops the watchdog thread (which leaves the watchdog as it is).
void CommonUnits_Final();
// BROAD_MSG_CONFIG_CHANGE by area (wParam): 11 the call-waiting codes (their 1), 37 the feature
// synchronisation, 53 the ring files and 86 the wallpapers (each list created at its first change);
// 0 for every other area, which changes nothing.
int ProcessConfigChangeMSG(ORV_MsgQueueHelper::msgObject& msg);
// Does nothing.
void CommonUnits_ForbidServerDndFwd();
// The idle screen's programmable keys by the key code of the key event (ProgrammableKey.h): the
// soft key's display text, the key's action name and whether the text comes from the key's type
// rather than the user's label; whether there is a text. And the key's function; its result.
bool CommonUnits_GetProgramablekeyInfo(int keyCode, std::string& display, std::string& action, bool& fromType);
int CommonUnits_OnProgramablekeyProcess(int keyCode);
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
// The path stored for a default icon; "" when none is.
std::string CommonUnits_GetDefaultIcon(ECommonUnitsDefaultIconType eType);

// The media lists' records for the screens: the functions below append paths to m_listPath and
// never clear it.
struct RingFileListData {
    std::list<std::string> m_listPath;
};
struct WallPaperListData {
    std::list<std::string> m_listPath;
};
struct PhotoListData {
    std::list<std::string> m_listPath;
};
struct ThemeListData {
    std::list<std::string> m_listPath;
};
// With the window wanted: the first position and the number of entries.
struct ContactImageListData {
    std::list<std::string> m_listPath;
    int m_nIndexFrom = 0;
    int m_nCountToGet = 0;
};

// The media lists (created and scanned at their first use). Positions count from 0 in list order;
// a position with no entry gives "". Adding gives the new entry's position or -1 (a contact image
// already listed: 0); removing gives 0 when done, 1 refused, 2 when the file could not be deleted,
// 3 for a path in no listed folder (wallpapers and photos: also for an empty path).
std::string CommonUnits_GetDefaultRingPath();
void CommonUnits_SetDefaultRingPath(int position);  // a negative position counts as 0
std::string CommonUnits_GetRingFileByIndex(int position);
bool CommonUnits_GetRingFileList(RingFileListData* list);
bool CommonUnits_IsRingExist(const std::string& path);
bool CommonUnits_IsRingCanRemove(const std::string& path);
int CommonUnits_RemoveRing(const std::string& path);
int CommonUnits_AddRing(const std::string& path);
std::string CommonUnits_GetDefaultRingFolder();
std::string CommonUnits_GetUserUploadRingFolder();

std::string CommonUnits_GetDefaultWallpaper();
std::string CommonUnits_GetWallpaperByIndex(int position);
bool CommonUnits_GetWallpaperList(WallPaperListData* list);
bool CommonUnits_IsWallpaperCanRemove(const std::string& path);
int CommonUnits_RemoveWallpaper(const std::string& path);
int CommonUnits_AddWallpaper(const std::string& path);

std::string CommonUnits_GetPhotoPathByIndex(int position);
bool CommonUnits_GetPhotoList(PhotoListData* list);
int CommonUnits_RemovePhoto(const std::string& path);
int CommonUnits_AddPhoto(const std::string& path);

std::string CommonUnits_GetDefaultContactImage();
std::string CommonUnits_GetImagePathByIndex(int position);
bool CommonUnits_GetContactImageList(ContactImageListData* list);
bool CommonUnits_IsContactImageExist(const std::string& path);
bool CommonUnits_IsContactImageCanRemove(const std::string& path);
int CommonUnits_RemoveContactImage(const std::string& path);
int CommonUnits_AddContactImage(const std::string& path);

std::string CommonUnits_GetThemePathByIndex(int position);
std::string CommonUnits_GetDefThemePath();
bool CommonUnits_GetThemeList(ThemeListData* list);

// The folder family of a media path: 1 factory ("phone/resource/sysdata/"), 2 booked
// ("phone/resource/vardata/"), 3 the user's ("data/userdata/"), 0 none or empty.
int CommonUnits_GetImageType(const std::string& path);
// The kinds of file of the path hider; other values are not translated.
enum PHFileType : int {
    PHFILE_TYPE_CONTACT_IMAGE = 1,
    PHFILE_TYPE_PHOTO = 2,
    PHFILE_TYPE_RING = 3,
    PHFILE_TYPE_WALLPAPER = 4,
};

// Turns the real path of a file of the kind that lies directly in one of the kind's media folders
// into its stored form ("Config:" and the file name, ...), in place, and returns it; any other
// path, and kinds outside 1 to 4, stay as they are.
std::string CommonUnits_Real2Hide(std::string& path, PHFileType type);
// Turns a stored form of the kind back into the real path, in place, and returns it; any other
// text, and kinds outside 1 to 4, stay as they are.
std::string CommonUnits_Hide2Real(std::string& path, PHFileType type);

// An incoming call from the number passes do-not-disturb: the DND emergency list is switched on
// ("DNDEmergencySwitch") and holds the number exactly.
bool CommonUnits_IsIncomingEmergency(const std::string& number);

// The keypad-digit form of a text: every letter becomes the digit of its key, a space 0, every
// other byte stays (safe from any thread).
std::string CommonUnits_ToKeyString(const std::string& text);

// The error id of the last refused phone-book operation: the setter makes the id current and
// returns the one it replaced; the readers give an id's text ("Undefined Error!" when it has none)
// and the current id's text (empty when it has none).
int CommonUnits_SetErrorId(int id);
std::string CommonUnits_RGetStringByErrorId(int id);
std::string CommonUnits_GetErrorInfo();

// The Bluetooth headset manager (BlueToothManager.h). Init launches its thread "bluetooththread";
// the commands are posted there (SetEnable is sent and waits for it: whether it was handled).
// The commands taking a text refuse a null one (false); DeleteDevice with null deletes every device.
void Bluetooth_Init();
bool Bluetooth_SetEnable(bool on);
// Rings the connected Bluetooth headset, or stops its ring; whether the request was posted.
bool Bluetooth_HSPlayRing();
bool Bluetooth_HSStopRing();
bool Bluetooth_StartScanDevice();
bool Bluetooth_StopScanDevice();
bool Bluetooth_AnswerPin(const char* mac, const char* pin);
bool Bluetooth_ConnectDevice(const char* mac);
bool Bluetooth_DisconnectDevice(const char* mac);
bool Bluetooth_DeleteDevice(const char* mac);
bool Bluetooth_SetDeviceName(const char* name);
bool Bluetooth_AdjustDevicePos(const char* mac, bool up);
bool Bluetooth_SetAutoConnect(const char* mac, bool on);
// Any thread: the switch, the adapter's DEVICE_STATE, copies of the device and scan lists appended
// to the caller's list, the first record of an address (false for null or none), and the phone's
// own adapter's name and address (false without adapter or on a service error).
bool Bluetooth_IsEnable();
int Bluetooth_GetDeviceState();
bool Bluetooth_GetDeviceList(std::list<DeviceInfo>& out);
bool Bluetooth_GetScanedDeviceList(std::list<DeviceInfo>& out);
bool Bluetooth_GetBluetoothInfoByMac(const char* mac, DeviceInfo& out);
bool Bluetooth_GetDeviceInfo(DeviceInfo& out);

// Whether a remote-control request (the delivered message) may be carried out now; otherwise the
// access manager holds it for the user's consent or drops it (AccessManager.h). False for null.
bool accessCtr_Process(void* msg);
// The user's answer on the consent pop-up.
void accessCtr_SetPermissions(bool allow);
// A held request still has to be shown to the user; the idle screen clears that once shown.
bool accessCtr_NeedRequest();
void accessCtr_ClearDelayNotifyFlag();

// The web users' password file ("/config/data/htpasswd"): the hash of a password in the file's
// scheme under the salt of a stored hash (an empty or short salt makes a new hash; a null password
// counts as empty), and whether the password is that of the web role's user ("admin", "var",
// "user": the user named for the role, or the role word; another text is a user name).
std::string CommonUnits_EncryptedText(const char* password, const char* salt);
bool CommonUnits_IsPasswordMatched(const std::string& role, const std::string& password);

// The auto-provisioning dial-code parser: the built-in entry code and up to 50 codes of
// "/config/system/autop_code.cfg" (sections "autoprovision1" to "autoprovision50", each with its
// "code" and server data; AutoPCodeParser.h). Main thread only.
struct autop_info;
class Autop_data;
class CAutoPCodePaser {
public:
    ~CAutoPCodePaser();
    // Reads the provisioning codes again; a missing file leaves only the entry code.
    void Init();
    // 1 when the text is a whole provisioning code (the entry code, or a configured code with
    // provisioning data), 0 when it begins one, -1 otherwise (the configured codes count only while
    // no account is usable).
    int MatchAutoProvisionPrefix(const std::string& text);
    // The same against the entry code alone, and against the configured codes alone (the first
    // code that begins with the text decides; a whole one becomes the matched entry).
    int MatchAutopEnterCode(const std::string& text);
    int MatchAutoPCodePrefix(const std::string& text);
    // The data of the code the last configured-code match took whole; null when none.
    autop_info* GetMatchedAutopData();
    // Whether the last configured-code match took a whole code.
    bool IsEnterByCfgCode() const { return m_bEnterByCfgCode; }
    // Forgets every code.
    void Release();

private:
    int m_iMaxNum = 50;
    std::list<Autop_data*> m_listData;
    Autop_data* m_pMatchedData = nullptr;
    bool m_bEnterByCfgCode = false;
};
CAutoPCodePaser* GetParserInstance();

namespace NS_CU {
// The configured emergency numbers: those of outgoing calls ("EmergencyNumberList", by default
// "110,119,120,999") and those whose calls pass do-not-disturb ("DNDEmergencyNumberList"). Each
// list is built again before a query when its key's text changed. Main thread only.
class CEmergencyManager {
public:
    static CEmergencyManager* GetInstance();
    static void ReleaseInstance();

    // False for an empty number; with `prefix` true when the number begins with an emergency
    // number, else when it is one. The call logic passes false.
    bool IsEmergencyNumber(const std::string& number, bool prefix);
    // Whether an incoming call from the number passes do-not-disturb.
    bool IsEmergencyImcomingCall(const std::string& number);

private:
    friend class CInstanceHolder<CEmergencyManager>;
    // A list and the key text it was built from.
    struct NumberList {
        std::string text;
        std::list<std::string> numbers;
    };

    CEmergencyManager() = default;
    void MyInit();
    void MyLoadEmergency();
    void LoadDNDEmergency();

    NumberList m_emergency;
    NumberList m_dndEmergency;
    static CInstanceHolder<CEmergencyManager> m_pInst;
};
}  // namespace NS_CU
