// Key identifiers, the name-to-type table, the factory's class per type and the key record.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "DssKeyBLFList.h"
#include "DssKeyFactory.h"
#include "DssKeyIntercom.h"
#include "DssKeyInterface.h"
#include "DssKeyModule.h"
#include "DssKeyURL.h"

namespace dsskey_test {
namespace {

struct IdCase {
    const char* what;
    DSSKEYINFO id;
    uint32_t raw;
    int module;
    int key;
    int exp;
    bool valid;
    int absolute;
};

// The module type fills the top byte, the expansion index the next 18 bits and the key the low
// six. Key 5 of expansion index 2 on DMT_EXP_PAVO is therefore 0x26 on top and 2 * 64 + 5 = 133
// below. An expansion index of -1 sets all 18 of its bits, which turns line key 7 into 0x00FFFFC7.
TEST(DssKeyInfo, PacksModuleExpansionAndKeyAndNumbersKeysPhoneWide) {
    // Expansion keys are numbered after 30 phone keys, 40 to a module: 30 + 2 * 40 + 5 = 115, and
    // 30 + 5 * 40 + 39 = 269 for the last row of keys. An absolute index of 0 does not prove a
    // first key: the empty identifier gives it, and so do module type 2 and the headset adapter,
    // although both are valid.
    const IdCase cases[] = {
        {"expansion key", DSSKEYINFO(DMT_EXP_PAVO, 5, 2), 0x26000000u + 2 * 64 + 5, 38, 5, 2, true, 115},
        {"line key, negative expansion index", DSSKEYINFO(DMT_LINEKEY_MODULE, 7, -1), 0x00FFFFC7u, 0, 7, -1, true, 7},
        {"memory key", DSSKEYINFO(DMT_MEMKEY_MODULE, 29, -1), 0x01FFFFDDu, 1, 29, -1, true, 29},
        {"last key of the last module", DSSKEYINFO(DMT_EXP_VELA, 39, 5), 0x28000000u + 5 * 64 + 39, 40, 39, 5, true, 269},
        {"empty", DSSKEYINFO(), 0xFF000000u, 255, 0, 0, false, 0},
        {"unknown module type", DSSKEYINFO(2), 2u, 0, 2, -1, true, 2},
        {"module type 2", DSSKEYINFO(static_cast<DSSKEY_MODULE_TYPE>(2), 3, 1), 0x02000043u, 2, 3, 1, true, 0},
        {"headset adapter", DSSKEYINFO(DMT_EXP_EHS, 1, 0), 0x29000001u, 41, 1, 0, true, 0},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The int is cast on to unsigned because a top byte of 0xFF makes it negative, while the
        // table holds unsigned values.
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int>(c.id)), c.raw);
        EXPECT_EQ(c.id.ModuleType(), c.module);
        EXPECT_EQ(c.id.KeyIndex(), c.key);
        EXPECT_EQ(c.id.ExpIndex(), c.exp);
        EXPECT_EQ(c.id.valid(), c.valid);
        EXPECT_EQ(c.id.GetAbsoluteIndex(), c.absolute);
    }
    // 0x27 is module type 39 and 0x45 is 64 + 5, so the value names key 5 of expansion index 1.
    DSSKEYINFO copy;
    copy = static_cast<int>(0x27000045u);  // assigned from an int: the raw value
    EXPECT_EQ(copy.GetAbsoluteIndex(), 5 + 30 + 40);
    const DSSKEYINFO other = copy;
    EXPECT_EQ(static_cast<int>(other), static_cast<int>(copy));
    EXPECT_TRUE(DSSKEYINFO::IsEXPModule(39));
    EXPECT_FALSE(DSSKEYINFO::IsEXPModule(41));
    EXPECT_EQ(sizeof(DSSKEYINFO), 4u);
}

TEST(DssKeyInfo, NamesGiveTheirTypeExactlyAndOnlyTheNamedTypesAreValid) {
    const std::pair<const char*, int> names[] = {
        {"Meet-me", 55}, {"meet-me", 0}, {"KeyGuard", 0}, {"", 0},  {"N/A", 0},       {"Line", 15},
        {"ShareLine", 21}, {"Quick-Setup", 41}, {"Directories", 61}, {"Emergency", 60}, {"Line ", 0},
    };
    // A name has to match in case and to its last character: "meet-me" and "Line " with a trailing
    // blank find nothing. The answer is then 0, the same as for "N/A" and the empty name.
    for (const auto& [name, type] : names) EXPECT_EQ(CDssKeyManager::GetDssKeyType(name), type) << name;

    std::set<int> named;
    // A row with a null name ends the table. The set merges rows that share a type, so 42 counts
    // distinct types, not rows.
    for (const DssKeyTypeName* row = kDssKeyTypeNames; row->name != nullptr; ++row) named.insert(row->type);
    EXPECT_EQ(named.size(), 42u);
    for (int type = -1; type <= 67; ++type)
        EXPECT_EQ(CDssKeyModule::IsValidDsskeyType(static_cast<DssKey_Type>(type)), named.count(type) == 1) << type;
    EXPECT_FALSE(CDssKeyModule::IsValidDsskeyType(DT_KEYGUARD));
    EXPECT_FALSE(CDssKeyModule::IsValidDsskeyType(DT_RETRIEVE_PARK));
    EXPECT_FALSE(CDssKeyModule::IsValidDsskeyType(DT_TYPE_END));
}

TEST(DssKeyInfo, TheFactoryBuildsEachTypesClassAndNothingForTheGaps) {
    const std::set<int> none = {26, 28, 29, 30, 31, 32, 33, 36, 37, 43, 44, 47, 48, 49, 51, 52, 53, 54, 62, 63, 64, 65, -1};
    const std::set<int> sessionBound = {9, 10, 12, 13, 14, 15, 16, 21, 23, 24, 39, 55};
    for (int type = -1; type <= 65; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<CDssKey> key(CDssKeyFactory::Create(type));
        if (none.count(type) != 0) {
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_NE(key, nullptr);
        // Among the types built here, DT_PUBLICHOLD alone reports a type other than the one asked
        // for.
        EXPECT_EQ(key->GetDsskeyType(), type == DT_PUBLICHOLD ? DT_NA : type);
        EXPECT_EQ(dynamic_cast<CDssKeyBindSession*>(key.get()) != nullptr, sessionBound.count(type) == 1);
        EXPECT_EQ(key->GetEXPModuleIndex(), -1);  // no module yet
        EXPECT_FALSE(key->GetKeyInfo().valid());
    }
    // The probe is a null pointer that only carries the class to look for. If the factory built
    // nothing, the cast gives null too, so a false answer does not prove that a key exists.
    const auto isA = [](int type, auto* probe) {
        std::unique_ptr<CDssKey> key(CDssKeyFactory::Create(type));
        return dynamic_cast<decltype(probe)>(key.get()) != nullptr;
    };
    EXPECT_TRUE(isA(DT_LINE, static_cast<CDssKeyLine*>(nullptr)));
    EXPECT_TRUE(isA(DT_BLF, static_cast<CDssKeyBLF*>(nullptr)));
    EXPECT_TRUE(isA(DT_BLFLIST, static_cast<CDssKeyBLFBase*>(nullptr)));
    EXPECT_TRUE(isA(DT_INTERCOM, static_cast<CDssKeyBLFBase*>(nullptr)));
    EXPECT_FALSE(isA(DT_BLA, static_cast<CDssKeyBLFBase*>(nullptr)));
    EXPECT_TRUE(isA(DT_MEET_ME_CONFERENCE, static_cast<CDssKeyMeetMeConference*>(nullptr)));
    EXPECT_TRUE(isA(DT_URL, static_cast<NS_TA::CTaskActionCallbackBase*>(nullptr)));
}

// Fields are filled first so that clear() has something to undo. Most go back to -1, but
// iLineKeyKind goes to 0 and the module type to 255, which is also the top byte of the empty
// identifier.
TEST(DssKeyInfo, AClearedRecordIsEmpty) {
    DssKeyLogicData record;
    record.eDKType = DT_BLF;
    record.strLabel = "Ann";
    record.iModuleType = DMT_EXP_LYRA;
    record.iKeyIndex = 4;
    record.dsskeyID = DSSKEYINFO(DMT_EXP_LYRA, 4, 1);
    const DssKeyLogicData copy = record;
    EXPECT_EQ(copy.strLabel, "Ann");
    EXPECT_EQ(static_cast<int>(copy.dsskeyID), static_cast<int>(record.dsskeyID));
    record.clear();
    EXPECT_EQ(record.eDKType, -1);
    EXPECT_EQ(record.iModuleType, 255);
    EXPECT_EQ(record.iKeyIndex, -1);
    EXPECT_EQ(record.iLineKeyKind, 0);
    EXPECT_EQ(record.iStatus, -1);
    EXPECT_EQ(record.iLineID, -1);
    EXPECT_EQ(record.iEXPIndex, -1);
    EXPECT_TRUE(record.strLabel.empty());
    EXPECT_FALSE(record.dsskeyID.valid());
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int>(record.dsskeyID)), 0xFF000000u);
}

}  // namespace
}  // namespace dsskey_test
