// The talk routine's in-call operations on the scripted call-logic driver: programmable keys,
// park, DTMF, recording through the SIP program and through a recording URL with the key lamps,
// video windows, the local camera and door stations.
#include <gtest/gtest.h>

#include "boardctl_sim.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallParkInterface.h"
#include "DsskeyBindManager.h"
#include "HelperURLRecord.h"
#include "LocalConfSession.h"
#include "TalkRoutineFixture.h"
#include "fetchkit.h"
#include "orv_thread.h"
#include "stubjournal.h"
#include "support/files.h"
#include "support/test_keys.h"
#include "uistub_talk.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;

// A plain HTTP record request is downloaded to this path, and the session later reads the answer
// from it. The tests reach the same file through root_, either with root_.write(kURLRecordFile,
// ...) or with root_.path(kURLRecordFile).
constexpr char kURLRecordFile[] = "/tmp/XmlURLRecordFile.xml";

// Talking calls are probes, connecting ones test routines; every other state is the real routine.
CBaseRoutine* MakeInCallRoutine(ROUTINE_STATE state) {
    // A null result means that this maker has nothing of its own for the state, and the real
    // routine is used. The dialing state has to be real here, because the tests read the number,
    // dialog type and account that its screen shows.
    switch (state) {
        case ROUTINE_TALKING: return new TalkProbe;
        case ROUTINE_CONNECTING: return MakeTestRoutine(state);
        default: return nullptr;
    }
}

// The HTTP(S) fetches of the transfer library, answered with 404 without a transfer (the path: of
// an HTTP download to a file; an HTTPS body is read by the job itself).
struct FetchLog {
    // Guards both lists. The hook fills them while a fetch job runs and the test body reads and
    // clears them, so each side takes the lock.
    std::mutex mutex;
    // Grows in step with paths: the entries at one index of the two lists belong to the same
    // fetch.
    std::vector<std::string> urls;
    std::vector<std::string> paths;
};
// A global, because the hook is a plain function without a context argument. Its contents outlive
// a test, so a test that counts fetches clears both lists first.
FetchLog g_fetches;

int RefuseFetches(const fetchkitx_call* call) {
    // Only the two functions that begin a fetch are logged and refused. Any other call of the
    // library gets 0 and leaves no entry, so the size of the lists is the number of fetches.
    if (call->function != FETCHKITX_HTTP_RECV_TO_FILE && call->function != FETCHKITX_HTTP_OPEN) return 0;
    std::lock_guard<std::mutex> lock(g_fetches.mutex);
    // A missing URL or path is logged as an empty string instead of being left out, which keeps
    // the two lists the same length. An HTTPS fetch is expected to show an empty path for this
    // reason.
    g_fetches.urls.push_back(call->info != nullptr && call->info->url != nullptr ? call->info->url : "");
    g_fetches.paths.push_back(call->path != nullptr ? call->path : "");
    return 404;
}

class InCallTest : public TalkRoutineTest {
protected:
    // The base set-up goes first because it installs its own routine maker and adds account 0. Run
    // the other way round, it would put MakeTalkProbe back and the account would lose the register
    // name that the park test relies on.
    void SetUp() override {
        TalkRoutineTest::SetUp();
        talkx_set_routine_maker(MakeInCallRoutine);
        driver().add_account(0, LS_REGISTERED, "AuthName=2001\n");  // the register name
    }
    // The line keys were built on the driver's host, so they are dropped before the base class
    // takes its part down. The input text and the fetch hook are global state and would otherwise
    // reach the next test.
    void TearDown() override {
        lineKeys_.reset();
        driver().run([] { uistub::set_input_content(""); });
        fetchkitx_set_call_hook(nullptr);
        TalkRoutineTest::TearDown();
    }

    // A focused talking call 7 with the remote party 300 on account 0 (tweaked first).
    CSingleSession* Talk7(const std::function<void(CCallInfo&)>& tweak = {}) {
        // The tweak runs last, so a test can override the number and the media type set here.
        // Call() derives the ports from the call id: call 7 gets the local audio port 4000 + 7 x
        // 10 = 4070 and the remote port 4072.
        return Call(7, [&](CCallInfo& info) {
            info.m_tRemoteInfo.strNumber = "300";
            info.m_iMediaType = 0;
            if (tweak) tweak(info);
        });
    }
    // The routine's key handlers with the redraw flag preset.
    Outcome NoBind(CSingleSession* session, CDssKey* key) {
        // The flag starts as true, so the outcome tells a handler that left it alone from one that
        // cleared it. A conference key without a number gives false with the flag still true,
        // while a forward key gives false and clears it.
        return driver().run([&] {
            Outcome outcome{false, true};
            outcome.result = session->GetRoutine()->ProcessNoBindDsskey(key, outcome.refresh);
            return outcome;
        });
    }
    // Calls the handler on the routine of the given session without looking at the focus. A test
    // can therefore hand it a call that does not have the focus and see the handler itself refuse.
    Outcome FocusedKey(CSingleSession* session, CDssKeyBindSession* key) {
        return driver().run([&] {
            Outcome outcome{false, true};
            outcome.result = session->GetRoutine()->ProcessFocusSessionInDsskey(key, outcome.refresh);
            return outcome;
        });
    }
    Outcome UnfocusedKey(CSingleSession* session, CDssKeyBindSession* key) {
        return driver().run([&] {
            Outcome outcome{false, true};
            outcome.result = session->GetRoutine()->ProcessUnFocusSessionInDsskey(key, outcome.refresh);
            return outcome;
        });
    }
    // The targets of the INVITE requests of the account's worker, without their NUL.
    std::vector<std::string> Invites(int account = 0) {
        // The targets keep the order in which they were posted. The record is cut at its first
        // NUL; without one, find() gives npos and substr() returns the whole text.
        std::vector<std::string> targets;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account)))
            if (msg.id == SIP_MSG_CALL_INVITE) targets.push_back(msg.extra.substr(0, msg.extra.find('\0')));
        return targets;
    }
    CBaseSession* Focused() {
        return driver().run([] { return sessions()->GetFocusedSession(); });
    }
    // The focused session's state: its routine state (0 without one) and its record's account.
    std::pair<ROUTINE_STATE, int> FocusedCall() {
        // Both values are read in one step on the main thread, so they belong to the same moment.
        // A focused session that is not a CSingleSession, such as a conference host, counts as
        // none; a routine without a record gives its state with account -1.
        return driver().run([] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            if (single == nullptr || single->GetRoutine() == nullptr) return std::make_pair(ROUTINE_UNKNOWN, -1);
            CCallInfo* info = single->GetCallInfo();
            return std::make_pair(single->GetRoutine()->GetRoutineState(), info != nullptr ? info->GetAccountID() : -1);
        });
    }
    // The key panel's lamp calls so far: "on <key> <exp> <color> <flush> <value>", "off <key> <exp>".
    static std::vector<std::string> Lamps() {
        // Calls are listed in the order of the journal. Lighting a lamp shows up as two entries,
        // first off and then on: key 37 of module 2 gives "off 37 2" and "on 37 2 1 2 4". Line
        // keys carry -1 as their module.
        std::vector<std::string> lamps;
        for (const stubjournal::Entry& entry : stubjournal::entries("uistub")) {
            if (entry.call == "dsskeyUI_TurnOnLight")
                lamps.push_back("on " + entry.field("key") + " " + entry.field("exp") + " " + entry.field("color") + " " +
                                entry.field("flush") + " " + entry.field("value"));
            else if (entry.call == "dsskeyUI_TurnOffLight")
                lamps.push_back("off " + entry.field("key") + " " + entry.field("exp"));
        }
        return lamps;
    }
    // The (absolute key index, status) pairs the keys showed on the key panel.
    static Pairs KeyStatuses() {
        // The journal holds the packed key id, which DSSKEYINFO turns into the absolute index that
        // SetRecord() takes. Tests can thus compare with the number they passed in, such as 147
        // for key 37 of module 2.
        Pairs statuses;
        for (const stubjournal::Entry& entry : stubjournal::entries("uistub"))
            if (entry.call == "dsskeyUI_RefreshDsskey")
                statuses.emplace_back(DSSKEYINFO(std::stoi(entry.field("id"))).GetAbsoluteIndex(),
                                      std::stoi(entry.field("status")));
        return statuses;
    }
    // The parks (or group parks) call park started since the last clear.
    static std::vector<std::string> Parks(const char* kind = "park") {
        // The result repeats the kind once per matching request. Comparing it with a list of one
        // "park" therefore checks that there was exactly one, and requests of the other kind do
        // not disturb the check.
        std::vector<std::string> parks;
        for (const std::string& request : park_requests())
            if (request == kind) parks.push_back(request);
        return parks;
    }
    // The digits sent in the media of the call, in order (the engine's event codes read back:
    // 64-73 '0'-'9', 74-77 'A'-'D', 78 '*', 79 '#').
    std::string MediaDigits() {
        // The position in this string is the event code minus 64: code 73 is at 9 and gives '9',
        // code 78 is at 14 and gives '*'. A code outside 64 to 79 becomes '?', so an unexpected
        // event shows up as a mismatch instead of vanishing.
        static const char kDigits[] = "0123456789ABCD*#";
        std::string digits;
        for (const EngineRequest& sent : Engine(VPM_MSG_REMOTE_DTMF))
            digits += sent.lparam >= 64 && sent.lparam <= 79 ? kDigits[sent.lparam - 64] : '?';
        return digits;
    }
    // How many of the voice channel's log lines since the last clear_log() begin with the text.
    static int VoiceLogged(const std::string& start) {
        int found = 0;
        // rfind() with position 0 can only match at the very start of the line, which makes it a
        // prefix test. Its bool result adds 1 for each match.
        for (const std::string& line : voice_log_lines()) found += line.rfind(start, 0) == 0;
        return found;
    }
    // The line key at the index of the line-key file (with the keys put there before); the key
    // manager finds it at that index.
    CDssKey& KeyAt(int index, DssKey_Type type, const std::string& value = "") {
        // An item already at this index is removed first, so that the new key replaces it instead
        // of standing beside it in the file.
        lineItems_.erase(std::remove_if(lineItems_.begin(), lineItems_.end(),
                                        [index](const support::KeyItem& item) { return item.index == index; }),
                         lineItems_.end());
        lineItems_.emplace_back(index, type, value);
        // The old key file is destroyed before the new one is built, so two of them never exist at
        // once. All line keys are made anew here: a reference returned by an earlier KeyAt()
        // dangles after this, and the keys lose any state they had.
        lineKeys_.reset();
        lineKeys_ = std::make_unique<support::KeyFile>(root_, driver().host(), lineItems_);
        return *lineKeys_->key(index);
    }
    // A real key of the type; it outlives the test's sessions.
    CDssKey& NewKey(DssKey_Type type, int id, const std::string& value = "", int exp = -1, int line = -1) {
        // Each key gets a TestKeys of its own, held by pointer, so a returned reference stays
        // valid when the vector grows. With the default exp of -1 the key is on the line-key
        // module; from 0 on, it is on the expansion module of that number.
        keys_.push_back(std::make_unique<support::TestKeys>(
            root_, std::vector<support::KeyItem>{{id, type, value, "", line}},
            exp < 0 ? DMT_LINEKEY_MODULE : DMT_EXP_PAVO, exp));
        return *keys_.back()->key(id);
    }
    CDssKeyBindSession& BoundKey(DssKey_Type type, const std::string& value = "") {
        // The cast is to a reference, so a key type that cannot be bound to a session throws
        // std::bad_cast at once instead of handing out a null key. Using id 40 every time is no
        // clash, because every NewKey() builds a separate set.
        return dynamic_cast<CDssKeyBindSession&>(NewKey(type, 40, value));
    }
    // The session must be in the talking state: Probe() gives null for any other routine, and the
    // result is dereferenced unchecked.
    template <class Fn>
    auto OnTalk(CSingleSession* session, Fn fn) {
        return driver().run([&] { return fn(*Probe(session)); });
    }
    DataTalking2UI Shown(CSingleSession* session) {
        // Returns a copy, which the test can inspect off the main thread. The cast holds only
        // while the talk screen is shown; during the entry of a park number the same GetDataToUI()
        // returns a DataDial.
        return OnTalk(session, [](TalkProbe& talk) { return *static_cast<DataTalking2UI*>(talk.GetDataToUI()); });
    }
    // The URL-record helper hands its jobs back to this test's main thread.
    void RouteURLRecordsHere() {
        driver().run([] {
            // The current thread has to be asked for inside run(), where it is the main thread.
            // Call this before the record key is pressed, so that the job already knows where to
            // report.
            GetHelperURLRecordInstance()->SetCallBackThread(ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread());
        });
    }
    // Waits (bounded, in real time) until the call's URL-record request has come back.
    bool WaitURLRecordAnswer(CSingleSession* session) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The pending mark is set when the request goes out and cleared when the answer is
        // processed, also when the job failed. The loop therefore ends for a refused fetch too,
        // and gives up with false after 20 seconds.
        while (OnRecord(session, [](CCallInfo& info) { return info.m_bURLRecordPending; })) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<std::unique_ptr<support::TestKeys>> keys_;
    // The source from which KeyAt() rebuilds lineKeys_. It keeps the keys added earlier, so adding
    // key 4 does not lose key 3.
    std::vector<support::KeyItem> lineItems_;
    std::unique_ptr<support::KeyFile> lineKeys_;
};

// ---- Keys not bound to the call ----

TEST_F(InCallTest, UnboundKeysActByTheirType) {
    set("TransferDTMF", "9*");
    support::TestKeys keys(root_, {{1, DT_CONFERENCE, "400"},
                                   {2, DT_CONFERENCE},
                                   {3, DT_TRANSFER, "410"},
                                   {13, DT_SPEEDDIAL, "420"},
                                   {16, DT_BLF, "430"},
                                   {39, DT_BLFLIST, "440"},
                                   {9, DT_PICKUP, "450"},
                                   {10, DT_CALLPARK, "460"},
                                   {12, DT_VOICEMAIL, "470"},
                                   {14, DT_INTERCOM, "480"},
                                   {23, DT_GROUP_PICKUP, "490"},
                                   {55, DT_MEET_ME_CONFERENCE, "495"},
                                   {15, DT_LINE, "0", "", 1},
                                   {24, DT_PAGING, "224.0.0.5:5000", "Floor"},
                                   {40, DT_PREFIX, "9"},
                                   {4, DT_FORWARD, "500"},
                                   {25, DT_RECORD}});
    CDssKey& conference = *keys.key(1);
    CDssKey& emptyConference = *keys.key(2);
    CDssKey& transfer = *keys.key(3);
    CDssKey& speedDial = *keys.key(13);
    CDssKey& blf = *keys.key(16);
    CDssKey& blfList = *keys.key(39);
    CDssKey& pickup = *keys.key(9);
    CDssKey& park = *keys.key(10);
    CDssKey& voiceMail = *keys.key(12);
    CDssKey& intercom = *keys.key(14);
    CDssKey& groupPickup = *keys.key(23);
    CDssKey& meetMe = *keys.key(55);
    CDssKey& line = *keys.key(15);
    CDssKey& paging = *keys.key(24);
    CDssKey& prefix = *keys.key(40);
    CDssKey& forward = *keys.key(4);
    CDssKey& record = *keys.key(25);
    const auto nothing = [](CCallInfo&) {};
    // Marks the call as held by the far end. Two results depend on it: digits then sound only
    // locally, and a transfer key in mode 1 is refused, while one in mode 0 still starts its new
    // call.
    const auto heldThere = [](CCallInfo& info) { info.m_bRemoteHold = true; };
    struct Case {
        const char* what;
        CDssKey* key;
        int dtmfReplace;   // "EnableDTMFReplaceTran"
        int transferMode;  // "TransferModeViaDsskey"
        std::function<void(CCallInfo&)> tweak;
        bool result;
        bool refresh;
        std::vector<std::string> invites;  // on account 0
        ROUTINE_STATE focused;             // the focused call's state afterwards
    };
    const auto sip = [](const char* user) { return std::vector<std::string>{"sip:" + std::string(user) + "@pbx0"}; };
    // A true result does not imply an INVITE. Line and prefix keys only open a dial screen, paging
    // takes another route, and the DTMF transfer stays inside the call. The refusals differ in the
    // flag as well: an empty conference key leaves it set, while the held busy-lamp list, forward
    // and record keys clear it.
    const std::vector<Case> cases = {
        {"conference", &conference, 0, 0, nothing, true, true, sip("400"), ROUTINE_CONNECTING},
        {"conference without a number", &emptyConference, 0, 0, nothing, false, true, {}, ROUTINE_TALKING},
        {"transfer by DTMF", &transfer, 1, 0, heldThere, true, false, {}, ROUTINE_TALKING},
        {"speed dial, mode 0: a new call", &speedDial, 0, 0, heldThere, true, true, sip("420"), ROUTINE_CONNECTING},
        {"busy-lamp field, mode 1: consultation", &blf, 0, 1, nothing, true, true, sip("430"), ROUTINE_CONNECTING},
        {"busy-lamp list, mode 1, held there", &blfList, 0, 1, heldThere, false, false, {}, ROUTINE_TALKING},
        {"pick up", &pickup, 0, 0, nothing, true, true, sip("450"), ROUTINE_CONNECTING},
        {"call park", &park, 0, 0, nothing, true, true, sip("460"), ROUTINE_CONNECTING},
        {"voice mail", &voiceMail, 0, 0, nothing, true, true, sip("470"), ROUTINE_CONNECTING},
        {"intercom", &intercom, 0, 0, nothing, true, true, sip("480"), ROUTINE_CONNECTING},
        {"group pickup", &groupPickup, 0, 0, nothing, true, true, sip("490"), ROUTINE_CONNECTING},
        {"meet-me", &meetMe, 0, 0, nothing, true, true, sip("495"), ROUTINE_CONNECTING},
        {"line", &line, 0, 0, nothing, true, true, {}, ROUTINE_DIALING},
        {"paging", &paging, 0, 0, nothing, true, true, {}, ROUTINE_TALKING},
        {"prefix", &prefix, 0, 0, nothing, true, true, {}, ROUTINE_DIALING},
        {"forward", &forward, 0, 0, nothing, false, false, {}, ROUTINE_TALKING},
        {"record", &record, 0, 0, nothing, false, false, {}, ROUTINE_TALKING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("EnableDTMFReplaceTran", c.dtmfReplace);
        set("TransferModeViaDsskey", c.transferMode);
        CSingleSession* call = Talk7(c.tweak);
        // Starting the call has already left posts and log lines. They are dropped here so that
        // the checks below see only what the key press caused.
        driver().clear();
        clear_log();
        const Outcome outcome = NoBind(call, c.key);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.refresh, c.refresh);
        EXPECT_EQ(Invites(), c.invites);
        EXPECT_EQ(FocusedCall().first, c.focused);
        if (c.key == &conference) {
            // The mark is on the new outgoing call, not on the one that was talking. It is what
            // makes the conference form once that call is answered.
            EXPECT_TRUE(driver().run([] {
                auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
                return single->GetCallInfo()->m_bConfOnAnswer;
            }));
        }
        if (c.key == &transfer) {
            driver().advance(160);  // the digits go 80 ms apart
            EXPECT_EQ(MediaDigits(), "");  // held by the far end: local tones only
            // Local tones are numbered from 0, without the offset of 64 that media digits have.
            // "9*" therefore gives 9 and 14 here, where the far end would have been sent 73 and
            // 78.
            EXPECT_EQ(Engine(VPM_MSG_LOCAL_DTMF), (EngineRequests{{VPM_MSG_LOCAL_DTMF, 0, 9}, {VPM_MSG_LOCAL_DTMF, 0, 14}}));
            EXPECT_TRUE(logged("TalkLogic: Send DTMF:9*\n"));
        }
        if (c.key == &speedDial || c.key == &blf) {
            EXPECT_TRUE(logged("[CTalkRoutine::TransferViaDSSkey: Type == [" + std::to_string(c.transferMode) + "] !\n"));
        }
        if (c.key == &blfList) {
            EXPECT_TRUE(driver().posted("app_sipClient0").empty());
        }
        if (c.key == &line) {
            EXPECT_EQ(FocusedCall().second, 1);  // the key's line
        }
        if (c.key == &prefix) {
            // The prefix is already entered on the dial screen, but nothing has been dialed: the
            // case expects no INVITE.
            EXPECT_EQ(driver().run([] {
                auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
                return static_cast<DataDial*>(single->GetDataToUI())->strNumber;
            }),
                      "9");
        }
        if (c.key == &paging) {
            const auto pages = LogicStubRecorder::calls("paging_start");
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].text, "224.0.0.5:5000");
            EXPECT_TRUE(driver().run([&] {
                // The session of the page is found under call id 0, and the key must be bound to
                // that very session.
                return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(keys.bound(24)) == sessions()->GetSessionByCallID(0);
            }));
        }
        // The next case needs call 7 to be the only call again. A conference key, for one, does
        // nothing when there are two.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(InCallTest, AConferenceKeyDialsOnlyBesideOneCallAndTheAnswerFormsTheConference) {
    CDssKey& conference = NewKey(DT_CONFERENCE, 1, "400");
    CSingleSession* first = Talk7();
    CSingleSession* second = Call(8);
    EXPECT_FALSE(NoBind(second, &conference).result);  // two calls: nothing
    driver().run([&] { second->ExitSession(true, true); });
    // Ending the second call is not relied on to give the focus back. It is set by hand, because
    // the handler ignores a key pressed for a call without the focus.
    driver().run([&] { sessions()->SetFocusSession(first); });

    EXPECT_TRUE(NoBind(first, &conference).result);
    CSingleSession* joining = dynamic_cast<CSingleSession*>(Focused());
    ASSERT_NE(joining, nullptr);
    ASSERT_NE(joining, first);
    // The answer is played by entering the talking state with the call's own record. That record
    // still carries the mark set by the conference key, and entering the state with it joins both
    // calls under one local conference.
    driver().run([&] {  // the callee answers
        CCallInfo* info = joining->GetCallInfo();
        info->m_iMediaType = 0;
        joining->EnterRoutine(ROUTINE_TALKING, info, nullptr, false);
    });
    driver().run([&] {
        auto* host = dynamic_cast<CLocalConfSession*>(first->GetHostSession());
        // An ASSERT returns only from this lambda, not from the test. That is enough here, as it
        // is the last step and the comparison below is skipped when there is no host.
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(joining->GetHostSession(), host);
    });
}

// Both the handler for unbound keys and the one for a focused call check the focus themselves.
// They refuse without touching the redraw flag, so it keeps its preset true, and nothing is posted
// for the call.
TEST_F(InCallTest, KeysOfAnUnfocusedCallAreNotItsToTake) {
    auto& speedDial = dynamic_cast<CDssKeyBindSession&>(NewKey(DT_SPEEDDIAL, 13, "420"));
    auto& line = dynamic_cast<CDssKeyBindSession&>(NewKey(DT_LINE, 15, "0"));
    CSingleSession* call = Talk7();
    Call(8);  // takes the focus
    driver().clear();
    clear_log();
    // The casts give both entries one type, which the braced list needs for the loop to compile.
    for (CDssKeyBindSession* key : {static_cast<CDssKeyBindSession*>(&speedDial), static_cast<CDssKeyBindSession*>(&line)}) {
        Outcome outcome = NoBind(call, key);
        EXPECT_FALSE(outcome.result);
        EXPECT_TRUE(outcome.refresh);
        outcome = FocusedKey(call, key);
        EXPECT_FALSE(outcome.result);
        EXPECT_TRUE(outcome.refresh);
    }
    EXPECT_FALSE(NoBind(call, nullptr).result);
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());
    EXPECT_TRUE(IsListed(call));
}

// ---- Keys bound to the call ----

TEST_F(InCallTest, TheLineKeyOfTheFocusedCallHoldsItForAFurtherCallAndResumesIt) {
    auto& line = dynamic_cast<CDssKeyBindSession&>(NewKey(DT_LINE, 15, "0"));
    CSingleSession* call = Talk7();
    driver().clear();
    clear_log();
    Outcome outcome = FocusedKey(call, &line);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.refresh);
    // Held (the dial screen's hold-all holds its paused media again), never resumed.
    const Pairs holds = SipPairs(SIP_MSG_CALL_HOLD);
    // The loop below would pass on an empty list, so at least one hold must be there first. Each
    // post pairs the call id with 1 for hold or 0 for resume, so (7, 1) is the only pair allowed.
    ASSERT_FALSE(holds.empty());
    for (const auto& hold : holds) EXPECT_EQ(hold, std::make_pair(intptr_t{7}, intptr_t{1}));
    EXPECT_EQ(FocusedCall(), std::make_pair(ROUTINE_DIALING, 0));  // a dial screen on the same line
    CBaseSession* dial = Focused();

    // Back on the held call, the key resumes it; no dial screen opens.
    driver().run([&] {
        dial->ExitSession(false, true);
        // The key resumes the call only when that call has the focus, so the focus is moved back
        // from the closed dial screen.
        sessions()->SetFocusSession(call);
    });
    driver().advance(300);  // the guard against a quick resume
    driver().clear();
    clear_log();
    outcome = FocusedKey(call, &line);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 0}}));
    EXPECT_EQ(Focused(), call);
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 1);

    // Held with a transfer posted: it stays held, and the dial screen opens.
    driver().advance(300);
    ASSERT_TRUE(Hold(call, true));
    // Sets only the mark of a pending transfer, without sending one. With it, the same key on the
    // same held call must no longer resume, and opens a dial screen as it did the first time.
    driver().run([&] { Probe(call)->m_bTransferRequested = true; });
    driver().clear();
    clear_log();
    EXPECT_TRUE(FocusedKey(call, &line).result);
    for (const auto& hold : SipPairs(SIP_MSG_CALL_HOLD)) EXPECT_EQ(hold.second, 1);  // no resume
    EXPECT_TRUE(OnRecord(call, [](CCallInfo& info) { return info.m_bLocalHold; }));
    EXPECT_EQ(FocusedCall().first, ROUTINE_DIALING);
}

// A key that started a call acts as its hang-up key while that call has the focus. The number in
// the key must not be dialed again: the test expects one hang-up for call 7, with lParam 0, and no
// INVITE at all.
TEST_F(InCallTest, CallingKeysBoundToTheFocusedCallEndItOthersAreLeft) {
    for (DssKey_Type type : {DT_PICKUP, DT_CALLPARK, DT_VOICEMAIL, DT_SPEEDDIAL, DT_INTERCOM, DT_BLF, DT_GROUP_PICKUP,
                             DT_PAGING, DT_BLFLIST, DT_MEET_ME_CONFERENCE}) {
        SCOPED_TRACE(type);
        CDssKeyBindSession& key = BoundKey(type, "420");
        CSingleSession* call = Talk7();
        driver().clear();
        clear_log();
        EXPECT_TRUE(FocusedKey(call, &key).result);
        EXPECT_FALSE(IsListed(call));
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), (Pairs{{7, 0}}));
        EXPECT_TRUE(Invites().empty());
    }
    for (DssKey_Type type : {DT_BLA}) {  // the other session-bound keys
        SCOPED_TRACE(type);
        CDssKeyBindSession& key = BoundKey(type, "420");
        CSingleSession* call = Talk7();
        driver().clear();
        clear_log();
        const Outcome outcome = FocusedKey(call, &key);
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        EXPECT_TRUE(IsListed(call));
        EXPECT_TRUE(driver().posted("app_sipClient0").empty());
        // The call survived the key, so the test ends it itself and leaves the session list as it
        // found it.
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(InCallTest, AKeyBoundToAnUnfocusedCallFocusesIt) {
    CSingleSession* call = Talk7();
    CSingleSession* other = Call(8);
    driver().clear();
    clear_log();
    for (DssKey_Type type : {DT_PICKUP, DT_CALLPARK, DT_VOICEMAIL, DT_SPEEDDIAL, DT_INTERCOM, DT_LINE, DT_BLF,
                             DT_GROUP_PICKUP, DT_PAGING, DT_BLFLIST}) {
        SCOPED_TRACE(type);
        CDssKeyBindSession& key = BoundKey(type, "420");
        // The focus goes back to the other call for every type. Without this, the first key that
        // works would leave the call focused and the remaining types would pass without doing
        // anything.
        driver().run([&] { sessions()->SetFocusSession(other); });
        EXPECT_TRUE(UnfocusedKey(call, &key).result);
        EXPECT_EQ(Focused(), call);
    }
    // A meet-me key ends its call when that call is focused, as the test before shows, yet it does
    // not bring an unfocused one to the front. The two handlers accept different sets of key
    // types.
    for (DssKey_Type type : {DT_BLA, DT_MEET_ME_CONFERENCE}) {  // the other session-bound keys
        SCOPED_TRACE(type);
        CDssKeyBindSession& key = BoundKey(type, "420");
        driver().run([&] { sessions()->SetFocusSession(other); });
        const Outcome outcome = UnfocusedKey(call, &key);
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        EXPECT_EQ(Focused(), other);
    }
    // Covers both loops, since nothing was cleared in between: changing the focus by key posts
    // nothing to the worker of account 0, neither a hold nor a resume.
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());
}

// ---- Park ----

TEST_F(InCallTest, ParkToTheEnteredNumberOrTheAccountsOwnName) {
    CSingleSession* call = Talk7();
    ASSERT_EQ(driver().run([] { return CAccountManager::GetInstance()->GetAccountByAccountId(0)->GetRegisterName(); }),
              "2001");
    // The first action 3 does not park yet. It turns the talk screen into an entry screen for the
    // number while the session stays in its talk routine; the second action 3 sends the request
    // and brings the talk screen back.
    EXPECT_TRUE(Act(call, 3).result);
    EXPECT_EQ(driver().run([&] { return call->GetDlgName(); }), "CDlgDialingUI");
    std::string entry = "71";
    // Action 2 carries a pointer to the text of the entry box. It answers true only when the text
    // differs from the stored one, which is why the same call repeated gives false.
    Outcome outcome = Act(call, 2, 0, &entry);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_FALSE(Act(call, 2, 0, &entry).result);  // unchanged
    OnTalk(call, [&](TalkProbe& talk) {
        const auto* dial = static_cast<DataDial*>(talk.GetDataToUI());
        EXPECT_EQ(dial->eDialType, 6u);
        EXPECT_EQ(dial->strNumber, "71");
        // The entry screen works on the record of the call being parked, not on a new one.
        EXPECT_EQ(dial->pCallInfo, call->GetCallInfo());
    });
    EXPECT_TRUE(Act(call, 3).result);
    EXPECT_EQ(Parks(), (std::vector<std::string>{"park"}));
    EXPECT_EQ(driver().run([&] { return call->GetDlgName(); }), "CDlgTalkingUI");
    EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.m_bPrePark; }));

    // With an empty park number the call goes to the account's register name; the second code too.
    driver().clear();
    clear_log();
    // Two actions of code 42 give one request, just as two of code 3 did above.
    Act(call, 42);
    Act(call, 42);
    EXPECT_EQ(Parks(), (std::vector<std::string>{"park"}));

    // Group park names the remote party.
    Act(call, 43);
    EXPECT_EQ(Parks("group park"), (std::vector<std::string>{"group park"}));
}

TEST_F(InCallTest, KeypadDigitsGoOutAsDTMFAndTheSendKeyParksInParkMode) {
    // Without the network a park fails at once: the call shows the failure (a second redraw).
    ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "0"));
    set("KeyAsSendSwitch", 1);  // '#' sends
    CSingleSession* call = Talk7();
    const int id = driver().run([&] { return call->GetSessionID(); });
    driver().clear();
    clear_log();
    // Although '#' is set up as the send key, it counts as one only during the entry of a park
    // number. In plain talk it goes to the far end as a digit and no park starts.
    EXPECT_FALSE(driver().key(id, '#'));  // talking: only a digit, passed on
    EXPECT_EQ(MediaDigits(), "#");
    EXPECT_TRUE(Parks().empty());

    Act(call, 3);
    driver().clear();
    clear_log();
    EXPECT_FALSE(driver().key(id, '5'));  // the entry box takes it too
    EXPECT_EQ(MediaDigits(), "5");
    EXPECT_TRUE(OnTalk(call, [](TalkProbe& talk) { return talk.m_bPrePark; }));
    EXPECT_EQ(redraws(), 0);

    driver().run([] { uistub::set_input_content("88"); });
    EXPECT_TRUE(driver().key(id, '#'));  // taken: not passed on
    // The send key is sent as a digit too, even though it is then taken for the park. The 5 is
    // still there from the step before, as the log was not cleared.
    EXPECT_EQ(MediaDigits(), "5#");
    EXPECT_EQ(Parks(), (std::vector<std::string>{"park"}));
    EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.m_bPrePark; }));
    // One redraw comes from leaving the entry screen and one from the failure, which arrives at
    // once because the network is marked as not ready.
    EXPECT_EQ(redraws(), 2);

    Act(call, 3);
    driver().run([] { uistub::set_input_content(""); });
    driver().clear();
    clear_log();
    // An empty entry does not block the send key: the park is requested all the same.
    EXPECT_TRUE(driver().key(id, '#'));
    EXPECT_EQ(Parks(), (std::vector<std::string>{"park"}));
}

TEST_F(InCallTest, AFailedParkHoldsTheCallAndShowsItsTextUntilDismissed) {
    CSingleSession* call = Talk7();
    // Codes 23 and 48 dismiss the failure alike. The second round uses the same call, so it also
    // shows that a new failure can be displayed after the first was dismissed.
    for (int dismiss : {23, 48}) {
        SCOPED_TRACE(dismiss);
        driver().clear();
        clear_log();
        // The result is posted the way a real one arrives: the call id in wParam, 0 in lParam for
        // the failure, and the text as extra data. The talk routine must pick it up, hold the call
        // and keep the text for the screen.
        driver().post(CALLPARK_RESULT, 7, 0, "No park slot");
        EXPECT_TRUE(logged(" CTalkRoutine::ParkFailed : strFailedInfo=[No park slot]\n"));
        DataTalking2UI shown = Shown(call);
        EXPECT_EQ(shown.bParkFailed, 1u);
        EXPECT_EQ(shown.strParkFailedInfo, "No park slot");
        EXPECT_TRUE(OnRecord(call, [](CCallInfo& info) { return info.m_bLocalHold; }));
        EXPECT_TRUE(Act(call, dismiss).result);
        shown = Shown(call);
        EXPECT_EQ(shown.bParkFailed, 0u);
        EXPECT_EQ(shown.strParkFailedInfo, "");
    }
}

// ---- DTMF and door stations ----

TEST_F(InCallTest, DTMFStringsAndTheDoorOpener) {
    // Lists one door station, number 1009 with the unlock code *1. The cases below vary the kind
    // of the contact and the number against this single entry.
    root_.write("/config/data/doorphonedata.xml",
                "<DoorPhone><item display_name=\"Gate\" phone_number=\"1009\" unlock_pin=\"*1\"/></DoorPhone>");
    CSingleSession* call = Talk7();
    driver().clear();
    clear_log();
    driver().run([&] { Probe(call)->SendDTMFString("12#"); });
    EXPECT_EQ(MediaDigits(), "12#");
    // The pause lies between digits and not after the last one: three digits give two waits of 10
    // ms.
    EXPECT_EQ(driver().sleeps(), (std::vector<int>{10, 10}));

    struct Case {
        const char* what;
        int kind;
        const char* number;
        const char* digits;
    };
    // The code goes out only when the contact is a door phone and its number is in the list.
    // Missing either one sends no digits, yet the action still answers true, so the result alone
    // does not tell whether the door was opened.
    for (const Case& c : {Case{"door station", CONTACT_TYPE_DOOR_PHONE, "1009", "*1"},
                          Case{"kind 1", 1, "1009", ""}, Case{"not listed", CONTACT_TYPE_DOOR_PHONE, "1010", ""},
                          Case{"ordinary call", CONTACT_TYPE_ORDINARY, "1009", ""}}) {
        SCOPED_TRACE(c.what);
        driver().run([&] {
            call->GetCallInfo()->m_iContactType = c.kind;
            call->GetCallInfo()->m_tRemoteInfo.strNumber = c.number;
        });
        driver().clear();
        clear_log();
        const Outcome outcome = Act(call, 28);
        EXPECT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        EXPECT_EQ(MediaDigits(), c.digits);
    }
}

TEST_F(InCallTest, DoorStationCameraControlGoesAsA512ByteInfoRecord) {
    // The position is the control number that action 27 takes in wParam, so 0 is LEFT and 4 is OK.
    const char* signals[] = {"Signal=LEFT", "Signal=RIGHT", "Signal=UP", "Signal=DOWN", "Signal=OK"};
    for (int kind : {1, 2}) {
        CSingleSession* call = Talk7([&](CCallInfo& info) { info.m_iContactType = kind; });
        for (int control = 0; control < 5; ++control) {
            SCOPED_TRACE(testing::Message() << kind << " " << control);
            driver().clear();
            clear_log();
            Act(call, 27, static_cast<uint32_t>(control));
            const auto infos = SipPosts(SIP_MSG_SEND_INFO_REQUEST);
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0].wparam, 7u);
            EXPECT_EQ(infos[0].lparam, 0);
            // The record has two fields filled up with zeros: the content type of 24 characters at
            // offset 0 and the signal text at offset 64. Comparing all 512 bytes also catches
            // leftovers behind the texts.
            std::string expected(512, '\0');
            expected.replace(0, 24, "application/gs-key-event");
            expected.replace(64, std::strlen(signals[control]), signals[control]);
            EXPECT_EQ(infos[0].extra, expected);
        }
        driver().clear();
        clear_log();
        // Values just past the table and far outside it. The second one is -1 when read as a
        // signed number, so a check of the upper end alone on a signed value would let it through.
        for (uint32_t control : {5u, 0xFFFFFFFFu}) Act(call, 27, control);
        EXPECT_TRUE(SipPosts(SIP_MSG_SEND_INFO_REQUEST).empty());
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    CSingleSession* ordinary = Talk7();
    driver().clear();
    clear_log();
    // Control 4 worked for both kinds of door station, so the missing request is due to the
    // ordinary call and not to the value.
    Act(ordinary, 27, 4);
    EXPECT_TRUE(SipPosts(SIP_MSG_SEND_INFO_REQUEST).empty());
}

// ---- Recording through the SIP program ----

TEST_F(InCallTest, TheRecordKeyTogglesRecordingThroughTheSIPProgram) {
    // Key 37 of expansion module 2, at absolute index 30 + 2 x 40 + 37.
    support::KeyFile expansion(root_, driver().host(), {{37, DT_RECORD}}, DMT_EXP_PAVO, 2);
    CSingleSession* call = Talk7();
    driver().clear();
    clear_log();
    // The same call both starts and stops. The first press posts (7, 1) and stores 147 as the
    // record key; the second posts (7, 0) and sets the key back to -1. The lamp and the status of
    // the key follow each time.
    EXPECT_TRUE(driver().run([&] { return call->SetRecord(147, DT_RECORD); }));
    EXPECT_TRUE(logged("CTalkRoutine::SetRecord [147][25]\n"));
    EXPECT_EQ(SipPairs(SIP_MSG_RECORD_START), (Pairs{{7, 1}}));
    EXPECT_EQ(KeyStatuses(), (Pairs{{147, 1}}));
    EXPECT_EQ(Lamps(), (std::vector<std::string>{"off 37 2", "on 37 2 1 2 4"}));
    EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return std::make_pair(info.m_bRecording, info.m_iRecordKey); }),
              std::make_pair(true, 147));
    EXPECT_EQ(redraws(), 1);

    driver().clear();

    clear_log();
    EXPECT_TRUE(driver().run([&] { return call->SetRecord(147, DT_RECORD); }));
    EXPECT_EQ(SipPairs(SIP_MSG_RECORD_START), (Pairs{{7, 0}}));
    EXPECT_EQ(KeyStatuses(), (Pairs{{147, 0}}));
    EXPECT_EQ(Lamps(), (std::vector<std::string>{"off 37 2"}));
    EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return std::make_pair(info.m_bRecording, info.m_iRecordKey); }),
              std::make_pair(false, -1));

    // A negative key index, a page or a key of another type records nothing.
    driver().clear();
    clear_log();
    EXPECT_FALSE(driver().run([&] { return Probe(call)->SetRecord(-1, DT_RECORD); }));
    EXPECT_FALSE(driver().run([&] { return Probe(call)->SetRecord(147, DT_LINE); }));
    // Only the call type changes; the key index and type are the ones that worked above. The
    // refusal is therefore due to the page.
    driver().run([&] { call->GetCallInfo()->m_iCallType = CT_MULTICAST_PAGE; });
    EXPECT_FALSE(driver().run([&] { return Probe(call)->SetRecord(147, DT_RECORD); }));
    EXPECT_TRUE(SipPosts(SIP_MSG_RECORD_START).empty());
    EXPECT_TRUE(KeyStatuses().empty());
    EXPECT_TRUE(Lamps().empty());

    // Without an account the recording state still follows the key.
    CSingleSession* alone = Call(9, [](CCallInfo& info) { info.m_pAccount = nullptr; });
    driver().clear();
    clear_log();
    EXPECT_TRUE(driver().run([&] { return alone->SetRecord(147, DT_RECORD); }));
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());
    EXPECT_EQ(KeyStatuses(), (Pairs{{147, 1}}));
}

TEST_F(InCallTest, RecordLampsFollowTheFocus) {
    KeyAt(3, DT_RECORD);
    KeyAt(4, DT_URL_RECORD);
    // The recording state is written straight into the record, so no recording is started and the
    // lamps can only change through the focus.
    CSingleSession* call = Talk7([](CCallInfo& info) {
        info.m_bRecording = true;
        info.m_iRecordKey = 3;
        info.m_bURLRecording = true;
        info.m_iURLRecordKey = 4;
    });
    // The new call takes the focus and thereby already changes the lamps. That is cleared before
    // the focus is given back, so the lists below show one change of focus each.
    CSingleSession* other = Call(8);
    driver().clear();
    clear_log();
    driver().run([&] { sessions()->SetFocusSession(call); });
    EXPECT_EQ(KeyStatuses(), (Pairs{{3, 1}, {4, 1}}));
    EXPECT_EQ(Lamps(), (std::vector<std::string>{"off 3 -1", "on 3 -1 1 2 4", "off 4 -1", "on 4 -1 1 2 4"}));
    driver().clear();
    clear_log();
    driver().run([&] { sessions()->SetFocusSession(other); });
    EXPECT_EQ(KeyStatuses(), (Pairs{{3, 0}, {4, 0}}));
    EXPECT_EQ(Lamps(), (std::vector<std::string>{"off 3 -1", "off 4 -1"}));

    // Ending the focused call resets its lamps.
    driver().run([&] { sessions()->SetFocusSession(call); });
    driver().clear();
    clear_log();
    // The recording marks are still set when the call ends. Both keys must be reset nevertheless,
    // or their lamps would stay lit for a call that is gone.
    driver().run([&] { call->ExitSession(true, true); });
    EXPECT_EQ(KeyStatuses(), (Pairs{{3, 0}, {4, 0}}));
}

// ---- Recording through a URL ----

TEST_F(InCallTest, TheURLRecordKeyFetchesItsValueOneRequestAtATime) {
    // Set before any key is pressed, so that no fetch can get past the log.
    fetchkitx_set_call_hook(RefuseFetches);
    {
        std::lock_guard<std::mutex> lock(g_fetches.mutex);
        g_fetches.urls.clear();
        g_fetches.paths.clear();
    }
    RouteURLRecordsHere();
    struct Case {
        const char* value;
        const char* url;
    };
    const Case cases[] = {
        {"rec.example/start?id=1", "http://rec.example/start?id=1"},
        {"http://rec.example/x", "http://rec.example/x"},
        {"https://rec.example/x", "https://rec.example/x"},  // no second scheme in front
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KeyAt(4, DT_URL_RECORD, c.value);
        CSingleSession* call = Talk7();
        driver().clear();
        clear_log();
        driver().run([&] {  // in one step: the answer cannot come back in between
            EXPECT_TRUE(call->SetRecord(4, DT_URL_RECORD));
            EXPECT_FALSE(call->SetRecord(4, DT_URL_RECORD));  // one at a time
        });
        // The key is noted when the request goes out and not when the answer comes, so the answer
        // knows which lamp to switch.
        EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return info.m_iURLRecordKey; }), 4);
        ASSERT_TRUE(WaitURLRecordAnswer(call));
        {
            std::lock_guard<std::mutex> lock(g_fetches.mutex);
            ASSERT_EQ(g_fetches.urls.size(), 1u);
            EXPECT_EQ(g_fetches.urls[0], c.url);
            // Index 4 is the character after "http": 's' for an https address and ':' for an http
            // one. Only the plain one is downloaded to the answer file.
            EXPECT_EQ(g_fetches.paths[0], c.url[4] == 's' ? "" : kURLRecordFile);
            g_fetches.urls.clear();
            g_fetches.paths.clear();
        }
        // The failed request changed nothing but its pending mark.
        OnRecord(call, [](CCallInfo& info) {
            EXPECT_FALSE(info.m_bURLRecording);
            EXPECT_EQ(info.m_iURLRecordResult, 0);
        });
        EXPECT_TRUE(Lamps().empty());
        EXPECT_TRUE(KeyStatuses().empty());
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }

    // A key without a value, or no key at the index, asks nothing.
    KeyAt(5, DT_URL_RECORD);
    CSingleSession* call = Talk7();
    EXPECT_FALSE(driver().run([&] { return call->SetRecord(5, DT_URL_RECORD); }));
    EXPECT_FALSE(driver().run([&] { return call->SetRecord(6, DT_URL_RECORD); }));
    EXPECT_FALSE(OnRecord(call, [](CCallInfo& info) { return info.m_bURLRecordPending; }));
}

TEST_F(InCallTest, TheRecordingServersAnswersSwitchRecordingAndShowTheirIndication) {
    KeyAt(4, DT_URL_RECORD, "rec.example/x");
    // The first fields set up the call and the answer; result and the fields after it are what is
    // expected. timed says whether the indication runs on a timer, and keyAfter is the record key
    // left in the call.
    struct Case {
        const char* what;
        const char* text;
        bool succeeded;
        bool recordingBefore;
        bool focused;
        bool updateKey;
        bool result;
        bool recordingAfter;
        int tip;
        bool timed;
        Pairs statuses;
        std::vector<std::string> lamps;
        int keyAfter;
    };
    const std::vector<std::string> on = {"off 4 -1", "on 4 -1 1 2 4"};
    const std::vector<std::string> off = {"off 4 -1"};
    // The text decides the new state, but a lamp changes only if the state really changes, the
    // call has the focus and the update is asked for. "started while on" therefore lights nothing.
    // Indications 1 to 4 also need the focus. The key becomes -1 only when a running recording
    // ends, so "cannot be started" keeps 4. An unknown text is accepted without effect; a failed
    // job or an empty answer gives false.
    const Case cases[] = {
        {"started", "Recording successfully started", true, false, true, true, true, true, 0, false, {{4, 1}}, on, 4},
        {"started, keys not updated", "Recording successfully started", true, false, true, false, true, true, 0, false,
         {}, {}, 4},
        {"started, not focused", "Recording successfully started", true, false, false, true, true, true, 0, false, {},
         {}, 4},
        {"started while on", "Recording successfully started", true, true, true, true, true, true, 0, false, {}, {}, 4},
        {"cannot be stopped", "Recording cannot be stopped", true, false, true, true, true, true, 2, true, {{4, 1}}, on,
         4},
        {"cannot be stopped, not focused", "Recording cannot be stopped", true, true, false, true, true, true, 0, false,
         {}, {}, 4},
        {"stopped", "Recording successfully stopped", true, true, true, true, true, false, 0, false, {{4, 0}}, off, -1},
        {"box full", "Sorry, the recording box is full", true, true, true, true, true, false, 4, true, {{4, 0}}, off,
         -1},
        {"cannot be started", "Recording cannot be started", true, false, true, true, true, false, 3, true, {}, {}, 4},
        {"cannot be recorded", "This call cannot be recorded", true, true, true, true, true, false, 1, true, {{4, 0}},
         off, -1},
        {"cannot be recorded, not focused", "This call cannot be recorded", true, true, false, true, true, false, 0,
         false, {}, {}, -1},
        {"another text", "Hello", true, true, true, true, true, true, 0, false, {}, {}, 4},
        {"failed job", "Recording successfully started", false, false, true, true, false, false, 0, false, {}, {}, 4},
        {"empty answer", "", true, false, true, true, false, false, 0, false, {}, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* call = Talk7([&](CCallInfo& info) {
            info.m_bURLRecording = c.recordingBefore;
            info.m_iURLRecordKey = 4;
            // Every case starts with a request pending, because each answer must clear the mark,
            // even a failed or empty one. Otherwise the key would be refused from then on.
            info.m_bURLRecordPending = true;
        });
        // A second call takes the focus when it is created, which is how a case gets an unfocused
        // call.
        CSingleSession* other = c.focused ? nullptr : Call(8);
        driver().clear();
        clear_log();
        EXPECT_EQ(driver().run([&] { return Probe(call)->ProcessURLRecord(c.succeeded, c.text, c.updateKey); }),
                  c.result);
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_FALSE(info.m_bURLRecordPending);
            EXPECT_EQ(info.m_bURLRecording, c.recordingAfter);
            EXPECT_EQ(info.m_iURLRecordResult, c.tip);
            EXPECT_EQ(info.m_iURLRecordKey, c.keyAfter);
        });
        EXPECT_EQ(KeyStatuses(), c.statuses);
        EXPECT_EQ(Lamps(), c.lamps);
        const TIMER_ID tip = driver().run([&] { return TimerId(Probe(call)->m_iRecordTipTimer); });
        // The driver gives -1 for a timer that is not running. An indication without a timer would
        // never go away, so a running one is expected exactly when there is a tip.
        EXPECT_EQ(driver().timer_interval(tip), c.timed ? 1000 : -1);
        if (c.timed) {
            // Steps to one millisecond before the end and then onto it: the indication is still
            // there at 999 ms and gone at 1000 ms.
            driver().advance(999);
            EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return info.m_iURLRecordResult; }), c.tip);
            driver().advance(1);
            EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return info.m_iURLRecordResult; }), 0);
        }
        driver().run([&] {
            if (other != nullptr) other->ExitSession(true, true);
            call->ExitSession(true, true);
        });
    }
}

TEST_F(InCallTest, TheAnswerFileIsReadFromTheSessionOnlyAsAPlainFile) {
    CSingleSession* call = Talk7([](CCallInfo& info) { info.m_bURLRecordPending = true; });
    const auto deliver = [&](bool succeeded) {
        return driver().run([&] {
            // Made like the message with which a job reports back: wParam tells whether it
            // succeeded and lParam is the call id 7. The text is not part of it; the session has
            // to read it from the answer file.
            ORV_MsgQueueHelper::msgObject msg(0, succeeded ? 1 : 0, 7, nullptr, 0, nullptr);
            return call->OnURLRecrdMsg(msg);
        });
    };
    const std::string answer =
        "<?xml version=\"1.0\"?><PhoneIPPhoneTextScreen><Text>Recording successfully started</Text>"
        "</PhoneIPPhoneTextScreen>";
    root_.write(kURLRecordFile, answer);
    driver().clear();
    clear_log();
    // The file already holds a good answer, so only the failed job can be the reason why nothing
    // happens.
    EXPECT_FALSE(deliver(false));  // a failed job: the file is not read
    EXPECT_FALSE(OnRecord(call, [](CCallInfo& info) { return info.m_bURLRecording; }));
    EXPECT_EQ(redraws(), 0);
    EXPECT_TRUE(deliver(true));
    EXPECT_TRUE(OnRecord(call, [](CCallInfo& info) { return info.m_bURLRecording; }));
    EXPECT_EQ(redraws(), 1);

    // No answer from a symbolic link in the file's place, from a file that is not regular or from
    // one above 64 KiB; the text is taken from the first element named for it.
    const std::string elsewhere = root_.path("/config/answer.xml");
    // The link leads to a complete answer that would stop the recording. If the session followed
    // it, both the result and the recording state would show it.
    support::write_file(elsewhere, "<IPPhoneText><Text>Recording successfully stopped</Text></IPPhoneText>");
    ::unlink(root_.path(kURLRecordFile).c_str());
    ASSERT_EQ(::symlink(elsewhere.c_str(), root_.path(kURLRecordFile).c_str()), 0);
    EXPECT_FALSE(deliver(true));
    ::unlink(root_.path(kURLRecordFile).c_str());
    ASSERT_EQ(::mkfifo(root_.path(kURLRecordFile).c_str(), 0600), 0);  // would block a plain open
    EXPECT_FALSE(deliver(true));
    ::unlink(root_.path(kURLRecordFile).c_str());
    // The answer itself is complete and stands at the front. The 65536 spaces behind it push the
    // file over the limit, so its size is the only reason to refuse it.
    root_.write(kURLRecordFile, "<IPPhoneText><Text>Recording successfully stopped</Text></IPPhoneText>" +
                                    std::string(64 * 1024, ' '));
    EXPECT_FALSE(deliver(true));
    // Each refused file said "stopped". That the recording is still on shows that none of their
    // texts was used.
    EXPECT_TRUE(OnRecord(call, [](CCallInfo& info) { return info.m_bURLRecording; }));
    // The element counts when its name contains IPPhoneText, whatever stands around it, as in
    // PhoneIPPhoneTextScreen above. The element Other has no such name and does not keep the one
    // after it from being found.
    root_.write(kURLRecordFile, "<Other><Text>Recording successfully stopped</Text></Other>"
                                "<MyIPPhoneTextX><Text>Recording successfully stopped</Text></MyIPPhoneTextX>");
    EXPECT_TRUE(deliver(true));
    EXPECT_FALSE(OnRecord(call, [](CCallInfo& info) { return info.m_bURLRecording; }));
}

// ---- Video ----

TEST_F(InCallTest, VideoWindowsChangeOnlyForAVideoCallWhenTheyDiffer) {
    const ORV_BaseHelper::chRect remote{10, 20, 330, 260};
    const ORV_BaseHelper::chRect local{400, 0, 560, 120};
    // Action 19 takes a pointer to two rectangles in this order, the remote window first and the
    // local one second.
    ORV_BaseHelper::chRect rects[2] = {remote, local};
    CSingleSession* voice = Talk7();
    driver().clear();
    clear_log();
    EXPECT_FALSE(Act(voice, 19, 0, rects).result);
    EXPECT_EQ(VoiceLogged("ResizeVideoRect "), 0);
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    CSingleSession* video = Talk7([](CCallInfo& info) { info.m_iMediaType = 1; });
    driver().clear();
    clear_log();
    const Outcome outcome = Act(video, 19, 0, rects);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_TRUE(logged("Video Rect isn't same!\n"));
    EXPECT_TRUE(logged("Video Remote Rect:(10, 20, 330, 260), Video Local Rect:(400, 0, 560, 120)\n"));
    EXPECT_EQ(VoiceLogged("ResizeVideoRect iCallId=7\n"), 1);  // a SIP phone only logs it
    EXPECT_EQ(reports_.warning_count(VOICE_TRACE_SOURCE, "[VOICE] ResizeVideoRect can not used for SIP Phone!"), 1);
    OnRecord(video, [](CCallInfo& info) {
        EXPECT_EQ(info.m_rectRemoteVideo.right, 330);
        EXPECT_EQ(info.m_rectLocalVideo.left, 400);
        EXPECT_EQ(info.m_tVPMParam.remoteVideo.x, 10);
        EXPECT_EQ(info.m_tVPMParam.remoteVideo.y, 20);
        // The call keeps the windows as edges but gives the engine a corner and a size: 330 - 10 =
        // 320 wide and 260 - 20 = 240 high, and for the local window 560 - 400 = 160 wide.
        EXPECT_EQ(info.m_tVPMParam.remoteVideo.width, 320);
        EXPECT_EQ(info.m_tVPMParam.remoteVideo.height, 240);
        EXPECT_EQ(info.m_tVPMParam.localVideo.width, 160);
    });
    driver().clear();
    clear_log();
    EXPECT_FALSE(Act(video, 19, 0, rects).result);  // the same again
    EXPECT_EQ(VoiceLogged("ResizeVideoRect "), 0);
    // A single edge of one window, 120 changed to 121, is enough to count as different and have
    // both windows applied again.
    rects[1].bottom = 121;  // one side differs
    EXPECT_TRUE(Act(video, 19, 0, rects).result);
}

TEST_F(InCallTest, TheLocalCameraStartsAndStopsOnceEachAlsoOnHold) {
    CSingleSession* call = Talk7();
    driver().clear();
    clear_log();
    // The camera of a fresh call counts as on, so the first start is refused with a warning. From
    // there each real change flips the mark and each repetition is refused.
    EXPECT_FALSE(driver().run([&] { return Probe(call)->ControlLocalVideo(true); }));
    EXPECT_EQ(reports_.warning_count("TalkRoutine", "[TALK] Current Routine is already start local video!"), 1);
    EXPECT_TRUE(driver().run([&] { return Probe(call)->ControlLocalVideo(false); }));
    EXPECT_FALSE(OnRecord(call, [](CCallInfo& info) { return info.m_bLocalVideoOn; }));
    EXPECT_FALSE(driver().run([&] { return Probe(call)->ControlLocalVideo(false); }));
    EXPECT_EQ(reports_.warning_count("TalkRoutine", "[TALK] Current Routine is already stop local video!"), 1);
    // Read before the hold as a baseline, so that the count of 1 further down can only come from
    // the start on hold.
    EXPECT_EQ(reports_.warning_count("TalkRoutine", "[TALK] Current Routine is at hold or held status, can't control local video!"), 0);

    ASSERT_TRUE(Hold(call, true));
    EXPECT_TRUE(driver().run([&] { return Probe(call)->ControlLocalVideo(true); }));  // warned, done
    EXPECT_EQ(reports_.warning_count("TalkRoutine", "[TALK] Current Routine is at hold or held status, can't control local video!"), 1);
    // Four requests were made, but only the two that changed the state may reach the voice
    // channel. The refused repetitions leave no line.
    std::vector<std::string> camera;
    for (const std::string& line : voice_log_lines())
        if (line.rfind("SetMuteVideo ", 0) == 0) camera.push_back(line);
    EXPECT_EQ(camera, (std::vector<std::string>{"SetMuteVideo iCallID=7 bMute=0\n", "SetMuteVideo iCallID=7 bMute=1\n"}));

    // The record is taken away and put back within one step on the main thread, so nothing else
    // there runs while the routine has none. Both video operations must then answer false instead
    // of using the null record.
    driver().run([&] {
        CCallInfo* info = call->GetCallInfo();
        call->GetRoutine()->SetCallInfo(nullptr);
        EXPECT_FALSE(Probe(call)->ControlLocalVideo(false));
        EXPECT_FALSE(Probe(call)->ReseizeVideo({}, {}));
        call->GetRoutine()->SetCallInfo(info);
    });
}

}  // namespace
}  // namespace talk_test
