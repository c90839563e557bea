// The flat dsskey_* functions on the started keys, with the real call logic beside them: lights,
// presses and long presses, key values and records, the expansion-module queries, the
// wireless-headset command through /dev/exp0 (a fake device in the process), and the
// busy-lamp-field list and pickup-menu wrappers.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DssKeyAutoBLFList.h"
#include "DssKeyBLFListParse.h"
#include "DssKeyManagerFixture.h"
#include "SessionManager.h"
#include "devport.h"
#include "lockgate.h"
#include "sidecardrv_exp.h"
#include "support/fake_device.h"

namespace dsskey_test {
namespace {

using support::LogicStubRecorder;

class DssKeyInterfaceTest : public DssKeyManagerTest {
protected:
    // A call placed through the session-bound key at the index.
    bool PlaceCall(int index) {
        // The result is false when the index holds no key or one that is not bound to a session,
        // so a test has to assert it before it relies on a call being up.
        return driver().run([index] {
            auto* key = dynamic_cast<CDssKeyBindSession*>(manager()->GetDsskeyInfoByKeyIndex(index));
            return key != nullptr && key->CallOutByDsskey();
        });
    }
};

TEST_F(DssKeyInterfaceTest, LightsOfLineAndExpansionKeysOutOfRangeOnlyLog) {
    Keys({{2, DT_SPEEDDIAL, "200"}});
    Keys({{1, DT_SPEEDDIAL, "300"}}, DMT_EXP_LYRA, 0);
    stubjournal::clear();
    driver().run([] {
        dsskey_LightCtrl(2, 1);
        dsskey_EXPLightCtrl(0, 1, 13);
    });
    // The expansion index is the first argument of the call but the last field of the recorded
    // light: expansion 0, key 1, light 13 is read back as {1, 13, 0}.
    EXPECT_EQ(support::key_lights(), (std::vector<support::KeyLight>{{2, 1}, {1, 13, 0}}));
    stubjournal::clear();
    driver().run([] {
        // The first two calls are refused as invalid, each with its own message. Key 40 and line
        // index 66 get as far as the key lookup, find nothing and account for the two null-pointer
        // messages. 66 is 64 + 2, so code that unpacked it as an identifier would light line key
        // 2, which exists here.
        dsskey_EXPLightCtrl(6, 0, 1);
        dsskey_EXPLightCtrl(0, -1, 1);
        dsskey_EXPLightCtrl(0, 40, 1);  // one past the module's keys: no key
        dsskey_LightCtrl(66, 1);        // not line key 2 of a packed identifier
    });
    EXPECT_TRUE(support::key_lights().empty());
    EXPECT_TRUE(logged("[Dsskey] invalid expansion key: exp[6] key[0]\n"));
    EXPECT_TRUE(logged("[Dsskey] invalid expansion key: exp[0] key[-1]\n"));
    EXPECT_EQ(logged_count("[Dsskey] Null dsskey pointer.\n"), 2);
}

TEST_F(DssKeyInterfaceTest, KeyValuesOfTheNumberKeysOnly) {
    Keys({{0, DT_LINE, "0", "", 0}, {1, DT_SPEEDDIAL, "100"}, {2, DT_BLF, "200"}, {3, DT_TRANSFER, "300"},
          {4, DT_BLFLIST, "400"}, {5, DT_MEET_ME_CONFERENCE, "500"}, {6, DT_DND, "600"}});
    struct Case {
        int index;
        bool found;
        const char* value;
    };
    const Case cases[] = {{0, false, "kept"}, {1, true, "100"}, {2, true, "200"},  {3, true, "300"},
                          {4, true, "400"},   {5, true, "500"},  {6, false, "kept"}, {9, false, "kept"}};
    // The string starts as "kept" to show that a refusal leaves the caller's value untouched. The
    // line key, the DND key and index 9, where no key was set up, are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::string value = "kept";
        EXPECT_EQ(driver().run([&] { return dsskey_GetDsskeyValue(manager()->GetDsskeyInfoByKeyIndex(c.index), value); }),
                  c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(DssKeyInterfaceTest, RecordsForTheKeyPanel) {
    // Type 30 is one the factory builds nothing for, which leaves a hole at index 1 between two
    // real keys.
    Keys({{0, DT_SPEEDDIAL, "100", "Office"}, {1, 30}, {2, DT_SPEEDDIAL, "200"}});
    driver().run([] {
        DssKeyLogicData one;
        // A failed ASSERT_TRUE returns from the lambda only, not from the test, and it compiles
        // only while the lambda returns void.
        ASSERT_TRUE(dsskey_GetDataForUI(DMT_LINEKEY_MODULE, 2, one, -1));
        EXPECT_EQ(one.strValue, "200");
        EXPECT_EQ(static_cast<int>(one.dsskeyID), static_cast<int>(DSSKEYINFO(DMT_LINEKEY_MODULE, 2, -1)));
        EXPECT_FALSE(dsskey_GetDataForUI(DMT_LINEKEY_MODULE, 1, one, -1));  // no key there
        std::list<DssKeyLogicData> range;
        // The range form leaves out positions without a key instead of adding empty records, so
        // the hole at index 1 and the places after key 2 do not show up in the list.
        ASSERT_TRUE(dsskey_GetDataForUI(DMT_LINEKEY_MODULE, 0, 5, range, -1));
        std::vector<std::string> labels;
        for (const DssKeyLogicData& record : range) labels.push_back(record.strLabel + "|" + record.strValue);
        EXPECT_EQ(labels, (std::vector<std::string>{"Office|100", "200|200"}));  // a speed dial's default: its value
        EXPECT_FALSE(dsskey_GetDataForUI(DMT_MEMKEY_MODULE, 0, 5, range, -1));
        EXPECT_EQ(dsskey_GetMaxVaildDsskeyIndex(), 2);
        EXPECT_EQ(dsskey_GetPerPageCount(), 10);
        EXPECT_EQ(dsskey_QueryDsskeyLocalPage(2, nullptr), 1);
        EXPECT_EQ(dsskey_GetAccountNum(), 2);
        EXPECT_EQ(GetLineKeyNum(), 4);
        EXPECT_EQ(GetMemKeyNum(), 18);
    });
}

TEST_F(DssKeyInterfaceTest, APressReachesTheKeysOnlyWhileTheKeypadLockAllowsThem) {
    Keys({{3, DT_SPEEDDIAL, "400", "", 0}});
    // The log prints the packed identifier as a plain int: line key 3 with expansion index -1 is
    // 0x00FFFFC3, printed as 16777155.
    const std::string pressed = "CDssKeyManager::OnDsskeyClick:" +
                                std::to_string(static_cast<int>(DSSKEYINFO(DMT_LINEKEY_MODULE, 3, -1))) +
                                ", ModuleType:0\n";
    driver().run([] { lockgatex_set_state(true, true, 0); });
    // The two presses of line key 3 are identical and only the second argument of
    // lockgatex_set_state differs. The absent log line shows that the refused press stopped before
    // the manager's click handler.
    EXPECT_FALSE(driver().run([] { return dsskey_OnDssKeyClick(DSSKEYINFO(DMT_LINEKEY_MODULE, 3, -1)); }));
    EXPECT_FALSE(logged(pressed));
    driver().run([] { lockgatex_set_state(true, false, 0); });
    driver().run([] { dsskey_OnDssKeyClick(DSSKEYINFO(DMT_LINEKEY_MODULE, 3, -1)); });
    EXPECT_TRUE(logged(pressed));
    EXPECT_TRUE(logged("[Dsskey]CDssKeyModule::OnKeyPress Type[13] ID[3]\n"));
    // Expansion identifiers find no module here.
    EXPECT_FALSE(driver().run([] { return dsskey_OnDssKeyClick(DSSKEYINFO(DMT_EXP_LYRA, 3, 0)); }));
    // glibc prints a null pointer as (nil), so this text depends on the C library the test runs
    // with.
    EXPECT_TRUE(logged("CDssKeyManager::OnDsskeyClick: pModule:(nil)\n"));
}

TEST_F(DssKeyInterfaceTest, ALongPressOpensTheKeysPageWithoutACallOrShowsTheSharedLine) {
    Keys({{1, DT_LINE, "0", "", 1}, {3, DT_SPEEDDIAL, "400", "", 0}});
    LogicStubRecorder::set_sca_status_shown(1);
    stubjournal::clear();
    // Neither of the first two modules has a key set up, yet the press opens the configuration
    // page. Line key 1 also answers true but adds no page record, so its return value alone does
    // not tell which of the two things happened.
    EXPECT_TRUE(driver().run([] { return dsskey_OnDssKeyLongClick(DSSKEYINFO(DMT_MEMKEY_MODULE, 4, -1)); }));
    EXPECT_TRUE(driver().run([] { return dsskey_OnDssKeyLongClick(DSSKEYINFO(DMT_EXP_LYRA, 3, 1)); }));
    EXPECT_TRUE(driver().run([] { return dsskey_OnDssKeyLongClick(DSSKEYINFO(DMT_LINEKEY_MODULE, 1, -1)); }));
    EXPECT_EQ(Panel(), (std::vector<std::string>{"config 1 4 -1", "config 39 3 -1"}));
    EXPECT_TRUE(logged("dsskey_OnDssKeyLongClick: dsskeyId=3\n"));
    ASSERT_TRUE(PlaceCall(3));
    // The page records of the earlier presses must go first, or the check for an empty panel would
    // find them.
    stubjournal::clear();
    EXPECT_FALSE(driver().run([] { return dsskey_OnDssKeyLongClick(DSSKEYINFO(DMT_MEMKEY_MODULE, 4, -1)); }));
    EXPECT_TRUE(Panel().empty());
}

TEST_F(DssKeyInterfaceTest, ExpansionQueriesFollowTheModulesTakenAsPresent) {
    driver().run([] {
        EXPECT_EQ(dsskey_GetEXPType(), DMT_NON);
        EXPECT_EQ(dsskey_GetEXPNum(), 0);
        EXPECT_FALSE(dsskey_IsEXPKey(static_cast<int>(DSSKEYINFO())));
        dsskeyx_set_exp_modules(DMT_EXP_LYRA, 2);
        EXPECT_EQ(dsskey_GetEXPType(), DMT_EXP_LYRA);
        EXPECT_EQ(dsskey_GetEXPNum(), 2);
        EXPECT_TRUE(dsskey_IsEXPKey(static_cast<int>(DSSKEYINFO(DMT_EXP_LYRA, 5, 1))));
        // DMT_EXP_PAVO is an expansion type as well, but an identifier counts only if its module
        // type is the one set as present.
        EXPECT_FALSE(dsskey_IsEXPKey(static_cast<int>(DSSKEYINFO(DMT_EXP_PAVO, 5, 1))));
        EXPECT_FALSE(dsskey_IsEXPKey(static_cast<int>(DSSKEYINFO(DMT_LINEKEY_MODULE, 5, -1))));
    });
}

TEST_F(DssKeyInterfaceTest, TheHeadsetCommandGoesToTheExpansionDeviceOnceItIsOpen) {
    // These calls must come before InitEXP, while no device is open. The helper refuses 0 as its
    // first argument just as it refuses -1.
    EXPECT_EQ(driver().run([] { return dsskey_EHSCtrl(2, 1); }), -14);
    EXPECT_EQ(dsskey_ehs_ctrl_helper(0, 2, 1), -14);
    EXPECT_EQ(dsskey_ehs_ctrl_helper(-1, 2, 1), -14);

    static_assert(sizeof(exp_msg) == 56, "the host's record");
    static_assert(EXP_IOC_SET_CONTROL == 0x40045A33, "the request");
    auto device = std::make_shared<support::FakeDevice>();
    // The size encoded in the request is 4 bytes while the record has 56, so the fake device is
    // told explicitly how much of the argument to keep.
    device->keep_argument(EXP_IOC_SET_CONTROL, sizeof(exp_msg));
    device->answer(EXP_IOC_SET_CONTROL, 0);
    // The fake has to be registered before InitEXP runs, since that is what opens /dev/exp0.
    support::RegisteredDevice registered("/dev/exp0", device);
    driver().run([] { GetEXPHelperInstance()->InitEXP(); });
    EXPECT_EQ(driver().run([] { return dsskey_EHSCtrl(0x12345, 7); }), 0);
    // The helper instance outlives this test, so the handle is closed and set back to -1;
    // otherwise later code would find the number of a closed device in it.
    driver().run([] {
        devClose(GetEXPHelperInstance()->GetEXPHandle());
        GetEXPHelperInstance()->SetEXPHandle(-1);
    });
    // The whole record is compared, so the bytes not set below must be zero. From 0x12345 only
    // 0x2345 is left, low byte first, and byte 2 stays zero because the leading 1 is dropped.
    std::string expected(sizeof(exp_msg), '\0');
    expected[0] = 0x45;  // the low 16 bits of the first argument
    expected[1] = 0x23;
    expected[16] = 7;  // the second argument
    EXPECT_EQ(device->arguments(EXP_IOC_SET_CONTROL), std::vector<std::string>{expected});
    // A single request also shows that opening the device sent it no command of its own.
    EXPECT_EQ(device->requests().size(), 1u);
}

TEST_F(DssKeyInterfaceTest, ADeferredListUpdateIsCaughtUpWhenTheLastCallEnds) {
    Keys({{0, DT_BLFLIST, "100", "", 0}, {3, DT_SPEEDDIAL, "400", "", 0}});
    configParser_SetConfigInt("AutoBlfListEnable", 1);
    // The call has to be up before the list arrives, because an update counts as deferred only
    // during a call.
    ASSERT_TRUE(PlaceCall(3));
    CBLFListParse full;
    driver().run([&] { manager()->UpDateBlfListRemoteStatus(0, &full); });
    EXPECT_TRUE(driver().run([] { return dsskey_IsNeedUpdateBlfList(); }));
    // During the call the hand-made keys take the list in place.
    EXPECT_EQ(driver().run([] { return manager()->GetDsskeyInfoByKeyIndex(0)->GetValue(); }), "");
    // Earlier posts are dropped here so that the one status query counted below can only come from
    // the end of the call.
    driver().clear();
    driver().run([] { CSessionManager::GetInstance()->ExitAllSession(nullptr); });
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 1);
    EXPECT_FALSE(driver().run([] { return dsskey_IsNeedUpdateBlfList(); }));
    configParser_SetConfigInt("AutoBlfListEnable", 0);
}

TEST_F(DssKeyInterfaceTest, ThePickupMenuIsEmptyUntilItIsBuilt) {
    driver().run([] {
        key_status record{};
        EXPECT_FALSE(dsskey_GetPickupMenuItem(record, 0));
        VeskList<std::string> lines;
        lines.push_back("old");
        // True does not mean that there are lines to show: the call succeeds without a menu and
        // empties the caller's list, removing "old".
        EXPECT_TRUE(dsskey_GetPickupMenuList(lines));
        EXPECT_EQ(lines.size(), 0u);
        EXPECT_FALSE(dsskey_BeNeedShowPickupMenu());
        EXPECT_TRUE(dsskey_CancelPickupMenuShow(0));
    });
}

}  // namespace
}  // namespace dsskey_test
