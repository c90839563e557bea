// The dialling routine on the scripted call-logic driver: the shared line, the account change, the
// programmable keys and the screen actions.
#include <algorithm>
#include <string>
#include <vector>

#include "DialFixture.h"
#include "DsskeyBindManager.h"
#include "BroadSoftSCAInterface.h"
#include "DssKeyInterface.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using support::TestKeys;

// ---- The shared line ----

class DialSharedLineTest : public DialTest {
protected:
    void SetUp() override {
        DialTest::SetUp();
        // On top of the common set-up, the tests of this suite start with the account's
        // shared-line type set to 1, so entering the dialling state goes through CheckBLA() and
        // asks for an appearance.
        SetAccountKey("AccountBLAType", 1);
    }
};

// The failure comes in two steps: the routine breaks off its entry at once but still reports
// ROUTINE_DIALING, and the finished state follows when the driver's time moves on by one.
TEST_F(DialSharedLineTest, NoFreeAppearanceEndsTheEntryAndShowsShareLineUnavailable) {
    set("HotlineNumber", "300");
    CSingleSession* call = Dial();  // no appearance picture from the server yet
    EXPECT_TRUE(logged("CDialRoutine::CheckBLA() first free index (0)\n"));
    EXPECT_TRUE(SeizeRequests().empty());
    // The hotline number set above would normally start this timer, as the timer test further down
    // shows; -1 therefore proves that the entry stopped before its timers were set up.
    EXPECT_EQ(OnProbe(call, [](DialProbe& probe) { return probe.m_iHotlineTimer; }), -1);  // the entry stopped
    EXPECT_FALSE(OnProbe(call, [](DialProbe& probe) { return probe.IsNeedToPlayDialTone(); }));
    EXPECT_EQ(StateOf(call), ROUTINE_DIALING);
    driver().advance(1);
    EXPECT_EQ(StateOf(call), ROUTINE_FINISHED);
    EXPECT_EQ(Finished(call).strInfo, "Share line unavailable");
    Leave(call);
}

TEST_F(DialSharedLineTest, TheSeizeAnswerLetsTheCallGoOutDirectlyOrEndsIt) {
    // The answer's lparam tells the outcome: 1 grants the line and the call can go out, 0 refuses
    // it and the call finishes.
    for (LPARAM seized : {1, 0}) {
        SCOPED_TRACE(seized);
        FirstFree(2);
        // Drops what the set-up and the previous pass posted, so the exact comparison below sees
        // this screen's seize request alone.
        driver().clear();
        CSingleSession* call = Dial();
        const int callId = OnRecord(call, [](CCallInfo& info) { return info.m_iCallId; });
        EXPECT_EQ(SeizeRequests(), std::vector<std::string>{"seize " + std::to_string(callId) + " appearance-index=2"});
        OnRecord(call, [](CCallInfo& info) {
            EXPECT_EQ(info.m_iBLAIndex, 2);
            EXPECT_TRUE(info.m_bBLASeized);
            // The record's flag is what ties an answer to this call. It is cleared to show that
            // the answer is then refused, and set again before the same answer is sent once more.
            info.m_bBLASeized = false;
        });
        // Before the line is being seized for this call the answer is another call's.
        EXPECT_FALSE(Sip(call, PHONE_MSG_BLA_SEIZE_LINE, seized).result);
        OnRecord(call, [](CCallInfo& info) { info.m_bBLASeized = true; });
        const Outcome outcome = Sip(call, PHONE_MSG_BLA_SEIZE_LINE, seized);
        EXPECT_TRUE(outcome.result);
        // Another SIP message is still left unhandled, whichever state the seize answer led to.
        EXPECT_FALSE(Sip(call, PHONE_MSG_CALL_RINGBACK, 0).result);
        if (seized != 0) {
            // A granted line clears the seize-first flag, so the send action below can go straight
            // to ROUTINE_CONNECTING with an INVITE. Without the answer the same action takes the
            // path of the next test.
            EXPECT_FALSE(OnProbe(call, [](DialProbe& probe) { return probe.m_bSeizeLineFirst; }));
            Act(call, 3, 0, nullptr);
            EXPECT_TRUE(Targets().empty());  // nothing typed
            Type(call, "300");
            Act(call, 3);
            EXPECT_EQ(StateOf(call), ROUTINE_CONNECTING);  // not the seizing state
            EXPECT_EQ(Targets().size(), 1u);
        } else {
            // Here the refusal finishes the call within the message itself; no advance of the
            // driver is needed, unlike when no appearance is free on entry.
            EXPECT_EQ(StateOf(call), ROUTINE_FINISHED);
            EXPECT_EQ(Finished(call).strInfo, "Share line unavailable");
        }
        Leave(call);
    }
}

// No seize answer is delivered here, so sending moves to ROUTINE_BLA_CONNECTING and the INVITE is
// held back. The fixture's maker returns null for that state, so the real routine runs, not a
// recording one.
TEST_F(DialSharedLineTest, AStillUnseizedLineIsSeizedByTheConnectingState) {
    FirstFree(2);
    CSingleSession* call = Dial("300");
    Act(call, 3);
    EXPECT_EQ(StateOf(call), ROUTINE_BLA_CONNECTING);
    EXPECT_TRUE(Targets().empty());
    Leave(call);
}

TEST_F(DialSharedLineTest, DestroyingTheEntryReleasesTheLineEvenWhenTheServerWould) {
    set("AutoReleaseLineBySrv", 1);
    FirstFree(2);
    CSingleSession* call = Dial();
    // Read while the session still exists: action 6 destroys it, and the release request is
    // compared with this id afterwards.
    const int callId = OnRecord(call, [](CCallInfo& info) { return info.m_iCallId; });
    // Removes the seize request of the entry, so that the release is the one request left to
    // compare.
    driver().clear();
    Act(call, 6);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(SeizeRequests(), std::vector<std::string>{"release " + std::to_string(callId) + " appearance-index=2"});
    // The released appearance is idle again: the next call takes it.
    EXPECT_EQ(driver().run([] { return bsSCA_GetFirstFreeIndex(0); }), 2);
    EXPECT_EQ(Count("CallLog_AddLog"), 0);
}

// ---- The account ----

TEST_F(DialTest, AnAccountOutsideTheRangeIsIgnored) {
    CSingleSession* call = Dial("12");
    // The account arrives unsigned but is logged as a signed int: 6 gives "[6]" and 0xFFFFFFFF
    // gives "[-1]". The action still counts as handled, so the result is true in both passes.
    for (uint32_t account : {6u, 0xFFFFFFFFu}) {
        clear_log();
        EXPECT_TRUE(Act(call, 35, account).result);
        EXPECT_TRUE(logged("Unexpected account id [" + std::to_string(static_cast<int>(account)) + "]!\n"));
    }
    // A real change of account would dial the typed "12" at once; the unchanged account and the
    // missing INVITE show that the bad id was dropped before that step.
    EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return info.GetAccountID(); }), 0);
    EXPECT_TRUE(Targets().empty());
    Leave(call);
}

TEST_F(DialTest, AnotherAccountRebindsTheKeysAndDialsTheTypedDigits) {
    SetAccountKey("AccountBLAType", 1);
    // The call's key serves no account; line key 2 is account 1's free one.
    support::KeyFile keys(root_, driver().host(), {{1, DT_LINE}, {2, DT_LINE, "0", "", 1}});
    CDssKeyLine& oldLine = *keys.line(1);
    CDssKeyLine& newLine = *keys.line(2);
    // Runs once with an empty entry and once with digits, because the change of account also sends
    // a typed number: "" stays in the dialling state on the new account, "12" goes on to
    // connecting.
    for (const char* typed : {"", "12"}) {
        SCOPED_TRACE(typed);
        FirstFree(2);
        // The line key is bound in the `before` hook, so the session already has it when the
        // dialling state is entered.
        CSingleSession* call = Dial(nullptr, {}, 0, [&](CSingleSession* session) {
            CDsskeyBindManager::GetInstance()->AddBinder(session, &oldLine, true);
        });
        Type(call, typed);
        const int callId = driver().run([&] { return call->GetCallInfo()->m_iCallId; });
        driver().clear();
        clear_log();
        EXPECT_TRUE(Act(call, 35, 1).result);
        EXPECT_TRUE(logged("[CDialRoutine::ChangeAccount] iAccount=1\n"));
        // The old account's line is released.
        EXPECT_EQ(SeizeRequests(), std::vector<std::string>{"release " + std::to_string(callId) + " appearance-index=2"});
        EXPECT_EQ(Firsts("dsskeyUI_TurnOffLight"), std::vector<intptr_t>{1});  // the old key let go
        driver().run([&] {
            EXPECT_EQ(call->GetCallInfo()->GetAccountID(), 1);
            EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(call, true), &newLine);
        });
        // The INVITE has to come from account 1's worker and carry its server: for "12" the
        // expected target is sip:12@pbx1.
        EXPECT_EQ(Targets(1), typed[0] != '\0' ? Called({typed}, 1) : std::vector<std::string>{});
        EXPECT_EQ(StateOf(call), typed[0] != '\0' ? ROUTINE_CONNECTING : ROUTINE_DIALING);
        // The same account again switches nothing.
        driver().clear();
        // Repeated for the empty entry alone, since with digits the session has already left the
        // dialling routine. Neither account may see a release or a new seize.
        if (typed[0] == '\0') {
            Act(call, 35, 1);
            EXPECT_TRUE(SeizeRequests(0).empty());
            EXPECT_TRUE(SeizeRequests(1).empty());
        }
        Leave(call);
    }
}

// ---- Programmable keys ----

TEST_F(DialTest, UnboundKeysLeaveTheScreenForTheirCallOrActOnTheEntry) {
    TestKeys keys(root_, {{1, DT_CONFERENCE, "400"},
                          {9, DT_PICKUP, "410"},
                          {13, DT_SPEEDDIAL, "420"},
                          {55, DT_MEET_ME_CONFERENCE, "430"},
                          {15, DT_LINE, "0", "", 1},
                          {24, DT_PAGING, "224.0.0.5:5000", "Floor"},
                          {40, DT_PREFIX, "9"},
                          {2, DT_FORWARD, "500"},
                          {33, DT_LINE}});
    CDssKey* const conference = keys.key(1);
    CDssKey* const line = keys.key(15);
    CDssKey* const paging = keys.key(24);
    // Result and refresh are separate answers: the conference key outside a conference is refused
    // with refresh left true, while the forward key is refused and clears it.
    struct Case {
        const char* what;
        CDssKey* key;
        bool preConf;
        bool result;
        bool stays;            // the screen stays listed
        bool refresh;
        const char* dialled;   // the INVITE target's user ("" none)
        const char* newEntry;  // the focused dialling screen's entry afterwards ("" none)
    };
    // For the line key the old screen goes, yet the entry still reads "12": a new dialling screen,
    // checked below to be on account 1, takes the digits over. The prefix key keeps its screen,
    // whose entry then reads "9".
    const Case cases[] = {
        {"conference outside a conference", conference, false, false, true, true, "", "12"},
        {"conference", conference, true, true, false, true, "400", ""},
        {"pick up", keys.key(9), false, true, false, true, "410", ""},
        {"speed dial", keys.key(13), false, true, false, true, "420", ""},
        {"meet-me", keys.key(55), false, true, false, true, "430", ""},
        {"line", line, false, true, false, true, "", "12"},
        {"paging", paging, false, true, false, true, "", ""},  // the page sent ends the screen
        {"prefix", keys.key(40), false, true, true, true, "", "9"},
        {"forward", keys.key(2), false, false, true, false, "", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The conference rows need a talking session as the sponsor. It is attached in the
        // `before` hook, so the dialling state is entered with the sponsor in place.
        CSingleSession* talk = c.preConf ? driver().start_session(ROUTINE_TALKING, 5, 0) : nullptr;
        CSingleSession* call = Dial("12", {}, 0, [&](CSingleSession* session) {
            if (talk != nullptr) session->SetSponsorSession(SPONSOR_CONF, talk);
        });
        // A session that left may have its memory taken by the next one: a spare key bound to
        // this screen tells whether it is still there.
        CDssKeyBindSession* marker = keys.bound(33);
        driver().run([&] { CDsskeyBindManager::GetInstance()->AddBinder(call, marker, false); });
        driver().clear();
        const Outcome outcome = driver().run([&] {
            // Refresh starts as true, so an expected false proves that the routine cleared it.
            Outcome out{false, true};
            out.result = call->GetRoutine()->ProcessNoBindDsskey(c.key, out.refresh);
            return out;
        });
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.refresh, c.refresh);
        EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(marker); }) != nullptr,
                  c.stays);
        // Both workers are read because the line key moves to account 1; an INVITE sent there by
        // mistake would show up as a target at pbx1 and fail the comparison.
        std::vector<std::string> targets;
        for (int account : {0, 1})
            for (const std::string& target : Targets(account)) targets.push_back(target);
        EXPECT_EQ(targets, c.dialled[0] ? Called({c.dialled}) : std::vector<std::string>{});
        EXPECT_EQ(FocusedEntry(), c.newEntry);
        if (c.key == conference && c.preConf) {
            EXPECT_TRUE(OnFocusedRecord([](CCallInfo* info) { return info != nullptr && info->m_bConfOnAnswer; }));
        }
        if (c.key == line) {
            EXPECT_EQ(OnFocusedRecord([](CCallInfo* info) { return info != nullptr ? info->GetAccountID() : -1; }), 1);
        }
        if (c.key == paging) {
            // The checks run on the main thread inside a lambda, so a failing ASSERT leaves the
            // lambda and not the test body.
            driver().run([&] {
                auto* page = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
                ASSERT_NE(page, nullptr);
                ASSERT_TRUE(page->BePageOut());
                EXPECT_EQ(page->GetCallInfo()->m_tRemoteInfo.strNumber, "224.0.0.5:5000");
                EXPECT_EQ(page->GetCallInfo()->m_tRemoteInfo.strDisplayName, "Floor");
                EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(page, false), paging);
            });
            const auto pages = LogicStubRecorder::calls("paging_start");
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].text, "224.0.0.5:5000");
        }
        // Ends the sponsor and whatever new session the key opened, so the next row starts without
        // sessions.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(DialTest, KeysOfAnUnfocusedScreenAreIgnored) {
    TestKeys keys(root_, {{13, DT_SPEEDDIAL, "420"}});
    CDssKeyBindSession& speedDial = *keys.bound(13);
    CSingleSession* call = Dial("12");
    // Opening a second screen takes the focus, which leaves the first one listed but unfocused.
    CSingleSession* other = Dial();
    driver().run([&] {
        bool refresh = true;
        EXPECT_FALSE(call->GetRoutine()->ProcessNoBindDsskey(&speedDial, refresh));
        EXPECT_FALSE(call->GetRoutine()->ProcessFocusSessionInDsskey(&speedDial, refresh));
        EXPECT_TRUE(refresh);
    });
    EXPECT_TRUE(IsListed(call));
    Leave(call);
    Leave(other);
}

TEST_F(DialTest, BoundKeysLeaveTheFocusedScreenAndALineKeyFocusesAnother) {
    // A shared-line appearance key is one that leaves nothing.
    TestKeys keys(root_, {{16, DT_BLF, "420"}, {15, DT_LINE}, {21, DT_BLA, "1"}});
    CDssKeyBindSession& blf = *keys.bound(16);
    CDssKeyBindSession& line = *keys.bound(15);
    CDssKeyBindSession& appearance = *keys.bound(21);
    struct Case {
        CDssKeyBindSession* key;
        bool left;
    };
    for (const Case& c : {Case{&blf, true}, Case{&line, true}, Case{&appearance, false}}) {
        SCOPED_TRACE(c.key->GetDsskeyType());
        CSingleSession* call = Dial("12");
        const Outcome outcome = driver().run([&] {
            Outcome out{false, true};
            out.result = call->GetRoutine()->ProcessFocusSessionInDsskey(c.key, out.refresh);
            return out;
        });
        EXPECT_EQ(outcome.result, c.left);
        EXPECT_EQ(outcome.refresh, c.left);
        EXPECT_EQ(IsListed(call), !c.left);
        EXPECT_TRUE(Targets().empty());
        // Harmless for the rows where the key already ended the screen: Leave() exits a session
        // only if it is still listed.
        Leave(call);
    }
    // In this loop `left` means that the focus moved: the line key brings the unfocused `call` to
    // the front, while the BLF key leaves `other` focused.
    for (const Case& c : {Case{&line, true}, Case{&blf, false}}) {
        SCOPED_TRACE(c.key->GetDsskeyType());
        CSingleSession* call = Dial("12");
        CSingleSession* other = Dial();
        const Outcome outcome = driver().run([&] {
            Outcome out{false, true};
            out.result = call->GetRoutine()->ProcessUnFocusSessionInDsskey(c.key, out.refresh);
            return out;
        });
        EXPECT_EQ(outcome.result, c.left);
        EXPECT_EQ(outcome.refresh, c.left);
        EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSession(); }), c.left ? call : other);
        Leave(call);
        Leave(other);
    }
}

// ---- Screen actions ----

TEST_F(DialTest, SendActionsDialTheGivenOrTypedNumber) {
    // The data of a send action is a pair, number first and display name second. Action 3 falls
    // back to the typed "12" when the pair is null or empty; action 4 has no such fallback.
    std::string chosen[2] = {"700", "Ann"};
    std::string empty[2] = {"", ""};
    struct Case {
        const char* what;
        int action;
        std::string* data;
        bool preConf;
        bool result;
        const char* dialled;
        const char* name;
    };
    const Case cases[] = {
        {"send the chosen entry", 3, chosen, false, true, "700", "Ann"},
        {"send the typed entry", 3, nullptr, false, true, "12", ""},
        {"send an empty choice", 3, empty, false, true, "12", ""},
        {"conference target outside a conference", 17, chosen, false, false, "", ""},
        {"conference target", 17, chosen, true, true, "700", "Ann"},
        {"dial a chosen entry", 4, chosen, false, true, "700", "Ann"},
        {"dial nothing chosen", 4, nullptr, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* talk = c.preConf ? driver().start_session(ROUTINE_TALKING, 5, 0) : nullptr;
        CSingleSession* call = Dial("12", {}, 0, [&](CSingleSession* session) {
            if (talk != nullptr) session->SetSponsorSession(SPONSOR_CONF, talk);
        });
        driver().clear();
        EXPECT_EQ(Act(call, c.action, 0, c.data).result, c.result);
        EXPECT_EQ(Targets(), c.dialled[0] ? Called({c.dialled}) : std::vector<std::string>{});
        // Rows with an empty name skip this check, so they say nothing about the display name of a
        // typed number.
        if (c.name[0] != '\0')
            OnRecord(call, [&](CCallInfo& info) { EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, c.name); });
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(DialTest, AnEmptyChosenEntrySwitchesToDirectedPickupOnce) {
    set("DPickupCode", "*97");
    std::string empty[2] = {"", ""};
    CSingleSession* call = Dial("12");
    // The first empty choice changes the mode and blanks the typed "12"; the second finds the mode
    // already changed and is refused.
    EXPECT_TRUE(Act(call, 4, 0, empty).result);
    EXPECT_TRUE(logged("[TALK] Change to Directed Pickup Mode for Dial Routine!\n"));
    EXPECT_EQ(Screen(call).eDialType, 5u);
    EXPECT_EQ(Screen(call).strNumber, "");
    EXPECT_FALSE(Act(call, 4, 0, empty).result);
    Type(call, "300");
    Act(call, 3);
    // The pickup code is put in front of the typed extension: "*97" and "300" give "*97300".
    EXPECT_EQ(Targets(), Called({"*97300"}));
    Leave(call);
}

TEST_F(DialTest, GroupPickupDialsTheAccountsCode) {
    set("GPickupCode", "*98");
    CSingleSession* call = Dial();
    EXPECT_TRUE(Act(call, 5).result);
    EXPECT_EQ(Targets(), Called({"*98"}));
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_iCallOutType, TALK_CALLOUT_PICKUP); });
    Leave(call);

    // The code belongs to an account, so a record without one makes the action fail.
    CSingleSession* accountless = Dial(nullptr, [](CCallInfo& info) { info.m_pAccount = nullptr; });
    EXPECT_FALSE(Act(accountless, 5).result);
    Leave(accountless);
}

TEST_F(DialTest, ScreenActionsOfTheTimersAndTheScreen) {
    set("HotlineNumber", "300");
    CSingleSession* call = Dial();
    auto running = [&] {
        return OnProbe(call, [](DialProbe& probe) {
            return std::vector<bool>{probe.m_iAutoDialTimer != -1, probe.m_iAutoQuitTimer != -1,
                                     probe.m_iHotlineTimer != -1};
        });
    };
    EXPECT_EQ(running(), (std::vector<bool>{true, true, true}));
    Outcome outcome = Act(call, 34, 0);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    // Action 34 with 0 stops all three timers, -1 marking a stopped one. With 1 it restarts
    // auto-dial and auto-quit, but the hotline timer stays off.
    EXPECT_EQ(running(), (std::vector<bool>{false, false, false}));
    Act(call, 34, 1);
    EXPECT_EQ(running(), (std::vector<bool>{true, true, false}));
    outcome = Act(call, 23);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_FALSE(Act(call, 99).result);
    EXPECT_FALSE(driver().run([&] {
        bool refresh = true;
        return call->GetRoutine()->OnActionEvent(nullptr, refresh);
    }));
    EXPECT_FALSE(Act(call, 2, 0, nullptr).result);
    Leave(call);
}

TEST_F(DialTest, ExitActionsLeaveWithoutAHistoryEntry) {
    // The park retrieval of action 44 names the account by this register name, hence "reg0@0"
    // below.
    SetAccountText("AccountRegisterName", "reg0");
    struct Case {
        int action;
        const char* after;  // what the action does once the screen has gone ("" nothing)
    };
    for (const Case& c : {Case{6, ""}, Case{44, ""}, Case{46, "SettingUI_VoiceMailCallOut"}}) {
        SCOPED_TRACE(c.action);
        CSingleSession* call = Dial("12");
        driver().clear();
        clear_log();
        EXPECT_TRUE(Act(call, c.action).result);
        EXPECT_FALSE(IsListed(call));
        EXPECT_EQ(Count("CallLog_AddLog"), 0);
        EXPECT_TRUE(Targets().empty());
        // Action 44 has call park retrieve the account's own park.
        EXPECT_EQ(park_requests(), c.action == 44 ? std::vector<std::string>{"retrieve reg0@0"} : std::vector<std::string>{});
        if (c.after[0] == '\0') continue;
        const auto calls = LogicStubRecorder::calls();
        const auto destroyed = std::find_if(calls.begin(), calls.end(), [](const support::StubCall& s) { return s.name == "talkUI_DestroyUI"; });
        const auto done = std::find_if(calls.begin(), calls.end(), [&](const support::StubCall& s) { return s.name == c.after; });
        ASSERT_NE(done, calls.end());
        EXPECT_EQ(done->first, 0);  // the account
        // The screen must be gone before the voice mail call starts. A missing destroy fails as
        // well: find_if then returns end(), whose distance exceeds that of any recorded call.
        EXPECT_LT(destroyed - calls.begin(), done - calls.begin());
    }
}

}  // namespace
}  // namespace talk_test
