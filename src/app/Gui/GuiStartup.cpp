// The phone application's start-up in its fixed order, the event loop and the shutdown.
#include "GuiStartup.h"

#include <QApplication>
#include <QFont>
#include <QMetaType>
#include <cstdio>
#include <string>

#include "AccountManager.h"
#include "ActionURInterface.h"
#include "BackLightInterface.h"
#include "BroadSoftSCAInterface.h"
#include "CallCompletionInterface.h"
#include "CallLogInterface.h"
#include "CallParkInterface.h"
#include "CommonUnitsInterface.h"
#include "DirectoryInterface.h"
#include "DssKeyInterface.h"
#include "GuiImageRegistrars.h"
#include "MenuInterface.h"
#include "QuickSetupInterface.h"
#include "SettingInterface.h"
#include "SuperSearchInterface.h"
#include "VoiceChannelInterface.h"
#include "XmlBrowserInterface.h"
#include "benchcheck.h"
#include "boardctl.h"
#include "dirscout.h"
#include "glowctl.h"
#include "guikernel_application.h"
#include "guikernel_dialog.h"
#include "guikernel_style.h"
#include "guikernel_theme.h"
#include "hotDeskingInterface.h"
#include "knobstore.h"
#include "logsink.h"
#include "mainslight.h"
#include "uistub_screens.h"
#include "uistub_talk.h"
#include "uistub_window.h"

namespace {

// Brings the phone application up, runs the Qt event loop until it quits, then shuts the libraries
// down. RunPhoneApplication sets style and font, opens the configuration, registers dialog classes
// and images, starts the libraries and accounts, and shows the main window and idle screen. Only
// then do the helpers choose the start mode and set the log levels; both read the configuration,
// so they depend on configParser_Init having run.
constexpr char kFactoryTestMac[] = "02-A0-C9-00-00-00";
constexpr char kTheme[] = "/phone/resource/theme/MerlinImage/";

// Factory test for the factory's MAC address, else zero-touch set-up or hot desking.
void enter_start_mode() {
    // The first match wins. The address comparison is exact, including the '-' separator requested
    // here. Otherwise RedirectEnable 1 with ForbidZeroSwitch 1 still enters zero_Enter; 0 with 1
    // gives hotDesking_Init, and 0 with 0 gives zero_Enter. Only the value 1 counts as redirect
    // enabled.
    if (std::string(netGetMACText('-', 0)) == kFactoryTestMac) {
        TestMode_TestBegin();
    } else if (configParser_GetConfigInt("RedirectEnable") == 1) {
        zero_Enter(true);
    } else if (configParser_GetConfigInt("ForbidZeroSwitch") != 0) {
        hotDesking_Init();
    } else {
        zero_Enter(true);
    }
}

// The log option of the command line, else the configured level for every module.
void apply_log_levels(int argc, char** argv) {
    // Zeroed so that fields the parser does not set have a defined value.
    run_cmd_log_record record{};
    run_cmd_parse(&record, argc, argv, 0);
    run_cmd_log_apply(&record);
    if (record.option_given != 0) return;
    // Ample room: the longest int takes 11 characters, which makes 17 with the prefix and the
    // terminator. Level 3 gives "ANY =3".
    char setting[32] = {};
    std::snprintf(setting, sizeof setting, "ANY =%d", configParser_GetConfigInt("ServerLogLevel"));
    // The record carries the text's address as an integer, so the buffer must outlive the second
    // apply call.
    record.setting = reinterpret_cast<intptr_t>(setting);
    run_cmd_log_apply(&record);
}

}  // namespace

int RunPhoneApplication(int& argc, char** argv) {
    RegisterStyleImages();
    // Set before the application is constructed, so that it starts with this style; Qt takes
    // ownership of the object.
    QApplication::setStyle(new qKestrelStyle);
    // Being static, the object outlives this function and still exists during the shutdown calls
    // below.
    static DUDEDavovurezav application(argc, argv);
    QFont font;
    font.setPointSize(18);
    font.setWeight(75);
    QApplication::setFont(font, nullptr);
    // Qt needs the type registered before a queued signal can carry a std::string.
    qRegisterMetaType<std::string>("std::string");

    configParser_Init();
    // Stays off until the idle screen has been created and updated; CommonUnits_TurnOnStatusMgr
    // below is the counterpart.
    CommonUnits_TurnOffStatusMgr();
    backlight_Init();
    ledlamp::ledlamp_Init();
    GetLanguageHelper()->InitializeLangHelper(
        NS_SETTING::CLanguageController::GetInstance()->GetCurrentLanguage().c_str());
    GetThemeManager()->LoadTheme(kTheme);
    voice_Init();
    inputHook_EnableHook(0);
    TestMode_Init();

    // Dialog classes are registered before UIManager_CreatePrivateDlg below asks for a dialog by
    // its class name.
    Idle_RegisterDlgClass();
    dsskeyUI_RegisterDlgClass();
    talkUI_Init();
    BaseUI_RegisterDlgClass();
    SettingUI_RegisterDlgClass();
    RegisterSettingDefaultIcons();
    MessageUI_RegisterDlgClass();
    CallLogUI_RegisterDlgClass();
    RegisterCallLogDefaultIcons();
    DM_InitData();
    RegisterDirectoryDefaultIcons();
    RegisterCommonUnitsDefaultIcons();

    CommonUnits_Init();
    Bluetooth_Init();
    Setting_RegisterMessage();
    Setting_Init();
    Directory_PreLoadConfigureFile();
    Directory_RegisterMessage();
    callPark_Init();
    Ldap_Init();
    CallLog_RegisterMessage();
    SuperSearch_PreInit();
    ActionUr_Init();
    // The accounts are loaded here: the libraries started below look them up.
    CAccountManager::GetInstance()->InitializeObject();

    UIManager_Init();
    UIManager_SetMainWnd(GetMainWndInstance());
    UIManager_ShowMainWnd();
    dsskey_Init();
    bsSCA_Init();
    xmlbrowser_Init();
    RegisterXmlBrowserDefaultIcons();
    CallCompletion_Init();
    RegisterCommonUnitsDefaultIcons();
    XmlBrowserUI_Init();
    QuickSetup_RegisterDlgClass();
    RegisterMenuDefaultIcons();
    NS_MENU::CMenuController::GetInstance()->GetTitleByClickAction("");

    CBaseDialog* idle = UIManager_CreatePrivateDlg("CDlgIdleScreen", "");
    if (idle) idle->SetData(nullptr);
    powerled_Init();
    dsskeyUI_Open();
    UIManager_UpdateWnd(idle);
    CommonUnits_TurnOnStatusMgr();

    enter_start_mode();
    apply_log_levels(argc, argv);
    // Blocks until the application quits. The exit code is dropped, so the function returns 0
    // whatever it was.
    QApplication::exec();

    // Accounts go first, while the libraries started before them are still up. The configuration
    // closes after the other libraries, with only the backlight following.
    CAccountManager::GetInstance()->UninitializeObject();
    ActionUr_Final();
    Directory_UnInit();
    Setting_Final();
    Ldap_Final();
    Setting_UnRegisterMessage();
    CommonUnits_Final();
    configParser_Uninit();
    backlight_UnInit();
    return 0;
}
