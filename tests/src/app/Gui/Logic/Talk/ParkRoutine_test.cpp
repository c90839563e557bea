// The park routines on the scripted call-logic driver: the entry of a park extension to retrieve
// (state 15) and the notice of a parked call (state 16).
#include <string>
#include <vector>

#include "CallParkInterface.h"
#include "DialFixture.h"
#include "DssKeyInterface.h"
#include "ParkNotifyRoutine.h"
#include "PreRetrieveParkRoutine.h"
#include "TalkInterface.h"
#include "boardctl_sim.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// The retrieve-park routine with its timers in view (read on the main thread).
class RetrieveProbe : public CPreRetrieveParkRoutine {
public:
    using CDialRoutine::m_iAutoDialTimer;
    using CDialRoutine::m_iAutoQuitTimer;
    using CDialRoutine::m_iDialNowTimer;
    using CDialRoutine::m_strDialedNumber;
    using CPreRetrieveParkRoutine::m_iRetrieveFocusTimer;
};

// State 15 is the probe, 16 and 8 the real routines; the others as the dialling tests have them
// (ringing a test routine).
CBaseRoutine* MakeParkRoutine(ROUTINE_STATE state) {
    // Retrieve casts to RetrieveProbe, so state 15 has to be made as the probe here. A plain
    // CPreRetrieveParkRoutine would make that cast null, and OnRetrieve dereferences the result.
    if (state == ROUTINE_RETRIEVE_PARK) return new RetrieveProbe;
    if (state == ROUTINE_RINGING) return MakeTestRoutine(state);
    return MakeDialProbe(state);
}

// The bytes of a park record as call park posts it.
std::string ParkBytes(const DataParkNotify& park) {
    // The explicit length copies the whole record; building the string from the pointer alone
    // would end at the first zero byte.
    return std::string(reinterpret_cast<const char*>(&park), sizeof park);
}

// Fixture for both park screens. Session and routine objects are reached inside driver().run,
// which hands back a plain value or copy for the test to compare. Retrieve is a bare cast meant
// for code already inside such a run.
class ParkTest : public DialTest {
protected:
    void SetUp() override {
        DialTest::SetUp();
        // Installed before a test opens its first session, so each retrieve screen is built around
        // the probe.
        talkx_set_routine_maker(MakeParkRoutine);
    }
    void TearDown() override {
        // Sessions a test leaves open, such as a finished screen, are ended while the base fixture
        // is still up.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
        DialTest::TearDown();
    }

    // The retrieve-park screen on account 0, focused.
    CSingleSession* OpenRetrieve() {
        const bool opened = driver().run(
            [] { return manager()->EnterRetrieveParkUI(ORV_StringHelper::chReferenceStringT<char>(), 0); });
        // A non-fatal check, because the ASSERT macros return void and cannot be used in a
        // function that returns a session.
        EXPECT_TRUE(opened);
        return FocusedSingle();
    }
    CSingleSession* FocusedSingle() {
        // Null when the focused session is of another class, and also when the focus getter itself
        // returns null.
        return driver().run([] { return dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession()); });
    }
    int IdOf(CSingleSession* session) {
        return driver().run([&] { return session->GetSessionID(); });
    }
    static RetrieveProbe* Retrieve(CSingleSession* session) {
        // Null once the session has moved on to another routine, for example after its entry was
        // dialled as an ordinary call.
        return dynamic_cast<RetrieveProbe*>(session->GetRoutine());
    }
    DataDial RetrieveScreen(CSingleSession* session) {
        // Returns a copy, so the result stays readable after the screen closes. The cast is
        // unchecked: call it only while the session is still on the retrieve screen.
        return driver().run([&] { return *static_cast<DataDial*>(session->GetRoutine()->GetDataToUI()); });
    }
    template <class Fn>
    auto OnRetrieve(CSingleSession* session, Fn fn) {
        // Runs fn on the probe within one driver run. The session must still be in state 15, since
        // the cast result is dereferenced without a check.
        return driver().run([&] { return fn(*Retrieve(session)); });
    }
    // The retrieve requests call park started so far: "<extension>@<account>".
    static std::vector<std::string> Retrieved() {
        std::vector<std::string> found;
        // rfind with position 0 matches only at the start, and 9 is the length of the prefix with
        // its space: "retrieve 701@0" is kept as "701@0", while other park requests are skipped.
        for (const std::string& request : park_requests())
            if (request.rfind("retrieve ", 0) == 0) found.push_back(request.substr(9));
        return found;
    }
    int SessionCount() {
        return driver().run([] { return sessions()->GetSessionListSize(true); });
    }
    ROUTINE_STATE StateOf(CSingleSession* session) {
        // Tests keep raw session pointers past the point where a screen may have closed. Listed is
        // asked first, so a session that is gone yields ROUTINE_UNKNOWN instead of being
        // dereferenced.
        return driver().run([&] { return Listed(session) ? session->GetRoutine()->GetRoutineState() : ROUTINE_UNKNOWN; });
    }
    // A park notice for the account, focused when it is the only session.
    CSingleSession* Notice(int account = 0, const char* number = "701", const char* name = "Bob") {
        DataParkNotify park;
        park.strNumber = number;
        park.strDisplayName = name;
        // The account travels in the first message parameter and the record as the attached bytes,
        // the same form in which the routine's side receives a real notice.
        driver().post(CALLPARK_NOTIFY, static_cast<WPARAM>(account), 1, ParkBytes(park));
        // The notice is looked up by state and not by focus, because it need not be the focused
        // session. With several notices the first in the list is returned, with none null.
        return driver().run([] {
            for (CBaseSession* session : sessions()->GetSessionList()) {
                auto* single = dynamic_cast<CSingleSession*>(session);
                if (single != nullptr && single->GetRoutine()->GetRoutineState() == ROUTINE_PARK_NOTIFY) return single;
            }
            // The cast gives both return statements of the lambda the same type; a bare nullptr
            // would make the deduction fail.
            return static_cast<CSingleSession*>(nullptr);
        });
    }
    static CParkNotifyRoutine* Park(CSingleSession* session) {
        return dynamic_cast<CParkNotifyRoutine*>(session->GetRoutine());
    }
    // The reminder tones played so far ("<engine tone>/<strategy>", the hold alert's engine tone 38).
    std::vector<std::string> Reminders() {
        std::vector<std::string> found;
        // Comparing the slash as well keeps out longer tone numbers: "38/1" matches, "380/1" does
        // not.
        for (const std::string& tone : EngineTones())
            if (tone.compare(0, 3, "38/") == 0) found.push_back(tone);
        return found;
    }
    // A routine's key handler with the redraw flag it left.
    template <class Fn>
    Outcome OnKey(CSingleSession* session, Fn fn) {
        return driver().run([&] {
            // The refresh flag starts as true, so a test that expects false proves that the
            // handler cleared it and did not merely leave it alone.
            Outcome outcome{false, true};
            outcome.result = fn(session->GetRoutine(), outcome.refresh);
            return outcome;
        });
    }
};

// ---- The retrieve-park screen ----

TEST_F(ParkTest, AnExtensionTypedIsRetrievedAfterTheInterDigitTimeAndNoDialNowRuleActs) {
    set("InterDigitTime", 4);
    set("DialNowDelay", 0);
    // The rule matches the typed number exactly and its delay is 0, so if dial-now rules applied
    // to this screen, nothing would hold the number back until the inter-digit time.
    LoadRules(DIAL_RULE_DIALNOW, "/config/data/DialNow.xml", R"(<dialnow><Data DialNowRule="701"/></dialnow>)");
    CSingleSession* screen = OpenRetrieve();
    ASSERT_EQ(StateOf(screen), ROUTINE_RETRIEVE_PARK);
    EXPECT_EQ(driver().run([&] { return screen->GetSessionState(); }), SESSION_RETRIEVE_PARK);
    EXPECT_EQ(RetrieveScreen(screen).eDialType, 7u);
    // The timer id is read before typing, because the probe is gone by the end of the test.
    const TIMER_ID dialNow = OnRetrieve(screen, [](RetrieveProbe& probe) { return TimerId(probe.m_iDialNowTimer); });
    driver().clear();
    clear_log();
    Type(screen, "701");
    EXPECT_FALSE(driver().timer_running(dialNow));
    // An inter-digit time of 4 is 4000 ms. At 3999 ms nothing has been requested; 2 ms more make
    // 4001 and the entry goes out.
    driver().advance(3999);
    EXPECT_TRUE(Retrieved().empty());
    driver().advance(2);
    EXPECT_EQ(Retrieved(), std::vector<std::string>{"701@0"});
    EXPECT_TRUE(logged("CPreRetrieveParkRoutine::CallOut\n"));
    // Handing the extension to call park also closes the screen, so no session is left.
    EXPECT_EQ(SessionCount(), 0);
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());  // nothing for the SIP program
}

TEST_F(ParkTest, TheSendKeyTheRetrieveActionsAndCallsAskedForElsewhereRetrieve) {
    set("KeyAsSendSwitch", 1);
    // One way to trigger a retrieve, with the extension that call park must then be asked for.
    struct Case {
        const char* what;
        std::function<void(CSingleSession*)> act;
        std::string retrieved;
        const char* line;  // the action's log line, or null
    };
    // The lambdas below capture these arrays by reference, so they must live as long as the table.
    // The first text is the extension and the second the name, as the expected log line [703][Bob]
    // shows.
    std::string texts[2] = {"703", "Bob"};
    std::string none[2] = {"", ""};
    const Case cases[] = {
        {"send key", [&](CSingleSession* s) { Box("702"); driver().key(IdOf(s), '#'); }, "702", nullptr},
        {"action 3 with its data", [&](CSingleSession* s) { Act(s, 3, 0, texts); }, "703",
         "[TalkLogic] TALK_ACTION_RETRIEVE_PARK[703][Bob]\n"},
        {"action 44 with the typed entry", [&](CSingleSession* s) { Type(s, "704"); Act(s, 44); }, "704",
         "[TalkLogic] TALK_ACTION_RETRIEVE_PARK[704][]\n"},
        {"action 44 with empty data", [&](CSingleSession* s) { Type(s, "705"); Act(s, 44, 0, none); }, "705",
         "[TalkLogic] TALK_ACTION_RETRIEVE_PARK[705][]\n"},
        {"a call asked for elsewhere", [&](CSingleSession*) { driver().run([] { talkLogic_CallOut("706", "", -1, nullptr); }); },
         "706", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* screen = OpenRetrieve();
        // Cleared after the screen is open, so the one-element comparison below counts only what
        // this case's action requested.
        driver().clear();
        clear_log();
        c.act(screen);
        EXPECT_EQ(Retrieved(), std::vector<std::string>{c.retrieved + "@0"});
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line));
        }
        EXPECT_EQ(SessionCount(), 0);
        // No ordinary call was placed alongside the retrieve.
        EXPECT_TRUE(Targets(0).empty());
    }

    // An empty entry is not handed on by the send key; action 3 without data or entry hands on "".
    CSingleSession* screen = OpenRetrieve();
    driver().clear();
    clear_log();
    Box("");
    driver().key(IdOf(screen), '#');
    EXPECT_TRUE(Retrieved().empty());
    // The same screen is used again, which also shows that the send key left it open. The exact
    // list of one request, "@0", confirms that the key added none.
    Act(screen, 3);
    EXPECT_EQ(Retrieved(), std::vector<std::string>{"@0"});
}

TEST_F(ParkTest, LiftingTheHandsetPlacesAnOrdinaryCall) {
    CSingleSession* screen = OpenRetrieve();
    Type(screen, "701");
    driver().clear();
    clear_log();
    // The typed digits go out as a normal call on the same session, which moves to the connecting
    // state, so the pointer stays valid for the check after it.
    Key(screen, PHONE_KEY_HANDSET_OFF_HOOK);
    EXPECT_EQ(Targets(0), Called({"701"}, 0));
    EXPECT_EQ(StateOf(screen), ROUTINE_CONNECTING);
    EXPECT_TRUE(Retrieved().empty());
}

TEST_F(ParkTest, TheDialToneFollowsTheFocusAndTheScreenClosesAfterFifteenSeconds) {
    CSingleSession* screen = OpenRetrieve();
    const TIMER_ID focusTone =
        OnRetrieve(screen, [](RetrieveProbe& probe) { return TimerId(probe.m_iRetrieveFocusTimer); });
    // Started by hand so that there is a tone to stop when the focus leaves.
    driver().run([] { voice_PlayTone(TONE_DIAL, 0, CHANNEL_AUTO, 1); });  // the screen's dial tone
    driver().clear();
    CSingleSession* other = Call(5);  // takes the focus
    EXPECT_EQ(EngineToneStops(), 1);
    EXPECT_FALSE(TonePlays());
    // A stopped timer's field holds -1, so two stopped ones add up to -2; with one still running
    // under a non-negative id the sum would be at least -1.
    EXPECT_EQ(OnRetrieve(screen, [](RetrieveProbe& probe) { return probe.m_iAutoDialTimer + probe.m_iAutoQuitTimer; }),
              -2);  // both stopped

    driver().run([&] { sessions()->SetFocusSession(screen); });
    // The tone does not restart at once but 100 ms after the focus returns: silence at 99 ms, the
    // tone at 100, and then the timer is no longer running.
    EXPECT_EQ(driver().timer_interval(focusTone), 100);
    driver().clear();
    driver().advance(99);
    EXPECT_TRUE(PlayedTones().empty());
    driver().advance(1);
    EXPECT_EQ(PlayedTones(), EngineTonesOf({TONE_DIAL}));
    EXPECT_FALSE(driver().timer_running(focusTone));
    driver().run([&] { other->ExitSession(false, true); });

    // The quit timer was stopped when the focus left, so the screen can close here only because
    // regaining the focus set it going again. The other call was ended first so that the count can
    // reach 0.
    driver().advance(15000);
    EXPECT_EQ(SessionCount(), 0);
    EXPECT_TRUE(Retrieved().empty());
}

TEST_F(ParkTest, TheRetrieveScreensKeys) {
    // The trailing 1 of line key 15 is its account, which the moved dialling screen must take over
    // further down.
    support::TestKeys keys(root_, {{13, DT_SPEEDDIAL, "400"},
                                   {40, DT_PREFIX, "88"},
                                   {2, DT_FORWARD, "500"},
                                   {55, DT_MEET_ME_CONFERENCE, "600"},
                                   {15, DT_LINE, "0", "", 1}});
    CDssKeyBindSession& speedDial = *keys.bound(13);
    CDssKey& prefix = *keys.key(40);
    CDssKey& forward = *keys.key(2);
    CDssKeyBindSession& meetMe = *keys.bound(55);
    CDssKeyLine& line = *keys.line(15);

    CSingleSession* screen = OpenRetrieve();
    const auto noBind = [&](CDssKey* key) {
        return OnKey(screen, [&](CBaseRoutine* r, bool& refresh) { return r->ProcessNoBindDsskey(key, refresh); });
    };
    // The speed dial key counts as handled although it opens no session and places no call.
    Outcome swallowed = noBind(&speedDial);
    EXPECT_TRUE(swallowed.result);
    EXPECT_EQ(SessionCount(), 1);
    EXPECT_TRUE(Targets(0).empty());
    EXPECT_TRUE(noBind(&prefix).result);
    // The prefix value lands in the entry, and the line key below carries this same "88" over to
    // the dialling screen.
    EXPECT_EQ(RetrieveScreen(screen).strNumber, "88");
    const Outcome other = noBind(&forward);
    EXPECT_FALSE(other.result);
    EXPECT_FALSE(other.refresh);
    EXPECT_TRUE(noBind(&line).result);  // the digits move to a dialling screen on the line's account
    EXPECT_EQ(SessionCount(), 1);        // which replaced the retrieve-park screen
    CSingleSession* moved = FocusedSingle();
    EXPECT_EQ(StateOf(moved), ROUTINE_DIALING);
    EXPECT_EQ(FocusedEntry(), "88");
    EXPECT_EQ(OnFocusedRecord([](CCallInfo* info) { return info->GetAccountID(); }), 1);
    driver().run([&] { moved->ExitSession(false, true); });

    // Bound keys: the calling ones leave the screen, the others stay.
    screen = OpenRetrieve();
    const Outcome stays =
        OnKey(screen, [&](CBaseRoutine* r, bool& refresh) { return r->ProcessFocusSessionInDsskey(&meetMe, refresh); });
    EXPECT_FALSE(stays.result);
    EXPECT_FALSE(stays.refresh);
    EXPECT_TRUE(IsListed(screen));
    EXPECT_TRUE(OnKey(screen, [&](CBaseRoutine* r, bool& refresh) {
                    return r->ProcessFocusSessionInDsskey(&speedDial, refresh);
                }).result);
    // Only list membership is checked, since the session may already be destroyed.
    EXPECT_FALSE(IsListed(screen));

    // A line key with another session focused focuses this one.
    screen = OpenRetrieve();
    // Puts another call in front, so the handlers for an unfocused session apply. The speed dial
    // key is declined there; only the line key brings the screen forward.
    Call(6);
    EXPECT_FALSE(OnKey(screen, [&](CBaseRoutine* r, bool& refresh) {
                     return r->ProcessUnFocusSessionInDsskey(&speedDial, refresh);
                 }).result);
    EXPECT_TRUE(OnKey(screen, [&](CBaseRoutine* r, bool& refresh) {
                    return r->ProcessUnFocusSessionInDsskey(&line, refresh);
                }).result);
    EXPECT_EQ(FocusedSingle(), screen);
}

// ---- The park notice ----

TEST_F(ParkTest, TheReminderSoundsOnlyForTheFocusedNotice) {
    set("CallParkRingNotifyType", 1);
    set("BSFTActive", 1);
    CSingleSession* notice = Notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(Reminders(), std::vector<std::string>{"38/1"});  // it gained the focus
    EXPECT_TRUE(ToneTimed()) << "for 300 ms";
    EXPECT_EQ(Channel(), CHANNEL_HANDFREE);
    // One reminder at the start and one for each 15 second step make three.
    driver().advance(15000);
    driver().advance(15000);
    EXPECT_EQ(Reminders().size(), 3u);

    driver().clear();
    CSingleSession* other = Call(8);  // another call in front: no tone at the change, none later
    // Two reminder periods pass, so a timer still sounding in the background would show up as two
    // tones.
    driver().advance(30000);
    EXPECT_TRUE(Reminders().empty());
    driver().run([&] { sessions()->SetFocusSession(notice); });
    EXPECT_EQ(Reminders().size(), 1u);
    driver().run([&] { other->ExitSession(false, true); });

    struct Case {
        int ringType;
        int active;
    };
    // Each case turns off one of the two settings and leaves the other on; either one alone must
    // silence the reminder.
    for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.ringType);
        // Earlier sessions are ended so that the new notice is alone and gets the focus. Otherwise
        // the silence could come from the missing focus and not from the setting.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
        set("CallParkRingNotifyType", c.ringType);
        set("BSFTActive", c.active);
        driver().clear();
        ASSERT_NE(Notice(), nullptr);
        driver().advance(15000);
        EXPECT_TRUE(Reminders().empty());
    }
}

TEST_F(ParkTest, TheNoticeKeepsItsOwnCopyOfThePark) {
    CSingleSession* notice = nullptr;
    {
        // Local strings that are destroyed at the end of the block, so a routine that kept only
        // pointers to them could not show the texts afterwards.
        std::string number = "7001";
        std::string name = "Parked party";
        notice = Notice(0, number.c_str(), name.c_str());
    }  // the sender's record and texts are gone
    ASSERT_NE(notice, nullptr);
    const std::string shown = driver().run([&] {
        const auto* park = static_cast<const DataParkNotify*>(notice->GetRoutine()->GetDataToUI());
        // The texts are joined into an owning string inside the run, so no pointer into the
        // routine's record leaves it.
        return std::string(static_cast<const char*>(park->strNumber)) + "|" +
               static_cast<const char*>(park->strDisplayName);
    });
    EXPECT_EQ(shown, "7001|Parked party");
    EXPECT_EQ(driver().run([&] { return notice->GetSessionState(); }), SESSION_PARK_NOTIFY);
}

TEST_F(ParkTest, RetrievingTheParkedCall) {
    SetAccountText("AccountRegisterName", "2001", 0);
    struct Case {
        const char* what;
        std::function<Outcome(CSingleSession*)> act;
    };
    support::TestKeys keys(root_, {{56, DT_RETRIEVE_PARK}});
    CDssKey& retrieveKey = *keys.key(56);
    const Case cases[] = {
        {"action 44", [&](CSingleSession* s) { return Act(s, 44); }},
        {"a Retrieve Park key", [&](CSingleSession* s) {
             return OnKey(s, [&](CBaseRoutine* r, bool& refresh) { return r->ProcessNoBindDsskey(&retrieveKey, refresh); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh notice for each round, because retrieving closes the previous one.
        CSingleSession* notice = Notice();
        driver().clear();
        clear_log();
        EXPECT_TRUE(c.act(notice).result);
        // The request names the account's own register name, 2001, and not the 701 shown in the
        // notice.
        EXPECT_EQ(Retrieved(), std::vector<std::string>{"2001@0"});
        EXPECT_EQ(SessionCount(), 0);
        EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());  // no call of its own to hang up
    }

    CSingleSession* notice = Notice();
    driver().clear();
    clear_log();
    EXPECT_TRUE(Act(notice, 6).result);  // cancel
    EXPECT_EQ(SessionCount(), 0);
    EXPECT_TRUE(Retrieved().empty());

    // The network is down while the notice arrives and the action runs. The session then turns
    // into a finished screen with a message instead of closing, so it can still be read.
    ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "0"));
    notice = Notice();
    EXPECT_TRUE(Act(notice, 44).result);
    ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "1"));
    EXPECT_EQ(StateOf(notice), ROUTINE_FINISHED);
    EXPECT_EQ(Finished(notice).strInfo, "Network Unavailable");
    EXPECT_TRUE(Retrieved().empty());
}

TEST_F(ParkTest, TheNoticesKeys) {
    CSingleSession* notice = Notice();
    // Lifting the handset opens an empty dialling screen beside the notice.
    const Outcome lifted = Key(notice, PHONE_KEY_HANDSET_OFF_HOOK);
    // The handler reports false even though it opened a screen; the session count shows the
    // effect.
    EXPECT_FALSE(lifted.result);
    EXPECT_EQ(SessionCount(), 2);
    EXPECT_TRUE(IsListed(notice));
    EXPECT_EQ(StateOf(FocusedSingle()), ROUTINE_DIALING);
    EXPECT_EQ(FocusedEntry(), "");
    driver().run([&] { FocusedSingle()->ExitSession(false, true); });
    // Focus goes back to the notice, so the key checks that follow start with it alone and in
    // front.
    driver().run([&] { sessions()->SetFocusSession(notice); });

    const auto noBind = [&](CDssKey* key) {
        return OnKey(notice, [&](CBaseRoutine* r, bool& refresh) { return r->ProcessNoBindDsskey(key, refresh); });
    };
    for (int type : {2, 57, 11, 34}) {
        SCOPED_TRACE(type);
        // The loop value serves as both the key's index and its type, so each round tests one key
        // of that type.
        support::TestKeys keys(root_, {{type, type, "500"}});
        const Outcome idle = noBind(keys.key(type));
        EXPECT_FALSE(idle.result);
        EXPECT_FALSE(idle.refresh);
    }
    // None of the four keys opened a session or closed the notice.
    EXPECT_EQ(SessionCount(), 1);

    // An unbound Prefix key opens a dialling screen with its value; the notice stays.
    support::TestKeys keys(root_, {{40, DT_PREFIX, "88"}, {55, DT_MEET_ME_CONFERENCE, "600"}, {13, DT_SPEEDDIAL, "400"}});
    EXPECT_TRUE(noBind(keys.key(40)).result);
    EXPECT_EQ(FocusedEntry(), "88");
    EXPECT_TRUE(IsListed(notice));
    driver().run([&] { FocusedSingle()->ExitSession(false, true); });
    driver().run([&] { sessions()->SetFocusSession(notice); });

    // A bound meet-me key calls out.
    CDssKeyBindSession& meetMe = *keys.bound(55);
    driver().clear();
    clear_log();
    EXPECT_TRUE(OnKey(notice, [&](CBaseRoutine* r, bool& refresh) {
                    return r->ProcessFocusSessionInDsskey(&meetMe, refresh);
                }).result);
    EXPECT_TRUE(logged("CTalkRoutine::ProcessFocusSessionInDsskey DT_MEET_ME_CONFERENCE\n"));
    EXPECT_EQ(Targets(0), Called({"600"}, 0));
    driver().run([&] { FocusedSingle()->ExitSession(true, true); });

    // A bound calling key ends the notice; with another session in front it focuses the notice.
    CDssKeyBindSession& speedDial = *keys.bound(13);
    Call(9);
    // Unlike the retrieve screen, the notice accepts a speed dial key while unfocused. The first
    // press only brings it forward, and the second, now on the focused notice, ends it.
    EXPECT_TRUE(OnKey(notice, [&](CBaseRoutine* r, bool& refresh) {
                    return r->ProcessUnFocusSessionInDsskey(&speedDial, refresh);
                }).result);
    EXPECT_EQ(FocusedSingle(), notice);
    EXPECT_TRUE(OnKey(notice, [&](CBaseRoutine* r, bool& refresh) {
                    return r->ProcessFocusSessionInDsskey(&speedDial, refresh);
                }).result);
    EXPECT_FALSE(IsListed(notice));
}

}  // namespace
}  // namespace talk_test
