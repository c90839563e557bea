// main's start-up and shutdown: the order of every recorded step, the idle dialog, failed starts,
// the font and the std::string meta type.
#include <QApplication>
#include <QFont>
#include <QObject>
#include <algorithm>
#include <filesystem>
#include <string>

#include "AccountInterface.h"
#include "BackLightInterface.h"
#include "BlueToothManager.h"
#include "CallLogStubs.h"
#include "CallWaiting.h"
#include "CommonUnitsInterface.h"
#include "ContactGeneralModel.h"
#include "DirectoryInterface.h"
#include "DirectoryMessage.h"
#include "DssKeyInterface.h"
#include "StatusManager.h"
#include "SettingStubs.h"
#include "VoiceChannelInterface.h"
#include "XMLBrowserManager.h"
#include "boardctl_sim.h"
#include "guikernel_style.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "radiopair_sim.h"
#include "startup_fixture.h"
#include "stubjournal.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"
#include "uistub_state.h"

namespace guiapp_test {
namespace {

// `name` `count` times.
std::vector<std::string> times(int count, const std::string& name) { return std::vector<std::string>(count, name); }

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

using StartupSequenceTest = StartupTest;

TEST_F(StartupSequenceTest, RecordedStepsRunInTheirOrderThenTheLoopThenTheShutdownList) {
    ASSERT_EQ(run_main(), 0);
    const std::vector<std::string> expected = joined({
        times(10, "myPxCache::RegisterImage"),                                                             // 1
        {"qKestrelStyle"},                                                                                 // 2
        created_application() ? std::vector<std::string>{"DUDEDavovurezav"} : std::vector<std::string>{},  // 3
        {"ledlamp_Init",                                                                                   // 9
         "CLanguageController::GetCurrentLanguage", "CLanguageHelper::InitializeLangHelper",               // 10
         "CThemeManager::LoadTheme",                                                                       // 11
         // the voice channel's start: the idle handset path, its lamp off and the talk screens' icon
         "ledlamp_PostEvent", "talkUI_UpdateChannelIcon", "inputHook_EnableHook", "TestMode_Init",         // 11-14
         "Idle_RegisterDlgClass", "dsskeyUI_RegisterDlgClass", "talkUI_Init", "BaseUI_RegisterDlgClass",
         "SettingUI_RegisterDlgClass"},                                // 15
        times(5, "Setting_SetDefaultIcon"),                            // 16
        {"MessageUI_RegisterDlgClass", "CallLogUI_RegisterDlgClass"},  // 17
        times(4, "CallLog_SetDefaultIcon"),                            // 18
        {"DM_InitData"},                                               // 19 (20: the directory's icon map)
        {"fwd_dnd_Init", "Setting_RegisterMessage", "Setting_Init",
         "Ldap_Init", "CallLog_RegisterMessage", "SuperSearch_PreInit", "ActionUr_Init"},  // 21 (the
        // directory's models and handlers: below)
        // 22: the account manager's start calls no placeholder while no account is configured.
        {"UIManager_Init", "UIManager_SetMainWnd", "UIManager_ShowMainWnd",  // 23
         "dsskey_SwitchPageTip"},                                            // 24 (the keys' start)
        // 24: the shared call appearance registers its handlers (below); 24, 25: the XML browser
        // registers its handlers (below) and keeps no default icon.
        // 26: call completion registers its handlers (below); 27: the real icon map.
        {"XmlBrowserUI_Init", "QuickSetup_RegisterDlgClass"},                // 28
        times(18, "Menu_SetDefaultIcon"),                                    // 29
        {"CMenuController::GetTitleByClickAction",                           // 30
         "UIManager_CreatePrivateDlg", "CBaseDialog::SetData",               // 31
         "powerled_Init", "dsskeyUI_Open", "UIManager_UpdateWnd",            // 32, 33
         "zero_Enter"},                                                      // 35
        // The loop ran; shutdown.
        {"ActionUr_Final", "Setting_Final", "Ldap_Final", "Setting_UnRegisterMessage"},
    });
    EXPECT_EQ(call_names(), expected);

    // The idle dialog is prepared with no data before it becomes the top window.
    EXPECT_EQ(calls("CBaseDialog::SetData").at(0).text, "CDlgIdleScreen");
    EXPECT_EQ(calls("CBaseDialog::SetData").at(0).first, 0);
    EXPECT_EQ(calls("UIManager_UpdateWnd").at(0).text, "CDlgIdleScreen");
    EXPECT_EQ(calls("inputHook_EnableHook").at(0).first, 0);
    EXPECT_EQ(calls("CMenuController::GetTitleByClickAction").at(0).text, "");
    EXPECT_EQ(calls("CThemeManager::LoadTheme").at(0).text, "/phone/resource/theme/MerlinImage/");
    EXPECT_EQ(calls("CLanguageHelper::InitializeLangHelper").at(0).text, "English");
    EXPECT_EQ(uistub::state().top_window, "idle");
    EXPECT_TRUE(uistub::state().main_window_shown);
    // Step 11 started the voice channel, which registered its handlers.
    const std::vector<OrvxHandlerEntry> handlers = orvx_msghandler_entries();
    for (const OrvxHandlerEntry& handler :
         {OrvxHandlerEntry{TM_TIMER, TM_TIMER, voice_ProcessTimer}, OrvxHandlerEntry{0x40004, 0x40005, voice_OnEXPStatusChange},
          OrvxHandlerEntry{0xA56, 0xA56, voice_OnBTHSMSG}})
        EXPECT_NE(std::find(handlers.begin(), handlers.end(), handler), handlers.end()) << std::hex << handler.first;
    EXPECT_EQ(calls("ledlamp_PostEvent").at(0).first, 32);  // the headset lamp
}

// Steps 20 and 21 create the directory's models, the local book read from its file, and register
// the directory's two handlers, which stay; the shutdown writes no list that did not change.
TEST_F(StartupSequenceTest, TheDirectoryReadsItsBookAndRegistersItsHandlersAndTheShutdownSavesNothing) {
    NS_DIRECTORY::CContactGeneralModel::ReleaseInstance();
    const std::string book =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n"
        "<contact display_name=\"Ann\" mobile_number=\"400\" group_id_name=\"0\"/>\n</root_contact>\n";
    root().write("/config/data/contact_list.xml", book);
    ASSERT_EQ(run_main(), 0);
    const std::vector<OrvxHandlerEntry> handlers = orvx_msghandler_entries();
    for (const OrvxHandlerEntry& handler : {OrvxHandlerEntry{0x10007, 0x10007, NS_DIRECTORY::OnDirectoryMessage},
                                            OrvxHandlerEntry{TM_TIMER, TM_TIMER, NS_DIRECTORY::OnTimerOut}})
        EXPECT_NE(std::find(handlers.begin(), handlers.end(), handler), handlers.end()) << std::hex << handler.first;
    EXPECT_EQ(Directory_GetContactNameByNumber("400"), "Ann");
    EXPECT_EQ(root().read("/config/data/contact_list.xml"), book);
    NS_DIRECTORY::CContactGeneralModel::ReleaseInstance();
}

// Step 8 starts the backlight: its "reset" event lights the display at "ActiveLevel", and the
// configuration changes reach it until the shutdown releases it.
long BacklightHandlers() {
    const std::vector<OrvxHandlerEntry> entries = orvx_msghandler_entries();
    return std::count(entries.begin(), entries.end(), OrvxHandlerEntry{0x10007, 0x10007, OnBacklightMessage});
}

TEST_F(StartupSequenceTest, TheBacklightStartsLitAndEndsWithTheShutdown) {
    root().write("/config/user/user.ini", "[PhoneSetting]\nEnLock=0\n[Backlight]\nActiveLevel=6\n");
    boardx::clear_journal();
    static long handlersAtStep10 = 0;
    handlersAtStep10 = 0;
    setting_stub_hooks()->current_language = []() -> std::string {
        handlersAtStep10 = BacklightHandlers();
        return "English";
    };
    ASSERT_EQ(run_main(), 0);
    std::vector<std::string> levels;
    for (const boardx::JournalEntry& entry : boardx::journal())
        if (entry.call == "dev_set_backlight_level") levels.push_back(entry.field("percent"));
    EXPECT_EQ(levels, std::vector<std::string>{"60"});
    EXPECT_EQ(handlersAtStep10, 1);
    EXPECT_EQ(BacklightHandlers(), 0);
}

// Step 7 makes the status manager (its handler of the network messages registered) with its
// notifications off, so that what the libraries add while they start is only announced by step 34.
TEST_F(StartupSequenceTest, TheStatusManagerStaysQuietUntilTheMainWindowIsShown) {
    static bool existed = false;
    existed = false;
    setting_stub_hooks()->current_language = []() -> std::string {  // step 10
        for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
            existed = existed || (entry.first == 0x2001 && entry.handler == NS_CU::CStatusManager::OnSystemMessage);
        CommonUnits_AddStatus(4, "");
        CommonUnits_RemoveStatus(4);
        return "English";
    };
    // The announcements of this run, whether the loop handled them before its quit message or they
    // are still queued behind it; what earlier runs left queued is handled first.
    const auto drain = [] {
        if (HTHREAD queue = msgGetThreadByName(ORVX_APP_QUEUE)) orvx_dispatch_pending(queue, 10000);
    };
    static int announced = 0;
    announced = 0;
    const OrvMsgHandleFunc count = [](ORV_MsgQueueHelper::msgObject&) { return ++announced; };
    drain();
    OrvMsgHandler_RegisterMsgHandle(PHONESTATE_TOP_LIST_CHANGED, PHONESTATE_TOP_LIST_CHANGED, count);
    const int result = run_main();
    drain();
    OrvMsgHandler_UnregisterMsgHandle(PHONESTATE_TOP_LIST_CHANGED, PHONESTATE_TOP_LIST_CHANGED, count);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(existed);
    EXPECT_EQ(announced, 1);
}

// Step 21 starts the common units: their watchdog thread runs and their two handlers are registered
// from there to the shutdown, which stops both.
TEST_F(StartupSequenceTest, TheCommonUnitsRunTheirThreadAndHandlersUntilTheShutdown) {
    const OrvxHandlerEntry config{BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, ProcessConfigChangeMSG};
    const OrvxHandlerEntry account{ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, ProcessAccountMSG};
    static std::vector<OrvxHandlerEntry> handlers_then;
    static HTHREAD watchdog_then = 0;
    handlers_then.clear();
    watchdog_then = 0;
    setting_stub_hooks()->register_message = [] {  // after CommonUnits_Init and Bluetooth_Init
        handlers_then = orvx_msghandler_entries();
        watchdog_then = msgGetThreadByName("app_WatchDog");
    };
    ASSERT_EQ(run_main(), 0);
    EXPECT_NE(watchdog_then, 0u);
    EXPECT_EQ(std::count(handlers_then.begin(), handlers_then.end(), config), 1);
    EXPECT_EQ(std::count(handlers_then.begin(), handlers_then.end(), account), 1);
    EXPECT_EQ(calls("fwd_dnd_Init").size(), 1u);

    EXPECT_EQ(msgGetThreadByName("app_WatchDog"), 0u) << "joined at the shutdown";
    const std::vector<OrvxHandlerEntry> after = orvx_msghandler_entries();
    EXPECT_EQ(std::count(after.begin(), after.end(), config), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), account), 0);
}

// Step 21 also launches the Bluetooth manager: its thread runs on past the shutdown and opens the
// adapter when its start timer has run.
TEST_F(StartupSequenceTest, TheBluetoothManagerRunsItsThreadAndOpensTheAdapter) {
    bluetoothx_reset();
    radiopairx_reset();
    static HTHREAD bluetooth_then = 0;
    bluetooth_then = 0;
    setting_stub_hooks()->register_message = [] { bluetooth_then = msgGetThreadByName("bluetooththread"); };
    ASSERT_EQ(run_main(), 0);
    EXPECT_NE(bluetooth_then, 0u);
    EXPECT_NE(msgGetThreadByName("bluetooththread"), 0u) << "nothing stops it";
    const auto called = [](const char* call) {
        for (const stubjournal::Entry& entry : stubjournal::entries("radiopair"))
            if (entry.call == call && entry.field("result") == "0") return true;
        return false;
    };
    EXPECT_TRUE(called("bt_init"));
    EXPECT_TRUE(support::wait_until([&] { return called("bt_create_singleton"); }, std::chrono::seconds(10)));
}

TEST_F(StartupSequenceTest, TheXmlBrowserRegistersItsTimerAndPushHandlers) {
    const std::vector<OrvxHandlerEntry> handlers = {{TM_TIMER, TM_TIMER, CXMLBrowserManager::OnTimer},
                                                    {0x3001a, 0x3001a, CXMLBrowserManager::ProcessMSG},
                                                    {0xa0021, 0xa0021, CXMLBrowserManager::ProcessMSG}};
    const auto registered = [](const OrvxHandlerEntry& handler) {
        const std::vector<OrvxHandlerEntry> entries = orvx_msghandler_entries();
        return std::count(entries.begin(), entries.end(), handler);
    };
    std::vector<long> before;
    for (const OrvxHandlerEntry& handler : handlers) before.push_back(registered(handler));
    ASSERT_EQ(run_main(), 0);
    for (size_t i = 0; i < handlers.size(); ++i) EXPECT_EQ(registered(handlers[i]), before[i] + 1) << i;
}

TEST_F(StartupSequenceTest, TheProgrammableKeysRegisterTheirElevenRanges) {
    const std::vector<OrvxHandlerEntry> before = orvx_msghandler_entries();
    ASSERT_EQ(run_main(), 0);
    std::vector<OrvxHandlerEntry> added = orvx_msghandler_entries();
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(before.size()));
    std::vector<OrvxHandlerEntry> keys;
    for (const OrvxHandlerEntry& entry : added)
        if (entry.handler == dsskey_ProcessSIPMSG || entry.handler == dsskey_ProcessTimer ||
            entry.handler == dsskey_ManagerMSG)
            keys.push_back(entry);
    EXPECT_EQ(keys.size(), 11u);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), (OrvxHandlerEntry{0xA0000, 0xA0049, dsskey_ProcessSIPMSG}));
}

// Step 21 starts call park: its manager handles the helpers' finish messages and the server's park
// notifications from then on (it is not shut down).
TEST_F(StartupSequenceTest, CallParkRegistersItsManagersHandlers) {
    static std::vector<OrvxHandlerEntry> handlers_then;
    handlers_then.clear();
    calllog_stub_hooks()->register_message = [] {  // soon after callPark_Init
        handlers_then = orvx_msghandler_entries();
        return 0;
    };
    ASSERT_EQ(run_main(), 0);
    const auto entries_of = [](MSGID id) {
        std::vector<OrvMsgHandleFunc> found;
        for (const OrvxHandlerEntry& entry : handlers_then)
            if (entry.first == id && entry.last == id) found.push_back(entry.handler);
        return found;
    };
    const std::vector<OrvMsgHandleFunc> finished = entries_of(0x9FE);
    const std::vector<OrvMsgHandleFunc> notified = entries_of(0xA0044);
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(finished[0], notified[0]);
}

// The accounts load a call-centre account at start: the call centre's first call (which creates
// its controller and registers its handlers) switches the server feature synchronisation on.
TEST_F(StartupSequenceTest, ACallCentreAccountSwitchesTheFeatureSynchronisationOn) {
    root().write("/config/user/voip/sipAccount0.cfg",
                 "[account]\nenable=1\nUserName=agent\nSIPServerType=2\nEnableACD=1\n");
    configParser_SetConfigInt("BSFTActive", 1);
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
    ASSERT_EQ(run_main(), 0);
    EXPECT_EQ(configParser_GetConfigInt("BroadsoftFeatureKeySync"), 1);
    std::vector<OrvMsgHandleFunc> agentState;
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        if (entry.first == 0x9E8 && entry.last == 0x9E8) agentState.push_back(entry.handler);
    EXPECT_EQ(agentState.size(), 1u);  // the controller's, registered once
    std::filesystem::remove(root().path("/config/user/voip/sipAccount0.cfg"));
    configParser_SetConfigInt("BSFTActive", 0);
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
}

// Step 26 starts call completion: one handler for the SIP program's call and call-completion
// messages, one for the broadcasts, each id a range of its own.
TEST_F(StartupSequenceTest, CallCompletionAndTheSharedLineRegisterTheirHandlers) {
    ASSERT_EQ(run_main(), 0);
    const std::vector<OrvxHandlerEntry> entries = orvx_msghandler_entries();
    // The handler that holds exactly one single-id entry for each of the ids.
    const auto one_handler_of = [&](const std::vector<MSGID>& ids) -> OrvMsgHandleFunc {
        for (const OrvxHandlerEntry& candidate : entries) {
            if (candidate.first != ids[0] || candidate.last != ids[0]) continue;
            bool each = true;
            for (MSGID id : ids)
                each = each && std::count(entries.begin(), entries.end(), OrvxHandlerEntry{id, id, candidate.handler}) == 1;
            if (each) return candidate.handler;
        }
        return nullptr;
    };
    const OrvMsgHandleFunc sip = one_handler_of({0xA0006, 0xA0009, 0xA001F, 0xA0020});
    const OrvMsgHandleFunc broadcast = one_handler_of({0x10007, 0x10006, 0x2004});
    EXPECT_NE(sip, nullptr);
    EXPECT_NE(broadcast, nullptr);
    EXPECT_NE(sip, broadcast);
    // The shared call appearance: the appearance texts and park notices, and the account changes.
    const OrvMsgHandleFunc appearances = one_handler_of({0xA0034, 0x9FD});
    EXPECT_NE(appearances, nullptr);
    EXPECT_NE(one_handler_of({0x849}), nullptr);
}

TEST_F(StartupSequenceTest, WithoutAnIdleDialogOnlyItsPreparationIsSkipped) {
    uistub::set_private_dialogs(false);
    ASSERT_EQ(run_main(), 0);
    const std::vector<std::string> names = call_names();
    const auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_EQ(calls("CBaseDialog::SetData").size(), 0u);
    ASSERT_EQ(calls("UIManager_UpdateWnd").size(), 1u);
    EXPECT_EQ(calls("UIManager_UpdateWnd")[0].text, "");
    EXPECT_EQ(at("UIManager_CreatePrivateDlg") + 1, at("powerled_Init"));
    EXPECT_EQ(at("dsskeyUI_Open") + 1, at("UIManager_UpdateWnd"));
    EXPECT_EQ(uistub::state().top_window, "none");
}

TEST_F(StartupSequenceTest, FailedStartsOfThePlaceholdersStillReachTheLoop) {
    // The placeholders' own answers: every start that reports a result reports failure.
    support::LogicStubRecorder::uninstall();
    stubjournal::clear();
    ASSERT_EQ(run_main(), 0);
    std::vector<std::string> stand_ins;
    for (const stubjournal::Entry& entry : stubjournal::entries()) stand_ins.push_back(entry.call);
    ASSERT_FALSE(stand_ins.empty());
    EXPECT_EQ(stand_ins.back(), "Ldap_Final");  // after the loop
}

class Relay : public QObject {
    Q_OBJECT
signals:
    void carry(std::string text);
};

TEST_F(StartupSequenceTest, TheDefaultFontIsBoldEighteenPointAndQueuedSignalsCarryStdStrings) {
    ASSERT_EQ(run_main(), 0);
    EXPECT_EQ(QApplication::font().pointSize(), 18);
    EXPECT_EQ(QApplication::font().weight(), 75);
    EXPECT_NE(dynamic_cast<qKestrelStyle*>(QApplication::style()), nullptr);

    Relay relay;
    QObject receiver;
    std::string received;
    ASSERT_TRUE(QObject::connect(
        &relay, &Relay::carry, &receiver, [&](std::string text) { received = text; }, Qt::QueuedConnection));
    emit relay.carry("queued text");
    EXPECT_EQ(received, "");
    QCoreApplication::processEvents();
    EXPECT_EQ(received, "queued text");
}

}  // namespace
}  // namespace guiapp_test

#include "startup_sequence_test.moc"
