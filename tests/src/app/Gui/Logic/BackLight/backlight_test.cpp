// The backlight: the top event decides the level and its time flips it, "reset" and equal
// priorities, the levels of the display and the key modules, closed events and configuration
// changes, the event table's file, kinds the table lacks, and the warnings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include "BackLightEventParse.h"
#include "BackLightInterface.h"
#include "BackLightManager.h"
#include "DssKeyEXPHelper.h"
#include "backlight_fixture.h"
#include "knobstore.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace backlight_test {
namespace {

using namespace std::chrono_literals;
using Levels = std::vector<int>;

BackLightManager* manager() { return BackLightManager::GetInstance(); }

// Longer than any time of the tables here: what has not flipped by then does not flip.
constexpr auto kBeyondTheTimes = 1500ms;
// The test's own message to the modules' drawing queue.
constexpr MSGID kBarrier = 0x00FFFF02;

TEST_F(BackLightTest, TheTopEventDecidesAndResetDimsAfterItsTime) {
    on_main([] { backlight_Init(); });
    EXPECT_EQ(levels(), Levels{70});  // "reset" applied at the start
    ASSERT_TRUE(wait_levels(2));
    EXPECT_EQ(levels(), (Levels{70, 20}));  // after "BacklightTime" seconds
    EXPECT_EQ(logged("OnTimerOut InactiveLevel[2]\n"), 1);

    // A call outranks "reset": bright, and its dimming time stops.
    clear();
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_TALK, true); });
    EXPECT_EQ(levels(), Levels{70});
    EXPECT_EQ(logged("backlight_RegisterEvent eType(3) Register(1)\n"), 1);
    EXPECT_EQ(logged("DoEvent ActiveLevel[7]\n"), 1);
    // "reset" under the call changes nothing.
    on_main([] { backlight_Reset(); });
    std::this_thread::sleep_for(kBeyondTheTimes);
    EXPECT_EQ(levels(), Levels{70});

    // The call ends: "reset" again, which dims after its time.
    clear();
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_TALK, false); });
    EXPECT_EQ(levels(), Levels{70});
    EXPECT_EQ(logged("BackLight Earse Event(3)\n"), 1);
    ASSERT_TRUE(wait_levels(2));
    EXPECT_EQ(levels(), (Levels{70, 20}));

    // "reset" as the top event lights again and starts its time over.
    clear();
    on_main([] { backlight_Reset(); });
    EXPECT_EQ(levels(), Levels{70});
    ASSERT_TRUE(wait_levels(2));
    EXPECT_EQ(levels(), (Levels{70, 20}));
}

TEST_F(BackLightTest, EqualPrioritiesFlippingTimesAndNoBacklightTime) {
    write_table(
        "<backlight>\n"
        "  <event eventname=\"reset\" priority=\"3\" initlight=\"1\" time=\"0\"/>\n"
        "  <event eventname=\"misscall\" priority=\"3\" initlight=\"0\" time=\"-1\"/>\n"
        "  <event eventname=\"network\" priority=\"2\" initlight=\"0\" time=\"300\"/>\n"
        "</backlight>\n");
    configParser_SetConfigInt("BacklightTime", 0);
    on_main([] { manager(); });
    EXPECT_EQ(levels(), Levels{70});
    // An equal priority number does not outrank: the level stays, the event is registered.
    clear();
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_MISSCALL, true); });
    EXPECT_EQ(levels(), Levels{});
    EXPECT_NE(on_main([] { return manager()->FindItemByType(BACK_LIGHT_MISSCALL); }), nullptr);
    // Starting dim, the network trouble brightens after its 300 ms.
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_NETWORK, true); });
    ASSERT_TRUE(wait_levels(2));
    EXPECT_EQ(levels(), (Levels{20, 70}));
    EXPECT_EQ(logged("OnTimerOut ActiveLevel[7]\n"), 1);
    // Withdrawn, "reset" (the first of the two equals) is applied: with "BacklightTime" 0 the
    // display stays bright.
    clear();
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_NETWORK, false); });
    EXPECT_EQ(on_main([] { return manager()->GetTopEvent().eType; }), BACK_LIGHT_RESET);
    std::this_thread::sleep_for(kBeyondTheTimes);
    EXPECT_EQ(levels(), Levels{70});
    // A withdrawn event that is not the top one changes nothing.
    clear();
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_MISSCALL, false); });
    EXPECT_EQ(levels(), Levels{});
    EXPECT_EQ(on_main([] { return manager()->FindItemByType(BACK_LIGHT_MISSCALL); }), nullptr);
}

TEST_F(BackLightTest, TheDisplayTakesTenTimesTheLevelAndLyraAndVelaModulesTheirValue) {
    const struct {
        DSSKEY_MODULE_TYPE model;
        int modules;
        int level;
        int percent;
        std::vector<int32_t> values;  // per module index
    } cases[] = {
        {DMT_EXP_LYRA, 2, 7, 70, {60, 60}}, {DMT_EXP_VELA, 1, 10, 100, {80}}, {DMT_EXP_LYRA, 1, 0, 0, {0}},
        {DMT_EXP_LYRA, 2, 12, 100, {}},     {DMT_EXP_VELA, 2, -1, 0, {}},     {DMT_EXP_PAVO, 2, 7, 70, {}},
        {DMT_NON, 0, 5, 50, {}},
    };
    on_main([] { manager(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " level " + std::to_string(c.level));
        dsskeyx_set_exp_modules(c.model, c.modules);
        clear();
        const int level = c.level;
        const HTHREAD drawer = drawer_->handle();
        const int barriers = drawer_->count(kBarrier);
        on_main([level, drawer] {
            manager()->SetBacklightLevel(level);
            msgPostMsgToThread(drawer, kBarrier, 0, 0);  // behind what the level posted
        });
        EXPECT_EQ(levels(), Levels{c.percent});
        ASSERT_TRUE(support::wait_until([&] { return drawer_->count(kBarrier) > barriers; }, 5s));
        // What came between the previous barrier and this case's one.
        std::vector<support::QueueMessage> posted, current;
        for (const support::QueueMessage& msg : drawer_->messages()) {
            if (msg.id != kBarrier) {
                current.push_back(msg);
                continue;
            }
            posted.swap(current);
            current.clear();
        }
        ASSERT_EQ(posted.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            const support::QueueMessage& msg = posted[i];
            EXPECT_EQ(msg.id, 0x6001u);
            EXPECT_EQ(msg.wparam, 47);
            EXPECT_EQ(msg.lparam, 0);
            ASSERT_EQ(msg.extra.size(), 8u);
            int32_t data[2];
            std::memcpy(data, msg.extra.data(), sizeof data);
            EXPECT_EQ(data[0], static_cast<int32_t>(i));
            EXPECT_EQ(data[1], c.values[i]);
        }
    }
    dsskeyx_set_exp_modules(DMT_NON, 0);

    const struct {
        int level;
        bool valid;
        int value;
    } values[] = {{0, true, 0},   {1, true, 20},  {2, true, 20},  {3, true, 40},   {5, true, 40}, {6, true, 60},
                  {8, true, 60},  {9, true, 80},  {10, true, 80}, {-1, false, -7}, {11, false, -7}};
    for (const auto& v : values) {
        int out = -7;
        EXPECT_EQ(BackLightManager::GetExpLightValueByLevel(out, v.level), v.valid) << v.level;
        EXPECT_EQ(out, v.value) << v.level;
    }
}

TEST_F(BackLightTest, ClosedEventsLeaveTheLevelToTheCallerAndTheBacklightSettingsApplyAgain) {
    on_main([] { backlight_Init(); });
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_TALK, true); });
    clear();
    on_main([] { backlight_SetBacklightLevel(5); });  // events open: no effect
    EXPECT_EQ(levels(), Levels{});
    on_main([] { backlight_OpenBacklightEvent(false); });
    on_main([] { backlight_SetBacklightLevel(5); });
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_TALK, false); });  // closed: no level
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_TALK, true); });
    on_main([] { backlight_OpenBacklightEvent(false); });
    EXPECT_EQ(levels(), Levels{50});
    on_main([] { backlight_OpenBacklightEvent(true); });  // the top event again
    EXPECT_EQ(levels(), (Levels{50, 70}));

    // The backlight settings changed (area 85): the top event with the new level; other areas
    // are not the backlight's.
    configParser_SetConfigInt("ActiveLevel", 9);
    clear();
    for (WPARAM area : {86, 11, 85}) msgPostMsgToThread(host_->handle(), BROAD_MSG_CONFIG_CHANGE, area, 0);
    on_main([] {});
    EXPECT_EQ(levels(), Levels{90});
    on_main([] { backlight_RefreshEvent(); });
    EXPECT_EQ(levels(), (Levels{90, 90}));
    on_main([] { backlight_UnInit(); });
    clear();
    msgPostMsgToThread(host_->handle(), BROAD_MSG_CONFIG_CHANGE, 85, 0);
    on_main([] {});
    EXPECT_EQ(levels(), Levels{});
}

TEST_F(BackLightTest, TheTableKeepsTheFirstOfEachKnownKindAndDropsBrokenEvents) {
    write_table(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<backlight>\n"
        "  <lead eventname=\"lighten\" priority=\"4\"/>\n"  // before the first event: not read
        "  <event eventname=\"talk\" priority=\"1\" initlight=\"1\" time=\"-1\"/>\n"
        "  <!-- a comment -->\n"
        "  <event eventname=\"talk\" priority=\"9\" initlight=\"0\" time=\"5\"/>\n"
        "  <event eventname=\"party\" priority=\"2\"/>\n"
        "  <event eventname=\"network\" priority=\"2\" time=\"-2\"/>\n"
        "  <event eventname=\"misscall\" priority=\"2\" initlight=\"-1\"/>\n"
        "  <event eventname=\"reset\" priority=\"-1\"/>\n"
        "  <other eventname=\"account\" priority=\"5\" initlight=\"1\" time=\"700\"/>\n"
        "  <event eventname=\"forwardcall\" priority=\"x\"/>\n"
        "</backlight>\n");
    const BackLightEventParse table;
    EXPECT_EQ(logged("BackLightEventParse::LoadEventData file data error"), 4);
    EXPECT_EQ(logged("BackLightEventParse::StringToType string error!"), 1);
    const struct {
        BACK_LIGHT_TYPE type;
        int priority, initLight, brightTimer;
        bool listed;
    } cases[] = {
        {BACK_LIGHT_TALK, 1, 1, -1, true},        {BACK_LIGHT_ACCOUNT, 5, 1, 700, true},
        {BACK_LIGHT_FORWARDCALL, 0, 0, 0, true},  // absent or not numbers: 0
        {BACK_LIGHT_LIGHTEN, 0, 1, -1, false},    {BACK_LIGHT_NETWORK, 0, 1, -1, false},
        {BACK_LIGHT_MISSCALL, 0, 1, -1, false},   {BACK_LIGHT_RESET, 0, 1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        clear();
        const BackLightEvent event = table.GetEventDataByType(c.type);
        EXPECT_EQ(event.eType, c.type);  // also the default event of a kind the table lacks
        EXPECT_EQ(event.priority, c.priority);
        EXPECT_EQ(event.initLight, c.initLight);
        EXPECT_EQ(event.brightTimer, c.brightTimer);
        EXPECT_EQ(logged("BackLightEventParse::GetEventDataByType input type error"), c.listed ? 0 : 1);
    }

    // No root element, or no file: an empty table, and the display stays at "ActiveLevel".
    write_table("<lights/>");
    clear();
    const BackLightEventParse rootless;
    EXPECT_EQ(logged("BackLightEventParse::LoadEventData find root node error!"), 1);
    std::filesystem::remove(root_.path("/phone/resource/device-res/backLight/backLight.xml"));
    clear();
    on_main([] {
        backlight_RegisterEvent(BACK_LIGHT_TALK, true);
        backlight_RegisterEvent(BACK_LIGHT_NETWORK, true);
        backlight_RegisterEvent(BACK_LIGHT_TALK, false);
    });
    EXPECT_EQ(logged("BackLightEventParse::LoadEventData load file error!"), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(levels(), Levels{70});
}

// A kind the table lacks is registered once however often it comes, and can be withdrawn.
TEST_F(BackLightTest, AKindTheTableLacksIsOneEntryThatCanBeWithdrawn) {
    on_main([] {
        for (int i = 0; i < 100; ++i) backlight_RegisterEvent(BACK_LIGHT_LIGHTEN, true);
        manager()->PrintfBackLightInfo();
    });
    EXPECT_EQ(logged("******PrintfBackLightInfo******\n"), 2);
    EXPECT_EQ(logged("eType[1], initLight[1], priority[3], brightTimer[0]\n"), 1);
    EXPECT_EQ(logged("eType[5], initLight[1], priority[0], brightTimer[-1]\n"), 1);
    on_main([] { backlight_RegisterEvent(BACK_LIGHT_LIGHTEN, false); });
    EXPECT_EQ(on_main([] { return manager()->FindItemByType(BACK_LIGHT_LIGHTEN); }), nullptr);
    EXPECT_EQ(on_main([] { return manager()->GetTopEvent().eType; }), BACK_LIGHT_RESET);

    // Kinds outside the table's range, and "reset", which always stays.
    clear();
    on_main([] {
        manager()->AddEvent(static_cast<BACK_LIGHT_TYPE>(8));
        manager()->AddEvent(BACK_LIGHT_NONE);
        manager()->EarseEvent(BACK_LIGHT_RESET);
        manager()->EarseEvent(static_cast<BACK_LIGHT_TYPE>(9));
    });
    EXPECT_EQ(logged("BackLightManager::AddEvent type error!"), 2);
    EXPECT_EQ(logged("BackLightManager::EarseEvent can not earse default type!"), 1);
    EXPECT_EQ(logged("BackLightManager::EarseEvent type error!"), 1);
    EXPECT_NE(on_main([] { return manager()->FindItemByType(BACK_LIGHT_RESET); }), nullptr);
    // ClearData leaves "reset" alone.
    on_main([] {
        manager()->AddEvent(BACK_LIGHT_TALK);
        manager()->ClearData();
    });
    EXPECT_EQ(on_main([] { return manager()->FindItemByType(BACK_LIGHT_TALK); }), nullptr);
    EXPECT_NE(on_main([] { return manager()->FindItemByType(BACK_LIGHT_RESET); }), nullptr);
}

}  // namespace
}  // namespace backlight_test
