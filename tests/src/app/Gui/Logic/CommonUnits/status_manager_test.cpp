// The status manager: one entry per group newest first, the notifications and their switch, the
// list handed to the idle screen, the pop-ups, the network and headset messages as the board
// simulator broadcasts them, the start-up check of the network, and a second thread changing the
// list while the main thread reads it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BackLightInterface.h"
#include "BackLightManager.h"
#include "CommonUnitsInterface.h"
#include "StatusManager.h"
#include "boardctl_sim.h"
#include "glowctl.h"
#include "logsink.h"
#include "support/app_host.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "uistub_state.h"
#include "units_fixture.h"

namespace {

using support::LogicStubRecorder;
using Entry = std::pair<int, std::string>;

constexpr MSGID kNetworkStatus = 0x2001;
constexpr MSGID kIpChanged = 0x2002;
constexpr MSGID kCableConnected = 0x2003;
constexpr MSGID kCableDisconnected = 0x2004;
constexpr MSGID kIpConflict = 0x2005;
// Sent as a network message that must leave the list, the lamp and the notifications alone.
constexpr MSGID kNetworkOther = 0x2008;

// The manager is a single shared instance, created by the first CommonUnits call after a release.
// SetUp therefore does not create it, and a test can set the board's state first, which the
// manager checks when it is created.
class StatusManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        // An empty state file counts as a network in order, so a manager created now raises
        // nothing.
        root_.write(boardx::kStateFile, "");
        ledlampx_reset();
        LogicStubRecorder::install();
        log_ = std::make_unique<units_test::UnitsLog>();
        host_ = std::make_unique<support::AppHost>(root_);
        // The same message id is given twice, so that the recorder takes in the list notification
        // and nothing else. The counts in notifications() rest on this.
        notices_ = std::make_unique<units_test::Notifications>(PHONESTATE_TOP_LIST_CHANGED, PHONESTATE_TOP_LIST_CHANGED);
    }

    void TearDown() override {
        // These three are taken down on the main thread, so it has to happen before the host is
        // reset. The members then go in the reverse order of their creation.
        host_->run([] {
            NS_CU::CStatusManager::ReleaseInstance();
            uistub::reset();
            backlight_UnInit();
        });
        notices_.reset();
        host_.reset();
        log_.reset();
        LogicStubRecorder::uninstall();
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    // The manager created with the network in order and the notifications on, the calls of its
    // start forgotten.
    void start_on() {
        // Creates the manager if there is none, and switching on posts a notification of its own.
        // That one must be handled before settle, or it would be counted in the test.
        CommonUnits_TurnOnStatusMgr();
        flush();
        settle();
    }
    // Just empties the recorders and waits for nothing. Where late messages would matter, flush
    // has to come first.
    void settle() {
        LogicStubRecorder::clear();
        notices_->clear();
        log_->clear();
    }

    // Everything posted to the main thread so far handled.
    void flush() {
        // One pass is not enough: handling a broadcast makes the manager post its list
        // notification, which needs the second pass to be received.
        host_->run([] {});
        host_->run([] {});
    }

    // As the board simulator sends them: to every queue of the root.
    void broadcast(MSGID id, WPARAM wparam = 0, LPARAM lparam = 0) {
        msgBroadpostThreadMsg(id, wparam, lparam);
        flush();
    }

    // Reads the list through the public call, newest entry first. Slots with id 0 are empty and
    // left out. Like any CommonUnits call it creates the manager if none exists.
    static std::vector<Entry> entries(int wanted = TopPhoneStateList::kMaxEntries) {
        TopPhoneStateList list;
        list.iWantedCount = wanted;
        EXPECT_TRUE(CommonUnits_GetTopStateList(&list));
        std::vector<Entry> found;
        for (const PhoneStateData& data : list.aStateData)
            if (data.iStateId != 0) found.emplace_back(data.iStateId, data.strText);
        return found;
    }

    int notifications() const { return static_cast<int>(notices_->received().size()); }

    // The backlight's network event is registered: it follows the network lamp.
    bool network_light() {
        return host_->call(
            [] { return BackLightManager::GetInstance()->FindItemByType(BACK_LIGHT_NETWORK) != nullptr; });
    }

    // The recorded calls of the lamps, the action URL and the pop-ups, as "<name> <first> <second>".
    static std::vector<std::string> effects() {
        // The calls keep the order in which they were made, and calls with other names are
        // dropped. The tests can thus compare the whole vector and notice an extra call.
        std::vector<std::string> found;
        for (const support::StubCall& call : LogicStubRecorder::calls()) {
            if (call.name == "ActionUR_SendUrl")
                found.push_back(call.name + " " + std::to_string(call.first));
            else if (call.name == "ledlamp_PostEvent")
                found.push_back(call.name + " " + std::to_string(call.first) + " " + std::to_string(call.second));
            else if (call.name.rfind("IdleScreenUI_", 0) == 0)
                found.push_back(call.name);
        }
        return found;
    }

    support::PhoneRoot root_;
    std::unique_ptr<units_test::UnitsLog> log_;
    std::unique_ptr<support::AppHost> host_;
    std::unique_ptr<units_test::Notifications> notices_;
};

// "+2 +4 -23" -> add 2, add 4, remove 23.
void apply(const std::string& steps) {
    // The first character of a word is the sign and the rest the id, so "+24" adds id 24 with the
    // text "text 24". A word without a number after its sign makes stoi throw.
    std::istringstream words(steps);
    std::string word;
    while (words >> word) {
        const int id = std::stoi(word.substr(1));
        if (word[0] == '+')
            CommonUnits_AddStatus(id, "text " + std::to_string(id));
        else
            CommonUnits_RemoveStatus(id);
    }
}

// A new entry goes to the front and replaces the one of its group. In the long case the list reads
// 3, 17, 18, 14, 13, 15, 10, 12 after the additions, and removing 15 and 3 leaves the rest in
// their order.
TEST_F(StatusManagerTest, EachGroupKeepsItsNewestEntryAtTheFront) {
    const struct {
        const char* steps;
        std::vector<int> ids;
    } cases[] = {
        {"+2 +4 +2", {2, 4}},
        {"+23 +24", {24}},        // Bluetooth on and headset connected share a group
        {"+23 +24 -23", {}},      // removing by group removes the other id too
        {"+11 -11 +1 +9", {}},    // ids without a row change nothing
        {"+12 +10 +15 +13 +14 +18 +17 +3 -15 -3", {17, 18, 14, 13, 10, 12}},
        {"-2", {}},
    };
    start_on();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // The first step of apply then creates a new manager with an empty list, so no case sees
        // the entries of another.
        host_->run([] { NS_CU::CStatusManager::ReleaseInstance(); });
        apply(c.steps);
        std::vector<int> ids;
        for (const Entry& entry : entries()) ids.push_back(entry.first);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(StatusManagerTest, ReAddingMovesTheEntryForwardWithItsInitialPopupState) {
    start_on();
    CommonUnits_AddStatus(12, "3");
    CommonUnits_AddStatus(4, "");
    CommonUnits_SetPopupStatus(12, PHONE_STATE_POPUP_SHOWN);
    CommonUnits_SetPopupStatus(12, 7);  // outside 1 to 3: ignored
    EXPECT_EQ(CommonUnits_GetPopupStatus(12), PHONE_STATE_POPUP_SHOWN);
    // Adding 12 again brings it before 4 and sets its state from shown back to pending, so a new
    // event of the same kind can pop up again.
    CommonUnits_AddStatus(12, "4");
    EXPECT_EQ(entries(), (std::vector<Entry>{{12, "4"}, {4, ""}}));
    EXPECT_EQ(CommonUnits_GetPopupStatus(12), PHONE_STATE_POPUP_PENDING);
    // The initial state depends on the id: 12 starts as pending, 4 as none.
    EXPECT_EQ(CommonUnits_GetPopupStatus(4), PHONE_STATE_POPUP_NONE);
    // Id 13 has no entry, which is reported as 0, outside the states 1 to 3.
    EXPECT_EQ(CommonUnits_GetPopupStatus(13), 0);
    CommonUnits_ClearPopupFlag(12);
    EXPECT_EQ(CommonUnits_GetPopupStatus(12), PHONE_STATE_POPUP_NONE);
    // A refresh changes the text without a notification.
    flush();
    // The notifications of the additions have been received by now and are dropped, so that the
    // refresh is judged alone.
    notices_->clear();
    CommonUnits_RefreshStatus(12, "5");
    flush();
    EXPECT_EQ(entries().front(), (Entry{12, "5"}));
    EXPECT_EQ(notifications(), 0);
    // The refresh writes the same log text as an addition, so this message does not prove that an
    // entry was added.
    EXPECT_EQ(log_->count("CStatusManager: add 12, 5"), 1);
}

TEST_F(StatusManagerTest, NotificationsWaitForTheSwitchAndEveryChangeSendsOne) {
    // As the first call it also creates the manager, here with the notifications off.
    CommonUnits_TurnOffStatusMgr();
    CommonUnits_AddStatus(2, "");
    CommonUnits_RemoveStatus(2);
    CommonUnits_AddStatus(4, "");
    flush();
    EXPECT_EQ(notifications(), 0);
    // The switch holds back the notifications, not the changes: 2 was added and removed, and 4 is
    // in the list.
    EXPECT_EQ(entries(), (std::vector<Entry>{{4, ""}}));

    CommonUnits_TurnOnStatusMgr();
    CommonUnits_TurnOnStatusMgr();
    flush();
    // Going from off to on sends one notification, however many changes came before. The second
    // call finds the switch on and sends none.
    EXPECT_EQ(notifications(), 1);

    // With the switch on, ids without a row still notify.
    CommonUnits_AddStatus(11, "");
    CommonUnits_RemoveStatus(11);
    CommonUnits_RemoveStatus(2);
    flush();
    // One from switching on and one for each of the three calls above, though none of them changed
    // the list: 11 has no row and 2 was already removed.
    EXPECT_EQ(notifications(), 4);
    // Switching on does not write this message, so the log has three against the four
    // notifications.
    EXPECT_EQ(log_->count("CStatusManager: post PHONESTATE_TOP_LIST_CHANGED"), 3);
    EXPECT_EQ(entries(), (std::vector<Entry>{{4, ""}}));
    // The notification carries no data. Its receiver has to fetch the list to learn what changed.
    for (const support::QueueMessage& notice : notices_->received()) {
        EXPECT_EQ(notice.wparam, 0);
        EXPECT_EQ(notice.lparam, 0);
        EXPECT_TRUE(notice.extra.empty());
    }
}

TEST_F(StatusManagerTest, TheTopListFillsTheWantedEntriesAndLeavesTheRest) {
    start_on();
    apply("+2 +3 +4 +5 +6 +7 +8 +10 +12 +13 +14 +15 +17 +18 +24");  // one entry of every group
    const struct {
        int wanted;
        // A wanted count of 0 or less falls back to 5 entries, 3 is taken as it is, and 30 ends at
        // the 15 entries there are.
        int filled;
    } cases[] = {{0, 5}, {-3, 5}, {3, 3}, {30, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        TopPhoneStateList list;
        list.iWantedCount = c.wanted;
        // Index 17 lies behind the 15 entries in the list, so no case may write to it. A call that
        // cleared the whole array would wipe the 99.
        list.aStateData[17].iStateId = 99;  // past the entries filled: left as it was
        ASSERT_TRUE(CommonUnits_GetTopStateList(&list));
        int filled = 0;
        while (filled < TopPhoneStateList::kMaxEntries && list.aStateData[filled].iStateId != 0) ++filled;
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(list.aStateData[0].iStateId, 24);
        EXPECT_EQ(list.aStateData[0].strText, "text 24");
        EXPECT_EQ(list.aStateData[0].iPopupStatus, PHONE_STATE_POPUP_NONE);
        EXPECT_EQ(list.aStateData[17].iStateId, 99);
        // The wanted count is not replaced by the number filled, so a caller has to find the end
        // by the first id 0.
        EXPECT_EQ(list.iWantedCount, c.wanted);
    }
    EXPECT_FALSE(CommonUnits_GetTopStateList(nullptr));
}

TEST_F(StatusManagerTest, ARepeatedIpConflictedReportIsSkippedAndAnIpConflictReplacesIt) {
    start_on();
    broadcast(kIpConflict, 1, 1);
    // The first parameter differs from the report before, yet it still counts as a repeat: with a
    // second parameter of 1, both kinds lead to the same text.
    broadcast(kIpConflict, 2, 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{10, "IP Conflicted"}}));
    EXPECT_EQ(log_->count("Status manager: skip duplicated ip-conflicated message!"), 1);
    // The skipped report still notifies.
    EXPECT_EQ(notifications(), 2);
    // A second parameter of 0 gives the other text, and the entry of the same group is replaced.
    broadcast(kIpConflict, 1, 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{10, "IP conflict"}}));
    // The entry now reads "IP conflict", so this report is no repeat. It is taken, and the skip
    // message stays at one.
    broadcast(kIpConflict, 1, 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{10, "IP Conflicted"}}));
    EXPECT_EQ(log_->count("Status manager: skip duplicated ip-conflicated message!"), 1);
}

TEST_F(StatusManagerTest, APopupShowsOnlyOnTheIdleScreen) {
    start_on();
    CommonUnits_AddStatus(12, "2");
    // The window is set and the pop-up asked for in one run on the main thread, so no other
    // message can come in between.
    host_->run([] {
        uistub::mutable_state().top_window = "talk";
        CommonUnits_PopupStatus(12);
    });
    // A pop-up refused because of the window stays pending and can still be shown later.
    EXPECT_EQ(CommonUnits_GetPopupStatus(12), PHONE_STATE_POPUP_PENDING);
    EXPECT_EQ(effects(), std::vector<std::string>{});

    const struct {
        int id;
        const char* popup;  // nullptr: none
    } cases[] = {
        {12, "IdleScreenUI_PopupMissCall"},
        {10, "IdleScreenUI_PopupNetWorkMessage"},
        {11, "IdleScreenUI_PopupNetWorkMessage"},
        {15, "IdleScreenUI_PopupCallForward"},
        {13, "IdleScreenUI_PopupVoiceMailMessageBox"},
        {14, "IdleScreenUI_PopupNewMessage"},
        {18, "IdleScreenUI_PopupRemoteFailedMissionMessage"},
        {2, nullptr},
        {24, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CommonUnits_AddStatus(c.id, "");
        // Drops what the addition and the earlier cases recorded, so that effects() holds the
        // calls of the pop-up and the click alone.
        settle();
        const int id = c.id;
        host_->run([id] {
            uistub::mutable_state().top_window = "idle";
            CommonUnits_PopupStatus(id);
            CommonUnits_ClickStatus(id);
        });
        // The pop-up and the click together make one call at most, and for 2 and 24 none.
        EXPECT_EQ(effects(), c.popup ? std::vector<std::string>{c.popup} : std::vector<std::string>{});
        // Id 11 has no entry to mark.
        EXPECT_EQ(CommonUnits_GetPopupStatus(c.id), c.id == 11 ? 0 : PHONE_STATE_POPUP_SHOWN);
    }
}

// Each case starts from the same two entries and a network in order, then sets the board and sends
// one message. What the manager does depends on the message and its parameters and, for the
// network, on the board's state at that moment.
TEST_F(StatusManagerTest, TheSystemMessagesFollowTheNetworkAndTheHeadsetIcon) {
    const std::vector<std::string> down = {"ledlamp_PostEvent 7 1"};
    const std::vector<std::string> up = {"ledlamp_PostEvent 7 0"};
    const std::vector<std::string> none;
    // Id 10 is added last and so stands at the front. Where a case removes or replaces it, 5 must
    // stay untouched.
    const std::vector<Entry> earlier = {{10, "earlier"}, {5, ""}};
    const struct {
        const char* name;
        bool ready;
        bool cable;
        MSGID id;
        WPARAM wparam;
        LPARAM lparam;
        std::vector<Entry> list;  // after the message, from {10 "earlier"}, {5 ""}
        std::vector<std::string> effects;
        int notifications;
    } cases[] = {
        {"network ready", true, true, kNetworkStatus, 0, 0, {{5, ""}}, up, 2},
        {"new address, ready", true, true, kIpChanged, 0, 0, {{5, ""}}, {up[0], "ActionUR_SendUrl 38"}, 2},
        {"network lost", false, true, kNetworkStatus, 0, 0, {{10, "Network Unavailable"}, {5, ""}}, down, 2},
        {"new address, not ready", false, true, kIpChanged, 0, 0, {{10, "Network Unavailable"}, {5, ""}}, down, 2},
        {"cable pulled", true, false, kCableDisconnected, 0, 0, {{10, "Cable Disconnect"}, {5, ""}}, down, 1},
        {"cable report, connected", true, true, kCableConnected, 0, 0, earlier, none, 0},
        {"conflict over", true, true, kIpConflict, 0, 0, {{5, ""}}, up, 2},
        {"conflict over, no cable", true, false, kIpConflict, 0, 0, earlier, none, 0},
        {"conflict", true, true, kIpConflict, 1, 0, {{10, "IP conflict"}, {5, ""}}, down, 2},
        {"conflict, second kind", true, true, kIpConflict, 2, 0, {{10, "IP conflict"}, {5, ""}}, down, 2},
        {"conflicted", true, true, kIpConflict, 1, 1, {{10, "IP Conflicted"}, {5, ""}}, none, 1},
        {"conflict, other wParam", true, true, kIpConflict, 3, 0, earlier, none, 0},
        {"conflict, other lParam", true, true, kIpConflict, 1, 2, earlier, none, 0},
        {"other network message", false, false, kNetworkOther, 0, 0, earlier, none, 0},
        {"headset icon off", true, true, STATUS_HEADSET_ICON, 0, 0, {{10, "earlier"}}, none, 1},
        {"headset icon on", true, true, STATUS_HEADSET_ICON, 1, 0, {{5, ""}, {10, "earlier"}}, none, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state set by the case before must be gone before start_on, or the check at creation
        // would raise the network state by itself.
        root_.write(boardx::kStateFile, "");
        start_on();
        CommonUnits_AddStatus(5, "");
        CommonUnits_AddStatus(10, "earlier");
        // Set after the manager exists, so it can learn of the change just through the message
        // sent below.
        boardx::state_set(boardx::key::kNetworkReady, c.ready ? "1" : "0");
        boardx::state_set(boardx::key::kCableConnected, c.cable ? "1" : "0");
        flush();
        settle();
        // Messages that send no lamp event must leave the backlight as it was, which needs the
        // value from before.
        const bool before = network_light();
        broadcast(c.id, c.wparam, c.lparam);
        EXPECT_EQ(entries(), c.list);
        EXPECT_EQ(effects(), c.effects);
        // The backlight's network event follows the lamp: raised, withdrawn, or left as it was.
        const std::string lamp = c.effects.empty() ? "" : c.effects[0];
        // A lamp event with 1 must leave the backlight event registered and one with 0 must leave
        // it gone. Without a lamp event the earlier value holds.
        EXPECT_EQ(network_light(), lamp == down[0] || (lamp != up[0] && before));
        EXPECT_EQ(notifications(), c.notifications);
        if (c.id == kNetworkStatus || c.id == kIpChanged) {
            // The id is logged in decimal: 0x2001 appears as MSG=[8193] and 0x2002 as MSG=[8194].
            EXPECT_EQ(log_->count("StatusManager: Receive MSG=[" + std::to_string(c.id) + "] IPV4Status=["), 1);
        }
        // Without this the next start_on would keep this manager and its entries, as the manager
        // is created once.
        host_->run([] { NS_CU::CStatusManager::ReleaseInstance(); });
    }
}

TEST_F(StatusManagerTest, ReleasedTheManagerHearsNothingAndTheNextCallStartsAnew) {
    start_on();
    CommonUnits_AddStatus(2, "");
    host_->run([] { NS_CU::CStatusManager::ReleaseInstance(); });
    boardx::state_set(boardx::key::kNetworkReady, "0");
    // The board reports a lost network, which would raise the lamp if the released manager were
    // still listening.
    broadcast(kNetworkStatus);
    EXPECT_EQ(effects(), std::vector<std::string>{});
    // Has to come before entries(), which creates the new manager. With the network still not
    // ready, its check at creation would add entry 10 and the list would not be empty.
    boardx::state_set(boardx::key::kNetworkReady, "1");
    EXPECT_EQ(entries(), std::vector<Entry>{});
    // The new manager starts with its notifications off.
    notices_->clear();
    // Just creating the manager by a call does not turn its switch on; that takes
    // CommonUnits_TurnOnStatusMgr.
    CommonUnits_AddStatus(4, "");
    flush();
    EXPECT_EQ(notifications(), 0);
}

// A second thread (as the Bluetooth manager's) changes the list while the main thread reads it
// and asks for pop-up states.
TEST_F(StatusManagerTest, ASecondThreadChangesTheListWhileTheMainThreadReadsIt) {
    start_on();
    std::atomic<bool> done{false};
    std::thread bluetooth([&] {
        // Even rounds add 24 and odd ones 23, which share a group, so removing 23 clears either.
        // Entry 13 stays and gets the round as its text, so the list keeps changing in length and
        // order.
        for (int round = 0; round < 2000; ++round) {
            CommonUnits_AddStatus(round % 2 ? 23 : 24, "");
            CommonUnits_AddStatus(13, std::to_string(round));
            CommonUnits_RemoveStatus(23);
        }
        CommonUnits_AddStatus(24, "");
        done = true;
    });
    int reads = 0;
    // The second condition makes sure of at least one read, even if the other thread is done
    // before the loop begins.
    while (!done || reads == 0) {
        // The results are not compared, since the list may change between two calls and 13 may not
        // have been added yet. What counts here is that the calls get through.
        host_->run([] {
            TopPhoneStateList list;
            CommonUnits_GetTopStateList(&list);
            CommonUnits_GetPopupStatus(13);
            CommonUnits_SetPopupStatus(13, PHONE_STATE_POPUP_NONE);
        });
        ++reads;
    }
    bluetooth.join();
    // The end is the same however the threads interleave: the last round leaves 13 with "1999",
    // and the 24 added after the loop stands before it. The main thread changed just the pop-up
    // state, which moves no entry.
    EXPECT_EQ(entries(), (std::vector<Entry>{{24, ""}, {13, "1999"}}));
}

// No message is sent here: the entry and the lamp come from the check the manager makes when it is
// created. Each case changes one key of a state that is otherwise in order, so one fault alone is
// enough.
TEST_F(StatusManagerTest, TheNetworkCheckAtCreationRaisesTheNetworkState) {
    const struct {
        const char* key;
        const char* value;
        bool raised;
    } cases[] = {
        {boardx::key::kCableConnected, "0", true},
        {boardx::key::kIpConflict, "1", true},
        {boardx::key::kNetworkReady, "0", true},
        {boardx::key::kNetworkReady, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        root_.write(boardx::kStateFile, "");
        boardx::state_set(c.key, c.value);
        // Clears before the creation, since the calls made during it are what the case looks at.
        LogicStubRecorder::clear();
        // Creates the manager without turning its notifications on, so a raised state shows in the
        // list and the lamp while the count stays 0.
        CommonUnits_TurnOffStatusMgr();
        flush();
        // The check at creation adds entry 10 without a text, unlike the network messages, which
        // name the cause.
        const std::vector<Entry> raised = {{10, ""}};
        const std::vector<std::string> alarm = {"ledlamp_PostEvent 7 1"};
        EXPECT_EQ(entries(), c.raised ? raised : std::vector<Entry>());
        EXPECT_EQ(effects(), c.raised ? alarm : std::vector<std::string>());
        EXPECT_EQ(network_light(), c.raised);
        EXPECT_EQ(notifications(), 0);
        host_->run([] {
            NS_CU::CStatusManager::ReleaseInstance();
            // Takes the backlight's network event away too. Left registered, it would make
            // network_light() true in the last case, where nothing is raised.
            backlight_UnInit();
        });
    }
}

}  // namespace
