// The transfer-target routine on the scripted call-logic driver: entry, target list, transfer
// actions, calls from elsewhere, programmable keys and the on-hook transfer.
#include <gtest/gtest.h>

#include <algorithm>

#include "DialFixture.h"
#include "PretranRoutine.h"
#include "ua/core/sipua_msg_ids.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;

// Each test builds its calls first, opens the transfer screen from one of them and finishes with
// EndAll(), so that the next round of a loop starts without sessions. Sessions and routines are
// touched inside driver().run, that is on the main thread.
class PreTranTest : public DialTest {
protected:
    // The transfer screen of the call, focused.
    CSingleSession* Screen(CSingleSession* call) {
        // The new screen is picked up from the focus in the same main-thread step, before anything
        // else can move the focus.
        return driver().run([&] {
            Talk(call)->EnterPreTran();
            return dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        });
    }
    // Null once the session has moved on to another kind of routine, as after the refresh in the
    // first test.
    static CPreTranRoutine* PreTran(CSingleSession* session) {
        return dynamic_cast<CPreTranRoutine*>(session->GetRoutine());
    }
    // Dereferences the routine without a check, so it may be used only while the session is still
    // in the pre-transfer routine. The result comes back by value, so a copy made in `fn` stays
    // good after the step.
    template <class Fn>
    auto OnPreTran(CSingleSession* session, Fn fn) {
        return driver().run([&] { return fn(*PreTran(session)); });
    }
    // Ends the sponsor together with its screen and any further calls.
    void EndAll() {
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
};

TEST_F(PreTranTest, WithoutSponsorTheScreenIsReportedAndTurnsIntoADialScreen) {
    // The routine is entered directly instead of through Screen(), so no sponsor is linked to the
    // session. The "12" is handed over as the opening entry.
    CSingleSession* screen = driver().run([&] {
        auto* session = new CSingleSession;
        sessions()->AddSession(session, nullptr);
        auto* callInfo = new CCallInfo;
        callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
        session->EnterRoutine(ROUTINE_PRETRAN, callInfo, const_cast<char*>("12"), false);
        return session;
    });
    const auto reports = reports_.reports();
    // The report is recognised by the exact text of the checked condition, so rewording that
    // condition in the routine makes the count 0.
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const support::CapturedReport& r) {
                                return r.text == "m_pCallSession->GetSponsorSession(SPONSOR_TRAN) != NULL";
                            }),
              1);
    // The missing sponsor does not change the state at entry; only the refresh replaces the
    // routine with a dialling one.
    EXPECT_EQ(driver().run([&] { return screen->GetSessionState(); }), SESSION_PRETRAN);
    driver().run([&] { screen->RefreshSession(); });
    EXPECT_EQ(driver().run([&] { return screen->GetRoutine()->GetRoutineState(); }), ROUTINE_DIALING);
    // The entry has to survive the change of routine. It is read through the dialling probe
    // because the session no longer holds a pre-transfer routine.
    EXPECT_EQ(OnProbe(screen, [](DialProbe& dial) { return dial.m_strDialedNumber; }), "12");
    EndAll();

    // With its sponsor a refresh changes nothing.
    CSingleSession* call = Call(7);
    screen = Screen(call);
    driver().run([&] { screen->RefreshSession(); });
    EXPECT_EQ(driver().run([&] { return screen->GetRoutine()->GetRoutineState(); }), ROUTINE_PRETRAN);
    EndAll();
}

// Three calls exist: 7 is the sponsor, 8 shares its account and 9 is on account 1. Only 8 may be
// offered, since a sponsor is no target for itself and the list stays within its account.
TEST_F(PreTranTest, TheTargetListHoldsTheCallsTheSponsorMayGoTo) {
    CSingleSession* call = Call(7);
    CSingleSession* other = Call(8);
    Call(9, {}, ROUTINE_TALKING, 1);  // another account
    CSingleSession* screen = Screen(call);
    const DataDial data = OnPreTran(screen, [](CPreTranRoutine& r) { return *static_cast<DataDial*>(r.GetDataToUI()); });
    EXPECT_EQ(data.eDialType, 3u);
    // The comparison is by pointer, so the list has to hold the call's own record and not a copy
    // of it.
    EXPECT_EQ(data.listTranTarget, (std::list<CCallInfo*>{driver().run([&] { return other->GetCallInfo(); })}));
    EndAll();
}

TEST_F(PreTranTest, TheTransferActionGoesBlindOrToAnExistingCall) {
    // Call id 0: blind to the number given, else the entry; nothing without either.
    for (const char* given : {"300", ""}) {
        // The first round hands over "300" although "301" is typed, and 300 is used. The second
        // hands over no number at all, so the typed 301 is used.
        SCOPED_TRACE(given);
        CSingleSession* call = Call(7);
        CSingleSession* screen = Screen(call);
        driver().clear();
        std::string none;
        // An empty string counts as no number. With nothing typed either, the action is refused
        // and the screen stays open for another try.
        EXPECT_FALSE(Act(screen, 16, 0, &none).result);
        EXPECT_TRUE(IsListed(screen));
        std::string number = given;
        Box("301");
        Type(screen, "301");
        clear_log();
        const bool done = Act(screen, 16, 0, given[0] != '\0' ? &number : nullptr).result;
        EXPECT_TRUE(done);
        EXPECT_FALSE(IsListed(screen));
        // The sponsor's blind transfer (whose request follows on its timer) has the number.
        EXPECT_TRUE(logged(std::string("BlindTransfer strNumber=") + (given[0] != '\0' ? "300" : "301") + "\n"));
        EndAll();
    }

    // An existing call: the transfer link moves to it and the sponsor completes the transfer.
    CSingleSession* call = Call(7);
    CSingleSession* other = Call(8);
    CSingleSession* screen = Screen(call);
    driver().clear();
    // The refusals come first because they leave the screen open, while the accepted transfer to
    // call 8 closes it.
    EXPECT_FALSE(Act(screen, 16, 55).result);  // no such call
    EXPECT_FALSE(Act(screen, 16, 7).result);   // the sponsor itself
    EXPECT_TRUE(IsListed(screen));
    EXPECT_TRUE(Act(screen, 16, 8).result);
    EXPECT_FALSE(IsListed(screen));
    // The pair holds the sponsor's id first and the target's second.
    EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{7, 8}}));
    EXPECT_FALSE(IsListed(other));
    EndAll();
}

TEST_F(PreTranTest, RedialIsRefusedAndACallFromElsewhereBecomesTheTarget) {
    set("RedialNumber", "999");
    CSingleSession* call = Call(7);
    CSingleSession* screen = Screen(call);
    driver().clear();
    const Outcome redial = Act(screen, 29);
    EXPECT_FALSE(redial.result);
    EXPECT_FALSE(redial.refresh);
    EXPECT_TRUE(Targets().empty());

    // Another account: dropped; the same account: dialled from this screen, which keeps its sponsor.
    for (int account : {1, 0}) {
        // The other account goes first, because the accepted number moves this routine on to
        // connecting. The answer is false both times: the caller must not place a call of its own,
        // whether the number was dropped or dialled here.
        const bool placeOwn = driver().run([&] {
            return screen->GetRoutine()->ProcessBeforeCallOut(
                "400", CAccountManager::GetInstance()->GetAccountByAccountId(account));
        });
        EXPECT_FALSE(placeOwn);
    }
    EXPECT_EQ(Targets(), Called({"400"}));
    EXPECT_EQ(Targets(1), std::vector<std::string>{});
    // The routine has changed from pre-transfer to connecting, yet the session still has its link
    // to the call being transferred.
    driver().run([&] {
        EXPECT_EQ(screen->GetRoutine()->GetRoutineState(), ROUTINE_CONNECTING);
        EXPECT_EQ(screen->GetSponsorSession(SPONSOR_TRAN), call);
    });
    EndAll();
}

TEST_F(PreTranTest, ProgrammableKeysTransferOrDialTheirNumber) {
    struct Case {
        DssKey_Type type;
        int mode;
        // A typed number wins over the key's own "600": with "302" typed the BLF list key invites
        // sip:302@pbx0, and with nothing typed the BLF key invites sip:600@pbx0.
        const char* typed;
        bool result;
        std::vector<std::string> invites;
        const char* blindTo;  // the number the sponsor is blind-transferred to, 500 ms after the press
    };
    // Mode 2 transfers blind only for the transfer and speed-dial keys here; pickup, park,
    // voicemail, intercom and group pickup place a call in the same mode. The unknown mode 7 takes
    // the key but does nothing, and paging is not taken at all.
    const std::vector<Case> cases = {
        {DT_TRANSFER, 2, "", true, {}, "600"},
        {DT_SPEEDDIAL, 2, "301", true, {}, "301"},
        {DT_BLF, 0, "", true, {"sip:600@pbx0"}, nullptr},
        {DT_BLFLIST, 1, "302", true, {"sip:302@pbx0"}, nullptr},
        {DT_SPEEDDIAL, 7, "", true, {}, nullptr},  // an unknown mode
        {DT_PICKUP, 2, "", true, {"sip:600@pbx0"}, nullptr},
        {DT_CALLPARK, 2, "", true, {"sip:600@pbx0"}, nullptr},
        {DT_VOICEMAIL, 2, "", true, {"sip:600@pbx0"}, nullptr},
        {DT_INTERCOM, 2, "", true, {"sip:600@pbx0"}, nullptr},
        {DT_GROUP_PICKUP, 2, "", true, {"sip:600@pbx0"}, nullptr},
        {DT_PAGING, 2, "", false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode));
        set("TransferModeViaDsskey", c.mode);
        // Declared inside the loop so that the key under test lives until the end of its round,
        // past the 500 ms in which the transfer may still follow.
        support::TestKeys keys(root_, {{5, c.type, "600"}});
        CDssKey& key = *keys.key(5);
        CSingleSession* call = Call(7);
        CSingleSession* screen = Screen(call);
        Box(c.typed);
        Type(screen, c.typed);
        driver().clear();
        clear_log();
        const bool taken = driver().run([&] {
            bool refresh = true;
            return screen->GetRoutine()->ProcessNoBindDsskey(&key, refresh);
        });
        EXPECT_EQ(taken, c.result);
        EXPECT_EQ(Targets(), c.invites);
        const std::string blind = std::string("BlindTransfer strNumber=") + (c.blindTo ? c.blindTo : "") + "\n";
        // Looking at 499 ms and again 1 ms later pins the delay from both sides: a transfer sent
        // at once fails the first check, a later one the second.
        driver().advance(499);
        EXPECT_FALSE(logged(blind));
        driver().advance(1);
        EXPECT_EQ(logged(blind), c.blindTo != nullptr);
        // The 500 ms have to come from a timer; a sleep would hold up the main thread.
        EXPECT_TRUE(driver().sleeps().empty());
        EndAll();
    }
    CSingleSession* call = Call(7);
    CSingleSession* screen = Screen(call);
    // A null key is refused with false and a log line. The mode setting is still 2 from the last
    // row of the table.
    EXPECT_FALSE(OnPreTran(screen, [](CPreTranRoutine& r) { return r.TransferViaDSSkey(nullptr); }));
    EXPECT_TRUE(logged("[CPreTranRoutine::TransferViaDSSkey: Type == [2] !\n"));
    EndAll();
}

// The blind transfer needs both the switch and a typed number. In all three cases the screen
// closes and the sponsor call is still listed afterwards.
TEST_F(PreTranTest, GoingOnHookTransfersBlindToATypedNumberOrOnlyCloses) {
    struct Case {
        int onhookSwitch;
        const char* typed;
        bool blind;  // the sponsor is blind-transferred to the typed number
    };
    for (const Case& c : {Case{1, "300", true}, Case{1, "", false}, Case{0, "300", false}}) {
        SCOPED_TRACE(std::to_string(c.onhookSwitch) + " '" + c.typed + "'");
        set("OnhookBlindTranSwitch", c.onhookSwitch);
        CSingleSession* call = Call(7);
        CSingleSession* screen = Screen(call);
        Box(c.typed);
        SetVoice({CHANNEL_HANDSET});  // the handset just put down
        driver().clear();
        clear_log();
        EXPECT_TRUE(Key(screen, PHONE_KEY_HANDSET_ON_HOOK).result);
        EXPECT_FALSE(IsListed(screen));
        // The expected line has 300 written in, so a case with another typed number would need
        // this text changed too.
        EXPECT_EQ(logged("BlindTransfer strNumber=300\n"), c.blind);
        EXPECT_TRUE(IsListed(call));
        EndAll();
    }
}

}  // namespace
}  // namespace talk_test
