// The key manager through the registered handlers, with the real call logic beside it: start-up,
// the SIP program's status tables on the virtual clock, cable and account changes, the
// busy-lamp-field list hand-off, configuration changes, the expansion query, the current
// do-not-disturb and forward keys, the lookups by absolute index, the call-park notice and the
// shared-line key counting.
#include <memory>
#include <string>
#include <vector>

#include "DssKeyAutoBLFList.h"
#include "DssKeyBLFList.h"
#include "DssKeyBLFListParse.h"
#include "DssKeyManagerFixture.h"
#include "VoiceChannelInterface.h"
#include "orv_profile.h"

namespace dsskey_test {
namespace {

using ORV_MsgQueueHelper::msgObject;
using support::KeyItem;
using support::LogicStubRecorder;

// The handler's answer to a message without extra data, on the main thread.
bool Handled(support::TalkDriver& driver, bool (CDssKeyManager::*handler)(msgObject&), MSGID id, WPARAM w, LPARAM l,
             const std::string& extra = {}) {
    // Calls the handler through its member pointer instead of posting, because a posted message
    // would hide the returned bool. With no extra data the message gets a null pointer and size 0.
    // The data belongs to the caller, so the message is valid only within this call.
    return driver.run([&] {
        msgObject msg(id, w, l, extra.empty() ? nullptr : extra.data(), extra.size(), nullptr);
        return (GetDsskeyManagerInstance()->*handler)(msg);
    });
}

// What a list key holds: "<label>|<value>|<extension>".
std::string ListKey(support::TalkDriver& driver, int index) {
    // The dynamic cast gives null both for an index without a key and for a key of another type,
    // so either case reads "none" and cannot be taken for an emptied list key, which reads as a
    // label followed by two bars.
    return driver.run([index] {
        auto* key = dynamic_cast<CDssKeyBLFList*>(GetDsskeyManagerInstance()->GetDsskeyInfoByKeyIndex(index));
        return key != nullptr ? key->GetLabel() + "|" + key->GetValue() + "|" + key->GetExtension() : "none";
    });
}

// Builds one list entry as the body parser would hand it over, so list updates can be tested
// without an XML body. The status is narrowed to a char, the type of the entry's field.
BLF_DATE Entry(const std::string& label, const std::string& value, int status, const std::string& extension = "",
               const std::string& remoteName = "") {
    BLF_DATE entry;
    entry.strLabel = label;
    entry.strValue = value;
    entry.strExt = extension;
    entry.status = static_cast<char>(status);
    entry.strRemoteName = remoteName;
    return entry;
}

// Reads back what WriteBlfListValuesToTmp leaves for the web pages' side. The default "none" tells
// a missing entry from one written empty, a difference the test of an empty full list relies on.
std::string ListValues() {
    char text[4096] = {};
    orvGetProfileString("/tmp/tmpBLFListValues", "BLFListValue", "LineKey", text, sizeof text, "none");
    return text;
}

// A handler is registered as a plain function pointer and can capture nothing, so the count is
// kept at namespace scope. It outlives a test and has to be set to 0 before the handler is
// registered.
int Counted = 0;
int CountConfigChange(msgObject&) {
    ++Counted;
    return 0;
}

// ---- Start-up ----

TEST_F(DssKeyManagerTest, StartUpRegistersTheElevenRangesQueriesTheStatusAndAnnouncesTheKeys) {
    // The comparison is by position, so the order of registration counts as well as the ranges.
    // 0xA0024 stands alone for dsskey_ManagerMSG and also lies inside 0xA0000 to 0xA0049 of
    // dsskey_ProcessSIPMSG, so both handlers are registered for that message.
    const std::vector<OrvxHandlerEntry> expected = {
        {0xA0000, 0xA0049, dsskey_ProcessSIPMSG}, {TM_TIMER, TM_TIMER, dsskey_ProcessTimer},
        {0x10007, 0x10007, dsskey_ManagerMSG},    {0x849, 0x849, dsskey_ManagerMSG},
        {0xA0024, 0xA0024, dsskey_ManagerMSG},    {0x2004, 0x2004, dsskey_ManagerMSG},
        {0x2003, 0x2003, dsskey_ManagerMSG},      {7, 7, dsskey_ManagerMSG},
        {0xA8006, 0xA8006, dsskey_ManagerMSG},    {0x40002, 0x40003, dsskey_ManagerMSG},
        {0x3000E, 0x3000E, dsskey_ManagerMSG}};
    EXPECT_EQ(registered_, expected);
    driver().run([] {});  // the broadcasts are handled
    std::vector<std::pair<WPARAM, LPARAM>> areas;
    for (const support::QueueMessage& msg : driver().dispatched(BROAD_MSG_CONFIG_CHANGE))
        areas.emplace_back(msg.wparam, msg.lparam);
    // Each announcement is one broadcast whose wParam names the changed area. The vector
    // comparison also fixes their order, the key change before the reload.
    EXPECT_EQ(areas, (std::vector<std::pair<WPARAM, LPARAM>>{{ST_DSSKEY, 0}, {ST_DSSKEY_RELOAD, 0}}));
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 1);
    EXPECT_EQ(Panel(), std::vector<std::string>{});
    EXPECT_EQ(LogicStubRecorder::calls("dsskey_SwitchPageTip").size(), 1u);

    // The other handlers of 0x10007 still see it, whatever the keys answer.
    Counted = 0;
    // Registered after dsskey_Init has run in SetUp, so the keys' handler for this message is
    // already there. One post is of an area the keys handle and one they decline, and a count of 2
    // shows that neither answer stops the message from going on.
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, CountConfigChange);
    driver().post(BROAD_MSG_CONFIG_CHANGE, ST_PAGE_TIPS, 0);
    driver().post(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY, 0);  // no key list: not handled by the keys
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, CountConfigChange);
    EXPECT_EQ(Counted, 2);
}

TEST_F(DssKeyManagerTest, TheLineKeysAreCopiedForTheSIPProgramAtStartAndTheExpansionKeysOnRequest) {
    // The file is written after SetUp has already started the manager, so Init is called again to
    // read it and make the copy. Line key 0 lands in section "memory1", counted from one, while
    // the expansion file further down names key 2 "Key2", counted from zero.
    root_.write("/config/data/linekey.xml", support::key_file_xml({{0, DT_SPEEDDIAL, "300", "", 1}}));
    driver().run([] { manager()->Init(); });
    EXPECT_EQ(orvGetProfileInt("/config/user/ziRazod.ini", "memory1", "DKtype", -1), DT_SPEEDDIAL);
    Keys({{2, DT_BLF, "400", "", 0}}, DMT_EXP_PAVO, 0);
    driver().run([] { dsskey_CopyXMLConfigToINI(); });
    char value[16] = {};
    orvGetProfileString("/config/user/ExtPavo_00000000000001.cfg", "Key2", "Value", value, sizeof value, "");
    EXPECT_STREQ(value, "400");
}

// ---- The SIP program's status table ----

TEST_F(DssKeyManagerTest, ABurstOfTablesUpdatesTheKeysOnce300MsAfterItsLastTable) {
    // Key 2 of the first expansion module has the absolute index 32, which is why the tables below
    // carry a status in entry 32. The list key has an entry too, to show that a table does not
    // touch it.
    Keys({{0, DT_BLF, "100"}, {1, DT_BLFLIST, "101", "", 0}, {2, DT_INTERCOM, "102"}});
    Keys({{2, DT_BLF, "200"}}, DMT_EXP_LYRA, 0);
    clear_log();
    // The tables arrive at 0, 100 and 200 ms, and the loop ends at 300 ms, 100 ms after the last
    // one. Advancing 199 ms more stops one millisecond short of the 300 ms of quiet. The whole
    // burst takes 500 ms, below the 1000 ms limit that the next test reaches.
    for (int status : {1, 2, 20}) {
        driver().post(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, Table({{0, status}, {1, 2}, {2, 1}, {32, status}}));
        driver().advance(100);
    }
    driver().advance(199);  // 299 ms after the third table
    EXPECT_EQ(logged_count("UpdateRemoteStatus end\n"), 0);
    // 3 is the status of a key no table has reached yet, so none of the three tables has been
    // applied at this point.
    EXPECT_EQ(RemoteStatus(0), 3);
    driver().advance(1);
    EXPECT_EQ(logged_count("UpdateRemoteStatus end\n"), 1);
    EXPECT_EQ(RemoteStatus(0), 20);
    EXPECT_EQ(RemoteStatus(32), 20);  // key 2 of the expansion module: entry 30 + 2
    EXPECT_EQ(RemoteStatus(2), 1);
    EXPECT_EQ(RemoteStatus(1), 3);  // a list key takes its state from its list
    // The log line shows the first sixteen entries only, so the status in entry 32 does not appear
    // in it.
    EXPECT_TRUE(logged("DSSKEY: RemoteStatus:{20,2,1,0,0,0,0,0,0,0,0,0,0,0,0,0}\n"));
    // Two more seconds pass both the 300 ms and the 1000 ms delay, which shows that the update
    // left no timer running.
    driver().advance(2000);
    EXPECT_EQ(logged_count("UpdateRemoteStatus end\n"), 1);
}

TEST_F(DssKeyManagerTest, TablesEvery200MsUpdateTheKeys1000MsAfterTheFirstTableOfEachRun) {
    Keys({{0, DT_BLF, "100"}});
    clear_log();
    std::vector<int> updates;
    // Tables 200 ms apart never leave 300 ms of quiet, so only the longer delay can fire. The
    // first table comes at 0 ms and the update at 1000 ms, inside the fifth advance. The table at
    // 1000 ms opens a new run, whose update falls at 2000 ms in the tenth advance.
    for (int n = 0; n < 10; ++n) {
        driver().post(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, Table({{0, n}}));
        driver().advance(200);
        updates.push_back(logged_count("UpdateRemoteStatus end\n"));
    }
    EXPECT_EQ(updates, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));
    // The update uses the newest table, here the tenth with status 9, and not the one that opened
    // the run.
    EXPECT_EQ(RemoteStatus(0), 9);
    driver().advance(1000);
    EXPECT_EQ(logged_count("UpdateRemoteStatus end\n"), 2);
}

TEST_F(DssKeyManagerTest, AShortTableIsIgnored) {
    Keys({{0, DT_BLF, "100"}});
    // One byte short of 270 is enough to drop the whole table, although entry 0 is present and
    // holds a valid status.
    driver().post(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, Table({{0, 2}}, 269));
    EXPECT_TRUE(logged("ProcessRemoteStatus: data size[269] < [270]\n"));
    // Waiting beyond both delays shows that a rejected table does not even start the update timer.
    driver().advance(2000);
    EXPECT_FALSE(logged("UpdateRemoteStatus end\n"));
    EXPECT_EQ(RemoteStatus(0), 3);
}

// ---- Cable and accounts ----

TEST_F(DssKeyManagerTest, ACableLossLeavesNoRemoteStateAndItsReturnAsksForTheStatusAgain) {
    Keys({{0, DT_BLF, "100"}, {1, DT_BLFLIST, "101", "List", 0, "7"}, {2, DT_INTERCOM, "102"}});
    driver().post(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, Table({{0, 2}, {2, 1}}));
    driver().advance(300);
    ASSERT_EQ(RemoteStatus(0), 2);
    // This table is still waiting for its 300 ms when the cable goes. It would set 1 and 2, values
    // that must not show up once the connection is lost.
    driver().post(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, Table({{0, 1}, {2, 2}}));  // not applied yet
    driver().post(SYS_MSG_CABLE_DISCONNECTED, 0, 0);
    // The lamp key and the list key lose their state at once, in the handler of the cable message.
    // The intercom key follows only with the pending update, because the loss also overwrites the
    // stored table: its entry 2 held status 2, yet the key ends at 3.
    EXPECT_EQ(RemoteStatus(0), 3);
    EXPECT_EQ(ListKey(driver(), 1), "BLF List||");
    EXPECT_EQ(RemoteStatus(2), 1);  // the intercom key's light is its own ("IntercomLedEnable" 0)
    driver().advance(300);          // the pending update applies the table: every entry 3
    EXPECT_EQ(RemoteStatus(2), 3);
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 1);  // at start only
    driver().post(SYS_MSG_CABLE_CONNECTED, 0, 0);
    // The total includes the query made at start-up, so 2 means that the return of the cable added
    // exactly one.
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 2);
}

TEST_F(DssKeyManagerTest, AnAccountThatIsNotUsableLosesItsListAndSharedLineStates) {
    // The DT_NA entries hold places in the file. Modify then puts shared-line keys into places 3
    // and 4 in memory, one for each account, so that a change of one account can be checked
    // against the other.
    Keys({{0, DT_NA}, {1, DT_BLFLIST, "101", "", 0}, {2, DT_BLFLIST, "201", "", 1}, {3, DT_NA}, {4, DT_NA}});
    CDssKey* first = Modify(DMT_LINEKEY_MODULE, -1, 3, DT_BLA, 0);
    CDssKey* second = Modify(DMT_LINEKEY_MODULE, -1, 4, DT_BLA, 1);
    driver().run([&] {
        first->UpdateRemoteStatus(CN_BLA_STATUS_ACTIVE);
        second->UpdateRemoteStatus(CN_BLA_STATUS_ACTIVE);
    });

    // Between registered and the default account's state (account 0's), either way: ignored.
    EXPECT_FALSE(Handled(driver(), &CDssKeyManager::ProcessMessage, ACCOUNT_STATUS_CHANGED, 0, LS_REGISTERED));
    EXPECT_FALSE(Handled(driver(), &CDssKeyManager::ProcessMessage, ACCOUNT_STATUS_CHANGED, 1, LS_SYSTEM_DEFAULT_ACCOUNT));
    // The fixture adds accounts 0 and 1 only, so a status for account 9 is declined and asks for
    // nothing.
    EXPECT_FALSE(Handled(driver(), &CDssKeyManager::ProcessMessage, ACCOUNT_STATUS_CHANGED, 9, LS_REGISTERING));
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 1);
    // A usable account asks for the status again.
    EXPECT_TRUE(Handled(driver(), &CDssKeyManager::ProcessMessage, ACCOUNT_STATUS_CHANGED, 1, LS_REGISTERING));
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 2);
    // An account that is registering still counts as usable, so its shared-line key keeps the
    // active state.
    EXPECT_EQ(RemoteStatus(4), CN_BLA_STATUS_ACTIVE);

    // Account 0 fails to register: the accounts library's notification reaches the keys.
    driver().run([] { CAccountManager::GetInstance()->LineStateChange(0, LS_REGISTER_FAIL, nullptr); });
    // Only the keys of account 0 are reset: its list key 1 is emptied and its shared-line key 3
    // becomes unknown, while keys 2 and 4 of account 1 stay as they were. The change also sends
    // one more status query, from 2 to 3.
    EXPECT_EQ(ListKey(driver(), 1), "BLF List||");
    EXPECT_EQ(ListKey(driver(), 2), "|201|");
    EXPECT_EQ(RemoteStatus(3), CN_BLA_STATUS_UNKOWN);
    EXPECT_EQ(RemoteStatus(4), CN_BLA_STATUS_ACTIVE);
    EXPECT_EQ(SipServerPosts(SIP_MSG_QUERY_BLF_STATUS), 3);
}

// ---- Busy-lamp-field lists ----

TEST_F(DssKeyManagerTest, AListUpdateEmptiesTheAccountsListKeysOrParsesTheBodyFileOfTheSIPProgram) {
    Keys({{0, DT_BLFLIST, "100", "A", 0}, {1, DT_BLFLIST, "101", "B", 1}});
    // wParam is the account and lParam the kind of update. Here 2 carries no body and empties the
    // account's list keys, and the handler answers false although it did the work. The posts below
    // use 1, with the path of a body file as extra data.
    EXPECT_FALSE(Handled(driver(), &CDssKeyManager::OnSIPMSG, PHONE_MSG_BLF_LIST_UPDATE, 0, 2));
    EXPECT_TRUE(logged("Unbound ALL BLFList\n"));
    EXPECT_EQ(ListKey(driver(), 0), "BLF List||");
    EXPECT_EQ(ListKey(driver(), 1), "B|101|");

    // A body in a file: read, deleted, parsed on a worker (a full list without entries for now).
    const std::string path = "/tmp/BlfListBody1-77.txt";
    root_.write(path, "--boundary\r\nContent-Type: application/rlmi+xml\r\n\r\n<list/>\r\n");
    driver().post(PHONE_MSG_BLF_LIST_UPDATE, 1, 1, path + '\0');
    // Loading and deleting happen in the handler itself, so both can be checked right after the
    // post. Parsing runs on a worker and its result returns to the main thread later, which is why
    // the next check has to wait for the log line.
    EXPECT_TRUE(logged("dsskey: Load xml from " + path + "\n"));
    EXPECT_FALSE(root_.exists(path));
    ASSERT_TRUE(WaitLogged("CDssKeyManager::OnTaskActionCallback begin\n"));
    EXPECT_TRUE(logged("CLocalFileOperation:: Parse BLF List\n"));
    EXPECT_EQ(ListKey(driver(), 1), "BLF List||");
    // An empty text, not "none", shows that the values file was written even though no list key
    // holds a value.
    EXPECT_EQ(ListValues(), "");
    EXPECT_TRUE(logged("VOID BLFList_PostKeyStatusUpdateMsg(nLineID = 1)\n"));
}

TEST_F(DssKeyManagerTest, OnlyTheSIPProgramsBodyFilesAreReadOrDeleted) {
    // Three obstacles are laid out: a file with a foreign name, a symbolic link to it under a
    // well-formed body name, and a directory under another well-formed name, with a file inside so
    // that a removal would be noticed.
    root_.write("/tmp/target.txt", "kept");
    ASSERT_EQ(::symlink(root_.path("/tmp/target.txt").c_str(), root_.path("/tmp/BlfListBody1-78.txt").c_str()), 0);
    root_.write("/tmp/BlfListBody1-79.txt/inside", "a directory stands there");
    struct Case {
        const char* path;
        const char* logged;
    };
    // The first four paths are refused by name alone, among them one that starts like a body file
    // but climbs out with "..", and one with a minus sign where the account number stands. The
    // last two pass the name check and fail at reading, so they log the other message.
    const Case cases[] = {
        {"/tmp/target.txt", "dsskey: not a list body file: /tmp/target.txt\n"},
        {"/config/user/user.ini", "dsskey: not a list body file: /config/user/user.ini\n"},
        {"/tmp/BlfListBody1-7.txt/../../tmp/target.txt",
         "dsskey: not a list body file: /tmp/BlfListBody1-7.txt/../../tmp/target.txt\n"},
        {"/tmp/BlfListBody-1-7.txt", "dsskey: not a list body file: /tmp/BlfListBody-1-7.txt\n"},
        {"/tmp/BlfListBody1-78.txt", "dsskey: list body file not read: /tmp/BlfListBody1-78.txt\n"},
        {"/tmp/BlfListBody1-79.txt", "dsskey: list body file not read: /tmp/BlfListBody1-79.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Account, kind of update and closing NUL match the accepted message of the previous test,
        // so the path alone decides the outcome.
        driver().post(PHONE_MSG_BLF_LIST_UPDATE, 1, 1, std::string(c.path) + '\0');
        EXPECT_TRUE(logged(c.logged));
    }
    EXPECT_EQ(root_.read("/tmp/target.txt"), "kept");
    EXPECT_TRUE(root_.exists("/tmp/BlfListBody1-79.txt/inside"));
    EXPECT_FALSE(logged("CLocalFileOperation:: Parse BLF List\n"));
}

TEST_F(DssKeyManagerTest, AListOfAnAccountThatIsNotUsableChangesNoKey) {
    Keys({{0, DT_BLFLIST, "100", "A", 0}});
    driver().run([] { CAccountManager::GetInstance()->LineStateChange(0, LS_REGISTER_FAIL, nullptr); });
    // The failed registration has already emptied the key, so its value is put back in memory.
    // Without this the key would be empty before the list arrives and the test could not see
    // whether the list changed it. The new record has no label, hence "|100|" below.
    Modify(DMT_LINEKEY_MODULE, -1, 0, DT_BLFLIST, 0, "100");
    clear_log();
    // A list object counts as full until SetFullList(0) is called. A full list without entries
    // would empty the keys of a usable account, so a key that keeps its value proves the early
    // return.
    CBLFListParse full;
    driver().run([&] { manager()->UpDateBlfListRemoteStatus(0, &full); });
    EXPECT_TRUE(logged("account is not usable\n"));
    EXPECT_EQ(ListKey(driver(), 0), "|100|");
    EXPECT_FALSE(logged("VOID BLFList_PostKeyStatusUpdateMsg(nLineID = 0)\n"));
}

TEST_F(DssKeyManagerTest, AFullListFillsTheHandMadeListKeysInOrderAPartialOneOnlyTheMatchingKeys) {
    // Account 0 has its list keys at 0, 2 and 4, with a speed dial key and a list key of account 1
    // in between. The two entries must skip both and go to keys 0 and 2, which leaves key 4
    // without one.
    Keys({{0, DT_BLFLIST, "100", "A", 0}, {1, DT_SPEEDDIAL, "1"}, {2, DT_BLFLIST, "200", "B", 0},
          {3, DT_BLFLIST, "900", "Z", 1}, {4, DT_BLFLIST, "300", "C", 0}});
    CBLFListParse full;
    full.Append(Entry("X", "500", CN_BLF_STATUS_BUSY, "5"));
    full.Append(Entry("Y", "600", CN_BLF_STATUS_RINGING));
    driver().run([&] { manager()->UpDateBlfListRemoteStatus(0, &full); });
    EXPECT_EQ(ListKey(driver(), 0), "X|500|5");
    EXPECT_EQ(RemoteStatus(0), CN_BLF_STATUS_BUSY);
    EXPECT_EQ(ListKey(driver(), 2), "Y|600|");
    EXPECT_EQ(RemoteStatus(2), CN_BLF_STATUS_RINGING);
    EXPECT_EQ(ListKey(driver(), 4), "BLF List||");  // beyond the list
    EXPECT_EQ(ListKey(driver(), 3), "Z|900|");      // another account's

    // Only the key of the user named changes, with the user's strongest status.
    CBLFListParse partial;
    // In a partial list the value picks the key and the position means nothing. Both entries name
    // user 600, so only key 2 changes: it takes the new label, the call-out status of the second
    // entry because it outranks idle, and the remote name of the first.
    partial.SetFullList(0);
    partial.Append(Entry("Y2", "600", CN_BLF_STATUS_IDLE, "", "Bob"));
    partial.Append(Entry("Y2", "600", CN_BLF_STATUS_CALLOUT, "", "Ann"));
    driver().run([&] { manager()->UpDateBlfListRemoteStatus(0, &partial); });
    EXPECT_EQ(ListKey(driver(), 0), "X|500|5");
    EXPECT_EQ(ListKey(driver(), 2), "Y2|600|");
    EXPECT_EQ(RemoteStatus(2), CN_BLF_STATUS_CALLOUT);
    EXPECT_EQ(driver().run([] {
        return dynamic_cast<CDssKeyBLFList*>(manager()->GetDsskeyInfoByKeyIndex(2))->GetRemoteName();
    }),
              "Bob");

    driver().run([] { manager()->WriteBlfListValuesToTmp(DMT_LINEKEY_MODULE, 0); });
    // Keys are numbered from one here, so key 0 is written as 1, key 2 as 3 and key 3 as 4. Key 4
    // was emptied by the full list and is left out, while account 1's key is written as well.
    EXPECT_EQ(ListValues(), "1=500$3=600$4=900$");  // every list key with a value, in key order
}

TEST_F(DssKeyManagerTest, TheListValuesFileHoldsShortEntriesOnOneLine) {
    std::vector<KeyItem> items;
    for (int i = 0; i < 45; ++i) items.emplace_back(i, DT_BLFLIST, std::string(50, static_cast<char>('a' + i % 26)), "", 0);
    Keys(items);
    driver().run([] { manager()->WriteBlfListValuesToTmp(DMT_LINEKEY_MODULE, 0); });
    const std::string values = ListValues();
    // 1760 is 40 times 44, so the text holds forty entries although 45 keys were loaded.
    EXPECT_EQ(values.size(), 1760u);
    // The first entry would be "1=", fifty letters and a "$", 53 characters in all. It is cut to
    // 44, which leaves 42 letters and drops the "$", so a reader cannot count on the separator
    // after a long value.
    EXPECT_EQ(values.substr(0, 46), "1=" + std::string(42, 'a') + "2=");  // 44 characters each, no '$'
    CBLFListParse full;
    // A line break would end the entry in the profile file, so the carriage return and the line
    // feed are each written as a space. The one-entry list empties the other keys, and only key 1
    // remains in the text.
    full.Append(Entry("X", "a\r\nb", CN_BLF_STATUS_IDLE));
    driver().run([&] {
        manager()->UpDateBlfListRemoteStatus(0, &full);
        manager()->WriteBlfListValuesToTmp(DMT_LINEKEY_MODULE, 0);
    });
    EXPECT_EQ(ListValues(), "1=a  b$");
}

// ---- Configuration changes ----

TEST_F(DssKeyManagerTest, KeyConfigurationChangesReloadTheModulesOrExactlyTheListedKeys) {
    Keys({{0, DT_SPEEDDIAL, "1"}, {1, DT_SPEEDDIAL, "2"}, {2, DT_SPEEDDIAL, "3"}, {3, DT_SPEEDDIAL, "4"}});
    // The file is replaced without telling the manager, so keys in memory still hold 1 to 4 while
    // the file holds 10 to 40. The value of a key then tells whether it was read again.
    root_.write("/config/data/linekey.xml", support::key_file_xml({{0, DT_SPEEDDIAL, "10"}, {1, DT_SPEEDDIAL, "20"},
                                                                  {2, DT_SPEEDDIAL, "30"}, {3, DT_SPEEDDIAL, "40"}}));
    const auto values = [this] {
        return driver().run([] {
            std::string text;
            for (int i = 0; i < 4; ++i) text += manager()->GetDsskeyInfoByKeyIndex(i)->GetValue() + " ";
            return text;
        });
    };
    stubjournal::clear();
    // Each byte of the list is a key number counted from one: 2 and 4 are the keys at index 1 and
    // 3, and 200 names no key and is passed over. Without a closing NUL the list must end by its
    // size.
    driver().post(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY, 0, std::string("\x02\x04\xC8", 3));  // no NUL
    EXPECT_EQ(values(), "1 20 3 40 ");
    EXPECT_EQ(Panel(), (std::vector<std::string>{"off 1 -1", "off 1 -1", "show 1 -1 13 20|20", "off 3 -1", "off 3 -1",
                                                 "show 3 -1 13 40|40"}));
    // With lParam -1 no key list is needed and all keys are read again. With lParam 0 and no list
    // the message is declined, as the first case below shows.
    driver().post(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY, -1);
    EXPECT_EQ(values(), "10 20 30 40 ");

    struct Case {
        WPARAM area;
        LPARAM lParam;
        std::string keys;
        bool handled;
        const char* logged;
    };
    // For ST_DSSKEY lParam is the module type: a known type without a module counts as handled, an
    // unknown type such as 5 does not. The ACD, blacklist and list areas are accepted without a
    // key list, and area 77 is declined.
    const Case cases[] = {
        {ST_DSSKEY, 0, "", false, "pKeys == NULL\n"},
        {ST_DSSKEY, DMT_MEMKEY_MODULE, "\x01", true, "Not found DssKeyModule: 1\n"},
        {ST_DSSKEY, 5, "\x01", false, "CDssKeyManager::OnConfigChange msg.wParam=2 lParam=5\n"},
        {ST_EXPKEY, 0, "", false, "pKeys == NULL\n"},
        {ST_ACD, 0, "", true, "CDssKeyManager::OnConfigChange msg.wParam=39 lParam=0\n"},
        {ST_BLACKLIST_SHOW, 0, "", true, "CDssKeyManager::OnConfigChange msg.wParam=50 lParam=0\n"},
        {ST_AUTO_BLFLIST, 0, "", true, "CDssKeyManager::OnConfigChange msg.wParam=92 lParam=0\n"},
        {77, 0, "", false, "CDssKeyManager::OnConfigChange msg.wParam=77 lParam=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        clear_log();
        EXPECT_EQ(Handled(driver(), &CDssKeyManager::OnConfigChange, BROAD_MSG_CONFIG_CHANGE, c.area, c.lParam, c.keys),
                  c.handled);
        EXPECT_TRUE(logged(c.logged));
    }
}

TEST_F(DssKeyManagerTest, AnExpansionKeyChangeReloadsTheKeysOfTheModuleItNames) {
    Keys({{0, DT_SPEEDDIAL, "1"}}, DMT_EXP_LYRA, 1);
    root_.write("/config/data/expkey1.xml", support::key_file_xml({{0, DT_SPEEDDIAL, "11"}}));
    // The literal with length 2 takes its closing NUL along, unlike the list in the test above.
    // lParam 1 names the second expansion module and byte 1 its first key, which has the absolute
    // index 30 + 40 + 0 = 70.
    driver().post(BROAD_MSG_CONFIG_CHANGE, ST_EXPKEY, 1, std::string("\x01", 2));
    EXPECT_TRUE(logged("pKeys == (\x01)\n"));
    EXPECT_EQ(driver().run([] { return manager()->GetDsskeyInfoByKeyIndex(70)->GetValue(); }), "11");
}

TEST_F(DssKeyManagerTest, ThePageTipsFollowTheirSetting) {
    for (int on : {1, 0}) {
        configParser_SetConfigInt("EnablePageTips", on);
        // Start-up has already recorded one call of this function, and so has the first pass of
        // the loop. Clearing makes the single call expected below the one this message caused.
        LogicStubRecorder::clear();
        driver().post(BROAD_MSG_CONFIG_CHANGE, ST_PAGE_TIPS, 0);
        ASSERT_EQ(LogicStubRecorder::calls("dsskey_SwitchPageTip").size(), 1u);
        EXPECT_EQ(LogicStubRecorder::calls("dsskey_SwitchPageTip")[0].first, on);
    }
}

// ---- Other messages ----

TEST_F(DssKeyManagerTest, TheExpansionQueryCountsTheModulesAndTheHeadsetAdapter) {
    // The query is sent and not posted, because the caller needs the handler's return value as its
    // answer.
    EXPECT_EQ(driver().send(PHONE_MSG_ENUM_EXTENSION, 0, 0), 4080);
    driver().run([] { dsskeyx_set_exp_modules(DMT_EXP_LYRA, 2); });
    driver().run([] { voice_EHSInsert(2); });  // a wireless-headset adapter on port 2
    EXPECT_EQ(driver().send(PHONE_MSG_ENUM_EXTENSION, 0, 0), 1650);
    EXPECT_TRUE(logged("EXPNum:1650, EHS index:2\n"));
}

TEST_F(DssKeyManagerTest, TheOtherMessagesOfTheKeys) {
    driver().clear();
    driver().post(PHONE_MSG_GET_PAVOSN, 0, 0);
    EXPECT_EQ(SipServerPosts(SIP_MSG_EXT_KEY_CHANGED), 1);
    // The two flags are opposite: lParam 0 reaches the input hook as 1, and lParam 1 as 0.
    driver().post(PHONE_MSG_EXP_KEY, 0x2000084, 0);
    driver().post(PHONE_MSG_EXP_KEY, 0x2000084, 1);
    std::vector<std::pair<intptr_t, intptr_t>> keys;
    for (const support::StubCall& call : LogicStubRecorder::calls("inputHook_SendKey"))
        keys.emplace_back(call.first, call.second);
    EXPECT_EQ(keys, (std::vector<std::pair<intptr_t, intptr_t>>{{0x2000084, 1}, {0x2000084, 0}}));
    driver().post(PHONE_MSG_EXP_INSERT, 1, DMT_EXP_LYRA);
    EXPECT_TRUE(logged("[DSSKEY][OnExpInsert] EXP[1] INSERT!\n"));
    driver().post(PHONE_MSG_EXP_REMOVE, 1, DMT_EXP_LYRA);
    EXPECT_TRUE(logged("[DSSKEY][OnExpRemove][0] REMOVE,exp num = 0\n"));
    EXPECT_TRUE(Handled(driver(), &CDssKeyManager::ProcessMessage, 7, 0, 0));
    // 0x40004 lies just above the registered range 0x40002 to 0x40003, so the manager answers that
    // it is not its message.
    EXPECT_FALSE(Handled(driver(), &CDssKeyManager::ProcessMessage, 0x40004, 0, 0));
    EXPECT_TRUE(Handled(driver(), &CDssKeyManager::OnSIPMSG, 0xA0030, 0, 0));
}

// ---- Current do-not-disturb and forward keys ----

TEST_F(DssKeyManagerTest, TheCurrentDNDAndForwardKeysAreKeptByAbsoluteIndex) {
    driver().run([] {
        // Key 5 of the second expansion module is stored as 30 + 1 * 40 + 5 = 75. A default key
        // info names no key and is stored as -1.
        manager()->SetCurrentDNDKeyIndex(DSSKEYINFO(DMT_EXP_LYRA, 5, 1));
        EXPECT_EQ(configParser_GetConfigInt("MemoryLightDND"), 75);
        manager()->SetCurrentDNDKeyIndex(DSSKEYINFO());
        EXPECT_EQ(configParser_GetConfigInt("MemoryLightDND"), -1);
        EXPECT_EQ(manager()->GetCurrentDNDKeyIndex(), -1);
    });
    EXPECT_TRUE(logged("SetCurrentDNDKeyIndex->-1\n"));

    Keys({{3, DT_FORWARD, "500"}, {4, DT_SPEEDDIAL, "600"}});
    LogicStubRecorder::ForwardState forwarding;
    forwarding.active = true;
    forwarding.always_on = true;
    forwarding.always_target = "500";
    forwarding.multi_on = true;
    LogicStubRecorder::set_forward(forwarding);
    driver().run([] {
        // The current key has to be set before the update, which reads it to know whose light to
        // switch. Key 3 is a forward key and its value 500 is also the active target, so it stays
        // the current key and its light goes on.
        manager()->SetCurrentFWDKeyIndex(DSSKEYINFO(DMT_LINEKEY_MODULE, 3, -1));
        dsskey_UpdateFWDLight();
    });
    EXPECT_EQ(configParser_GetConfigInt("MemoryLightFWD"), 3);
    ASSERT_EQ(LogicStubRecorder::calls("fwd_UpdateMultiFWD").size(), 1u);
    EXPECT_EQ(LogicStubRecorder::calls("fwd_UpdateMultiFWD")[0].first, 3);
    EXPECT_EQ(LogicStubRecorder::calls("fwd_UpdateMultiFWD")[0].text, "500");
    EXPECT_EQ(support::key_lights().back(), (support::KeyLight{3, 1}));

    LogicStubRecorder::set_forward({});  // forwarding off: the next update forgets the key
    driver().run([] { dsskey_UpdateFWDLight(); });
    EXPECT_EQ(configParser_GetConfigInt("MemoryLightFWD"), -1);
    // The same update that stores -1 also turns the light off, so the forgotten key does not stay
    // lit.
    EXPECT_EQ(support::key_lights().back(), (support::KeyLight{3, 0}));

    driver().run([] {  // a key that is no forward key is forgotten too
        manager()->SetCurrentFWDKeyIndex(DSSKEYINFO(DMT_LINEKEY_MODULE, 4, -1));
        manager()->UpdateFWDLight();
    });
    EXPECT_EQ(configParser_GetConfigInt("MemoryLightFWD"), -1);
}

// ---- Lookups, the call-park notice and the shared-line keys ----

TEST_F(DssKeyManagerTest, AbsoluteIndexesNameTheLineKeysThenFortyKeysPerExpansionModule) {
    Keys({{29, DT_SPEEDDIAL, "29"}});
    Keys({{0, DT_SPEEDDIAL, "30"}}, DMT_EXP_LYRA, 0);
    Keys({{5, DT_SPEEDDIAL, "75"}}, DMT_EXP_LYRA, 1);
    driver().run([] {
        struct Case {
            int index;
            const char* value;
        };
        // 29 is the last line key and 30 the first key of module 0. 75 is 30 + 40 + 5, and 70 is
        // the first key of module 1, which exists but has no value in its file. Two modules end at
        // 30 + 2 * 40 = 110, so 110 is the first index without a key.
        for (const Case& c : {Case{29, "29"}, Case{30, "30"}, Case{75, "75"}, Case{70, ""}, Case{-1, nullptr},
                              Case{110, nullptr}, Case{270, nullptr}}) {
            SCOPED_TRACE(c.index);
            CDssKey* key = manager()->GetDsskeyInfoByKeyIndex(c.index);
            // Inside a lambda a failed ASSERT leaves only the lambda, so the remaining lookups are
            // skipped while the log check after it still runs.
            ASSERT_EQ(key != nullptr, c.value != nullptr);
            if (key != nullptr) {
                EXPECT_EQ(key->GetValue(), c.value);
            }
        }
        CDssKey* key = manager()->GetDsskeyInfoByKeyIndex(75);
        EXPECT_EQ(key->GetDsskeyID(), 5);
        EXPECT_EQ(key->GetEXPModuleIndex(), 1);
        EXPECT_EQ(manager()->GetAllDsskeyNum(), 110);
        EXPECT_EQ(manager()->GetDsskeyAction(DSSKEYINFO(DMT_EXP_LYRA, 5, 1)), key);
        EXPECT_EQ(manager()->GetDssKeyModule(DMT_EXP_LYRA, -1), nullptr);
        // The module type, 39 here, fills the bits from 16 upwards and the module index the lower
        // ones, so modules sort by type first and then by index. The lookup with index -1 just
        // above has no such key and writes the log line checked below.
        EXPECT_EQ(CDssKeyManager::GetPrimaryKey(DMT_EXP_LYRA, 1), 39 * 65536 + 1);
    });
    EXPECT_TRUE(logged("GetPrimaryKey return -1[39][-1]\n"));
}

TEST_F(DssKeyManagerTest, ACallParkNoticeLightsEveryLineKeyOfTheAccount) {
    // Key 2 has a type that is not a line key and key 4 belongs to account 1, so both must stay
    // dark. The lights expected are those of keys 1 and 3 and of key 0 on the expansion module.
    Keys({{1, DT_LINE, "0", "", 0}, {2, 30}, {3, DT_LINE, "0", "", 0}, {4, DT_LINE, "0", "", 1}},
         DMT_LINEKEY_MODULE);
    Keys({{0, DT_LINE, "0", "", 0}}, DMT_EXP_LYRA, 0);
    stubjournal::clear();
    driver().run([] { dsskey_ProcessCallParkNotif(0, true); });
    EXPECT_EQ(support::key_lights(),
              (std::vector<support::KeyLight>{{1, 7}, {3, 7}, {0, 7, 0}}));
    stubjournal::clear();
    driver().run([] { dsskey_ProcessCallParkNotif(0, false); });
    EXPECT_EQ(support::key_lights(), (std::vector<support::KeyLight>{{1, 0}, {3, 0}, {0, 0, 0}}));
}

TEST_F(DssKeyManagerTest, SharedLineKeysAreCountedAcrossTheModulesInPrimaryKeyOrder) {
    // These placeholder files set up the modules first, since Modify changes a key in a module the
    // manager already has.
    Keys({{7, DT_NA}});
    Keys({{2, DT_NA}}, DMT_EXP_LYRA, 0);
    auto* seized = static_cast<CDssKeyBLA*>(Modify(DMT_LINEKEY_MODULE, -1, 2, DT_BLA, 0));
    auto* free = static_cast<CDssKeyBLA*>(Modify(DMT_LINEKEY_MODULE, -1, 5, DT_BLA, 0));
    CDssKey* otherLine = Modify(DMT_LINEKEY_MODULE, -1, 6, DT_BLA, 1);
    auto* onModule = static_cast<CDssKeyBLA*>(Modify(DMT_EXP_LYRA, 0, 1, DT_BLA, 0));
    driver().run([&] {
        // This key is idle but belongs to account 1. It stands between the others, so it would be
        // found or counted if the account were not compared.
        otherLine->UpdateRemoteStatus(CN_BLA_STATUS_IDLE);
        seized->UpdateRemoteStatus(CN_BLA_STATUS_SEIZED);
        free->UpdateRemoteStatus(CN_BLA_STATUS_IDLE);
        onModule->UpdateRemoteStatus(CN_BLA_STATUS_IDLE);
        int position = -1;
        EXPECT_EQ(manager()->GetFreeBLAKey(0, position), free);
        // Positions count from one over the shared-line keys of account 0, busy ones included: the
        // seized key is 1, this one 2 and the key on the expansion module 3. If account 1's key
        // were counted, the last would be 4.
        EXPECT_EQ(position, 2);
        free->UpdateRemoteStatus(CN_BLA_STATUS_ACTIVE);
        EXPECT_EQ(manager()->GetFreeBLAKey(0, position), onModule);
        EXPECT_EQ(position, 3);
        onModule->UpdateRemoteStatus(CN_BLA_STATUS_ACTIVE);
        EXPECT_EQ(manager()->GetFreeBLAKey(CAccountManager::GetInstance()->GetAccountByAccountId(0), position),
                  nullptr);
        EXPECT_EQ(position, 3);
        // The cast selects the overload that takes an account pointer. A null account gives no
        // key.
        EXPECT_EQ(manager()->GetFreeBLAKey(static_cast<CAccount*>(nullptr), position), nullptr);
        EXPECT_EQ(manager()->GetBLAIndex(onModule), 3);
        // Since positions start at one, 0 can stand for a key that is not there.
        EXPECT_EQ(manager()->GetBLAIndex(nullptr), 0);
        // Position 1 of account 0 is the seized key, so it turns idle, which shows that setting a
        // key free uses the same numbering as the search.
        manager()->SetFreeBLAKey(0, 1);
        EXPECT_EQ(seized->GetRemoteStatus(), CN_BLA_STATUS_IDLE);
    });
}

}  // namespace
}  // namespace dsskey_test
