// The key modules: loading a key file with its repairs saved back, the factory's keys, pages,
// counts, reloading one key, the DND and forward lights, and the INI copy of a record.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "AccountInterface.h"
#include "DssKeyBSGroup.h"
#include "DssKeyFixture.h"
#include "DssKeyIniCopy.h"
#include "DssKeyModule.h"
#include "orv_profile.h"

namespace dsskey_test {
namespace {

using support::KeyItem;
using Calls = std::vector<std::string>;

// A logical path: the fixture's root maps it to a real one through root_.path, and root_.write and
// LoadFromFile take it as it stands.
constexpr char kLineKeys[] = "/config/data/linekey.xml";

// Counts the files renamed onto the key file's name (a save through a temporary file and a rename).
class SaveCounter {
public:
    // The path is split at its last slash: the directory is watched and the bare name kept,
    // because inotify reports names relative to the watched directory. A watch on the file itself
    // would stay with the old inode once a rename puts a new file in its place.
    SaveCounter(support::PhoneRoot& root, const std::string& logical)
        : name_(logical.substr(logical.rfind('/') + 1)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        const std::string dir = root.path(logical.substr(0, logical.rfind('/')));
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~SaveCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // Drains the queued events and adds them to a running total, so a second call returns the
    // earlier saves as well. The descriptor is non-blocking: once the queue is empty read returns
    // -1, which ends the loop instead of hanging the test.
    int saves() {
        // The alignment makes the cast to inotify_event below valid. The buffer must hold at least
        // one event with its longest possible name, or read fails instead of returning a part of
        // it.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The kernel ends the name with a null byte, so it compares as a C string. Events
                // for other files in the directory, such as a temporary file, are passed over.
                if (event->len > 0 && name_ == event->name) ++saves_;
                // Events vary in size: len counts the name together with its padding, so header
                // plus len leads to the next event.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return saves_;
    }

private:
    std::string name_;
    // Negative when inotify could not be started; the constructor then adds no watch and the
    // destructor closes nothing.
    int fd_;
    int saves_ = 0;
};

// Holds one line key module at a time, built from a key file written into the test root. Each Load
// replaces both the file and the module, while Saved reads the file back, so a test can compare
// what is in memory with what was stored.
class DssKeyModuleTest : public DssKeyTest {
protected:
    // Loads the line keys from a key file of the given items (the text of key_file_xml).
    CDssKeyModule& Load(const std::string& text) {
        root_.write(kLineKeys, text);
        // The assignment destroys the module of an earlier Load, so references and key pointers
        // taken from that one must not be used afterwards.
        module_ = std::make_unique<CDssKeyModule>(DMT_LINEKEY_MODULE, -1);
        module_->LoadFromFile(kLineKeys);
        return *module_;
    }
    // Each item goes to the place its index names, with unset keys filling the gaps: items at 1,
    // 4, 6 and 8 give nine records.
    CDssKeyModule& Load(const std::vector<KeyItem>& items) { return Load(support::key_file_xml(items)); }

    // The attributes of key element `index` of the saved key file: "type=<t> value=<v> line=<l>".
    std::string Saved(int index) const {
        pugi::xml_document document;
        // Parsed afresh from the file, not taken from the module. If the file or the key is
        // absent, pugixml's null nodes yield empty strings, so the result is "type= value= line="
        // and the comparison fails without a crash.
        document.load_string(root_.read(kLineKeys).c_str());
        pugi::xml_node key = document.child("dsskey").child("item");
        // Steps over siblings whatever their element name, since a key's index is its position in
        // the file.
        for (int i = 0; i < index && key; ++i) key = key.next_sibling();
        const pugi::xml_node data = key.child("itemdata");
        return std::string("type=") + key.attribute("type").value() + " value=" + data.attribute("value").value() +
               " line=" + data.attribute("line").value();
    }

    std::unique_ptr<CDssKeyModule> module_;
};

// ---- Key files ----

struct RepairCase {
    const char* what;
    std::vector<KeyItem> items;
    // Stored as the BSFTActive setting before the load; it decides whether a network group
    // survives.
    int bsft;
    int index;            // the key looked at
    const char* saved;    // its element in the file afterwards
    int type;             // its record's type
    int account;          // its record's line
    int saves;            // saves of the file during the load
};

// Each row loads its own file and then checks the file, the record and the key object against each
// other. A repair has to show in the file and in the record alike, and a row without one must
// leave the file unsaved.
TEST_F(DssKeyModuleTest, BadEntriesAreRepairedInTheFileOnceAfterTheLoad) {
    const std::vector<RepairCase> cases = {
        {"a shared line becomes a line key of the next account", {{1, DT_SPEEDDIAL, "1"}, {3, DT_BLA, "x", "", 0}}, 0,
         3, "type=15 value=x line=1", DT_LINE, 1, 1},
        {"redial and an unknown type become N/A", {{2, DT_REDIAL, "r", "", 4}, {5, 70, "u", "", 4}}, 0, 5,
         "type=0 value=u line=-1", DT_NA, -1, 1},
        {"a locked line key beyond the ninth", {{9, DT_LINE, "2", "", 1}}, 0, 9, "type=15 value=0 line=-1", DT_LINE, -1, 1},
        {"a locked line key among the first nine", {{8, DT_LINE, "2", "", 1}}, 0, 8, "type=15 value=2 line=1", DT_LINE, 1,
         0},
        {"a network group without the network features", {{4, DT_BSGROUP, "g", "", 2}}, 0, 4, "type=0 value=g line=-1",
         DT_NA, -1, 1},
        {"a network group with them", {{4, DT_BSGROUP, "g", "", 2}}, 1, 4, "type=46 value=g line=2", DT_BSGROUP, 2, 0},
        {"a type that builds nothing", {{6, 26, "n", "", 1}}, 0, 6, "type=26 value=n line=1", static_cast<DssKey_Type>(26),
         1, 0},
        {"a negative type", {{1, -3, "", "", 1}}, 0, 1, "type=0 value= line=-1", DT_NA, -1, 1},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in every pass, because the setting outlasts a row: the network group is tried with 0
        // and then with 1, and the row after it needs 0 again.
        configParser_SetConfigInt("BSFTActive", c.bsft);
        root_.write(kLineKeys, support::key_file_xml(c.items));
        // Created after the file is written and before the load, so that it sees the module's own
        // saves.
        SaveCounter counter(root_, kLineKeys);
        CDssKeyModule module(DMT_LINEKEY_MODULE, -1);
        module.LoadFromFile(kLineKeys);
        // The redial row has two bad entries, at 2 and 5, and still expects a single save: repairs
        // are gathered and written together.
        EXPECT_EQ(counter.saves(), c.saves);
        EXPECT_EQ(Saved(c.index), c.saved);
        DssKeyLogicData record;
        ASSERT_TRUE(module.GetDssKeyAttrib(c.index, record));
        EXPECT_EQ(record.eDKType, c.type);
        EXPECT_EQ(record.iLineID, c.account);
        // With false the call only looks up an existing key; with true it would build a missing
        // one from its record.
        CDssKey* key = module.GetDSSKey(c.index, false);
        // Here the record is kept with no key object behind it, so a press is refused and
        // switching lights off must not reach key 6 on the panel.
        if (c.type == 26) {
            EXPECT_EQ(key, nullptr);
            EXPECT_FALSE(module.OnKeyPress(c.index));
            stubjournal::clear();
            module.TurnLightOff(static_cast<DssKey_Type>(-1));
            for (const std::string& call : Panel()) EXPECT_NE(call, "off 6 -1");
        } else {
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->GetDsskeyType(), c.type);
        }
        if (c.type == DT_LINE) {
            // The cast checks the class that was built, not just its type number, and the account
            // must agree with the repaired record.
            EXPECT_EQ(dynamic_cast<CDssKeyLine*>(key)->GetRealAccount(), c.account);
        }
        if (c.type == DT_BSGROUP) {
            EXPECT_NE(dynamic_cast<CDssKeyBSGroup*>(key), nullptr);
        }
    }
    EXPECT_TRUE(logged("[DSSKEY][***Warning:CreateDsskey()***] Invalid Dsskey Type [26]\n"));
}

TEST_F(DssKeyModuleTest, AttributesReadAsTheFileHasThemAndAMissingItemDataIsNoChange) {
    // Written by hand rather than with key_file_xml, to allow absent attributes, a foreign element
    // name and an item without itemdata.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<dsskey>\n"
        "<item type=\"13\"><itemdata value=\"400\" label=\"Ann\" extension=\"9\"/></item>\n"  // no line
        "<item type=\"15\"><itemdata value=\" 1x\" line=\"+3\"/></item>\n"                    // floating
        "<other type=\"16\"><itemdata value=\"sip:b@pbx\" line=\"x\" label=\"B\"/></other>\n"  // any name
        "<item type=\"0\"><itemdata value=\"kept\" label=\"L\"/></item>\n"
        "<item type=\"12\"/>\n"
        "</dsskey>\n";
    // Started before Load, so the fixture's own write happens under the watch too; the expected 0
    // relies on that write not being a rename onto the file.
    SaveCounter counter(root_, kLineKeys);
    CDssKeyModule& module = Load(text);
    ASSERT_EQ(module.GetAllDsskeyNum(), 5);
    EXPECT_EQ(counter.saves(), 0);
    EXPECT_EQ(root_.read(kLineKeys), text);
    struct Expected {
        int type, kind;
        const char *value, *label, *extension;
        int line;
    };
    const Expected expected[] = {
        {13, 0, "400", "Ann", "9", 0}, {15, 1, "1", "", "", 3}, {16, 0, "sip:b@pbx", "B", "", 0},
        {0, 0, "", "", "", -1},        {12, 0, "", "", "", 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        DssKeyLogicData record;
        ASSERT_TRUE(module.GetDssKeyAttrib(i, record));
        EXPECT_EQ(record.eDKType, expected[i].type);
        EXPECT_EQ(record.iKeyIndex, i);
        EXPECT_EQ(record.iModuleType, DMT_LINEKEY_MODULE);
        EXPECT_EQ(record.iLineKeyKind, expected[i].kind);
        EXPECT_EQ(record.strValue, expected[i].value);
        EXPECT_EQ(record.strLabel, expected[i].label);
        EXPECT_EQ(record.strExtension, expected[i].extension);
        EXPECT_EQ(record.iLineID, expected[i].line);
        // The second line starts out equal to the first.
        EXPECT_EQ(record.iSecondLineID, expected[i].line);
        ASSERT_NE(module.GetDSSKey(i, false), nullptr);
        EXPECT_EQ(module.GetDSSKey(i, false)->GetValue(), expected[i].value);
    }
    EXPECT_EQ(dynamic_cast<CDssKeyBLF*>(module.GetDSSKey(2, false))->GetExtension(), "");
    EXPECT_EQ(dynamic_cast<CDssKeyBLFBase*>(module.GetDSSKey(2, false))->GetLineID(), 0);
    int kind = -1;
    EXPECT_EQ(module.QueryIsFloatDssKey(1, &kind), -1);  // no pages configured yet
    module.SetPerPageCount(10);
    // The answer is the key's own index, with its kind passed out through the pointer; key 0 is
    // not a line key and gives -1 below.
    EXPECT_EQ(module.QueryIsFloatDssKey(1, &kind), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(module.QueryIsFloatDssKey(0, &kind), -1);
}

TEST_F(DssKeyModuleTest, AFileThatDoesNotLoadLeavesTheModuleEmptyAndTheFileAlone) {
    // The closing dsskey tag is missing. pugixml keeps what it parsed before an error, so the
    // complete item could still be found in the tree; the module must go by the load status and
    // take no keys from it.
    const std::string broken = "<dsskey><item type=\"13\"><itemdata value=\"4\"/></item>";
    // The cast gives both list elements the same type, without which the loop's initializer list
    // cannot be deduced.
    for (const std::string* text : {&broken, static_cast<const std::string*>(nullptr)}) {
        SCOPED_TRACE(text != nullptr ? "broken" : "missing");
        if (text != nullptr) root_.write(kLineKeys, *text);
        CDssKeyModule module(DMT_LINEKEY_MODULE, -1);
        module.LoadFromFile(text != nullptr ? kLineKeys : "/config/data/none.xml");
        EXPECT_EQ(module.GetAllDsskeyNum(), 0);
        EXPECT_EQ(module.GetDSSKey(0, true), nullptr);
        // With no records at all the answer is 0, unlike a module whose records are all N/A, which
        // answers -1.
        EXPECT_EQ(module.GetMaxVaildDsskeyIndex(), 0);
        EXPECT_EQ(module.GetValidDssKeyNum(), 0);
        EXPECT_FALSE(module.OnKeyPress(0));
        EXPECT_FALSE(module.ReloadDssKeyAttrib(0));
        DssKeyLogicData record;
        EXPECT_FALSE(module.GetDssKeyAttrib(0, record));
        std::list<DssKeyLogicData> list;
        EXPECT_FALSE(module.GetDssKeyAttrib(0, 5, list));
        EXPECT_EQ(module.QueryDsskeyLocalPage(0, nullptr), -1);
        if (text != nullptr) {
            EXPECT_EQ(root_.read(kLineKeys), *text);
        }
    }
    pugi::xml_document document;
    // The expected status comes from pugixml itself, so the log check does not depend on a fixed
    // number.
    const int unparsed = document.load_string(broken.c_str()).status;
    EXPECT_TRUE(logged("Load: " + std::to_string(pugi::status_file_not_found) + " failed\n"));
    EXPECT_TRUE(logged("Load: " + std::to_string(unparsed) + " failed\n"));
}

// ---- Pages and counts ----

TEST_F(DssKeyModuleTest, TenLineKeysMakeAPageUnlessKeysBeyondTheTenthAreSet) {
    // The N/A item at 14 makes fifteen records without setting a key past the tenth, so ten per
    // page stands. Index 9 is then on page 1 and index 14 on page 2, counted from 1, and index 15
    // has no record.
    CDssKeyModule& module = Load({{0, DT_LINE, "0"}, {9, DT_SPEEDDIAL, "9"}, {14, DT_NA}});
    module.SetPerPageCount(10);
    EXPECT_EQ(module.GetPerPageCount(), 10);
    EXPECT_EQ(module.QueryDsskeyLocalPage(9, nullptr), 1);
    EXPECT_EQ(module.QueryDsskeyLocalPage(14, nullptr), 2);
    EXPECT_EQ(module.QueryDsskeyLocalPage(15, nullptr), -1);

    // Key 10 is now set, so the ten asked for becomes nine, and index 9 moves from the end of page
    // 1 to the start of page 2.
    CDssKeyModule& more = Load({{0, DT_LINE, "0"}, {9, DT_SPEEDDIAL, "9"}, {10, DT_BLF, "10"}});
    more.SetPerPageCount(10);
    EXPECT_EQ(more.GetPerPageCount(), 9);
    int kind = -1;
    EXPECT_EQ(more.QueryDsskeyLocalPage(9, &kind), 2);
    EXPECT_EQ(kind, 0);
    more.SetPerPageCount(-1);  // one page of every record
    EXPECT_EQ(more.GetPerPageCount(), 11);

    // An expansion module keeps the count it is given.
    CDssKeyModule expansion(DMT_EXP_PAVO, 0);
    // Key 30 is set far beyond the tenth, yet the twenty asked for is kept: the reduction to nine
    // applies to the line keys.
    root_.write("/config/data/expkey0.xml", support::key_file_xml({{0, DT_BLF, "1"}, {30, DT_BLF, "2"}}));
    expansion.LoadFromFile("/config/data/expkey0.xml");
    expansion.SetPerPageCount(20);
    EXPECT_EQ(expansion.GetPerPageCount(), 20);
}

TEST_F(DssKeyModuleTest, ALockedLineKeyIsFoundAtItsPlaceOnEveryPage) {
    // The N/A item at 20 only extends the records to 21, enough for three pages of nine.
    CDssKeyModule& module = Load({{2, DT_LINE, "2", "", 0}, {20, DT_NA}});
    module.SetPerPageCount(9);
    ASSERT_EQ(module.GetPerPageCount(), 9);
    for (int index : {2, 11, 20}) {
        SCOPED_TRACE(index);
        int kind = -1;
        // Indexes 2, 11 and 20 share place 2 on their pages (11 - 9 = 2, 20 - 18 = 2), so each
        // leads to key 2. The kind is that of the key asked about: 2 for the locked key itself, 0
        // for the others.
        EXPECT_EQ(module.QueryLockDssKey(index, &kind), 2);
        EXPECT_EQ(kind, index == 2 ? 2 : 0);
    }
    EXPECT_EQ(module.QueryLockDssKey(3, nullptr), -1);
    EXPECT_EQ(module.QueryLockDssKey(21, nullptr), -1);  // no such record
    EXPECT_EQ(module.queryDssKeyLockTypeByIndex(2, 0), -1);
}

TEST_F(DssKeyModuleTest, CountsOfRecordsSetKeysAndTheLastSetKey) {
    EXPECT_EQ(Load({{0, DT_NA}, {3, DT_NA}}).GetMaxVaildDsskeyIndex(), -1);
    // Set means any type other than N/A here: types 26 and DT_LAST count along with the speed
    // dial, which gives three set keys, the last at index 6.
    CDssKeyModule& module = Load({{1, DT_SPEEDDIAL, "1"}, {4, 26}, {6, DT_LAST}, {8, DT_NA}});
    EXPECT_EQ(module.GetAllDsskeyNum(), 9);
    EXPECT_EQ(module.GetValidDssKeyNum(), 3);
    EXPECT_EQ(module.GetMaxVaildDsskeyIndex(), 6);
    std::list<DssKeyLogicData> list;
    // Five records are asked for from index 7 but only 7 and 8 exist; a short range succeeds,
    // while a start outside the records or a count of 0 fails.
    EXPECT_TRUE(module.GetDssKeyAttrib(7, 5, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().iKeyIndex, 7);
    list.clear();
    EXPECT_FALSE(module.GetDssKeyAttrib(9, 5, list));
    EXPECT_FALSE(module.GetDssKeyAttrib(-1, 5, list));
    EXPECT_FALSE(module.GetDssKeyAttrib(0, 0, list));
}

// ---- Changing keys ----

TEST_F(DssKeyModuleTest, ReloadingAKeyRebuildsItDarkAndShowsIt) {
    CDssKeyModule& module = Load({{0, DT_SPEEDDIAL, "100"}, {2, DT_SPEEDDIAL, "200"}});
    CDssKey* before = module.GetDSSKey(2, false);
    // Touches the old key's light first, so that the reload has a state it must not carry over to
    // the new key.
    before->LightCtrl(1, false);
    root_.write(kLineKeys, support::key_file_xml({{0, DT_SPEEDDIAL, "100"}, {2, DT_BLF, "300", "Carl", 1}}));
    stubjournal::clear();
    // The record is read again from the file and the key object replaced, so the pointer in before
    // is dead from here on.
    EXPECT_TRUE(module.ReloadDssKeyAttrib(2));
    CDssKey* after = module.GetDSSKey(2, false);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetDsskeyType(), DT_BLF);
    EXPECT_EQ(after->GetValue(), "300");
    EXPECT_EQ(Panel(), (Calls{"off 2 -1", "off 2 -1", "show 2 -1 16 Carl|300"}));  // old gone, new dark, shown

    EXPECT_FALSE(module.ReloadDssKeyAttrib(3));   // beyond the records
    EXPECT_FALSE(module.ReloadDssKeyAttrib(-1));
    // The old key is removed even though type 26 builds no successor, so the failed reload leaves
    // the place empty.
    root_.write(kLineKeys, support::key_file_xml({{0, DT_SPEEDDIAL, "100"}, {2, 26}}));
    EXPECT_FALSE(module.ReloadDssKeyAttrib(2));  // nothing built
    EXPECT_EQ(module.GetDSSKey(2, false), nullptr);

    DssKeyLogicData record;
    record.iKeyIndex = 2;
    record.eDKType = DT_BLA;  // only in memory: the loader never builds it
    record.strValue = "1";
    CDssKey* bla = module.ModifyDsskey(DSSKEYINFO(DMT_LINEKEY_MODULE, 2, -1), record);
    ASSERT_NE(bla, nullptr);
    EXPECT_EQ(bla->GetDsskeyType(), DT_BLA);
    // The index comes from the DSSKEYINFO, not from the record, which still says 2; the module has
    // three records, so 3 is out of range.
    EXPECT_EQ(module.ModifyDsskey(DSSKEYINFO(DMT_LINEKEY_MODULE, 3, -1), record), nullptr);
    EXPECT_TRUE(logged("ModifyDsskey dsskey EXP:[-1] Key:[3]failed!\n"));
    EXPECT_EQ(module.DestoryDSSKey(bla), 1);
    EXPECT_EQ(module.DestoryDSSKey(static_cast<CDssKey*>(nullptr)), 0);
    EXPECT_NE(module.GetDSSKey(2, true), nullptr);  // built again from the record
}

TEST_F(DssKeyModuleTest, DoNotDisturbAndForwardKeysShowTheDefaultAccountsState) {
    CDssKeyModule& module = Load({{0, DT_DND}, {1, DT_FORWARD, "500"}, {2, DT_DND}});
    // On comes first, so the off pass starts from lit keys. Lighting a key puts it dark before
    // turning it on, hence the off and on pairs in the first pass and the single off calls in the
    // second.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        support::LogicStubRecorder::DndState dnd;
        dnd.on = on;
        support::LogicStubRecorder::set_dnd(dnd);
        support::LogicStubRecorder::ForwardState forward;
        forward.active = on;
        forward.always_on = on;
        support::LogicStubRecorder::set_forward(forward);
        stubjournal::clear();
        module.UpdateDNDLight();
        module.UpdateFWDLight();
        EXPECT_EQ(Panel(), on ? (Calls{"off 0 -1", "on 0 -1 1 0 0", "off 2 -1", "on 2 -1 1 0 0", "off 1 -1",
                                       "on 1 -1 1 0 0"})
                              : (Calls{"off 0 -1", "off 2 -1", "off 1 -1"}));
    }
}

TEST_F(DssKeyModuleTest, LineKeysFollowTheirAccountsAndLightsGoOffByType) {
    LoadAccount(0, 0);
    LoadAccount(1, 0);
    // Keys 1 and 5 share account 1, key 2 picks its account automatically, and key 3 names account
    // 5, which is not loaded. Key 4 is also on account 1 but is no line key, so the line updates
    // must pass it by.
    CDssKeyModule& module = Load({{0, DT_LINE, "0", "", 0},
                                  {1, DT_LINE, "0", "", 1},
                                  {2, DT_LINE, "0", "", -1},
                                  {3, DT_LINE, "0", "", 5},
                                  {4, DT_BLF, "400", "", 1},
                                  {5, DT_LINE, "0", "", 1}});
    // The keys' display statuses shown on the key panel, by key index.
    const auto statuses = [] {
        // Only refresh calls are taken, in the order they were made, so the comparisons below
        // check the order of the keys as well.
        std::vector<std::pair<int, int>> found;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
            if (e.call == "dsskeyUI_RefreshDsskey")
                found.emplace_back(std::stoi(e.field("key")), std::stoi(e.field("status")));
        return found;
    };
    // Accounts 0 and 1 are enabled, not registered yet (0); the automatic key 2 finds no usable
    // account (-1).
    ORV_MsgQueueHelper::msgObject changed(ACCOUNT_STATUS_CHANGED, 1, 0, nullptr, 0, nullptr);
    stubjournal::clear();
    EXPECT_TRUE(module.OnLineStateChange(changed));
    // The message names account 1, so keys 1 and 5 are refreshed, and automatic key 2 as well,
    // since its choice may change with any account. Key 0 on account 0 is left alone.
    EXPECT_EQ(statuses(), (std::vector<std::pair<int, int>>{{1, 0}, {2, -1}, {5, 0}}));
    stubjournal::clear();
    module.UpdateLinekeyLable(-1);  // the keys of existing accounts
    EXPECT_EQ(statuses(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {5, 0}}));
    stubjournal::clear();
    module.UpdateLinekeyLable(5);
    // Key 3 does name account 5, but without such an account nothing is shown.
    EXPECT_TRUE(statuses().empty());

    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(1);
    // Keys 1 and 5 both fit account 1, and the lower index is returned.
    EXPECT_EQ(module.GetUnboundLineDsskey(account), module.GetDSSKey(1, false));
    EXPECT_EQ(module.GetUnboundLineDsskey(nullptr), nullptr);

    stubjournal::clear();
    module.TurnLightOff(DT_BLF);
    EXPECT_EQ(Panel(), (Calls{"off 4 -1"}));
}

// ---- The INI copy ----

TEST_F(DssKeyModuleTest, RecordsAreCopiedToTheSectionsTheSIPProgramReads) {
    DssKeyLogicData record;
    record.iKeyIndex = 5;
    record.eDKType = DT_BLF;
    // Copied raw, the line break would end the value and let "[memory2]" open a section; carriage
    // return and line feed each become a blank, hence the two blanks expected below.
    record.strValue = "sip:201@pbx\r\n[memory2]";
    record.iLineID = 1;
    ASSERT_TRUE(DssKeyIni_WriteRecord(DMT_EXP_LYRA, 1, record));
    // The file number is one above the module index, so module 1 has the file ending in 2, whereas
    // the section carries the key index unchanged: Key5 for index 5.
    const char* file = "/config/user/ExtPavo_00000000000002.cfg";
    // The default of -1 tells a missing entry from a stored one.
    EXPECT_EQ(orvGetProfileInt(file, "Key5", "DKtype", -1), 16);
    EXPECT_EQ(orvGetProfileInt(file, "Key5", "Line", -1), 1);
    char value[64] = {};
    orvGetProfileString(file, "Key5", "Value", value, sizeof value, "");
    EXPECT_STREQ(value, "sip:201@pbx  [memory2]");  // one line: no section of its own

    record.iKeyIndex = 0;
    record.eDKType = DT_LINE;
    record.strValue = "0";
    record.iLineID = 2;
    ASSERT_TRUE(DssKeyIni_WriteRecord(DMT_LINEKEY_MODULE, -1, record));
    // Sections here count from 1, so index 0 is memory1 and index 3 below is memory4. Comparing
    // the whole text also shows that nothing else is written for the record.
    EXPECT_EQ(root_.read("/config/user/ziRazod.ini"), "[memory1]\nDKtype=15\nValue=0\nLine=2\n");
    record.iKeyIndex = 3;
    ASSERT_TRUE(DssKeyIni_WriteRecord(DMT_MEMKEY_MODULE, -1, record));  // the same file and sections
    EXPECT_EQ(orvGetProfileInt("/config/user/ziRazod.ini", "memory4", "DKtype", -1), 15);

    EXPECT_FALSE(DssKeyIni_WriteRecord(DMT_EXP_EHS, 0, record));  // no copy
    EXPECT_FALSE(DssKeyIni_WriteRecord(DMT_NON, -1, record));
}

// The directory made at the INI file's path keeps it from being opened as a file, so the copy has
// to report failure and log it.
TEST_F(DssKeyModuleTest, ASectionThatCannotBeOpenedIsNoCopy) {
    ::mkdir(root_.path("/config/user/ziRazod.ini").c_str(), 0755);
    DssKeyLogicData record;
    record.iKeyIndex = 0;
    record.eDKType = DT_SPEEDDIAL;
    EXPECT_FALSE(DssKeyIni_WriteRecord(DMT_LINEKEY_MODULE, -1, record));
    EXPECT_TRUE(logged("create section failed\n"));

    // A file that cannot be written is no copy either.
    const std::string user = root_.path("/config/user");
    // The directory is moved aside and a plain file takes its name, so no path beneath it can be
    // created. This works for root too, whom permission bits would not stop.
    ASSERT_EQ(::rename(user.c_str(), (user + ".kept").c_str()), 0);
    root_.write("/config/user", "");
    EXPECT_FALSE(DssKeyIni_WriteRecord(DMT_EXP_PAVO, 0, record));
    ::unlink(user.c_str());
    // Puts the directory back with its contents. The plain file must be unlinked first, since a
    // directory cannot be renamed onto a file.
    ASSERT_EQ(::rename((user + ".kept").c_str(), user.c_str()), 0);
}

}  // namespace
}  // namespace dsskey_test
