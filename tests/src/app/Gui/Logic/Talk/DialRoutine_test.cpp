// The dialling routine on the scripted call-logic driver: entry, timers, tones, send and channel
// keys, and the call-out.
#include <algorithm>
#include <string>
#include <vector>

#include "AutoRedialManager.h"
#include "DialFixture.h"
#include "DsskeyBindManager.h"
#include "DssKeyInterface.h"
#include "lockgate.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using ToneList = std::vector<intptr_t>;

// ---- Entry ----

TEST_F(DialTest, EntryRunsItsStepsInOrder) {
    // The status starts as counting, so the idle value checked further down can only come from the
    // entry changing it.
    SetRedialStatus(AUTOREDIAL_COUNTING);
    // A closed wireless headset on port 1 while the headset path is open: the entry opens it.
    driver().open_expansion_device();
    driver().run([] {
        voice_EHSInsert(1);
        voice_SwitchChannel(CHANNEL_HEADSET);
    });
    // Recording and log are emptied after the headset setup, so the commands and lines compared
    // below come from the entry alone.
    driver().clear();
    clear_log();
    // The callback puts one unread voice mail on the call's account before the entry runs. Without
    // it there would be no message tone to order against the headset command.
    CSingleSession* call = Dial(nullptr, [](CCallInfo& info) { info.m_pAccount->SetUnReadVoiceMailCount(1); });
    // The entry opens the wireless headset, then plays the message tone.
    EXPECT_EQ(driver().headset_commands(), (std::vector<std::pair<int, int>>{{1, 0}}));
    // Two kinds of log line are picked out, which lets the test compare their order and ignore
    // whatever else the voice layer writes.
    std::vector<std::string> voice;
    for (const std::string& line : voice_log_lines())
        if (line == "[voice_SwitchEHSStatus]\n" || line.rfind("CVPMMSGHandlerSIP::PlayTone(", 0) == 0) voice.push_back(line);
    EXPECT_EQ(voice, (std::vector<std::string>{"[voice_SwitchEHSStatus]\n", "CVPMMSGHandlerSIP::PlayTone(9)\n"}));
    EXPECT_EQ(PlayedTones(), EngineTonesOf({TONE_VOICE_MAIL}));
    EXPECT_EQ(LogicStubRecorder::count("XmlBrowserUI_UpdateWnd"), 0);  // the XML browser stays hidden
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);
    // An ordinary call shows dial type 0 and an empty number; a directed pickup would show 5, as
    // the next test checks.
    const DataDial screen = Screen(call);
    EXPECT_EQ(screen.eDialType, 0u);
    EXPECT_EQ(screen.strNumber, "");
    EXPECT_FALSE(logged(" Directed Pickup Call \n"));
    EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_DIALING);
    EXPECT_FALSE(driver().run([&] { return call->GetRoutine()->CanBeSetAsNoFocused(); }));
    Leave(call);
}

// Two things turn a call into a directed pickup: a pick-up key bound to the session, or a record
// whose call-out type is already pickup. Either way the pickup code goes in front of the number,
// so "*97" and "300" are dialled as "*97300".
TEST_F(DialTest, APickUpKeyOrAPickupCallDialsADirectedPickup) {
    set("DPickupCode", "*97");
    support::TestKeys keys(root_, {{9, DT_PICKUP}});
    CDssKeyBindSession& pickup = *keys.bound(9);
    struct Case {
        const char* what;
        bool key;
        int callOutType;
        bool directed;
    };
    for (const Case& c : {Case{"pick-up key", true, 0, true}, Case{"pickup call", false, TALK_CALLOUT_PICKUP, true},
                          Case{"ordinary", false, 0, false}}) {
        SCOPED_TRACE(c.what);
        driver().clear();
        clear_log();
        // The last callback receives the session, so the key is bound before the entry decides on
        // the dial type. Bound after Dial returned, it would come too late for the log line and
        // the screen checked next.
        CSingleSession* call = Dial(
            "300", [&](CCallInfo& info) { info.m_iCallOutType = c.callOutType; }, 0,
            [&](CSingleSession* session) {
                if (c.key) CDsskeyBindManager::GetInstance()->AddBinder(session, &pickup, false);
            });
        EXPECT_EQ(logged(" Directed Pickup Call \n"), c.directed);
        EXPECT_EQ(Screen(call).eDialType, c.directed ? 5u : 0u);
        EXPECT_EQ(Act(call, 3).result, true);
        EXPECT_EQ(Targets(), Called({c.directed ? "*97300" : "300"}));
        // The key case starts with call-out type 0 and still ends with the pickup type, so the
        // routine writes the type back to the record instead of only reading it.
        OnRecord(call, [&](CCallInfo& info) { EXPECT_EQ(info.m_iCallOutType, c.directed ? TALK_CALLOUT_PICKUP : 0); });
        Leave(call);
    }
}

// ---- Timers ----

TEST_F(DialTest, TheEntryIsDialledTheInterDigitTimeAfterItsLastChange) {
    // With 4 seconds, "1" is typed at 0 ms and "12" at 2000 ms, and the call goes out at 6001 ms.
    // With 0 seconds both long steps are 0 ms, and the call still waits for the timer instead of
    // being placed while typing.
    for (int seconds : {4, 0}) {
        SCOPED_TRACE(seconds);
        set("InterDigitTime", seconds);
        driver().clear();
        CSingleSession* call = Dial();
        Type(call, "1");
        driver().advance(seconds * 500);
        Type(call, "12");
        // This brings the clock to the full time after the second change. A timer still counting
        // from the first digit would have run out halfway through this step and failed the empty
        // check.
        driver().advance(seconds * 1000);
        EXPECT_TRUE(Targets().empty());
        driver().advance(1);
        EXPECT_EQ(Targets(), Called({"12"}));
        EXPECT_EQ(StateOf(call), ROUTINE_CONNECTING);
        Leave(call);
    }
}

// A dial-now match is sent after its own short delay. InterDigitTime is 4 seconds, longer than any
// pause here, so a call that goes out within about a second must come from the dial-now timer.
TEST_F(DialTest, ADialNowNumberIsDialledTheDialNowDelayAfterItsLastChange) {
    LoadRules(DIAL_RULE_DIALNOW, "/config/data/DialNow.xml", R"(<dialnow><Data DialNowRule="100"/></dialnow>)");
    set("InterDigitTime", 4);
    set("DialNowDelay", 1);
    for (int quarn : {0, 1}) {
        SCOPED_TRACE(quarn);
        set("IsQuarn", quarn);
        // DialNowDelay is 1 second, so the call goes out at 1001 ms; with IsQuarn set the delay is
        // halved and the call goes out at 501 ms.
        const int wait = quarn != 0 ? 501 : 1001;
        driver().clear();
        CSingleSession* call = Dial();
        // A first match that more digits overtake, then the match that is dialled.
        Type(call, "100");
        driver().advance(wait - 1);
        Type(call, "1001");
        // The first match had 1 ms left, so 600 ms would expose a timer that the extra digit
        // failed to stop. It also exceeds the 501 ms wait, which shows that "1001" is no match for
        // the rule "100".
        driver().advance(600);
        Type(call, "100");
        driver().advance(wait - 1);
        EXPECT_TRUE(Targets().empty());
        driver().advance(1);
        EXPECT_EQ(Targets(), Called({"100"}));
        Leave(call);
    }
}

TEST_F(DialTest, AnEmptyScreenQuitsAfterFifteenSecondsWithoutAHistoryEntry) {
    set("InterDigitTime", 2);
    CSingleSession* call = Dial();
    // Typing and then deleting a digit leaves an empty entry again. The 2 second inter-digit timer
    // must not dial the deleted "5", and the screen falls back to the 15 second limit.
    Type(call, "5");
    Type(call, "");
    driver().advance(14999);
    EXPECT_TRUE(IsListed(call));
    EXPECT_TRUE(Targets().empty());
    driver().advance(1);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(Count("CallLog_AddLog"), 0);
}

// InterDigitTime is 10 seconds so that the pre-filled "12" is not dialled by that timer during the
// 2001 ms each case lasts. An empty target list then speaks for the hotline alone.
TEST_F(DialTest, TheHotlineDialsAnEmptyLoneScreenUnlessAKeyOrAnotherCallComesFirst) {
    set("HotlineNumber", "300");
    set("HotlineDelay", 2);
    set("InterDigitTime", 10);
    struct Case {
        const char* what;
        bool otherCall;
        const char* prefill;
        bool key;
        bool dialled;
    };
    for (const Case& c : {Case{"lone empty screen", false, nullptr, false, true},
                          Case{"a key first", false, nullptr, true, false},
                          Case{"a second call", true, nullptr, false, false},
                          Case{"a pre-filled number", false, "12", false, false}}) {
        SCOPED_TRACE(c.what);
        driver().clear();
        // The other call has to exist before the dial screen is entered, because the case is about
        // a screen that is not the only call.
        CSingleSession* other = c.otherCall ? driver().start_session(ROUTINE_TALKING, 5, 0) : nullptr;
        CSingleSession* call = Dial(c.prefill);
        driver().advance(1000);
        // The key arrives after 1000 of the 2000 ms, so a hotline timer that is already running
        // has to be given up.
        if (c.key) Act(call, 23);
        driver().advance(1000);
        EXPECT_TRUE(Targets().empty());
        driver().advance(1);
        EXPECT_EQ(Targets(), c.dialled ? Called({"300"}) : std::vector<std::string>{});
        Leave(call);
        if (other != nullptr) Leave(other);
    }
}

// ---- Tones ----

TEST_F(DialTest, TheDialToneFollowsTheAccountAndThePartitionTone) {
    // Account 0 stays usable as the fixture sets it up, account 1 is switched to direct IP and
    // account 2 is unregistered. Each case picks one of them by index.
    driver().add_account(2, LS_BE_UNREGISTERED);
    SetAccountKey("AccountDirectIP", 1, 1);
    struct Case {
        const char* what;
        int account;
        int partition;
        intptr_t tone;
    };
    // The last case uses the same unregistered account as the one before it but gets the normal
    // dial tone: with EnablePartitionTone at 0 the account's state no longer matters.
    for (const Case& c : {Case{"usable", 0, 1, TONE_DIAL}, Case{"direct IP", 1, 1, TONE_NO_ACCOUNT},
                          Case{"unregistered", 2, 1, TONE_NO_ACCOUNT}, Case{"no partition tone", 2, 0, TONE_DIAL}}) {
        SCOPED_TRACE(c.what);
        set("EnablePartitionTone", c.partition);
        CSingleSession* call = Dial(nullptr, {}, c.account);
        driver().clear();
        driver().advance(1);  // the focus timer
        EXPECT_EQ(PlayedTones(), EngineTonesOf({static_cast<int>(c.tone)}));
        // The request carries the engine's number for the tone, not the caller's constant,
        // followed by "/1".
        EXPECT_EQ(Tones().at(0), std::to_string(CVPMMSGHandlerSIP::MapToneType(static_cast<int>(c.tone))) + "/1");
        Leave(call);
    }
}

TEST_F(DialTest, TheDialToneStopsWithTheFirstDigitAndReturnsOnTheRedialToneNumber) {
    set("ReDialtoneNumber", "9");
    CSingleSession* call = Dial();
    driver().advance(1);
    struct Step {
        const char* text;
        bool plays;
        std::vector<std::string> sounds;  // the dial tone already playing goes on
    };
    // The whole entry is compared with the redial-tone number. "1" stops the tone and an empty
    // entry starts it again; "9" equals the number, so the tone goes on without a new request;
    // "95" merely begins with it and stops the tone.
    for (const Step& step : {Step{"1", false, {"tone stop"}}, Step{"", true, {"tone 18/1"}}, Step{"9", true, {}},
                             Step{"95", false, {"tone stop"}}}) {
        SCOPED_TRACE(step.text);
        driver().clear();
        Type(call, step.text);
        EXPECT_EQ(EngineSounds(), step.sounds);
        EXPECT_EQ(TonePlays(), step.plays);
    }
    Leave(call);
}

// Voice mail wins when both kinds are unread, as the first case has 2 voice mails and 1 text but
// plays only the voice mail tone. The dial tone follows at 300 ms; with nothing unread it is
// already playing by 299 ms.
TEST_F(DialTest, UnreadMessagesPlayAToneFirstUnlessANumberIsPrefilled) {
    struct Case {
        const char* what;
        unsigned voiceMail;
        int texts;
        const char* prefill;
        ToneList early;  // within the first 300 ms
        ToneList all;
    };
    const Case cases[] = {
        {"voice mail", 2, 1, nullptr, EngineTonesOf({TONE_VOICE_MAIL}), EngineTonesOf({TONE_VOICE_MAIL, TONE_DIAL})},
        {"text messages", 0, 3, nullptr, EngineTonesOf({TONE_TEXT_MESSAGE}),
         EngineTonesOf({TONE_TEXT_MESSAGE, TONE_DIAL})},
        {"nothing unread", 0, 0, nullptr, EngineTonesOf({TONE_DIAL}), EngineTonesOf({TONE_DIAL})},
        {"pre-filled", 2, 0, "12", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two counts live in different places: unread texts come from the stub, while voice
        // mail is set on the account through the call record.
        LogicStubRecorder::set_account_unread(0, c.texts);
        driver().clear();
        CSingleSession* call = Dial(c.prefill, [&](CCallInfo& info) { info.m_pAccount->SetUnReadVoiceMailCount(c.voiceMail); });
        driver().advance(299);
        EXPECT_EQ(PlayedTones(), c.early);
        driver().advance(1);
        EXPECT_EQ(PlayedTones(), c.all);
        // Two tones in the full list mark a case with a message tone, which needs one stop. The
        // other cases must not send a stop at all.
        EXPECT_EQ(EngineToneStops(), c.all.size() == 2 ? 1 : 0) << "the message tone stops for the dial tone";
        Leave(call);
    }
}

TEST_F(DialTest, AToneGivenByTheManagerPlaysWhateverIsTyped) {
    // A pre-filled entry plays no tone of its own, so the tone recorded below can only come from
    // the manager's request.
    CSingleSession* call = Dial("12");
    driver().clear();
    driver().run([&] { manager()->PlayNewMailTone(TONE_VOICE_MAIL); });
    EXPECT_EQ(PlayedTones(), EngineTonesOf({TONE_VOICE_MAIL}));
    // A timer id other than -1 shows that the message tone's timer was started for this tone too.
    EXPECT_TRUE(OnProbe(call, [](DialProbe& probe) { return probe.m_iMsgToneTimer != -1; }));
    Leave(call);
}

// ---- Keys ----

TEST_F(DialTest, TheSendKeyFollowsKeyAsSendSwitch) {
    struct Case {
        int sendSwitch;
        int poundKey;
        const char* entry;
        int key;
        bool sent;
    };
    // Switch 1 makes '#' the send key, 2 makes it '*' and 0 neither. The send key alone is not
    // enough: an empty entry is not sent, nor is an entry that is just "#".
    const Case cases[] = {
        {1, 1, "#", '#', false}, {1, 1, "12", '#', true}, {1, 0, "12", '*', false},
        {2, 1, "12", '*', true}, {2, 1, "12", '#', false}, {0, 0, "12", '#', false},
        {1, 0, "", '#', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sendSwitch) + " '" + c.entry + "' " + static_cast<char>(c.key));
        set("KeyAsSendSwitch", c.sendSwitch);
        set("EnableSendPoundKey", c.poundKey);
        driver().clear();
        CSingleSession* call = Dial();
        Type(call, c.entry);
        // The key goes through the driver by session id, as a real key press would, and the return
        // value tells whether the call used it up.
        const int id = driver().run([&] { return call->GetSessionID(); });
        EXPECT_EQ(driver().key(id, c.key), c.sent);  // the key is not passed on once it sent
        EXPECT_EQ(Targets(), c.sent ? Called({c.entry}) : std::vector<std::string>{});
        Leave(call);
    }
}

TEST_F(DialTest, KeyTonesFollowVolumeSendKeySoundOn) {
    set("KeyAsSendSwitch", 1);
    constexpr int kOK = 0x1000004;
    constexpr int kSoftkey = 0x1000030;
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        set("VolumeSendKeySoundOn", on);
        CSingleSession* call = Dial();
        // With nothing typed the answers do not depend on the setting: OK stays silent and '#'
        // sounds as a digit. Once "12" is typed both can send, and then both follow the setting.
        OnProbe(call, [&](DialProbe& probe) {
            EXPECT_FALSE(probe.IsPlayKeyDTMF(kOK));
            EXPECT_TRUE(probe.IsPlayKeyDTMF('#'));  // a digit while nothing is typed
        });
        Type(call, "12");
        driver().clear();
        OnProbe(call, [&](DialProbe& probe) {
            EXPECT_EQ(probe.IsPlayKeyDTMF(kOK), on == 1);
            EXPECT_EQ(probe.IsPlayKeyDTMF('#'), on == 1);
            EXPECT_TRUE(probe.IsPlayKeyDTMF('5'));
            EXPECT_FALSE(probe.IsPlayKeyDTMF(0x1000039));
            // Of the three softkeys only "Send" at offset 3 may sound, and only with the setting
            // on. "Cancel" at offset 0 and "Send" at offset 4 stay silent. The IsPlayKeyDTMF
            // questions request no tone themselves, or the single expected request would not
            // match.
            probe.PlaySoftkeyDTMF(kSoftkey, "Cancel");
            probe.PlaySoftkeyDTMF(kSoftkey + 4, "Send");
            probe.PlaySoftkeyDTMF(kSoftkey + 3, "Send");
        });
        // The key tone of the sending softkey, forced.
        const EngineRequests keyTones = Engine(VPM_MSG_LOCAL_DTMF);
        EXPECT_EQ(keyTones, on == 1 ? (EngineRequests{{VPM_MSG_LOCAL_DTMF, 0, CVPMMSGHandlerSIP::MapKeyTone(kSoftkey + 3)}})
                                    : EngineRequests{});
        Leave(call);
    }
}

TEST_F(DialTest, OffHookKeysDialANonEmptyEntry) {
    struct Case {
        int key;
        ROUTINE_STATE state;
        const char* entry;
        bool dialled;
        bool result;  // and the redraw flag
        bool listed;
    };
    // Otherwise the base behaviour: the hands-free key leaves, an off-hook key does nothing.
    const Case cases[] = {
        {PHONE_KEY_HANDSET_OFF_HOOK, ROUTINE_DIALING, "12", true, true, true},
        {0x2000084, ROUTINE_DIALING, "12", true, true, true},
        {PHONE_KEY_HANDFREE, ROUTINE_DIALING, "12", false, true, false},
        {PHONE_KEY_HANDFREE, ROUTINE_PREDIAL, "12", true, true, true},
        {PHONE_KEY_HANDSET_OFF_HOOK, ROUTINE_DIALING, "", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " in " + std::to_string(c.state) + " '" + c.entry + "'");
        driver().clear();
        CSingleSession* call = Dial();
        // The state is written straight into the routine, so that the hands-free key can be tried
        // in both states: it dials in predial but leaves in dialling.
        OnProbe(call, [&](DialProbe& probe) { probe.m_eRoutineState = c.state; });
        Box(c.entry);
        SetVoice({CHANNEL_HANDSET});  // the handset path, on the hook: hands-free would leave no path
        const Outcome outcome = Key(call, c.key);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.refresh, c.result);
        EXPECT_EQ(IsListed(call), c.listed);
        EXPECT_EQ(Targets(), c.dialled ? Called({"12"}) : std::vector<std::string>{});
        Leave(call);
    }
}

// ---- The call-out ----

TEST_F(DialTest, ALockedKeypadDropsAllButEmergencyNumbers) {
    // The lock type matters as much as the lock itself: a lock of type 0 drops "123" and one of
    // type 1 lets it through. The number "112" passes the first because it is in the emergency
    // list set below.
    struct Case {
        bool locked;
        int type;
        const char* number;
        bool dialled;
    };
    const Case cases[] = {
        {true, 0, "123", false}, {true, 0, "112", true}, {true, 1, "123", true}, {false, 0, "123", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + (c.locked ? " locked " : " open ") + std::to_string(c.type));
        lockgatex_set_state(true, c.locked, c.type);
        lockgatex_set_emergency_numbers("112,911");
        driver().clear();
        CSingleSession* call = Dial();
        // CallOut returns true for a dropped number as well, so its result does not tell whether a
        // call was placed. The targets and the routine state do: a dropped number leaves the
        // routine dialling.
        EXPECT_TRUE(driver().run([&] { return Probe(call)->CallOut(c.number, "", false); }));
        EXPECT_EQ(Targets(), c.dialled ? Called({c.number}) : std::vector<std::string>{});
        EXPECT_EQ(StateOf(call), c.dialled ? ROUTINE_CONNECTING : ROUTINE_DIALING);
        Leave(call);
    }
    // The lock is set through free functions outside the fixture, so it is reset here or it could
    // reach later tests.
    lockgatex_reset();
    // An empty number makes CallOut return false, even on a routine that was never given a
    // session.
    EXPECT_FALSE(driver().run([&] {
        auto* probe = new DialProbe;
        const bool placed = probe->CallOut("", "", false);
        delete probe;
        return placed;
    }));
}

// Rule "55" to "0055" applies when the last argument of CallOut is false. With true the same
// number goes out unchanged.
TEST_F(DialTest, TheDialPlanAppliesUnlessSkipped) {
    LoadRules(DIAL_RULE_REPLACE, "/config/data/DialPlan.xml", R"(<dialrule><Data Prefix="55" Replace="0055"/></dialrule>)");
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        driver().clear();
        CSingleSession* call = Dial();
        driver().run([&] { Probe(call)->CallOut("55", "Eve", skip); });
        EXPECT_EQ(Targets(), Called({skip ? "55" : "0055"}));
        Leave(call);
    }
}

TEST_F(DialTest, RedialFirstShowsTheRedialNumberThenDialsIt) {
    set("RedialNumber", "200");
    set("RedialName", "Bob");
    CSingleSession* call = Dial();
    Type(call, "12");
    driver().clear();
    // The first redial replaces the typed "12" with "200" and places no call. The second finds
    // "200" on the screen and dials it, with the stored name going into the call record.
    Outcome outcome = Act(call, 29);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.refresh);
    EXPECT_EQ(Screen(call).strNumber, "200");
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(PlayedTones(), ToneList{});  // 200 is no redial-tone number
    outcome = Act(call, 29);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(Targets(), Called({"200"}));
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, "Bob"); });
    Leave(call);

    set("RedialNumber", "");
    // With no redial number stored the action reports failure and asks for no redraw.
    call = Dial();
    outcome = Act(call, 29);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    Leave(call);
}

TEST_F(DialTest, DialByCurrentRoutinePlacesTheCallOnTheGivenAccount) {
    CSingleSession* call = Dial();
    EXPECT_FALSE(driver().run([&] { return Probe(call)->DialByCurrentRoutine("", "", -1); }));
    // The call was opened on the default account, and the explicit account 1 overrides it. Both
    // target lists are checked, so a call placed on the wrong account or on both would fail.
    EXPECT_TRUE(driver().run([&] { return Probe(call)->DialByCurrentRoutine("77", "Zed", 1); }));
    EXPECT_TRUE(Targets(0).empty());
    EXPECT_EQ(Targets(1), Called({"77"}, 1));
    Leave(call);
}

}  // namespace
}  // namespace talk_test
