// The idle screen's programmable keys: the key file into the fifteen slots, the soft keys' texts
// and actions, and the presses of every type - pages, idle-screen and keypad-lock operations
// through the recorded placeholders and stand-ins, calls and dialling screens through the real
// call logic on the scripted driver, the XML browser's load through the real XML browser.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallInfo.h"
#include "CommonUnitsInterface.h"
#include "ContactGeneralModel.h"
#include "DeleteManager.h"
#include "DialRoutine.h"
#include "ProgrammableKey.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TaskActionThreadManager.h"
#include "XmlBrowserInterface.h"
#include "knobstore.h"
#include "lockgate.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/talk_driver.h"
#include "support/test_keys.h"
#include "support/wait.h"
#include "units_fixture.h"

namespace {

using NS_CU::CProgrammableKeyManager;
using support::LogicStubRecorder;

constexpr char kKeyFile[] = "/config/data/programkey.xml";
// The key codes of the slots 0 to 13.
constexpr int kKeyCodes[] = {0x01000030, 0x01000031, 0x01000032, 0x01000033, 0x01000013, 0x01000015, 0x01000012,
                             0x01000014, 0x01000004, 0x0100003C, 0x01000044, 0x01000043, 0x01000036, 0x01000037};
// Slot 0, the first item of the file. Tests that need a single key write one item and press this
// one.
constexpr int kSoftKey1 = kKeyCodes[0];
// Slot 4, the first of the slots whose label is not read from the file.
constexpr int kUp = kKeyCodes[4];
// Put into the output arguments before a call, to tell a text set to empty from one that was not
// written at all.
constexpr char kUntouched[] = "untouched";

// An item of the key file with the attributes of its itemdata.
std::string Item(int type, const std::string& data) {
    // The data is pasted in as raw attribute text without escaping. Empty data still makes an
    // itemdata element, which is not the same as an item without one.
    return "<item type=\"" + std::to_string(type) + "\"><itemdata " + data + "/></item>\n";
}

// What CommonUnits_GetProgramablekeyInfo answers for a key: its result in shown, its output
// arguments in the rest. The presets survive where the call leaves an argument alone.
struct SoftKey {
    bool shown;
    std::string display = kUntouched;
    std::string action = kUntouched;
    bool fromType = false;
};

// Runs the real key manager and call logic on the scripted driver. A test loads a key file,
// presses a key and then reads what was recorded or posted. The manager is only used through
// driver().run, apart from the type table that GetTypeAction reads.
class ProgrammableKeyTest : public ::testing::Test {
protected:
    // The log is created before the driver and dropped after it, so it covers the driver's whole
    // life.
    void SetUp() override {
        log_ = std::make_unique<units_test::UnitsLog>();
        support::TalkDriver::Options options;
        // One worker for each account added below, so that a call placed on the wrong line shows
        // up in another worker's queue.
        options.account_workers = 3;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        driver_->add_account(0);
        driver_->add_account(1);
        driver_->add_account(2, LS_REGISTERED, "DirectPickupCode=*97\nGroupPickupCode=*98\n");
        driver().run([] { NS_TA::CTaskActionThreadManager::GetInstance(); });
    }
    // The managers are singletons and would outlive the test. They are released through the driver
    // while it still runs, after a download that may be pending is cancelled; the driver itself
    // goes only then.
    void TearDown() override {
        driver().run([] {
            xmlbrowser_CancelDownload();
            CProgrammableKeyManager::ReleaseInstance();
            NS_DIRECTORY::CContactGeneralModel::ReleaseInstance();
        });
        NS_TA::CTaskActionThreadManager::RemoveInstance();
        driver_.reset();
        log_.reset();
    }

    support::TalkDriver& driver() { return *driver_; }

    // The key file with these items (or this whole content) read by a new manager; what a read of
    // it answers.
    bool Keys(const std::string& items) {
        // Wraps the items in the root element the manager expects. The order of the items decides
        // their slots.
        return KeyFile("<?xml version=\"1.0\"?>\n<programkey>\n" + items + "</programkey>\n");
    }
    bool KeyFile(const std::string& content) {
        root_.write(kKeyFile, content);
        return Reload();
    }
    // Releasing the manager first gives an instance without keys from an earlier file, which
    // matters where one test loads several files in a row.
    bool Reload() {
        return driver().run([] {
            CProgrammableKeyManager::ReleaseInstance();
            return CProgrammableKeyManager::GetInstance()->LoadProgramablekeysInfo();
        });
    }

    SoftKey Shown(int keyCode) {
        SoftKey key;
        // The outputs are captured by reference; run hands back the function's result, so they are
        // filled when it returns.
        key.shown = driver().run(
            [&] { return CommonUnits_GetProgramablekeyInfo(keyCode, key.display, key.action, key.fromType); });
        return key;
    }
    int Press(int keyCode) {
        return driver().run([keyCode] { return CommonUnits_OnProgramablekeyProcess(keyCode); });
    }

    // What the presses asked of the menus, the features, the idle screen, the settings screens and
    // the keypad lock, in order.
    static std::vector<std::string> Asked() {
        // Each recorded call becomes one short text, for example "page 100 2 true" for a page with
        // its two numbers and its flag. Calls with other names are left out, so a test need not
        // list them. driver().clear() before a press limits the result to that press.
        std::vector<std::string> asked;
        for (const support::StubCall& call : LogicStubRecorder::calls()) {
            const std::string& name = call.name;
            if (name == "CMenuController::EnterPageByType")
                asked.push_back("page " + std::to_string(call.first) + " " + std::to_string(call.second) + " " +
                                call.text);
            else if (name == "CMenuController::GetIndexByPageEnum")
                asked.push_back("index of " + std::to_string(call.first));
            else if (name == "CMenuController::DoAction")
                asked.push_back("action " + call.text);
            else if (name == "SwitchDefaultAccount" || name == "keyGuard_Lock")
                asked.push_back(name + " " + std::to_string(call.first));
            else if (name == "fwd_OnProgrammableKeyPress" || name == "dnd_OnProgrammableKeyPress" ||
                     name == "EnterMainMenu" || name == "SettingUI_OpenStatus")
                asked.push_back(name);
        }
        return asked;
    }

    // The targets of the INVITE requests of an account's worker.
    std::vector<std::string> Invites(int account) {
        // The message's extra data holds more than the target: the target ends at the first zero
        // character, and the rest is cut off.
        std::vector<std::string> targets;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account)))
            if (msg.id == SIP_MSG_CALL_INVITE) targets.push_back(msg.extra.substr(0, msg.extra.find('\0')));
        return targets;
    }
    // Same messages as Invites(), but their lParam, where the call options travel.
    std::vector<intptr_t> InviteOptions(int account) {
        std::vector<intptr_t> options;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account)))
            if (msg.id == SIP_MSG_CALL_INVITE) options.push_back(msg.lparam);
        return options;
    }
    // Runs fn on the focused session's record and routine (nulls without a single session).
    template <class Fn>
    auto OnFocused(Fn fn) {
        // Without a focused session, or with one of another kind, the cast gives null and fn
        // receives two nulls. A function that reads the record unchecked may only be used where a
        // call is expected.
        return driver().run([&] {
            auto* single = dynamic_cast<CSingleSession*>(CSessionManager::GetInstance()->GetFocusedSession());
            return fn(single != nullptr ? single->GetCallInfo() : nullptr,
                      single != nullptr ? single->GetRoutine() : nullptr);
        });
    }
    // Ends the sessions and has them deleted, so that the next case does not find the previous
    // call still focused.
    void EndCalls() {
        driver().run([] {
            CSessionManager::GetInstance()->ExitAllSession(nullptr);
            CDeleteManager::DeleteTraget();
        });
    }

    // Declared before the driver, which is built on it, and therefore destroyed after it.
    support::PhoneRoot root_;
    std::unique_ptr<units_test::UnitsLog> log_;
    std::unique_ptr<support::TalkDriver> driver_;
};

TEST_F(ProgrammableKeyTest, TheItemsOfTheKeyFileFillTheSlotsInOrder) {
    // Sixteen items, one more than there are slots. An item's position alone decides its slot, so
    // a faulty or unusual item still uses one up.
    std::string items = "<item type=\"45\"/>\n";      // 0: no itemdata
    items += Item(0, "label=\"Zero\" value=\"1\"");   // 1: a label, type none
    items += Item(29, "label=\"Mine\" line=\"x2\"");  // 2: a label shown
    items += Item(45, "label=\"\" line=\"abc\"");     // 3: not a number
    items += Item(29, "label=\"Up here\"");           // 4: Up, label not read
    // Each of these carries its own slot number as its line, so a shift by one slot would show in
    // the page that a press asks for.
    for (int slot = 5; slot < 15; ++slot) items += Item(45, "line=\"" + std::to_string(slot) + "\"");
    items += Item(29, "line=\"99\"");  // 15: a sixteenth item
    ASSERT_TRUE(Keys(items));

    // No itemdata: the type alone, no action; a press runs the type with line -1.
    const SoftKey first = Shown(kKeyCodes[0]);
    // Such a key counts as shown: its text comes from the type, while its action is set to empty.
    EXPECT_TRUE(first.shown);
    EXPECT_EQ(first.display, "Local_Idle");
    EXPECT_EQ(first.action, "");
    EXPECT_TRUE(first.fromType);
    // Clears the record so that Asked() holds this press alone.
    driver().clear();
    EXPECT_EQ(Press(kKeyCodes[0]), 1);
    EXPECT_EQ(Asked(), std::vector<std::string>{"page 100 -1 true"});

    const SoftKey zero = Shown(kKeyCodes[1]);
    EXPECT_TRUE(zero.shown);
    // Here both texts are written as empty, not left untouched, and the press reports 0 because
    // type 0 does nothing.
    EXPECT_EQ(zero.display, "");
    EXPECT_EQ(zero.action, "");
    EXPECT_TRUE(zero.fromType) << "type 0 does not show its label";
    EXPECT_EQ(Press(kKeyCodes[1]), 0);

    const SoftKey labelled = Shown(kKeyCodes[2]);
    // A label replaces the displayed text only; the action still comes from the type, and fromType
    // turns false to say that the text is the file's own.
    EXPECT_EQ(labelled.display, "Mine");
    EXPECT_EQ(labelled.action, "Directory");
    EXPECT_FALSE(labelled.fromType);

    driver().clear();
    // A line that is present but unreadable becomes 0, unlike the -1 of an item without itemdata.
    EXPECT_EQ(Press(kKeyCodes[3]), 1);
    EXPECT_EQ(Asked(), std::vector<std::string>{"page 100 0 true"}) << "a line that is no number reads 0";

    const SoftKey up = Shown(kUp);
    EXPECT_TRUE(up.shown);
    EXPECT_EQ(up.display, "Directory_Idle") << "a label of a fixed key is never read";
    // For a fixed key fromType stays false even though the text does come from the type.
    EXPECT_FALSE(up.fromType);
    log_->clear();
    Press(kUp);
    // The press logs the key as it was stored, with an empty label: "Up here" was dropped on
    // reading and not merely hidden.
    EXPECT_EQ(log_->count("pKeyInfo->m_nDssKeyType=[29] label=[]\n"), 1);

    // The fixed keys keep their slots; the redial slot (14) and the sixteenth item have no key.
    for (int slot = 5; slot < 14; ++slot) {
        driver().clear();
        // Slots 5 to 13 are the remaining entries of kKeyCodes; slot 14 is filled too but has no
        // code to press.
        EXPECT_EQ(Press(kKeyCodes[slot]), 1) << slot;
        EXPECT_EQ(Asked(), std::vector<std::string>{"page 100 " + std::to_string(slot) + " true"}) << slot;
    }
    // An unknown code gives a null record, so a caller must check the pointer before using it.
    EXPECT_EQ(driver().run([] { return CProgrammableKeyManager::GetInstance()->GetProgramableKeyInfo(0); }), nullptr);
    // None of these is in kKeyCodes, though two lie right beside codes that are. The query reports
    // false without touching its outputs, and a press does nothing.
    for (int other : {0, -1, 0x01000034, 0x01000038}) {
        driver().clear();
        EXPECT_FALSE(Shown(other).shown) << other;
        EXPECT_EQ(Shown(other).display, kUntouched) << other;
        EXPECT_EQ(Press(other), 0) << other;
        EXPECT_TRUE(Asked().empty()) << other;
    }
}

TEST_F(ProgrammableKeyTest, AKeyFileThatCannotBeReadLeavesEveryKeyEmpty) {
    // The row without a file has to come first, since the others leave a file behind.
    const struct {
        const char* what;
        const char* content;  // null: no file
    } cases[] = {
        {"no file", nullptr},
        {"not XML", "<programkey><item type=\"29\">"},
        {"another root", "<keys><item type=\"29\"><itemdata/></item></keys>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.content != nullptr) root_.write(kKeyFile, c.content);
        // The false result covers a missing file as well as one that is broken, empty or has
        // another root element.
        EXPECT_FALSE(c.content != nullptr ? KeyFile(c.content) : Reload());
        // The keys stay known after a failed read and are merely empty, so each of the fourteen
        // codes must answer without a crash.
        for (int code : kKeyCodes) {
            const SoftKey key = Shown(code);
            EXPECT_FALSE(key.shown) << code;
            EXPECT_EQ(key.display, kUntouched) << code;
            // The action is cleared although the key is not shown, while the display text is left
            // as the caller had it.
            EXPECT_EQ(key.action, "") << code;
            // The record can be read directly here: a known code gives one even for an empty slot,
            // marked by type -1. Only an unknown code gives null.
            const int type = driver().run(
                [code] { return CProgrammableKeyManager::GetInstance()->GetProgramableKeyInfo(code)->m_nDssKeyType; });
            EXPECT_EQ(type, -1) << code;
            EXPECT_EQ(Press(code), 0) << code;
        }
    }
}

TEST_F(ProgrammableKeyTest, SoftKeyTextsAndActionNamesFollowTheType) {
    // Display and action are separate texts that need not agree: type 61 shows "Directories" but
    // acts as "Favorite". Types with no entry, negative ones among them, are not shown and get an
    // empty action.
    const struct {
        int type;
        bool shown;
        const char* display;
        const char* action;
    } cases[] = {
        {28, true, "History_Idle", "History"},
        {29, true, "Directory_Idle", "Directory"},
        {61, true, "Directories", "Favorite"},
        {2, true, "FWD", "FWD"},
        {27, true, "Xml Browser", "Xml Browser"},
        {55, true, "Meet-me", "Meet-me"},
        {56, true, "RetrievePark", "RetrievePark"},
        {14, false, kUntouched, ""},  // Intercom: neither
        {57, false, kUntouched, ""},  // a type outside the table
        {-3, false, kUntouched, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // An itemdata without attributes: there is no label, so the displayed text can only come
        // from the type.
        ASSERT_TRUE(Keys(Item(c.type, "")));
        const SoftKey key = Shown(kSoftKey1);
        EXPECT_EQ(key.shown, c.shown);
        EXPECT_EQ(key.display, c.display);
        EXPECT_EQ(key.action, c.action);
        EXPECT_TRUE(key.fromType);
        std::string action = kUntouched;
        // The function returns true exactly where the table names an action. Otherwise it leaves
        // its argument untouched, unlike the query above, which clears it.
        EXPECT_EQ(CProgrammableKeyManager::GetTypeAction(static_cast<DssKey_Type>(c.type), action),
                  std::string(c.action) != "");
        EXPECT_EQ(action, std::string(c.action) != "" ? c.action : kUntouched);
    }
}

// The presses that open pages and screens, or change features: what each asks, and its result.
TEST_F(ProgrammableKeyTest, EachTypeAsksItsPageOrOperationAndAnswersItsResult) {
    // Makes the recorded menu refuse to open pages, which shows what a key does next and that the
    // failure reaches its result.
    const auto no_page = [] { LogicStubRecorder::set_page_entered(false); };
    // Moves the messages key from page 111 to page 114.
    const auto unread = [] { LogicStubRecorder::set_account_unread(1, 2); };
    const auto network_log = [] {
        configParser_SetConfigInt("BSFTActive", 1);
        configParser_SetConfigInt("NetworkCalllogSwitch", 1);
    };
    // What the directory, XML group, network directory and XML phone book keys ask when their page
    // does not open. The press still answers 0; the messages, new message and network call log
    // keys have no such second try.
    const std::string fallback = "action OpenDynamic(directory)";
    const struct {
        const char* what;
        int type;
        int line;
        std::function<void()> setup;
        int result;
        std::vector<std::string> asked;
    } cases[] = {
        {"none", 0, 2, nullptr, 0, {}},
        {"forward", 2, 2, nullptr, 1, {"fwd_OnProgrammableKeyPress"}},
        {"do not disturb", 5, 2, nullptr, 1, {"dnd_OnProgrammableKeyPress"}},
        {"redial", 6, 2, nullptr, 1, {"page 106 1 true"}},
        {"messages, none unread", 8, 2, nullptr, 1, {"page 111 0 false"}},
        {"messages, unread", 8, 2, unread, 1, {"page 114 0 true"}},
        {"messages, page not opened", 8, 2, no_page, 0, {"page 111 0 false"}},
        {"XML group", 22, 3, nullptr, 1, {"page 101 3 true"}},
        {"XML group, page not opened", 22, 3, no_page, 0, {"page 101 3 true", fallback}},
        {"history, network log on line 1", 28, 1, network_log, 1, {"page 107 0 true"}},
        {"history, network log on line 2", 28, 2, network_log, 1, {"index of 116", "page 106 4 true"}},
        {"history, network log off", 28, 1, nullptr, 1, {"index of 116", "page 106 4 true"}},
        {"directory", 29, 2, nullptr, 1, {"page 100 0 true"}},
        {"directory, page not opened", 29, 2, no_page, 0, {"page 100 0 true", fallback}},
        {"menu", 30, 2, nullptr, 1, {"EnterMainMenu"}},
        {"switch account", 31, 2, nullptr, 1, {"SwitchDefaultAccount 1"}},
        {"new message", 32, 2, nullptr, 1, {"page 113 0 true"}},
        {"new message, page not opened", 32, 2, no_page, 0, {"page 113 0 true"}},
        {"status", 33, 2, nullptr, 1, {"SettingUI_OpenStatus"}},
        {"LDAP not configured", 38, 2, nullptr, 0, {}},
        {"LDAP", 38, 2, [] { configParser_SetConfigInt("LDAPSwitch", 1); }, 1, {"page 103 0 true"}},
        {"local phone book", 43, 2, nullptr, 1, {"page 100 0 true"}},
        {"network directory", 44, 2, nullptr, 1, {"page 102 2 true"}},
        {"network directory, page not opened", 44, 2, no_page, 0, {"page 102 2 true", fallback}},
        {"local group", 45, 2, nullptr, 1, {"page 100 2 true"}},
        {"network group", 46, 2, nullptr, 1, {"page 102 2 true"}},
        {"XML phone book", 47, 2, nullptr, 1, {"page 101 0 true"}},
        {"XML phone book, page not opened", 47, 2, no_page, 0, {"page 101 0 true", fallback}},
        {"keypad lock", 50, 2, [] { lockgatex_set_state(true, false, 0); }, 1, {"keyGuard_Lock 1"}},
        {"keypad lock engaged", 50, 2, [] { lockgatex_set_state(true, true, 0); }, 1, {}},
        {"keypad lock disabled", 50, 2, nullptr, 1, {}},
        {"switch account up", 51, 2, nullptr, 1, {"SwitchDefaultAccount 0"}},
        {"switch account down", 52, 2, nullptr, 1, {"SwitchDefaultAccount 1"}},
        {"network call log", 53, 2, nullptr, 1, {"page 107 0 true"}},
        {"network call log, page not opened", 53, 2, no_page, 0, {"page 107 0 true"}},
        {"network call-log group", 54, 2, nullptr, 1, {"page 107 2 true"}},
        {"retrieve park", 56, 2, nullptr, 0, {}},
        {"directories", 61, 2, nullptr, 1, {"page 121 0 true"}},
        {"XML browser without a URL", 27, 2, nullptr, 1, {}},
        {"a type outside the table", 57, 2, nullptr, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Keys(Item(c.type, "line=\"" + std::to_string(c.line) + "\"")));
        // The recorder's answers, the settings and the lock state outlast a row, so they are put
        // back here before the row's own setup changes them.
        LogicStubRecorder::set_page_entered(true);
        // The history rows show this value again: the key asks for the index of 116, gets 4 and
        // passes it on as "page 106 4 true".
        LogicStubRecorder::set_page_index(116, 4);
        LogicStubRecorder::set_account_unread(1, 0);
        configParser_SetConfigInt("LDAPSwitch", 0);
        lockgatex_reset();
        configParser_SetConfigInt("BSFTActive", 0);
        configParser_SetConfigInt("NetworkCalllogSwitch", 0);
        // A null setup makes an empty std::function, which tests false and must not be called.
        if (c.setup) c.setup();
        // Comes after the setup and the loading of the keys, so that only the press is recorded.
        driver().clear();
        EXPECT_EQ(Press(kSoftKey1), c.result);
        EXPECT_EQ(Asked(), c.asked);
        // These keys work on the phone alone and send nothing to the workers of accounts 0 and 2.
        EXPECT_TRUE(driver().posted("app_sipClient0").empty() && driver().posted("app_sipClient2").empty());
    }
}

// The forward key then relights the forward keys through the real key manager: with forwarding
// off it forgets its current forward key.
TEST_F(ProgrammableKeyTest, TheForwardKeyRelightsTheForwardKeysOfTheKeyManager) {
    support::KeyFile keys(root_, driver().host(), {{3, DT_FORWARD, "500"}});
    driver().run([] { GetDsskeyManagerInstance()->SetCurrentFWDKeyIndex(DSSKEYINFO(DMT_LINEKEY_MODULE, 3, -1)); });
    // Makes sure that the manager has stored the key, so that the -1 after the press is a real
    // change.
    ASSERT_EQ(configParser_GetConfigInt("MemoryLightFWD"), 3);
    ASSERT_TRUE(Keys(Item(2, "line=\"2\"")));
    EXPECT_EQ(Press(kSoftKey1), 1);
    // The current key is forgotten in the stored setting and, as checked next, in the manager's
    // memory.
    EXPECT_EQ(configParser_GetConfigInt("MemoryLightFWD"), -1);
    EXPECT_EQ(driver().run([] { return GetDsskeyManagerInstance()->GetCurrentFWDKeyIndex(); }), -1);
}

TEST_F(ProgrammableKeyTest, APrefixKeyWithoutAValueOnlyLogsAnError) {
    ASSERT_TRUE(Keys(Item(40, "value=\"\"")));
    driver().clear();
    // The result is 1 although nothing opens: the type was handled, and the error shows only in
    // the log.
    EXPECT_EQ(Press(kSoftKey1), 1);
    EXPECT_EQ(log_->count("[ProgrammableKey] Error: Empty prefix value !\n"), 1);
    EXPECT_EQ(OnFocused([](CCallInfo* record, CBaseRoutine*) { return record; }), nullptr) << "no dialling screen";
}

// The presses that place calls or open dialling screens, through the real call logic.
TEST_F(ProgrammableKeyTest, CallKeysPlaceTheirCallsThroughTheCallLogic) {
    // The call logic shows the name it is given and looks up none itself.
    configParser_SetConfigInt("ContactDisplayFirst", 0);
    // Ann is the name that the speed dial of 400 must show. Zed has exactly the number that the
    // direct pickup dials, so the pickup would show "Zed" if it looked up a name, and must show
    // "*97123" instead.
    root_.write("/config/data/contact_list.xml",
                "<root_contact><contact display_name=\"Ann\" mobile_number=\"400\" group_id_name=\"0\"/>"
                "<contact display_name=\"Zed\" mobile_number=\"*97123\" group_id_name=\"0\"/></root_contact>");
    // Each row presses slot 0 and names the account whose worker is read. An empty list of invites
    // means that no call may go out there; whether a dialling screen opened instead is left to the
    // row's check.
    const struct {
        const char* what;
        std::string item;
        std::function<void()> setup;
        int account;  // whose worker gets the INVITE
        std::vector<std::string> invites;
        std::function<void()> check;  // on the focused call afterwards
    } cases[] = {
        {"direct pickup of 123 on line 2",
         Item(9, "line=\"2\" value=\"123\""),
         nullptr,
         2,
         {"sip:*97123@pbx2"},
         [&] {
             // A call-out type of 1 marks the pickup calls; the speed dial and the prefix screen
             // below have 0.
             EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_iCallOutType; }), 1);
             EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_tRemoteInfo.strDisplayName; }), "*97123")
                 << "no name";
         }},
        {"direct pickup without a value",
         Item(9, "line=\"2\""),
         nullptr,
         2,
         {},
         [&] {
             // Without a value the key only opens the dialling screen, already set to pickup and
             // to account 2. The null test comes first because there may be no session at all.
             EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine* routine) {
                           return r != nullptr && dynamic_cast<CDialRoutine*>(routine) != nullptr &&
                                  r->m_iCallOutType == 1 && r->GetAccountID() == 2;
                       }),
                       true);
         }},
        {"group pickup of a number",
         Item(23, "line=\"2\" value=\"801\""),
         nullptr,
         2,
         {"sip:801@pbx2"},
         [&] { EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_iCallOutType; }), 1); }},
        {"group pickup with the account's code",
         Item(23, "line=\"2\""),
         nullptr,
         2,
         {"sip:*98@pbx2"},
         [&] { EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_iCallOutType; }), 1); }},
        {"speed dial with the contact's name",
         Item(13, "line=\"0\" value=\"400\""),
         nullptr,
         0,
         {"sip:400@pbx0"},
         [&] {
             // The name reaches the call through the key, since the call logic's own lookup was
             // switched off above.
             EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_tRemoteInfo.strDisplayName; }), "Ann");
             EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_iCallOutType; }), 0);
         }},
        {"speed dial without a value",
         Item(13, "line=\"0\""),
         nullptr,
         0,
         {},
         [&] { EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r; }), nullptr); }},
        {"intercom",
         Item(14, "line=\"0\" value=\"401\""),
         nullptr,
         0,
         {"sip:401@pbx0"},
         [&] { EXPECT_EQ(InviteOptions(0), std::vector<intptr_t>{1 + 0x4}) << "the intercom option"; }},
        {"meet-me",
         Item(55, "line=\"0\" value=\"800\" extension=\"1234#\""),
         [] { configParser_SetConfigInt("BSFTActive", 1); },
         0,
         {"sip:800@pbx0"},
         [&] { EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r->m_strPreDialDTMF; }), "1234#"); }},
        {"meet-me without the network server",
         Item(55, "line=\"0\" value=\"800\" extension=\"1234#\""),
         nullptr,
         0,
         {},
         [&] { EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine*) { return r; }), nullptr); }},
        {"call return",
         Item(7, ""),
         [] {
             // The item has neither line nor value. The number comes from the first setting, and
             // the user and server of the other two lead to account 1.
             configParser_SetConfigString("CallReturnNumber", "555");
             configParser_SetConfigString("CallReturnUser", "user1");
             configParser_SetConfigString("CallReturnServer", "pbx1");
         },
         1,
         {"sip:555@pbx1"},
         nullptr},
        {"prefix",
         Item(40, "line=\"2\" value=\"9\""),
         nullptr,
         0,
         {},
         [&] {
             // The session must be in its dialling routine with the prefix already entered. In any
             // other state the function gives an empty text, which fails the comparison without
             // touching a null record.
             EXPECT_EQ(OnFocused([](CCallInfo* r, CBaseRoutine* routine) {
                           auto* dial = dynamic_cast<CDialRoutine*>(routine);
                           return dial != nullptr && r->m_iCallOutType == 0
                                      ? static_cast<DataDial*>(dial->GetDataToUI())->strNumber
                                      : std::string();
                       }),
                       "9");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Keys(c.item));
        // The meet-me row switches this on and the row after it relies on its being off, so it is
        // reset before each setup.
        configParser_SetConfigInt("BSFTActive", 0);
        if (c.setup) c.setup();
        // Removes the INVITE of the row before, which may have gone to the same worker.
        driver().clear();
        // The result is 1 also in the rows where no call is placed, so it cannot tell them apart;
        // the invites and the check do.
        EXPECT_EQ(Press(kSoftKey1), 1);
        // The whole list is compared, so a second INVITE for the same press would fail as well.
        EXPECT_EQ(Invites(c.account), c.invites);
        if (c.check) c.check();
        // Only after the check, which looks at the call while it is still focused.
        EndCalls();
    }
}

// The XML browser's key loads its URL after returning to idle; the load from the closed port fails.
TEST_F(ProgrammableKeyTest, TheXmlBrowserKeyLoadsItsUrl) {
    ASSERT_TRUE(Keys(Item(27, "value=\"http://127.0.0.1:1/menu.xml\"")));
    driver().clear();
    // The press answers 1 without waiting for the load, whose outcome arrives later.
    EXPECT_EQ(Press(kSoftKey1), 1);
    // Even the failed load is reported through OnLoadFile, which makes it the sign that the work
    // is over. The counts below are read only after it.
    ASSERT_TRUE(support::wait_until([] { return LogicStubRecorder::count("CElementManager::OnLoadFile") >= 1; },
                                    std::chrono::seconds(20)));
    // The return to idle happens exactly once, and it does not depend on the load succeeding.
    EXPECT_EQ(LogicStubRecorder::count("UIManager_ReturnToIdle"), 1);
    EXPECT_EQ(LogicStubRecorder::count("CElementManager::DeleteAllElement"), 1) << "the current screens closed";
}

}  // namespace
