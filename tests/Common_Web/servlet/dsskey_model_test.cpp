// The programmable-key model over fixture key files in a test root: the type and setting rules,
// the key numbers of a page, reading keys, storing pages with the line-key lock, the ini copies,
// the announcements to a stand-in phone application, the factory keys and the choice lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "DssKeyModel.h"
#include "dsskey_fixture.h"
#include "knobstore.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/outside_checks.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Type numbers in the order GetDKtypeList must offer them for DSSK_LINE, DSSK_MEMORY and DSSK_EXP.
// The tests compare whole vectors, so moving a number fails them just as dropping one does.
const std::vector<int> kLineTypes = {0,  15, 13, 16, 39, 12, 9,  23, 10, 14, 11, 40, 45, 22,
                                     27, 38, 46, 1,  2,  3,  4,  5,  7,  8,  25, 35, 24, 18,
                                     20, 34, 42, 41, 17, 50, 55, 56, 57, 58, 60, 59, 61};
// The same for DSSK_PROGRAM. It is not a subset of the list above: 28, 30 and 44, for instance,
// appear only here, while 15, 16 and 39 appear only there.
const std::vector<int> kProgramTypes = {0, 13, 9, 23, 40, 45, 22, 27, 28, 30, 31, 38, 46,
                                        2, 5,  7, 8,  32, 47, 33, 43, 44, 34, 50, 55, 61};

// Works on a copy, so the shared constants stay intact. The remaining numbers keep their order,
// which the vector comparisons rely on, and a number in `gone` that the list lacks is simply
// ignored.
std::vector<int> without(std::vector<int> types, std::initializer_list<int> gone) {
    for (int type : gone) types.erase(std::remove(types.begin(), types.end(), type), types.end());
    return types;
}

using DssKeyModelTest = DssKeyModelFixture;

// Runs through the full grid of four settings and four modules. The one refused pair is the label
// on DSSK_MEMORY.
TEST_F(DssKeyModelTest, EachModuleHasTheSettingsItCanStore) {
    for (int para = 0; para <= 3; ++para) {
        for (int model = 0; model <= 3; ++model) {
            const bool expected = !(para == DSSK_PARA_LABEL && model == DSSK_MEMORY);
            EXPECT_EQ(model_.CheckSupportParamer(Para(para), Model(model)), expected) << para << " " << model;
        }
    }
    // The casts in Para and Model let numbers outside the enumerations through. 4 is one past the
    // last setting and -1 lies below the first module, and both must be refused.
    EXPECT_FALSE(model_.CheckSupportParamer(Para(4), DSSK_LINE));
    EXPECT_FALSE(model_.CheckSupportParamer(DSSK_PARA_VALUE, Model(-1)));
    // Repeated calls have to return the same object, and its dynamic type must be the derived
    // model, so that callers holding the pointer get the derived rules.
    EXPECT_EQ(GetModelInitObj(), GetModelInitObj());
    EXPECT_NE(dynamic_cast<Dsskey_Kestrel_Model*>(GetModelInitObj()), nullptr);
}

TEST_F(DssKeyModelTest, TypesOfferedByModuleInThePagesOrderFollowTheNetworkSwitch) {
    const struct {
        const char* bsft;  // stored "BSFTActive"
        std::vector<int> line;
        std::vector<int> program;
    } cases[] = {
        {"1", kLineTypes, kProgramTypes},
        {"", kLineTypes, kProgramTypes},  // set but empty: not "0"
        {"0", without(kLineTypes, {39, 46, 20, 55, 56, 57, 58, 59, 60}), without(kProgramTypes, {44, 46, 55})},
    };
    // The same model_ serves all cases, so a changed "BSFTActive" has to show in the next query
    // without building a new model.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("BSFTActive=") + c.bsft);
        configParser_SetConfigString("BSFTActive", c.bsft);
        for (DSSK_MODEL_TYPE model : {DSSK_MEMORY, DSSK_LINE, DSSK_EXP}) EXPECT_EQ(Types(model), c.line) << model;
        EXPECT_EQ(Types(DSSK_PROGRAM), c.program);
    }
    // Back to "1" for the rest of the test: with "0" type 39 would no longer be offered, and the
    // loop below expects it on each module but DSSK_PROGRAM.
    configParser_SetConfigString("BSFTActive", "1");
    DssKey_Model_Base& base = model_;
    // The qualified call bypasses virtual dispatch and asks the base class itself. It accepts 49,
    // which the derived model refuses for each module in the loop below, so the derived check
    // narrows the base one.
    EXPECT_TRUE(base.DssKey_Model_Base::CheckSupportDKtype(DSSK_LINE, 49));
    EXPECT_FALSE(base.DssKey_Model_Base::CheckSupportDKtype(DSSK_LINE, 62));
    for (int model = 0; model <= 3; ++model) {
        EXPECT_FALSE(model_.CheckSupportDKtype(Model(model), 49)) << model;
        EXPECT_EQ(model_.CheckSupportDKtype(Model(model), 28), model == DSSK_PROGRAM) << model;
        EXPECT_EQ(model_.CheckSupportDKtype(Model(model), 15), model != DSSK_PROGRAM) << model;
        EXPECT_EQ(model_.CheckSupportDKtype(Model(model), 39), model != DSSK_PROGRAM) << model;
    }

    VeskList<DssKey_Type> list;
    // The 99 put in beforehand shows that GetDKtypeList appends to the list and does not clear it.
    list.push_back(99);
    ASSERT_TRUE(model_.GetDKtypeList(&list, DSSK_PROGRAM));
    std::vector<int> appended = Values(list);
    EXPECT_EQ(appended.front(), 99);
    EXPECT_EQ(std::vector<int>(appended.begin() + 1, appended.end()), kProgramTypes);
    EXPECT_FALSE(model_.GetDKtypeList(&list, Model(4)));
    EXPECT_FALSE(model_.GetDKtypeList(nullptr, DSSK_LINE));
    // The call with the unknown module 4 must add nothing, so the size is still the 99 plus one
    // full program list.
    EXPECT_EQ(list.size(), 1 + static_cast<int>(kProgramTypes.size()));
}

// A setting counts only when the module can store it and the key rules enable it. Type 16 shows
// the difference: it has a label on DSSK_LINE but not on DSSK_MEMORY.
TEST_F(DssKeyModelTest, SettingsOfAKeyDependOnModuleTypeAndNumber) {
    // has: CheckSupportParamer and EnableParamer, in the order value, line, label, extension.
    const struct {
        DSSK_MODEL_TYPE model;
        int type;
        int index;
        std::vector<bool> has;
        // Whether the value is picked from a list of choices instead of typed in. Among these
        // cases that holds for types 15 and 21 on a line key.
        bool valueChoices;
    } cases[] = {
        {DSSK_LINE, 15, 3, {true, true, false, false}, true},
        {DSSK_LINE, 21, 3, {true, false, true, false}, true},
        {DSSK_LINE, 16, 4, {true, true, true, true}, false},
        {DSSK_LINE, 39, 5, {false, true, false, false}, false},
        {DSSK_LINE, 0, 5, {false, false, false, false}, false},
        {DSSK_LINE, 55, 6, {true, true, true, true}, false},
        {DSSK_MEMORY, 13, 1, {true, true, false, false}, false},
        {DSSK_MEMORY, 16, 1, {true, true, false, true}, false},
        {DSSK_PROGRAM, 13, 1, {true, true, true, false}, false},
        {DSSK_PROGRAM, 13, 4, {true, true, true, false}, false},
        {DSSK_PROGRAM, 13, 5, {true, true, false, false}, false},
        {DSSK_PROGRAM, 13, -1, {true, true, false, false}, false},
        {DSSK_PROGRAM, 15, 1, {false, true, true, false}, false},
        {DSSK_EXP, 16, 0, {true, true, false, true}, false},  // module kind not known yet
    };
    // The key number matters for program keys: type 13 has a label on keys 1 and 4, but not on 5
    // or on -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " type " << c.type << " key " << c.index);
        EXPECT_EQ(Has(c.model, c.type, c.index), c.has);
        EXPECT_EQ(model_.IsAttrWithList(c.type, DSSK_PARA_VALUE, c.model), c.valueChoices);
        // This asks how a setting is edited, not whether the key has it. The line therefore comes
        // with choices even for type 0, whose line is disabled.
        EXPECT_TRUE(model_.IsAttrWithList(c.type, DSSK_PARA_LINE, c.model));
        EXPECT_FALSE(model_.IsAttrWithList(c.type, DSSK_PARA_LABEL, c.model));
    }
    EXPECT_FALSE(model_.EnableParamer(Para(4), DSSK_LINE, 16, 1));

    // The label of an expansion key follows the kind of the attached module.
    const struct {
        // The reply packs several facts into one number. 1 + 16 * 2 = 33 is one module of type 2,
        // and 1 + 16 * 1 + 1024 = 1041 is one module of type 1 with a headset, which must come out
        // as kind 2.
        LRESULT reply;
        int kind;
        std::vector<bool> label16And15;
    } modules[] = {
        {1 + 16 * 2, 2, {true, false}}, {1 + 16 * 1, 1, {false, false}}, {1 + 16 * 1 + 1024, 2, {true, false}}};
    for (const auto& m : modules) {
        // The order matters: the answer has to be in place before GetKeyIndexList, since that call
        // queries the phone application and sets the module kind that EnableParamer then goes by.
        phone.answer(kEnumExtension, m.reply);
        Key_Display display;
        model_.GetKeyIndexList(&display, DSSK_EXP, 1);
        EXPECT_EQ(model_.expModuleKind(), m.kind) << m.reply;
        // On kind 2 a key of type 16 has a label and one of type 15 has none. On kind 1 neither
        // has.
        EXPECT_EQ((std::vector<bool>{model_.EnableParamer(DSSK_PARA_LABEL, DSSK_EXP, 16, 0),
                                     model_.EnableParamer(DSSK_PARA_LABEL, DSSK_EXP, 15, 0)}),
                  m.label16And15)
            << m.reply;
    }
}

TEST_F(DssKeyModelTest, KeyNumbersOfAPage) {
    const struct {
        DSSK_MODEL_TYPE model;
        int page;
        LRESULT reply;  // to the expansion query
        // How `numbers` is to be read. With 1 it holds the first and last key of a range, with 2
        // it names each key, and with 0 it is empty. A line page has nine keys, so page 2 is the
        // range 10 to 18.
        int kind;
        int shownPage;
        int count;
        // Program keys need the spelled-out form because 11 is missing. Expansion keys start at 0
        // on each page, and the range ends at 39 for module type 2 and at 37 for type 1.
        std::vector<int> numbers;
    } cases[] = {
        {DSSK_LINE, 1, 0, 1, 1, 3, {1, 9}},
        {DSSK_LINE, 2, 0, 1, 2, 3, {10, 18}},
        {DSSK_LINE, 3, 0, 1, 3, 3, {19, 27}},
        {DSSK_LINE, 4, 0, 0, 4, 3, {}},  // no such page: nothing to show or store
        {DSSK_PROGRAM, 1, 0, 2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}},
        {DSSK_MEMORY, 1, 0, 0, -1, 0, {}},
        {Model(4), 1, 0, 0, -1, 0, {}},
        {DSSK_EXP, 3, 2 + 16 * 2, 0, 3, 2, {}},
        {DSSK_EXP, 2, 2 + 16 * 2, 1, 2, 2, {0, 39}},
        {DSSK_EXP, 2, 2 + 16 * 1, 1, 2, 2, {0, 37}},
        {DSSK_EXP, 0, 2 + 16 * 2, 0, 0, 2, {}},
        {DSSK_EXP, 1, -1, 0, 1, 0, {}},  // no phone application
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " page " << c.page);
        // The reply also limits the pages: 2 + 16 * 2 = 34 means two modules, so page 2 has keys
        // while pages 0 and 3 have none. The negative reply counts as no modules.
        phone.answer(kEnumExtension, c.reply);
        Key_Display display;
        // The 77 must be gone afterwards, also in the cases that leave the list empty.
        display.keyIndexes.push_back(77);  // filled anew
        model_.GetKeyIndexList(&display, c.model, c.page);
        EXPECT_EQ(display.listKind, c.kind);
        EXPECT_EQ(display.page, c.shownPage);
        EXPECT_EQ(display.count, c.count);
        EXPECT_EQ(Values(display.keyIndexes), c.numbers);
    }
    // One query for each of the five DSSK_EXP cases. The other modules must get their numbers
    // without asking the phone application.
    EXPECT_EQ(phone.count(kEnumExtension), 5);
    model_.GetKeyIndexList(nullptr, DSSK_LINE, 1);
}

// Reads a whole page first, then single keys through GetDsskey, which takes the key number from
// `index` and fills in the rest.
TEST_F(DssKeyModelTest, ReadingAPageGivesTextsChoicesAndEditableSettings) {
    configParser_SetConfigString("BSFTActive", "0");
    VeskList<DssKey> keys;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 1, keys));
    ASSERT_EQ(keys.size(), 9);
    // The null entry at position 0 makes key[n] the key numbered n. The pointers refer to nodes of
    // `keys`, so that list must not change while they are in use.
    std::vector<const DssKey*> key(1, nullptr);
    for (auto* node = keys.begin(); node != keys.end(); node = node->next) key.push_back(&node->value);

    EXPECT_EQ(key[2]->type, 15);
    EXPECT_EQ(key[2]->line.text, "1");
    EXPECT_EQ(Choices(key[2]->line), "0=Line 1,1=Line 2,2=Line 3,3=Line 4,4=Line 5,5=Line 6");
    EXPECT_EQ(Choices(key[2]->value), "0=default,1=float,2=lock");
    EXPECT_TRUE(key[2]->value.enabled);
    EXPECT_FALSE(key[2]->label.enabled);

    EXPECT_EQ(key[4]->type, 16);
    EXPECT_EQ(std::make_tuple(key[4]->value.text, key[4]->label.text, key[4]->extension.text),
              std::make_tuple("sip:201@pbx", "Reception", "*97"));
    EXPECT_TRUE(key[4]->extension.enabled);
    EXPECT_THAT(Choices(key[4]->value), IsEmpty());

    EXPECT_EQ(key[5]->type, 0);  // BLF List, not offered while the network switch is off
    EXPECT_EQ(Choices(key[5]->line), "0=N/A");
    // The text has to match the single choice left, so that "N/A" is what the page shows as
    // selected.
    EXPECT_EQ(key[5]->line.text, "0");
    EXPECT_EQ(key[8]->label.text, "Speed & more");  // as stored, not escaped

    SetFileKey("/config/data/linekey.xml", "dsskey", 7, 1, {"49", "x", "0", "Custom", ""});
    DssKey custom;
    custom.index = 7;
    ASSERT_TRUE(model_.GetDsskey(&custom, DSSK_LINE, 1, false));
    EXPECT_EQ(custom.type, 0);  // 49 is never offered

    DssKey missing;
    // One past the last of the 27 line keys in the file.
    missing.index = 28;
    EXPECT_FALSE(model_.GetDsskey(&missing, DSSK_LINE, 1, false));
    EXPECT_EQ(Logged("Can't find the item node! iKeyIndex = 28"), 1);
    EXPECT_FALSE(model_.GetDsskey(nullptr, DSSK_LINE, 1, false));

    // keepType: how key 4 would look as a speed dial.
    DssKey asked;
    asked.index = 4;
    asked.type = 13;
    // With the last argument true the type passed in wins over the stored 16. The texts still come
    // from the file, but the enabled settings follow type 13, which has no extension.
    ASSERT_TRUE(model_.GetDsskey(&asked, DSSK_LINE, 1, true));
    EXPECT_EQ(asked.type, 13);
    EXPECT_EQ(asked.value.text, "sip:201@pbx");
    EXPECT_FALSE(asked.extension.enabled);

    Remove("/config/data/linekey.xml");
    VeskList<DssKey> none;
    EXPECT_FALSE(ReadPage(DSSK_LINE, 1, none));
    // One message for the whole page, not one for each of its nine keys.
    EXPECT_EQ(Logged("Open the dsskey xml error!"), 1);
}

TEST_F(DssKeyModelTest, BlfListKeysTakeTheirTextsFromThePublishedValues) {
    configParser_SetConfigString("BSFTActive", "1");
    // Entries end with "$" and their fields are split by "?=": key number, value, label,
    // extension. Entry 4 has empty fields, entry 5 has no fields at all, and the last one has no
    // number.
    root.write("/tmp/tmpBLFListValues", "3?=1001?=Reception?=*97$4?=?=?=$5$x?=a$");
    const struct {
        int index;
        const char* value;
        const char* label;
        const char* extension;
    } cases[] = {{3, "1001", "Reception", "*97"}, {4, "", "", ""}, {5, "", "", ""}};
    for (const auto& c : cases) {
        DssKey key;
        key.index = c.index;
        key.type = 39;
        // Leftover text that must be replaced. For entries 4 and 5 the value has to become empty,
        // and the call still succeeds.
        key.value.text = "old";
        ASSERT_TRUE(model_.GetBlfListDssKey(&key, DSSK_LINE)) << c.index;
        EXPECT_EQ(std::make_tuple(key.value.text, key.label.text, key.extension.text),
                  std::make_tuple(c.value, c.label, c.extension))
            << c.index;
    }
    EXPECT_FALSE(model_.GetBlfListDssKey(nullptr, DSSK_LINE));

    // Key 5 of the line keys is a BLF List key: value, label and extension from the file, the line
    // from the key file.
    root.write("/tmp/tmpBLFListValues", "5?=2001?=Sales <team>?=*98$");
    DssKey key;
    key.index = 5;
    ASSERT_TRUE(model_.GetDsskey(&key, DSSK_LINE, 1, false));
    EXPECT_EQ(key.type, 39);
    // The angle brackets arrive as written in the values file, without escaping.
    EXPECT_EQ(std::make_tuple(key.value.text, key.label.text, key.extension.text, key.line.text),
              std::make_tuple("2001", "Sales <team>", "*98", "0"));

    // Expansion key 0 is entry 1.
    root.write("/tmp/tmpBLFListValues", "0?=wrong?=?=$1?=3001?=Exp?=$");
    DssKey expKey;
    expKey.index = 0;
    expKey.type = 39;
    ASSERT_TRUE(model_.GetBlfListDssKey(&expKey, DSSK_EXP));
    // The entry numbered 0 is a decoy: a lookup without the shift by one would return "wrong".
    EXPECT_EQ(expKey.value.text, "3001");

    root.write("/tmp/tmpBLFListValues", "");
    DssKey empty;
    empty.index = 5;
    ASSERT_TRUE(model_.GetDsskey(&empty, DSSK_LINE, 1, false));  // still read
    EXPECT_EQ(empty.value.text, "");
    EXPECT_EQ(Logged("file(/tmp/tmpBLFListValues) : EMPTY"), 1);
}

// A line key is locked when its type is 15 and its value is "2". The lock on key n of page 1 is
// copied to n + 9 and n + 18, so key 3 also sets keys 12 and 21.
TEST_F(DssKeyModelTest, ALockedFirstPageLineKeyIsCopiedToPagesTwoAndThree) {
    VeskList<DssKey> page;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 1, page));
    Key(page, 3).type = 15;
    Key(page, 3).value.text = "2";
    Key(page, 3).line.text = "0";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, true));
    ExpectWellFormed("/config/data/linekey.xml");
    // The key and both copies must agree in the key file and in the ini file, although the stored
    // page held key 3 alone of the three.
    for (int number : {3, 12, 21}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", number, 1), (KeyText{"15", "2", "0", "", ""}));
        EXPECT_EQ(IniKey("/config/user/ziRazod.ini", "memory" + std::to_string(number)),
                  (KeyText{"15", "2", "0", "", ""}));
    }
    // One announcement without a list comes first, then one naming the keys. The copies are named
    // too, so the extra data is the bytes 3, 12, 21 and a closing 0.
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{10, 0, ""}, Change{2, 0, KeyList({3, 12, 21})}));

    // Key 12 shows the lock's copy whatever type is asked for; the file holds 27 keys still.
    DssKey asked;
    asked.index = 12;
    asked.type = 16;
    ASSERT_TRUE(model_.GetDsskey(&asked, DSSK_LINE, 2, true));
    EXPECT_EQ(asked.type, 15);
    EXPECT_EQ(asked.value.text, "2");
    // Copying has to overwrite the existing items 12 and 21. Appending new ones would raise the
    // count.
    EXPECT_EQ(FileKeyCount("/config/data/linekey.xml", "dsskey"), 27);

    // Unlocking resets the copies, which are announced even when they held nothing else.
    ConfigChanges();
    // Value "0" with type 15 is no longer a lock, so the copies go back to type 0 with line "-1".
    // Key 3 keeps its type.
    Key(page, 3).value.text = "0";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, true));
    for (int number : {12, 21}) {
        EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", number, 1), (KeyText{"0", "", "-1", "", ""}));
        EXPECT_EQ(IniKey("/config/user/ziRazod.ini", "memory" + std::to_string(number)),
                  (KeyText{"0", "", "-1", "", ""}));
    }
    // Logged once for the unlocked key, not once for each copy.
    EXPECT_EQ(Logged("write unlocked line : default dsskey data..."), 1);
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{10, 0, ""}, Change{2, 0, KeyList({3, 12, 21})}));

    // Stored locked on page 1 again with the copies already empty: unlocking lists them all the same.
    SetFileKey("/config/data/linekey.xml", "dsskey", 3, 1, {"15", "2", "0", "", ""});
    ConfigChanges();
    // `page` still holds key 3 with value "0" while the file now says "2", so this save takes a
    // lock away again, and 12 and 21 are listed although their content does not change.
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, true));
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{10, 0, ""}, Change{2, 0, KeyList({3, 12, 21})}));
    ExpectWellFormed("/config/data/linekey.xml");
}

// A lock is valid on page 1 only. Key 12 holds one here while key 3 does not, so reading replaces
// the value "2" by "0" and leaves the type and the line alone.
TEST_F(DssKeyModelTest, ALockStoredOutsideTheFirstPageReadsAsDefault) {
    SetFileKey("/config/data/linekey.xml", "dsskey", 12, 1, {"15", "2", "1", "", ""});
    DssKey key;
    key.index = 12;
    ASSERT_TRUE(model_.GetDsskey(&key, DSSK_LINE, 2, false));
    EXPECT_EQ(key.type, 15);
    EXPECT_EQ(key.value.text, "0");
    EXPECT_EQ(key.line.text, "1");

    // Asked with another type while key 3 is not locked: the type asked for stays.
    DssKey asked;
    asked.index = 12;
    asked.type = 13;
    ASSERT_TRUE(model_.GetDsskey(&asked, DSSK_LINE, 2, true));
    EXPECT_EQ(asked.type, 13);
}

TEST_F(DssKeyModelTest, AnExpansionPageUsesItsModulesFilesAndNumbersFromOne) {
    // 33, one module of type 2. It must be set before ReadPage, because the page's key numbers
    // depend on it: type 2 gives keys 0 to 39, hence the 40 keys below.
    phone.answer(kEnumExtension, 1 + 16 * 2);
    VeskList<DssKey> page;
    ASSERT_TRUE(ReadPage(DSSK_EXP, 1, page));
    ASSERT_EQ(page.size(), 40);
    EXPECT_EQ(Key(page, 0).label.text, "Desk 300");
    EXPECT_TRUE(Key(page, 0).label.enabled);
    Key(page, 0).value.text = "sip:310@pbx";
    Key(page, 5).type = 16;
    Key(page, 5).extension.text = "*99";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_EXP, &page, 1, true));
    // Page 1 is stored in expkey0.xml, so the file number is the page number less one.
    ExpectWellFormed("/config/data/expkey0.xml");
    EXPECT_EQ(FileKey("/config/data/expkey0.xml", "dsskey", 0, 0),
              (KeyText{"16", "sip:310@pbx", "0", "Desk 300", "*98"}));
    EXPECT_EQ(FileKey("/config/data/expkey0.xml", "dsskey", 5, 0), (KeyText{"16", "301", "1", "Desk 301", "*99"}));
    const std::string ext = "/config/user/ExtPavo_00000000000001.cfg";
    EXPECT_EQ(IniKey(ext, "key0"), (KeyText{"16", "sip:310@pbx", "0", "Desk 300", "*98"}));
    EXPECT_EQ(IniKey(ext, "key5"), (KeyText{"16", "301", "1", "Desk 301", "*99"}));
    // Files and ini sections count keys from 0, but the announcement counts from 1: keys 0 and 5
    // are sent as 1 and 6. A zero byte ends the list, so key 0 could not be sent as it is.
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{10, 0, ""}, Change{25, 0, KeyList({1, 6})}));
    // Lowering the page number twice would create this file.
    EXPECT_FALSE(root.exists("/config/data/expkey-1.xml"));
}

TEST_F(DssKeyModelTest, StoringKeepsMaskedCodesAndAnnouncesOnlyChanges) {
    VeskList<DssKey> page;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 1, page));
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, true));
    // Storing a page exactly as it was read counts as no change, so nothing is announced even
    // though announcing was asked for.
    EXPECT_THAT(ConfigChanges(), IsEmpty());
    ExpectWellFormed("/config/data/linekey.xml");

    // The page shows the Meet-Me code masked and posts the mask back with a new label.
    Key(page, 6).extension.text = "******";
    Key(page, 6).label.text = "Meet me";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, false));
    // The stored code 1234 survives the posted mask, and the new label is saved in the same step,
    // in the ini copy as well.
    EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", 6, 1), (KeyText{"55", "6000", "0", "Meet me", "1234"}));
    EXPECT_EQ(IniKey("/config/user/ziRazod.ini", "memory6"), (KeyText{"55", "6000", "0", "Meet me", "1234"}));
    EXPECT_THAT(ConfigChanges(), IsEmpty());  // not asked to announce

    // A key with type -1 is not stored, the others are.
    Key(page, 1).type = -1;
    Key(page, 2).value.text = "1";
    ConfigChanges();
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, true));
    EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", 1, 1).type, "15");
    EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", 2, 1).value, "1");
    EXPECT_EQ(Logged("keyIndex = 1, dktype = -1"), 1);
    // Key 1 was skipped, and key 6 still carries the mask in this page. The mask must not count as
    // a change, so key 2 is the only one listed.
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{10, 0, ""}, Change{2, 0, KeyList({2})}));

    EXPECT_FALSE(model_.SetDsskeyList(DSSK_MEMORY, &page, 1, true));
    EXPECT_FALSE(model_.SetDsskeyList(DSSK_LINE, nullptr, 1, true));
    // One message for each refused call: a module without storable pages, and a null list.
    EXPECT_EQ(Logged("paramer data error!"), 2);
}

TEST_F(DssKeyModelTest, KeysOutsideThePageOrWithLineBreaksAreLeftOut) {
    const std::string before = root.read("/config/data/linekey.xml");
    VeskList<DssKey> keys;
    // Page 1 holds keys 1 to 9. 27 is the subtle case, as it exists in the file but belongs to
    // page 3; the others exist nowhere in it.
    for (int number : {100000, 27, 0, -5}) {
        DssKey key;
        key.index = number;
        key.type = 13;
        key.value.text = "555";
        keys.push_back(key);
    }
    // Leaving keys out is not a failure: the call returns true even though none of the four is
    // stored.
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &keys, 1, true));
    EXPECT_EQ(FileKeyCount("/config/data/linekey.xml", "dsskey"), 27);
    EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", 27, 1).type, "0");
    EXPECT_EQ(Logged("DssKey model: key 100000 is not on page 1 of module 1, not stored"), 1);
    EXPECT_EQ(Logged("DssKey model: key 27 is not on page 1 of module 1, not stored"), 1);
    EXPECT_THAT(ConfigChanges(), IsEmpty());

    VeskList<DssKey> page;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 1, page));
    // Written to the ini file as it stands, this text would start a second "Label=" line in the
    // key's section.
    Key(page, 4).label.text = "a\r\nLabel=x";
    // A valid change in the same save, to show that one refused key does not hold back the others.
    Key(page, 8).label.text = "Speed 2";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, true));
    EXPECT_EQ(Logged("DssKey model: a text of key 4 holds a line break, not stored"), 1);
    EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", 4, 1).label, "Reception");
    EXPECT_EQ(IniKey("/config/user/ziRazod.ini", "memory4").label, "Reception");
    EXPECT_EQ(FileKey("/config/data/linekey.xml", "dsskey", 8, 1).label, "Speed 2");
    EXPECT_EQ(IniKey("/config/user/ziRazod.ini", "memory8").label, "Speed 2");
    // The log message gives the key number, and the refused text itself must not appear in the
    // log.
    EXPECT_EQ(root.read("/tmp/log/web.log").find("Label=x"), std::string::npos);
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{10, 0, ""}, Change{2, 0, KeyList({8})}));
    ExpectWellFormed("/config/data/linekey.xml");
}

TEST_F(DssKeyModelTest, ProgramKeysReturnToTheirFactoryFile) {
    // Of the two modules tried here, the line keys have no factory list to return to. The call
    // must fail without touching the program key file.
    EXPECT_FALSE(model_.SetFactoryDsskeyList(DSSK_LINE));
    EXPECT_EQ(root.read("/config/data/programkey.xml"), Fixture("programkey.xml"));

    const std::string factory = "/phone/factory/data/programkey.xml";
    // A distinctive mode, set before the stat call, so that the check below can tell whether the
    // copy took over the factory file's mode.
    chmod(root.path(factory).c_str(), 0640);
    struct stat before {};
    ASSERT_EQ(stat(root.path(factory).c_str(), &before), 0);
    ASSERT_TRUE(model_.SetFactoryDsskeyList(DSSK_PROGRAM));
    EXPECT_EQ(root.read("/config/data/programkey.xml"), Fixture("factory-programkey.xml"));
    struct stat after {};
    ASSERT_EQ(stat(root.path("/config/data/programkey.xml").c_str(), &after), 0);
    // The mask drops the file type bits and leaves the permission bits to compare.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{31, 0, ""}));

    // Program keys are stored in their file only (no ini copy) and announced as one.
    VeskList<DssKey> page;
    ASSERT_TRUE(ReadPage(DSSK_PROGRAM, 1, page));
    ASSERT_EQ(page.size(), 13);
    EXPECT_EQ(Key(page, 1).label.text, "Menu");
    // Key looks up by number, not by position: 11 is missing, so key 12 is the eleventh of the 13
    // keys.
    Key(page, 12).type = 30;
    ConfigChanges();
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_PROGRAM, &page, 1, true));
    EXPECT_EQ(FileKey("/config/data/programkey.xml", "programkey", 12, 1).type, "30");
    EXPECT_THAT(ConfigChanges(), ElementsAre(Change{31, 0, ""}));
    // IniKey gives "" for a missing entry, so an empty type means that no section was written.
    EXPECT_EQ(IniKey("/config/user/ziRazod.ini", "programablekey12").type, "");
    ExpectWellFormed("/config/data/programkey.xml");

    Remove(factory);
    ConfigChanges();
    EXPECT_FALSE(model_.SetFactoryDsskeyList(DSSK_PROGRAM));
    // A failed restore must not tell the phone application that the program keys changed.
    EXPECT_THAT(ConfigChanges(), IsEmpty());
}

TEST_F(DssKeyModelTest, LineChoicesByType) {
    configParser_SetConfigString("BSFTActive", "1");
    const struct {
        int type;
        bool enabled;
        const char* choices;
    } cases[] = {
        {16, true, "0=Line 1,1=Line 2,2=Line 3,3=Line 4,4=Line 5,5=Line 6"},
        {16, false, "0=N/A"},
        {22, true, "0=Sales,1=Support & Care"},
        {45, true, "0=Friends,1=Work"},
        {28, true, "0=Local History,1=Network CallLog"},
        {54, true, "0=NetCalllog"},
        {46, true, "0=N/A"},  // no XSI account
    };
    for (const auto& c : cases) {
        VeskList<KeyValue> list;
        // The earlier entry has to stay in front, which shows that the choices are appended.
        list.push_back(KeyValue(9, "kept"));
        EXPECT_TRUE(model_.GetLineListByDKtype(&list, c.type, c.enabled)) << c.type;
        EXPECT_EQ(Choices(list), std::string("9=kept,") + c.choices) << c.type;
    }
    EXPECT_FALSE(model_.GetLineListByDKtype(nullptr, 16, true));

    VeskList<KeyValue> withAuto;
    model_.GetAccoutList(&withAuto, true);
    EXPECT_EQ(Choices(withAuto), "-1=Auto,0=Line 1,1=Line 2,2=Line 3,3=Line 4,4=Line 5,5=Line 6");

    configParser_SetConfigString("BSFTActive", "0");
    VeskList<KeyValue> history;
    model_.GetHistoryList(&history);
    // With the switch at "0" the "Network CallLog" choice seen above for type 28 is gone.
    EXPECT_EQ(Choices(history), "0=Local History");

    // Two ways to have no groups: one list file is missing and the other is empty. Both readers
    // must report failure.
    Remove("/config/data/remote_phonebook_list.xml");
    root.write("/config/data/contact_group_list.xml", "");
    VeskList<KeyValue> none;
    EXPECT_FALSE(model_.GetXMLGroupList(&none));
    EXPECT_FALSE(model_.GetLocalGroupList(&none));
    // Asking by type still succeeds when the group file cannot be used; it just adds no choices.
    EXPECT_TRUE(model_.GetLineListByDKtype(&none, 45, true));
    EXPECT_EQ(Choices(none), "");
    EXPECT_EQ(Logged("remote_phonebook_list.xml open error!"), 1);
    // Twice, because the group list is read directly once and once more for type 45.
    EXPECT_EQ(Logged("DSSKeyInterface::getLocalGroupLineData End.root element is null"), 2);
    root.write("/config/data/remote_phonebook_list.xml", "<list><item name=\"\"/></list>");
    EXPECT_TRUE(model_.GetXMLGroupList(&none));
    EXPECT_EQ(Choices(none), "0=N/A");
}

// The choices need a complete account and at least one directory switched on. If either is
// lacking, the call still succeeds and offers "N/A" alone.
TEST_F(DssKeyModelTest, NetworkDirectoryGroupsNeedTheXsiAccountAndADirectory) {
    const auto set = [](std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [key, value] : values) configParser_SetConfigString(key, value);
    };
    // These settings are kept per account, so the key names have to be built for account 0 first.
    const auto account = [](const char* host, const char* port, const char* password) {
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIHostAddr", 0), host);
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIPort", 0), port);
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIPassword", 0), password);
    };
    const auto groups = [this] {
        VeskList<KeyValue> list;
        EXPECT_TRUE(model_.GetBsftGroupList(&list));
        return Choices(list);
    };
    account("xsi.example.org", "443", "pw");
    set({{"BsftGroup", "0"}, {"BsftEnterprise", "1"}, {"BsftPersonal", "1"}, {"BsftCustom", "1"},
         {"BsftCustomListUse", "Sales,Support & Co"}});
    // Numbers are given in a row to what is shown. "Group" is off here, so "Enterprise" moves up
    // to 1, and the custom lists follow the built-in ones.
    EXPECT_EQ(groups(), "0=All Contacts,1=Enterprise,2=Personal,3=Sales,4=Support & Co");
    set({{"BsftGroup", "1"}, {"BsftGroupCommon", "1"}, {"BsftEnterpriseCommon", "1"}, {"BsftCustomListUse", "a,,b,"}});
    // "a,,b," gives three names: the empty one in the middle keeps its place as 7, while the
    // trailing comma adds none.
    EXPECT_EQ(groups(), "0=All Contacts,1=Group,2=Enterprise,3=GroupCommon,4=EnterpriseCommon,5=Personal,6=a,7=,8=b");
    set({{"BsftGroup", "0"}, {"BsftEnterprise", "0"}, {"BsftPersonal", "0"}, {"BsftGroupCommon", "0"},
         {"BsftEnterpriseCommon", "0"}});
    EXPECT_EQ(groups(), "0=N/A");  // the custom lists alone do not count
    set({{"BsftGroup", "1"}});
    account("xsi.example.org", "", "pw");
    // The group directory is on again and the host and password are set, so the empty port alone
    // must be enough to withhold the groups.
    EXPECT_EQ(groups(), "0=N/A");
    EXPECT_FALSE(model_.GetBsftGroupList(nullptr));
}

TEST_F(DssKeyModelTest, TheSharedModelReadsTheIniCopiesEscapedAndTheFactoryFilePlain) {
    DssKey_Model_Base& base = model_;
    DssKey speed;
    speed.index = 8;
    // The qualified name runs the base version, which reads the ini copy. It escapes the label to
    // "&amp;", whereas the derived model returned the same label plain from the key file.
    ASSERT_TRUE(base.DssKey_Model_Base::GetDsskey(&speed, DSSK_LINE, 1, false));
    EXPECT_EQ(speed.type, 13);
    EXPECT_EQ(std::make_tuple(speed.value.text, speed.line.text, speed.label.text),
              std::make_tuple("500", "1", "Speed &amp; more"));
    DssKey empty;
    empty.index = 3;
    ASSERT_TRUE(base.DssKey_Model_Base::GetDsskey(&empty, DSSK_LINE, 1, false));
    EXPECT_EQ(empty.type, 0);
    EXPECT_EQ(empty.line.text, "-1");
    DssKey none;
    none.index = 20;
    EXPECT_FALSE(base.DssKey_Model_Base::GetDsskey(&none, DSSK_LINE, 1, false));
    EXPECT_EQ(Logged("Open file ziRazod.ini error!"), 1);

    root.write("/phone/factory/ziRazod/ziRazod.ini", "[programablekey2]\nDKtype=45\nXMLPhoneBook=3\nLabel=A&B\n");
    DssKey factory;
    factory.index = 2;
    ASSERT_TRUE(model_.GetFactoryDsskey(&factory, DSSK_PROGRAM, 1));
    // For type 45 the line text is taken from "XMLPhoneBook", and the label comes back unescaped.
    EXPECT_EQ(std::make_tuple(factory.type, factory.line.text, factory.label.text), std::make_tuple(45, "3", "A&B"));
    factory.index = 3;
    EXPECT_FALSE(model_.GetFactoryDsskey(&factory, DSSK_PROGRAM, 1));
    EXPECT_EQ(Logged("Open factory config file(ziRazod.ini) error!"), 1);
}

// A second process keeps parsing the key file while this one saves it. Each parse has to find a
// complete document, so a save must never expose a half-written file.
TEST_F(DssKeyModelTest, AnotherProcessReadingTheKeyFileDuringSavesSeesItWhole) {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    // Loops until the stop file exists, then writes the number of parses and of failed ones. The
    // arguments are the key file, the stop file and the result file, in that order.
    const std::string script =
        "f=\"$1\"; n=0; bad=0\n"
        "while [ ! -e \"$2\" ]; do xmllint --noout \"$f\" 2>/dev/null || bad=$((bad+1)); n=$((n+1)); done\n"
        "echo \"$n $bad\" > \"$3\"\n";
    root.write("/tmp/reader.sh", script);
    support::ChildProcess reader({{"/bin/sh", root.path("/tmp/reader.sh"), root.path("/config/data/linekey.xml"),
                                   root.path("/tmp/stop"), root.path("/tmp/reads")},
                                  support::environment_with({}),
                                  root.path("/tmp/reader.out")});
    VeskList<DssKey> page;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 1, page));
    for (int round = 0; round < 40; ++round) {
        // The label switches between 2000 and 10 characters, so the file grows and shrinks in
        // turn. A reader catching a partial write would then find it cut off or with old text left
        // at its end.
        Key(page, 4).label.text = std::string(round % 2 == 0 ? 2000 : 10, 'a' + round % 26);
        ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page, 1, false));
    }
    // Ends the reader's loop. Without it the wait below could only run into its 60 seconds.
    root.write("/tmp/stop", "");
    ASSERT_TRUE(reader.wait(std::chrono::seconds(60)).has_value());
    int reads = 0;
    // Starts at -1 so that a missing or unreadable result fails the check, where a 0 would pass
    // for a good run.
    int torn = -1;
    std::istringstream(root.read("/tmp/reads")) >> reads >> torn;
    // Without a single parse, zero failures would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace servlettest
