// The common units' start and stop over real accounts: the order in which CommonUnits_Init creates
// the units and registers its two handlers, the configuration areas ProcessConfigChangeMSG hands
// on, and what no longer reaches the library after CommonUnits_Final.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "AccountInterface.h"
#include "CallWaiting.h"
#include "CommonUnitsInterface.h"
#include "FWD_DNDStubs.h"
#include "FeatureSync.h"
#include "MediaFiles.h"
#include "ProgrammableKey.h"
#include "StatusManager.h"
#include "account_units_fixture.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "support/logic_stub_recorder.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using namespace std::chrono_literals;
using support::LogicStubRecorder;
using units_test::AccountUnitsTest;

// Codes and TearDown read two parts of this worker message: wparam is the call id, and extra holds
// the target text in which the feature code sits.
constexpr MSGID kInvite = 0x40003;
constexpr MSGID kFinished = 0xA000E;
// The tests look this handler up by message id, not by function. Its presence in the registry
// stands for the feature synchronisation being alive.
constexpr MSGID kFeatureKeySubscribeResult = 0xA0022;
constexpr int kSoftKey1 = 0x01000030;

// Compares the function only, so a handler counts as registered whatever message range it was
// registered for.
bool Has(const std::vector<OrvxHandlerEntry>& entries, OrvMsgHandleFunc handler) {
    return std::any_of(entries.begin(), entries.end(), [&](const OrvxHandlerEntry& e) { return e.handler == handler; });
}
// Looks at the first id of each entry's range. An id further inside a range is not found.
bool HasId(const std::vector<OrvxHandlerEntry>& entries, MSGID id) {
    return std::any_of(entries.begin(), entries.end(), [&](const OrvxHandlerEntry& e) { return e.first == id; });
}
// The index in the registry's list, or -1 when the handler is missing. Because of the -1, a chain
// of strict comparisons that starts from an index of at least 0 also proves that the later
// handlers are registered.
long Position(const std::vector<OrvxHandlerEntry>& entries, OrvMsgHandleFunc handler) {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const OrvxHandlerEntry& e) { return e.handler == handler; });
    return found == entries.end() ? -1 : found - entries.begin();
}

// Keeps track of whether the library is running, so that a test may stop it itself and TearDown
// still leaves it stopped exactly once.
class CommonUnitsStartTest : public AccountUnitsTest {
protected:
    void TearDown() override {
        // Each code call placed through accounts 0 and 1 is reported as finished first, while the
        // accounts of the base fixture still exist; its INVITE supplies the call id.
        for (int id : {0, 1})
            for (const auto& invite : posted(id, kInvite)) deliver(kFinished, invite.wparam, 0);
        // A failed ASSERT leaves the test early, so the stop cannot be left to the test body.
        // After a test that called Final itself the flag is false and this is skipped.
        if (started_) Final();
        on_main([] { NS_CU::CProgrammableKeyManager::ReleaseInstance(); });
        AccountUnitsTest::TearDown();
    }

    void Init() {
        on_main([] { CommonUnits_Init(); });
        started_ = true;
    }
    void Final() {
        on_main([] { CommonUnits_Final(); });
        started_ = false;
    }
    // Calls the handler directly instead of going through the registry, so the test sees its
    // return value and needs no registration. The area travels as wparam. Callers wrap it in
    // on_main to run it on the main thread.
    static int Dispatch(WPARAM area) {
        ORV_MsgQueueHelper::msgObject msg(BROAD_MSG_CONFIG_CHANGE, area, 0, nullptr, 0, nullptr);
        return ProcessConfigChangeMSG(msg);
    }
    // The feature codes that account `id`'s worker was asked to call, waiting for `count`.
    std::vector<std::string> Codes(int id, size_t count) {
        wait_posted(id, kInvite, count);
        std::vector<std::string> found;
        for (const auto& invite : posted(id, kInvite)) {
            const std::string target(invite.extra.c_str());
            found.push_back(target.substr(4, target.find('@') - 4));
        }
        return found;
    }
    // Counts over the whole journal, so a caller either clears the journal first or compares two
    // counts.
    static int Feeds() {
        int count = 0;
        for (const boardx::JournalEntry& entry : boardx::journal()) count += entry.call == "feed_watch_dog" ? 1 : 0;
        return count;
    }

    bool started_ = false;
};

// What exists when CommonUnits_Init reaches fwd_dnd_Init.
struct AtForwardStart {
    std::vector<OrvxHandlerEntry> entries;
    HTHREAD watchdog = 0;
    bool contact_images = false;
    int calls = 0;
};
// The hook is a lambda without captures, so it leaves its findings in this global. The test resets
// it before installing the hook, which keeps the call count at one per start.
AtForwardStart g_at_forward_start;

TEST_F(CommonUnitsStartTest, TheUnitsStartInTheirOrderThenTheTwoHandlersAreRegistered) {
    root_.write("/config/data/programkey.xml", "<programkey><item type=\"29\"><itemdata/></item></programkey>");
    // The status manager is created before the library starts. The pointer is kept to show at the
    // end that CommonUnits_Init went on with this instance and did not make another.
    NS_CU::CStatusManager* status = on_main([] {
        CommonUnits_TurnOffStatusMgr();
        return NS_CU::CStatusManager::GetInstance();
    });
    g_at_forward_start = AtForwardStart();
    // Must be installed before Init, since it runs in the middle of it. It takes a snapshot of the
    // registry, the watchdog thread and the contact image manager at that moment, which is the
    // only way to tell what was created before forwarding from what came after.
    fwd_dnd_stub_hooks()->init = [] {
        g_at_forward_start.entries = orvx_msghandler_entries();
        g_at_forward_start.watchdog = msgGetThreadByName("app_WatchDog");
        g_at_forward_start.contact_images = NS_CU::CContactImageManager::Existing() != nullptr;
        ++g_at_forward_start.calls;
        return 1;
    };
    Init();

    // Before forwarding and do-not-disturb: the watchdog thread, the feature synchronisation and
    // the status manager; after them the contact images and the library's two handlers.
    EXPECT_EQ(g_at_forward_start.calls, 1);
    EXPECT_NE(g_at_forward_start.watchdog, 0u);
    EXPECT_TRUE(HasId(g_at_forward_start.entries, kFeatureKeySubscribeResult));
    EXPECT_TRUE(Has(g_at_forward_start.entries, NS_CU::CStatusManager::OnSystemMessage));
    EXPECT_FALSE(g_at_forward_start.contact_images);
    EXPECT_FALSE(Has(g_at_forward_start.entries, NS_CU::CContactImageManager::OnMessage));
    EXPECT_FALSE(Has(g_at_forward_start.entries, ProcessConfigChangeMSG));
    EXPECT_FALSE(Has(g_at_forward_start.entries, ProcessAccountMSG));

    // A second look at the registry, now that the start is complete. Compared with the snapshot it
    // shows which handlers were added after forwarding.
    const std::vector<OrvxHandlerEntry> entries = orvx_msghandler_entries();
    const long images = Position(entries, NS_CU::CContactImageManager::OnMessage);
    const long config = Position(entries, ProcessConfigChangeMSG);
    const long account = Position(entries, ProcessAccountMSG);
    EXPECT_GE(images, 0);
    // With images at least 0, these two comparisons fail for a missing handler as well as for a
    // wrong order, because Position gives -1 for a missing one.
    EXPECT_GT(config, images);
    EXPECT_GT(account, config);
    // First and last are equal, so each of the two handlers is registered for a single message and
    // not for a range.
    EXPECT_EQ(entries[config].first, BROAD_MSG_CONFIG_CHANGE);
    EXPECT_EQ(entries[config].last, BROAD_MSG_CONFIG_CHANGE);
    EXPECT_EQ(entries[account].first, ACCOUNT_STATUS_CHANGED);
    EXPECT_EQ(entries[account].last, ACCOUNT_STATUS_CHANGED);
    EXPECT_EQ(on_main([] { return NS_CU::CStatusManager::GetInstance(); }), status) << "the start-up's one kept";

    // The key file was read at the start: a later change is not seen.
    root_.write("/config/data/programkey.xml", "<programkey><item type=\"30\"><itemdata/></item></programkey>");
    std::string display, action;
    bool fromType = false;
    // The file now holds type 30, yet the name expected below is still the one that came from type
    // 29 at the start.
    EXPECT_TRUE(on_main([&] { return CommonUnits_GetProgramablekeyInfo(kSoftKey1, display, action, fromType); }));
    EXPECT_EQ(display, "Directory_Idle");
}

// Goes through Dispatch, so the return values can be checked too: 1 for the call-waiting area, 0
// for the others.
TEST_F(CommonUnitsStartTest, EachConfigurationAreaReachesItsUnit) {
    Init();
    // Codes the library has not seen yet (it keeps the last ones for the process).
    configParser_SetConfigString("CallWaitingOnCode", "*72");
    configParser_SetConfigString("CallWaitingOffCode", "*73");
    LogicStubRecorder::clear();
    EXPECT_EQ(on_main([] { return Dispatch(ST_CALLWAITING); }), 1);
    EXPECT_EQ(Codes(1, 1), std::vector<std::string>{"*72"}) << "the call-waiting code through the default account";

    LogicStubRecorder::clear();
    EXPECT_EQ(on_main([] { return Dispatch(ST_FEATURE_SYNC); }), 0);
    EXPECT_EQ(LogicStubRecorder::count("dnd_ResetSyncStatus"), 3) << "the synchronisation switched off, per account";

    // For these two areas only the return value is checked. They are kept out of the next loop,
    // which also demands that nothing is logged or called.
    for (WPARAM area : {NS_CU::ST_RINGFILE, NS_CU::ST_WALLPAPER})
        EXPECT_EQ(on_main([area] { return Dispatch(area); }), 0) << area;

    // Areas that no unit takes from this handler. WPARAM(-1) wraps to the largest unsigned value
    // and so tests the far end of the range. Recorder and log are cleared in every round, so a
    // leftover from one area cannot be blamed on the next.
    for (WPARAM area : {WPARAM(0), WPARAM(1), WPARAM(NS_CU::ST_CONTACT_PHOTO), WPARAM(-1), WPARAM(1000)}) {
        LogicStubRecorder::clear();
        log_->clear();
        EXPECT_EQ(on_main([area] { return Dispatch(area); }), 0) << area;
        EXPECT_TRUE(LogicStubRecorder::calls().empty()) << area;
        EXPECT_TRUE(log_->lines().empty()) << area;
    }
    // Still the single INVITE from the call-waiting step: none of the later areas caused another
    // code to be sent through account 1.
    EXPECT_EQ(posted(1, kInvite).size(), 1u);
}

TEST_F(CommonUnitsStartTest, AfterTheStopNothingReachesTheLibrarysHandlersAndTheWatchdogIsFedNoMore) {
    // The watchdog settings have to be on disk before Init, which starts the watchdog thread.
    root_.write("/config/system/system.ini", "[WatchDog]\nEnableWatchDog=1\nWatchDogTime=1\n");
    boardx::clear_journal();
    // Codes the library has not seen yet (it keeps the last ones for the process).
    configParser_SetConfigString("CallWaitingOnCode", "*82");
    configParser_SetConfigString("CallWaitingOffCode", "*83");
    Init();
    // Unlike Dispatch, deliver takes the path through the registered handlers. These two messages
    // prove that the path works before the stop, which gives the silence after it a meaning.
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_CALLWAITING, 0);
    deliver(ACCOUNT_STATUS_CHANGED, 0, LS_REGISTERING);
    EXPECT_EQ(Codes(1, 1), std::vector<std::string>{"*82"});
    EXPECT_EQ(Codes(0, 1), std::vector<std::string>{"*82"});
    ASSERT_TRUE(support::wait_until([] { return Feeds() >= 1; }, 10000ms));

    Final();
    // Turning the switch off would make the off code "*83" due. If a handler were still
    // registered, the messages below would send it, so the silence cannot come from unchanged
    // settings.
    configParser_SetConfigInt("CallWaitingSwitch", 0);
    LogicStubRecorder::clear();
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_CALLWAITING, 0);
    deliver(BROAD_MSG_CONFIG_CHANGE, ST_FEATURE_SYNC, 0);
    deliver(ACCOUNT_STATUS_CHANGED, 0, LS_REGISTERING);
    // The absence of a message cannot be waited for, so the queues are flushed before anything is
    // counted.
    flush();
    // The two are the "*82" calls from before the stop, one through account 0 and one through
    // account 1.
    EXPECT_EQ(posted(0, kInvite).size() + posted(1, kInvite).size(), 2u) << "no code after the stop";
    EXPECT_EQ(LogicStubRecorder::count("dnd_ResetSyncStatus"), 0);

    const std::vector<OrvxHandlerEntry> entries = orvx_msghandler_entries();
    EXPECT_FALSE(Has(entries, ProcessConfigChangeMSG));
    EXPECT_FALSE(Has(entries, ProcessAccountMSG));
    EXPECT_FALSE(HasId(entries, kFeatureKeySubscribeResult)) << "the feature synchronisation is gone";
    EXPECT_FALSE(Has(entries, NS_CU::CStatusManager::OnSystemMessage)) << "the status manager is gone";
    EXPECT_FALSE(Has(entries, NS_CU::CContactImageManager::OnMessage));
    EXPECT_EQ(NS_CU::CContactImageManager::Existing(), nullptr);

    EXPECT_EQ(msgGetThreadByName("app_WatchDog"), 0u);
    // The count is taken once the thread is known to be gone, then compared after a pause. Feeds
    // from before the stop are in both counts and do not disturb the result.
    const int fed = Feeds();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Feeds(), fed) << "fed no more";
}

}  // namespace
