// The session-to-key binding: both slots of a binding, lookups both ways, removal and moves, the
// batched lamp refresh on the base library's 1 ms thread timer, and the host key of a grouped call.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <tuple>
#include <vector>

#include "Account.h"
#include "AccountManager.h"
#include "BeTransferredSession.h"
#include "DsskeyBindManager.h"
#include "LocalConfSession.h"
#include "SessionFixture.h"
#include "orvmsghandler.h"
#include "stubjournal.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::KeyItem;
using support::LogicStubRecorder;
using support::StubCall;
using support::TestKeys;

// A light step or display status of a key: the light code the key panel was given, the status
// of the record it was shown.
struct KeyCall {
    // Either "light" or "status"; it decides how value is read.
    std::string name;
    intptr_t key;
    // The light code for "light"; for "status" the second number recorded with the refresh, 3 for
    // a line key in use and -1 for one shown without an account.
    intptr_t value;
    // Left empty by the helpers below, both for expected and for found calls.
    std::string text;
    bool operator==(const KeyCall& other) const {
        return name == other.name && key == other.key && value == other.value && text == other.text;
    }
};

// Lets a failed comparison of call lists print the calls in readable form.
std::ostream& operator<<(std::ostream& out, const KeyCall& call) {
    return out << call.name << "(" << call.key << ", " << call.value << ", \"" << call.text << "\")";
}

KeyCall Light(int key, int light) { return {"light", key, light, ""}; }
// A key that let go of its session and whose light local sessions own goes dark.
KeyCall Unbind(int key) { return Light(key, 0); }
// A line key in use by a call: the key panel shows it with status 3 and its light stays as it is.
KeyCall LineStatus(int key) { return {"status", key, 3, ""}; }
// A line key without an account let go of: dark, shown without an account (-1), and dark again.
std::vector<KeyCall> UnbindLine(int key) { return {Light(key, 0), {"status", key, -1, ""}, Light(key, 0)}; }

// The key calls so far, in order: the recorder keeps the order, the journal the lights' colours
// and the key panel's records.
std::vector<KeyCall> KeyCalls() {
    // The recorder knows when a light was set but not its code here, and the journal knows the
    // codes. The two are joined by position: the nth recorded light call takes the nth journal
    // entry.
    const std::vector<support::KeyLight> lights = support::key_lights();
    std::size_t next = 0;
    std::vector<KeyCall> found;
    for (const StubCall& call : LogicStubRecorder::calls()) {
        // This one call stands for a light step of whatever code, lit or dark, so Light(11, 9) is
        // found through it as well. The size check keeps a recorded call without a journal entry
        // from reading past the end.
        if (call.name == "dsskeyUI_TurnOffLight" && next < lights.size()) {
            found.push_back(Light(lights[next].key, lights[next].code));
            ++next;
        } else if (call.name == "dsskeyUI_RefreshDsskey") {
            found.push_back({"status", call.first, call.second, ""});
        }
    }
    return found;
}

// Both records have to be emptied together: KeyCalls pairs them by position, and leftovers in one
// would give later calls the wrong light codes.
void ClearCalls() {
    LogicStubRecorder::clear();
    stubjournal::clear();
}

class DsskeyBindTest : public SessionTest {
protected:
    void TearDown() override {
        // The account list belongs to a singleton that outlives the test, so it is emptied on the
        // main thread before the base fixture is taken down.
        run([] { CAccountManager::GetInstance()->EraseAllAccount(); });
        SessionTest::TearDown();
    }

    static CDsskeyBindManager* binding() { return CDsskeyBindManager::GetInstance(); }

    // Loads account `id` with the bridged-line type into the account list.
    void LoadAccount(int id, int blaType) {
        // The type goes into the file as ShareLine; the tests use 0, 1 and 2. The file must be
        // written before the load below, which reads the account list from it.
        root_.write(AccountFilePath(id), "[account]\nenable=1\nUserName=user" + std::to_string(id) +
                                             "\nShareLine=" + std::to_string(blaType) + "\n");
        run([] { CAccountManager::GetInstance()->LoadAllLineAccount(); });
    }

    // On the main thread: runs the queued refresh at once and gives the key calls it made.
    static std::vector<KeyCall> Refresh() {
        // Drops what was recorded before, so the result holds the calls of this pass alone.
        // ProcessAfterBind without an argument works off the queue, while the form with a session
        // adds to it.
        ClearCalls();
        binding()->ProcessAfterBind();
        return KeyCalls();
    }
};

TEST_F(DsskeyBindTest, EachSlotTakesOneKeyAndNullsAreRefused) {
    TestKeys keys(root_, {{1, DT_LINE}, {2, DT_LINE}, {3, DT_BLF}});
    CDssKeyLine& first = *keys.line(1);
    CDssKeyLine& second = *keys.line(2);
    CDssKeyBindSession& other = *keys.bound(3);
    run([&] {
        CSingleSession* session = AddCall(ROUTINE_TALKING);
        EXPECT_TRUE(binding()->AddBinder(session, &first, true));
        // The line slot is taken, so a second key is refused even though it is a different one; it
        // does not replace the first, and a lookup by the refused key finds no session.
        EXPECT_FALSE(binding()->AddBinder(session, &second, true));
        EXPECT_EQ(binding()->GetDsskeyBySession(session, true), &first);  // the first stays
        EXPECT_EQ(binding()->GetSessionByDsskey(&second), nullptr);
        EXPECT_EQ(binding()->GetDsskeyBySession(session, false), nullptr);

        // With either side null the call must fail without leaving a half-filled binding; the
        // empty other slot is checked afterwards.
        EXPECT_FALSE(binding()->AddBinder(nullptr, &other, false));
        EXPECT_FALSE(binding()->AddBinder(session, nullptr, false));
        EXPECT_EQ(binding()->GetDsskeyBySession(session, false), nullptr);
    });
    // The two refusals differ in level: a slot already taken is logged as a warning, a null
    // argument as a normal line.
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "Dsskey:: AddBinder failed, dsskey is already exist\n"));
    EXPECT_TRUE(logged_at(LOGSINK_NORMAL, "Dsskey:: AddBinder failed, object is null\n"));
}

TEST_F(DsskeyBindTest, ASessionHoldsBothKeysAndAKeyInTwoBindingsFindsTheEarlier) {
    TestKeys keys(root_, {{1, DT_LINE}, {2, DT_BLF}, {9, DT_BLF}});
    CDssKeyLine& line = *keys.line(1);
    CDssKeyBindSession& other = *keys.bound(2);
    run([&] {
        CSingleSession* session = AddCall(ROUTINE_TALKING);
        CSingleSession* later = AddCall(ROUTINE_TALKING);
        // The slots may be filled in either order: here the other key comes first, and the line
        // key then joins the same binding.
        ASSERT_TRUE(binding()->AddBinder(session, &other, false));
        ASSERT_TRUE(binding()->AddBinder(session, &line, true));
        EXPECT_EQ(binding()->GetDsskeyBySession(session, true), &line);
        EXPECT_EQ(binding()->GetDsskeyBySession(session, false), &other);
        EXPECT_EQ(binding()->GetSessionByDsskey(&line), session);
        EXPECT_EQ(binding()->GetSessionByDsskey(&other), session);

        ASSERT_TRUE(binding()->AddBinder(later, &other, false));  // keys are not checked for uniqueness
        EXPECT_EQ(binding()->GetSessionByDsskey(&other), session);
        EXPECT_TRUE(binding()->DeleteBindByDsskey(&other));  // the earlier binding
        // Deleting by key removed the first binding found, including its line key, and left the
        // second one in place. The lookup therefore moves on from session to later.
        EXPECT_EQ(binding()->GetSessionByDsskey(&other), later);
        EXPECT_EQ(binding()->GetDsskeyBySession(session, true), nullptr);
        binding()->AddBinder(session, keys.bound(9), false);
        // The flag picks the slot, not the key's type: key 9 is a busy-lamp-field key, yet it
        // stands in the line slot of this binding and in the other slot of the one above.
        binding()->AddBinder(later, keys.bound(9), true);
        keys.destroy(9);  // a destroyed key leaves every binding it stood in
        EXPECT_EQ(binding()->GetDsskeyBySession(session, false), nullptr);
        EXPECT_EQ(binding()->GetDsskeyBySession(later, true), nullptr);
        binding()->DeleteBindBySession(later);
    });
}

TEST_F(DsskeyBindTest, TheAccountFormBindsTheAccountsFreeLineKey) {
    LoadAccount(0, 0);
    LoadAccount(1, 0);
    // One line key, set to account 0, so account 1 has no key to offer although it is loaded.
    support::KeyFile keys(root_, *host_, {{5, DT_LINE, "0", "", 0}});
    CDssKeyLine& line = *keys.line(5);
    run([&] {
        CSingleSession* session = AddCall(ROUTINE_DIALING);
        CAccountManager* accounts = CAccountManager::GetInstance();
        EXPECT_FALSE(binding()->AddBinder(session, accounts->GetAccountByAccountId(1)));  // no free key
        // The typed null selects the account form of AddBinder.
        EXPECT_FALSE(binding()->AddBinder(session, static_cast<CAccount*>(nullptr)));
        EXPECT_EQ(binding()->GetDsskeyBySession(session, true), nullptr);
        // The caller names no slot or key: the account form finds key 5 itself and puts it into
        // the line slot, leaving the other slot empty.
        EXPECT_TRUE(binding()->AddBinder(session, accounts->GetAccountByAccountId(0)));
        EXPECT_EQ(binding()->GetDsskeyBySession(session, true), &line);
        EXPECT_EQ(binding()->GetDsskeyBySession(session, false), nullptr);
    });
}

TEST_F(DsskeyBindTest, RemovingBySessionTellsBothKeysRemovingByKeyOnlyALineKey) {
    // Speed-dial keys: their light is the local sessions', so a key told of the unbinding goes dark.
    TestKeys keys(root_, {{1, DT_LINE}, {2, DT_SPEEDDIAL, "200"}, {3, DT_LINE}, {4, DT_SPEEDDIAL, "400"},
                          {6, DT_SPEEDDIAL, "600"}, {7, DT_SPEEDDIAL, "700"}});
    CDssKeyLine& line = *keys.line(1);
    CDssKeyLine& secondLine = *keys.line(3);
    CDssKeyBindSession& other = *keys.bound(2);
    CDssKeyBindSession& secondOther = *keys.bound(4);
    run([&] {
        CSingleSession* session = AddCall(ROUTINE_TALKING);
        CSingleSession* byLine = AddCall(ROUTINE_TALKING);
        CSingleSession* byOther = AddCall(ROUTINE_TALKING);
        // Gives two sessions a full binding each, so that one can be removed by session and the
        // other by its line key.
        for (auto [s, l, o] : {std::tuple{session, &line, &other}, std::tuple{byLine, &secondLine, &secondOther}}) {
            binding()->AddBinder(s, l, true);
            binding()->AddBinder(s, o, false);
        }
        CDssKeyBindSession& third = *keys.bound(6);
        // This session has its other slot filled and no line key, which makes it the case for
        // removal by an other key.
        binding()->AddBinder(byOther, &third, false);
        ClearCalls();

        EXPECT_TRUE(binding()->DeleteBindBySession(session));
        // The order counts: the line key's three calls come first (dark, status -1, dark), then
        // the single dark step of the speed-dial key.
        std::vector<KeyCall> expected = UnbindLine(1);  // line key first
        expected.push_back(Unbind(2));
        EXPECT_EQ(KeyCalls(), expected);
        // The binding is gone after the first removal, so a repeat reports false.
        EXPECT_FALSE(binding()->DeleteBindBySession(session));
        EXPECT_EQ(binding()->GetSessionByDsskey(&other), nullptr);

        ClearCalls();
        // Either key is enough to remove a binding as a whole, but the removal by key speaks to
        // the line key alone. Key 4 loses its session here without a light step.
        EXPECT_TRUE(binding()->DeleteBindByDsskey(&secondLine));
        EXPECT_EQ(KeyCalls(), UnbindLine(3));  // its other key is not told
        EXPECT_EQ(binding()->GetDsskeyBySession(byLine, false), nullptr);  // the whole binding went

        ClearCalls();
        EXPECT_TRUE(binding()->DeleteBindByDsskey(&third));
        EXPECT_TRUE(KeyCalls().empty());  // an other key is not told
        EXPECT_FALSE(binding()->DeleteBindByDsskey(&third));

        // A session whose binding was removed can be bound anew; this gives the destruction below
        // something to clean up.
        binding()->AddBinder(byOther, keys.bound(7), false);
        keys.destroy(7);  // a destroyed key takes its binding with it
        EXPECT_EQ(binding()->GetDsskeyBySession(byOther, false), nullptr);
    });
    EXPECT_TRUE(logged("CDsskeyBindManager::DeleteBindBySession\n"));
}

TEST_F(DsskeyBindTest, MovesGoToTheEndOfTheListAndReplaceTheSlotOfTheOldKey) {
    TestKeys keys(root_, {{1, DT_LINE}, {2, DT_BLF}, {3, DT_LINE}, {4, DT_BLF}});
    CDssKeyLine& line = *keys.line(1);
    CDssKeyLine& newLine = *keys.line(3);
    CDssKeyBindSession& shared = *keys.bound(2);
    CDssKeyBindSession& newOther = *keys.bound(4);
    run([&] {
        CSingleSession* first = AddCall(ROUTINE_TALKING);
        CSingleSession* second = AddCall(ROUTINE_TALKING);
        CSingleSession* taker = AddCall(ROUTINE_TALKING);
        // The list is now first with line and shared, then second with shared. The order matters
        // because a lookup by a key held twice returns the earlier binding.
        binding()->AddBinder(first, &line, true);
        binding()->AddBinder(first, &shared, false);
        binding()->AddBinder(second, &shared, false);
        ASSERT_EQ(binding()->GetSessionByDsskey(&shared), first);

        // The binding passes to taker with both its keys and goes to the end, so the list becomes
        // second, taker. That is why the lookup of shared changes to second though no key was
        // touched.
        EXPECT_TRUE(binding()->ModifySession(first, taker));
        EXPECT_EQ(binding()->GetSessionByDsskey(&line), taker);
        EXPECT_EQ(binding()->GetDsskeyBySession(first, true), nullptr);
        EXPECT_EQ(binding()->GetSessionByDsskey(&shared), second);  // the moved binding is last now

        // shared stands in two bindings, and the earlier one, now second's, is changed. The last
        // argument does not choose the slot: with true the other slot is replaced, because that is
        // where the old key stood.
        EXPECT_TRUE(binding()->ModifyDsskey(&shared, &newOther, true));  // second's other slot
        EXPECT_EQ(binding()->GetDsskeyBySession(second, false), &newOther);
        EXPECT_EQ(binding()->GetDsskeyBySession(second, true), nullptr);
        // The reverse check: false is passed, and still the line slot changes, since the old key
        // was found there.
        EXPECT_TRUE(binding()->ModifyDsskey(&line, &newLine, false));  // taker's line slot
        EXPECT_EQ(binding()->GetDsskeyBySession(taker, true), &newLine);
        // taker kept shared, so the earlier replacement reached one binding and not both that held
        // the key.
        EXPECT_EQ(binding()->GetDsskeyBySession(taker, false), &shared);

        // first has lost its binding and line stands in none any more, so there is nothing to move
        // in either call.
        EXPECT_FALSE(binding()->ModifySession(first, taker));
        EXPECT_FALSE(binding()->ModifyDsskey(&line, &newLine, true));
    });
}

// Refresh timer expiries that the binding took, seen on the main thread's registry.
std::mutex g_timer_mutex;
// Wakes the test thread once an expiry has been noted; it waits with g_timer_mutex held.
std::condition_variable g_timer_changed;
// The timer ids the binding accepted, one entry per expiry, guarded by g_timer_mutex. The handler
// adds to it on the main thread while the test thread waits for it to fill.
std::vector<WPARAM> g_refreshes;

int OnRefreshTimer(ORV_MsgQueueHelper::msgObject& msg) {
    // OnTimer is called before the id is noted, so a test that sees an entry knows that the
    // binding has already dealt with that expiry. Other messages and timers the binding does not
    // know are answered with 0.
    if (msg.message != TM_TIMER || !CDsskeyBindManager::GetInstance()->OnTimer(static_cast<TIMER_ID>(msg.wParam)))
        return 0;
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    g_refreshes.push_back(msg.wParam);
    g_timer_changed.notify_all();
    return 1;
}

TEST_F(DsskeyBindTest, OneRefreshPassRunsAtTheNextExpiryOfTheOneMillisecondTimer) {
    {
        std::lock_guard<std::mutex> lock(g_timer_mutex);
        // The list is global and keeps its entries between runs of the test; an old one would end
        // the wait below at once.
        g_refreshes.clear();
    }
    ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, OnRefreshTimer));
    TestKeys keys(root_, {{1, DT_SPEEDDIAL, "100"}, {2, DT_SPEEDDIAL, "200"}, {3, DT_SPEEDDIAL, "300"}});
    CDssKeyBindSession& firstKey = *keys.bound(1);
    CDssKeyBindSession& secondKey = *keys.bound(2);
    CDssKeyBindSession& goneKey = *keys.bound(3);
    // All requests are made within one run on the main thread. The timer message is handled on
    // that same thread, so the pass cannot start halfway through the batch.
    run([&] {
        CSingleSession* first = AddCall(ROUTINE_TALKING);
        CSingleSession* second = AddCall(ROUTINE_RINGING);
        CSingleSession* gone = AddCall(ROUTINE_TALKING);
        binding()->AddBinder(first, &firstKey, false);
        binding()->AddBinder(second, &secondKey, false);
        binding()->AddBinder(gone, &goneKey, false);
        binding()->ProcessAfterBind();  // what entering the states queued
        ClearCalls();
        // The queue is filled as first, gone, second, first: one session is asked for twice, and
        // one will have ended before the pass.
        binding()->ProcessAfterBind(first);
        binding()->ProcessAfterBind(gone);
        binding()->ProcessAfterBind(second);
        binding()->ProcessAfterBind(first);
        // Ending the session unbinds its key at once, which gives the one dark step expected
        // below. Its queued entry must not light the key later.
        gone->ExitSession(false, false);
        EXPECT_EQ(KeyCalls(), (std::vector<KeyCall>{Unbind(3)}));  // no lamp before the expiry
        ClearCalls();
    });
    {
        std::unique_lock<std::mutex> lock(g_timer_mutex);
        // The predicate also covers an expiry that arrived before the wait began. Ten seconds is
        // just the limit for giving up; the timer itself runs for one millisecond.
        ASSERT_TRUE(g_timer_changed.wait_for(lock, std::chrono::seconds(10), [] { return !g_refreshes.empty(); }));
    }
    run([&] {
        // Order and repeats are kept: key 1 is lit for talking, key 2 gets 9 for ringing, then key
        // 1 is lit again for the second request. Nothing appears for key 3.
        EXPECT_EQ(KeyCalls(), (std::vector<KeyCall>{Light(1, 1), Light(2, 9), Light(1, 1)}));
        // The answer 0 means that no timer with this id was left to kill, so the binding had ended
        // it itself.
        EXPECT_EQ(timerKillThreadTimer(static_cast<uintptr_t>(g_refreshes.front())), 0);  // killed after the pass
        EXPECT_TRUE(Refresh().empty());  // and the queue emptied
        // An id other than the binding's own must be declined.
        EXPECT_FALSE(binding()->OnTimer(static_cast<TIMER_ID>(g_refreshes.front()) + 1));
    });
    // Takes the same message range and function as the registration. After it, no further expiry
    // can be noted while the count is checked.
    OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, OnRefreshTimer);
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    // Four requests led to one expiry, so they shared a single timer.
    EXPECT_EQ(g_refreshes.size(), 1u);
}

// One session's lamps: its state and the keys' circumstances, and what the refresh sets.
struct LampCase {
    // Shown with a failure to tell which row it belongs to.
    const char* name;
    ROUTINE_STATE state;
    // Copied into the call record as its local hold; it changes the lamp for a talk, but not for a
    // dialing call.
    bool held;
    // Hides the session in place of asking for a refresh directly.
    bool hidden;
    int blaType;          // of the line key's account; -1: the line key has no account
    bool remoteOther;     // the other key's lamp follows the server (a busy-lamp-field key)
    // The exact calls in order, line key 11 before other key 12. The first entry also decides
    // which log line is expected.
    std::vector<KeyCall> expected;
};

TEST_F(DsskeyBindTest, TheLampsFollowTheSession) {
    // The codes follow state and hold: 1 for a talk, 10 for a held talk, 9 for ringing, 0 for a
    // hidden session. Type 1 or a missing account leaves the line key's light alone and updates
    // its status only. A server-driven other key gets no light step, except that hiding turns it
    // dark too.
    const std::vector<LampCase> cases = {
        {"talking", ROUTINE_TALKING, false, false, 0, false, {Light(11, 1), LineStatus(11), Light(12, 1)}},
        {"held talk", ROUTINE_TALKING, true, false, 0, false, {Light(11, 10), LineStatus(11), Light(12, 10)}},
        {"held, not a talk", ROUTINE_DIALING, true, false, 0, false, {Light(11, 1), LineStatus(11), Light(12, 1)}},
        {"ringing", ROUTINE_RINGING, false, false, 0, false,
         {Light(11, 9), LineStatus(11), Light(12, 9)}},
        {"hidden", ROUTINE_TALKING, false, true, 0, false, {Light(11, 0), Light(12, 0)}},
        {"shared call appearance", ROUTINE_TALKING, false, false, 1, false, {LineStatus(11), Light(12, 1)}},
        {"bridged line", ROUTINE_TALKING, false, false, 2, false, {Light(11, 1), LineStatus(11), Light(12, 1)}},
        {"no account", ROUTINE_TALKING, false, false, -1, false, {LineStatus(11), Light(12, 1)}},
        {"server-driven other key", ROUTINE_TALKING, false, false, 0, true, {Light(11, 1), LineStatus(11)}},
        {"server-driven, hidden", ROUTINE_TALKING, false, true, 0, true, {Light(11, 0), Light(12, 0)}},
    };
    for (const LampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With -1 nothing is loaded, and since each case erases the accounts at its end, the line
        // key then really has none.
        if (c.blaType >= 0) LoadAccount(0, c.blaType);
        // The line key of account 0 (not loaded in the case without an account).
        support::KeyFile keys(root_, *host_,
                              {{11, DT_LINE, "0", "", 0}, {12, c.remoteOther ? DT_BLF : DT_SPEEDDIAL, "1200"}});
        CDssKeyLine& line = *keys.line(11);
        CDssKeyBindSession& other = *keys.bound(12);
        // The log check below looks through all lines, so those of the previous case have to go
        // first.
        clear_log();
        run([&] {
            CCallInfo* record = nullptr;
            CSingleSession* session = AddCall(c.state, 1, &record);
            // The hold is set straight in the record, so no hold operation runs and adds key calls
            // of its own.
            record->m_bLocalHold = c.held;
            binding()->ProcessAfterBind();  // what entering the state queued
            binding()->AddBinder(session, &line, true);
            binding()->AddBinder(session, &other, false);
            // Hiding queues the refresh by itself: the hidden rows expect their dark lamps
            // although ProcessAfterBind is not called with the session.
            if (c.hidden)
                session->SetHide(true);
            else
                binding()->ProcessAfterBind(session);
            EXPECT_EQ(Refresh(), c.expected);
            // The session ends while its keys still exist, since they are destroyed at the end of
            // this loop pass.
            session->ExitSession(false, false);
            CAccountManager::GetInstance()->EraseAllAccount();
        });
        const KeyCall& first = c.expected.front();
        // True when the row starts by lighting key 11. "ringing" starts with Light(11, 9) and
        // counts; "hidden" starts with code 0 and "no account" with a status, so neither does.
        const bool lit = first.name == "light" && first.key == 11 && first.value != 0;
        bool turnedOn = false;
        // rfind from position 0 tests for a prefix. The search is not limited to key 11: in the
        // "no account" row key 12 is lit with 1, and still no such line may appear, so this log
        // line belongs to the line key's lamp.
        for (const std::string& text : log_lines()) turnedOn |= text.rfind("dsskeyUI_TurnOnLight", 0) == 0;
        EXPECT_EQ(turnedOn, lit);
        if (lit) {
            EXPECT_TRUE(logged("dsskeyUI_TurnOnLight iDssKeyID=11 eLight=" + std::to_string(first.value) + "\n"));
        }
    }
}

TEST_F(DsskeyBindTest, AGroupedCallFindsItsHostsLineKey) {
    TestKeys keys(root_, {{1, DT_LINE}, {2, DT_LINE}, {3, DT_LINE}});
    CDssKeyLine& conferenceKey = *keys.line(1);
    CDssKeyLine& transferKey = *keys.line(2);
    CDssKeyLine& ownKey = *keys.line(3);
    run([&] {
        CSingleSession* keyParty = AddCall(ROUTINE_TALKING, 1);
        CSingleSession* otherParty = AddCall(ROUTINE_TALKING, 2);
        auto* conference = new CLocalConfSession;
        ASSERT_TRUE(manager()->AddSession(conference, nullptr));
        keyParty->SetHostSession(conference);
        otherParty->SetHostSession(conference);
        // The conference names one party by session id as the one its key stands for. Both parties
        // have the same host, but the lookup gives the host's key to this one and null to the
        // other.
        conference->SetBindDsskeySession(keyParty->GetSessionID());
        binding()->AddBinder(conference, &conferenceKey, true);
        EXPECT_EQ(binding()->GetHostDsskeyBySession(keyParty), &conferenceKey);
        EXPECT_EQ(binding()->GetHostDsskeyBySession(otherParty), nullptr);

        CSingleSession* transferred = AddCall(ROUTINE_TALKING, 3);
        auto* group = new CBeTransferredSession;
        ASSERT_TRUE(manager()->AddSession(group, nullptr));
        transferred->SetHostSession(group);
        // A transfer group needs no chosen party: its call finds the group's line key without a
        // further setting.
        binding()->AddBinder(group, &transferKey, true);
        EXPECT_EQ(binding()->GetHostDsskeyBySession(transferred), &transferKey);

        CSingleSession* alone = AddCall(ROUTINE_TALKING, 4);
        // The session has a line key of its own, which must not be returned in place of a host's.
        binding()->AddBinder(alone, &ownKey, true);
        EXPECT_EQ(binding()->GetHostDsskeyBySession(alone), nullptr);  // no host
    });
}

TEST_F(DsskeyBindTest, NullPointersChangeNothing) {
    TestKeys keys(root_, {{1, DT_LINE}});
    CDssKeyLine& line = *keys.line(1);
    run([&] {
        CSingleSession* session = AddCall(ROUTINE_TALKING);
        // A real binding is in place during the null calls, so one that removed or changed
        // something would show in the last checks.
        binding()->AddBinder(session, &line, true);
        ClearCalls();
        EXPECT_EQ(binding()->GetDsskeyBySession(nullptr, true), nullptr);
        EXPECT_EQ(binding()->GetSessionByDsskey(nullptr), nullptr);
        EXPECT_EQ(binding()->GetHostDsskeyBySession(nullptr), nullptr);
        EXPECT_FALSE(binding()->DeleteBindBySession(nullptr));
        EXPECT_FALSE(binding()->DeleteBindByDsskey(nullptr));
        EXPECT_FALSE(binding()->ModifySession(session, nullptr));
        EXPECT_FALSE(binding()->ModifySession(nullptr, session));
        // One valid key does not help: with the old or the new one null, the call fails and the
        // bound line key stays where it is.
        EXPECT_FALSE(binding()->ModifyDsskey(&line, nullptr, true));
        EXPECT_FALSE(binding()->ModifyDsskey(nullptr, &line, true));
        // A null session is accepted without a result to check; what counts is that no key call
        // follows and the binding still stands.
        binding()->ProcessAfterBind(nullptr);
        EXPECT_EQ(binding()->GetDsskeyBySession(session, true), &line);
        EXPECT_TRUE(KeyCalls().empty());
    });
}

}  // namespace
}  // namespace talk_test
