// The routines' shared call operations: media start, hold and stop, ringback and early media, the
// end of a call, the far end's transfer, DTMF, the channel keys and the release of the record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "ActionURInterface.h"
#include "AutoRedialRoutine.h"
#include "BeTransferredSession.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DriverFixture.h"
#include "DsskeyBindManager.h"
#include "LocalConfSession.h"
#include "knobstore.h"
#include "support/sip_records.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using Msg = ORV_MsgQueueHelper::msgObject;
using support::QueueMessage;

// Chooses the routine class for a state: ROUTINE_AUTO_REDIAL gets a TestRoutine around
// CAutoRedialRoutine, and any other state goes on to MakeTestRoutine. SetUp installs it as the
// routine maker, so it has to be in place before a test starts its first session.
CBaseRoutine* MakeCallTestRoutine(ROUTINE_STATE state) {
    if (state == ROUTINE_AUTO_REDIAL) return new TestRoutine<CAutoRedialRoutine>;
    return MakeTestRoutine(state);
}

// A single session that records the holds the session manager asks of it.
class HoldRecordingSession : public CSingleSession {
public:
    // The base method is not called, so a hold request is noted here and goes no further. The
    // vector keeps the requests in the order they came.
    void HoldSession(bool hold, HOLD_TYPE, bool) override { holds.push_back(hold); }
    std::vector<bool> holds;
};

// Builds a media record from zeroed memory, so the texts not filled here are empty. The remote
// audio port is the local one plus 2, for example 4000 and 4002. A video port of 0 makes a voice
// record, any other value a video record.
VOICE_PARAM Media(int audioPort, int videoPort = 0) {
    VOICE_PARAM param{};
    std::strcpy(param.szLocalIP, "10.0.0.1");
    std::strcpy(param.szAudioEncCodecName, "PCMU");
    param.iAudioLocalPort = audioPort;
    param.iAudioRemotePort = audioPort + 2;
    param.iVideoRemotePort = videoPort;
    return param;
}

// Copies the whole structure byte by byte, as a message carries it in its extra data. The explicit
// length matters, because the record is full of zero bytes at which a plain C string would end.
std::string Bytes(const VOICE_PARAM& param) { return std::string(reinterpret_cast<const char*>(&param), sizeof(param)); }

class RoutineCallTest : public DriverTest {
protected:
    // What multicast paging was told of calls' talks ("<call id> <1 start, 0 stop>"), in order.
    static std::vector<std::string> PagingSwitches() {
        // Must match the log text to the letter. After it the line goes on with both numbers, so
        // "...iCallID[7], bStart[0]" becomes "7 0".
        static const std::string prefix = "CMulticastPage::PagingTalkSwitch: iCallID[";
        std::vector<std::string> told;
        for (const std::string& line : log_lines()) {
            if (line.compare(0, prefix.size(), prefix) != 0) continue;
            int call = 0;
            int start = 0;
            // A line counts when both numbers could be read. One with a different tail is passed
            // over rather than listed with zeros.
            if (std::sscanf(line.c_str() + prefix.size(), "%d], bStart[%d]", &call, &start) == 2)
                told.push_back(std::to_string(call) + " " + std::to_string(start));
        }
        return told;
    }
    // The order counts: the base fixture first, then the routine maker, then account 0, on which
    // Call starts its sessions.
    void SetUp() override {
        DriverTest::SetUp();
        talkx_set_routine_maker(MakeCallTestRoutine);
        driver().add_account(0);
    }

    // A talking call 7 of account 0.
    CSingleSession* Call(int callId = 7, ROUTINE_STATE state = ROUTINE_TALKING) {
        // Gives null when the session list is full, so a test that fills the list must check the
        // result.
        return driver().start_session(state, callId, 0);
    }
    static CBaseRoutine* RoutineOf(CSingleSession* session) { return session->GetRoutine(); }
    // Compares addresses and does not look into the session, so a test may also ask about one that
    // has already left the list.
    static bool Listed(const CBaseSession* session) {
        for (CBaseSession* listed : sessions()->GetSessionList())
            if (listed == session) return true;
        return false;
    }
    static void SetAccountKey(const char* key, int value) {
        configParser_SetConfigInt(configParser_GetAccountConfigName(key, 0), value);
    }
    // Picks the messages with one id out of the queue of the SIP program, in the order they were
    // posted.
    std::vector<QueueMessage> SipPosts(MSGID id) {
        std::vector<QueueMessage> found;
        for (const QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == id) found.push_back(msg);
        return found;
    }
};

// ---- Media start ----

TEST_F(RoutineCallTest, StartTalkStartsVoiceOrVideoAndEndsTheCallsStillDialled) {
    struct Case {
        const char* what;
        int videoPort;
        bool localVideo;
        int mediaKind;
        const char* log;
        const char* flag;
    };
    // The remote video port decides the kind of call: port 0 gives media kind 0 and the voice log
    // line, port 9000 gives kind 1 and the video line. The second case shows that a call counts as
    // video even with its own camera off.
    for (const Case& c : {Case{"voice", 0, true, 0, "Voice Call!\n", ""},
                          Case{"video, own camera off", 9000, false, 1, "Video Call!\n", "video off"}}) {
        SCOPED_TRACE(c.what);
        // This session is set up by hand, not through Call, because it must be of the recording
        // class. It enters the talking state with a fresh record and stands for the other talk
        // that has to go on hold.
        auto* held = driver().run([] {
            auto* session = new HoldRecordingSession;
            sessions()->AddSession(session, nullptr);
            session->EnterRoutine(ROUTINE_TALKING, new CCallInfo, nullptr, false);
            return session;
        });
        // Both of these calls must leave the list once call 7 talks, but they end differently:
        // call 4 costs a hang-up message to the SIP program, call 3 goes without one.
        CSingleSession* dialing = Call(3, ROUTINE_DIALING);
        CSingleSession* connecting = Call(4, ROUTINE_CONNECTING);
        CSingleSession* call = Call();
        // Setting up the four sessions may post and log things of its own. Clearing here leaves
        // just what StartTalk causes for the checks below.
        driver().clear();
        clear_log();
        driver().run([&] {
            CCallInfo* info = call->GetCallInfo();
            // The record has to be in the call info before StartTalk runs, since the ports checked
            // in the engine's message come from it.
            info->m_tVPMParam = Media(4000, c.videoPort);
            info->m_bLocalVideoOn = c.localVideo;
            RoutineOf(call)->StartTalk(info);
            EXPECT_TRUE(info->m_bTalkStarted);
            EXPECT_EQ(info->m_iMediaType, c.mediaKind);
            // Exactly one request, and it asks for hold; a second request or a release would make
            // the vector differ.
            EXPECT_EQ(held->holds, std::vector<bool>{true});
            EXPECT_FALSE(Listed(dialing));
            EXPECT_FALSE(Listed(connecting));
        });
        // The call's media starts with its record (the voice channel sends neither the camera flag
        // nor the account).
        EXPECT_EQ(EngineMedia(), std::vector<std::string>{"start 7"});
        const auto started = EngineMessages(VPM_MSG_TALK);
        // Guards the back() below, which is undefined on an empty vector.
        ASSERT_FALSE(started.empty());
        const support::VoiceParamFields media = support::decode_voice_param(started.back().extra.data(),
                                                                             started.back().extra.size());
        EXPECT_EQ(media.local_ip, "10.0.0.1");
        EXPECT_EQ(media.audio_local_port, 4000);
        EXPECT_EQ(media.video_remote_port, c.videoPort);
        EXPECT_TRUE(logged(c.log));
        ASSERT_FALSE(LogicStubRecorder::sent_action_urls().empty());
        EXPECT_EQ(LogicStubRecorder::sent_action_urls()[0].event, AUEstablished);
        const auto hangUps = SipPosts(SIP_MSG_CALL_HANGUP);  // the call ringing out is cancelled
        ASSERT_EQ(hangUps.size(), 1u);
        EXPECT_EQ(hangUps[0].wparam, 4);
        // The next case uses the ids 3, 4 and 7 again, so the sessions of this one must be gone
        // first.
        driver().run([&] { sessions()->ExitAllSession(nullptr); });
    }
}

// StartTalk on a call with running media has two ways, chosen by m_bPreviewMedia. With the mark
// set, the media is reset in place and the mark is cleared; without it, the media is stopped and
// started again.
TEST_F(RoutineCallTest, StartTalkResetsAPreviewOrRestartsRunningMedia) {
    CSingleSession* call = Call();
    driver().clear();
    driver().run([&] {
        CCallInfo* info = call->GetCallInfo();
        // Both marks together mean that a preview is running. The first StartTalk removes the
        // preview mark and leaves m_bTalkStarted, which is just the state the second StartTalk
        // further down needs for its restart.
        info->m_bPreviewMedia = true;
        info->m_bTalkStarted = true;
        RoutineOf(call)->StartTalk(info);
        EXPECT_FALSE(info->m_bPreviewMedia);
        EXPECT_TRUE(info->m_bTalkStarted);
    });
    // The running media takes the record anew (the network set-up), nothing starts or stops.
    EXPECT_EQ(Engine(VPM_MSG_NETWORK), (EngineRequests{{VPM_MSG_NETWORK, 7, 1}}));
    EXPECT_TRUE(logged_voice("[voice_ResetTalk] iCallID=7\n"));
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{});

    driver().clear();
    driver().run([&] { RoutineOf(call)->StartTalk(call->GetCallInfo()); });  // running: stopped, then started
    EXPECT_EQ(EngineMedia(), (std::vector<std::string>{"stop 7", "start 7"}));
    driver().run([&] { RoutineOf(call)->StartTalk(nullptr); });  // nothing
}

// The far mute mark outlives StartTalk when the call has a host session, and the mute is then sent
// to the engine again. The two halves differ in that host session alone: the same call first runs
// without one, then inside a local conference.
TEST_F(RoutineCallTest, FarMuteIsAppliedAgainOnlyInsideALocalConference) {
    CSingleSession* call = Call();
    driver().clear();
    driver().run([&] {
        CCallInfo* info = call->GetCallInfo();
        info->m_bFarMute = true;
        RoutineOf(call)->StartTalk(info);
        EXPECT_FALSE(info->m_bFarMute);  // outside a conference the mark goes
    });
    EXPECT_EQ(Engine(VPM_MSG_NETWORK), EngineRequests{});

    driver().run([&] {
        // SetHostSession is what makes the call part of the conference; adding the conference to
        // the session list does not link the two.
        auto* conference = new CLocalConfSession;
        sessions()->AddSession(conference, nullptr);
        call->SetHostSession(conference);
        CCallInfo* info = call->GetCallInfo();
        info->m_bFarMute = true;
        RoutineOf(call)->StartTalk(info);
        EXPECT_TRUE(info->m_bFarMute);
    });
    // The far end hears nothing: the call's record goes again as send-only.
    const auto muted = EngineMessages(VPM_MSG_NETWORK);
    // Nothing was cleared between the halves, but the first one was shown to send no
    // VPM_MSG_NETWORK. The single message counted here therefore belongs to the conference half.
    ASSERT_EQ(muted.size(), 1u);
    EXPECT_EQ(muted[0].wparam, 7);
    EXPECT_EQ(support::decode_voice_param(muted[0].extra.data(), muted[0].extra.size()).audio_send_recv, 1);
    EXPECT_TRUE(logged_voice("[voice_SetFarMute] iCallID=7 bFarMute=1\n"));
}

// ---- Media stop and hold ----

TEST_F(RoutineCallTest, HoldingTheOnlyCallKeepsItsMediaUntilASecondSessionComes) {
    CSingleSession* call = Call();
    driver().run([&] {
        CCallInfo* info = call->GetCallInfo();
        // The mark is set by hand because StopTalk with a record does nothing for a call whose
        // media does not run, and Call alone does not start media.
        info->m_bTalkStarted = true;
        info->m_bPreviewMedia = true;
        // The second argument asks for a hold instead of a stop. It is granted here because no
        // other session exists and the call is no page.
        RoutineOf(call)->StopTalk(info, true);
        EXPECT_TRUE(info->m_bTalkStarted);
        EXPECT_TRUE(info->m_bHoldMediaOnly);
        EXPECT_FALSE(info->m_bPreviewMedia);
    });
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{"hold 7"});
    EXPECT_TRUE(logged("void CBaseRoutine::StopTalk [1]\n"));

    Call(8, ROUTINE_DIALING);  // the second session stops the held media for real
    // The engine's list was not cleared since the hold, so "hold 7" shows up again and just "stop
    // 7" is new.
    EXPECT_EQ(EngineMedia(), (std::vector<std::string>{"hold 7", "stop 7"}));
    driver().run([&] {
        EXPECT_FALSE(call->GetCallInfo()->m_bTalkStarted);
        EXPECT_FALSE(call->GetCallInfo()->m_bHoldMediaOnly);
    });
    EXPECT_EQ(PagingSwitches(), (std::vector<std::string>{"7 0", "7 0"}));  // told at the hold and at the stop
}

// Either of two conditions turns a requested hold into a real stop: a second session, even one
// that merely rings, or the call type CT_MULTICAST_PAGE. Each case sets one of them, so neither
// can hide a failure of the other.
TEST_F(RoutineCallTest, HoldOnlyStopsForRealBesideAnotherSessionOrForAPage) {
    struct Case {
        const char* what;
        bool secondSession;
        bool page;
    };
    for (const Case& c : {Case{"second session", true, false}, Case{"multicast page", false, true}}) {
        SCOPED_TRACE(c.what);
        CSingleSession* call = Call();
        // The second session comes before m_bTalkStarted is set and before the clear. The "stop 7"
        // found below is thus the work of StopTalk and not of the new session's arrival.
        if (c.secondSession) Call(8, ROUTINE_RINGING);
        driver().clear();
        clear_log();
        driver().run([&] {
            CCallInfo* info = call->GetCallInfo();
            info->m_bTalkStarted = true;
            if (c.page) info->m_iCallType = CT_MULTICAST_PAGE;
            RoutineOf(call)->StopTalk(info, true);
            EXPECT_FALSE(info->m_bTalkStarted);
        });
        EXPECT_EQ(EngineMedia(), std::vector<std::string>{"stop 7"}) << "no hold";
        EXPECT_EQ(PagingSwitches(), std::vector<std::string>{"7 0"});
        driver().run([&] { sessions()->ExitAllSession(nullptr); });
    }
}

// StopTalk with a record checks that record, so a null one or one without running media sends
// nothing. The form with a call id has no record to check and stops the id it is given, here 12,
// though no session has that id.
TEST_F(RoutineCallTest, StopsWithoutRunningMediaDoNothingAndTheCallIdFormStopsIt) {
    CSingleSession* call = Call();
    driver().clear();
    clear_log();
    driver().run([&] {
        RoutineOf(call)->StopTalk(call->GetCallInfo(), false);
        RoutineOf(call)->StopTalk(nullptr, false);
        RoutineOf(call)->StopTalk(12);
    });
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{"stop 12"});
    EXPECT_EQ(PagingSwitches(), std::vector<std::string>{"12 0"});
}

// ---- Ringback and early media ----

TEST_F(RoutineCallTest, RingbackMessages) {
    // The message's lParam selects the path: 0 is a 180, 2 a queued 180, and 1 a 183 that brings
    // media. The two settings matter when early media already runs: deal180 lets a 180 replace it,
    // and change183 makes a 183 count as a 180.
    struct Case {
        const char* what;
        bool earlyMedia;
        int deal180;
        int change183;
        int lParam;
        bool sameMedia;
        bool toneBefore;                  // a tone plays when the message comes
        std::vector<std::string> sounds;  // what the voice engine was asked for, in order
        bool earlyAfter;
        bool queued;
    };
    // An example: in "180 over early media, replaced" the call starts with running early media and
    // Deal180After183 is 1, so the engine gets "stop 7", then the tone, and m_bColorRingback ends
    // false. With the setting at 0 the same message changes nothing and the mark stays.
    const Case cases[] = {
        {"180", false, 0, 0, 0, false, false, {"tone 32/1"}, false, false},                // ringback
        {"180 queued", false, 0, 0, 2, false, false, {"tone 46/1"}, false, true},          // the queued ringback
        {"180 over early media, kept", true, 0, 0, 0, false, false, {}, true, false},
        {"180 over early media, replaced", true, 1, 0, 0, false, false, {"stop 7", "tone 32/1"}, false, false},
        {"183 turned into 180", true, 0, 1, 1, false, false, {"stop 7", "tone 32/1"}, false, false},
        {"183 with the same media", true, 0, 0, 1, true, false, {}, true, false},
        {"183 with other media", true, 0, 0, 1, false, false, {"stop 7", "start 7"}, true, false},
        {"first 183", false, 0, 0, 1, false, true, {"tone stop", "start 7"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVoice({});  // no tone left from the case before
        set("Deal180After183", c.deal180);
        set("BeChangeSec183to180", c.change183);
        CSingleSession* call = Call(7, ROUTINE_CONNECTING);
        // This is the record the call already holds, and extra is the one the message brings.
        // Ports 4000 against 5000 make them differ when the case asks for other media; equal
        // records must not restart anything.
        const VOICE_PARAM running = Media(4000);
        const std::string extra = Bytes(c.sameMedia ? running : Media(5000));
        driver().run([&] {
            CCallInfo* info = call->GetCallInfo();
            info->m_tVPMParam = running;
            info->SetVPMParam();  // as a started call holds it
            info->m_bColorRingback = c.earlyMedia;
            info->m_bTalkStarted = c.earlyMedia;
            // The tone starts before the clear below, so its start is not among the expected
            // sounds; just the "tone stop" that the first 183 causes is seen.
            if (c.toneBefore) voice_PlayTone(TONE_DIAL, 0, CHANNEL_AUTO, 1);
        });
        // Read before the message is handled, to prove afterwards that the ringback did not move
        // the call to another channel.
        const CHANNEL_MODE channel = Channel();
        driver().clear();
        driver().run([&] {
            Msg msg(PHONE_MSG_CALL_RINGBACK, 7, c.lParam, extra.data(), extra.size(), nullptr);
            RoutineOf(call)->ProcessRingbackSIPMsg(msg);
            EXPECT_EQ(call->GetCallInfo()->m_bColorRingback, c.earlyAfter);
            EXPECT_EQ(call->GetCallInfo()->m_bAlternativeRingback, c.queued);
        });
        EXPECT_EQ(EngineSounds(), c.sounds);
        EXPECT_FALSE(ToneTimed()) << "a ringback plays until stopped";
        EXPECT_EQ(Channel(), channel) << "on the current channel";
        driver().run([&] { sessions()->ExitAllSession(nullptr); });
    }
}

// The first 183 starts the media and leaves its record in the call; the second brings the same
// bytes, matches that record and is passed over. Unlike the table above, the record compared here
// was stored by the routine itself.
TEST_F(RoutineCallTest, EqualEarlyMediaStartsOnce) {
    CSingleSession* call = Call(7, ROUTINE_CONNECTING);
    const std::string extra = Bytes(Media(4000));
    driver().clear();
    driver().run([&] {
        for (int i = 0; i < 2; ++i) {
            Msg msg(PHONE_MSG_CALL_RINGBACK, 7, 1, extra.data(), extra.size(), nullptr);
            RoutineOf(call)->ProcessRingbackSIPMsg(msg);
        }
    });
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{"start 7"});
}

// A media record in a message counts when its extra data covers a whole VOICE_PARAM. One byte
// less, or no data, leaves the call without media and its marks unchanged. A record of full length
// is accepted, but its texts are cut to fit their fields.
TEST_F(RoutineCallTest, AShortMediaRecordStartsNothingAndTextsAreCutWithinTheirFields) {
    CSingleSession* call = Call(7, ROUTINE_CONNECTING);
    driver().clear();
    driver().run([&] {
        const std::string shortExtra = Bytes(Media(4000)).substr(0, sizeof(VOICE_PARAM) - 1);
        Msg ringback(PHONE_MSG_CALL_RINGBACK, 7, 1, shortExtra.data(), shortExtra.size(), nullptr);
        RoutineOf(call)->ProcessRingbackSIPMsg(ringback);
        EXPECT_FALSE(call->GetCallInfo()->m_bColorRingback);
        Msg established(PHONE_MSG_CALL_ESTABLISHED, 7, 0, shortExtra.data(), shortExtra.size(), nullptr);
        // The false result tells the caller that no talk was started. The null message below it
        // covers the same check without any data to read.
        EXPECT_FALSE(RoutineOf(call)->StartTalkBySIPMsgParam(established, call->GetCallInfo()));
        Msg bare(PHONE_MSG_CALL_ESTABLISHED, 7, 0, nullptr, 0, nullptr);
        EXPECT_FALSE(RoutineOf(call)->StartTalkBySIPMsgParam(bare, call->GetCallInfo()));
        EXPECT_FALSE(call->GetCallInfo()->m_bTalkStarted);
    });
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{});

    VOICE_PARAM unterminated = Media(4000);
    // The three fields are filled to their last byte and have no terminator. In the kept record
    // the last byte must have become the terminator, so each text is one character shorter than
    // its field.
    std::memset(unterminated.szLocalIP, '1', sizeof(unterminated.szLocalIP));
    std::memset(unterminated.szAudioEncCodecName, 'G', sizeof(unterminated.szAudioEncCodecName));
    std::memset(unterminated.szVideoSRTPDecodeOption, 'k', sizeof(unterminated.szVideoSRTPDecodeOption));
    const std::string extra = Bytes(unterminated);
    clear_log();
    driver().run([&] {
        Msg established(PHONE_MSG_CALL_ESTABLISHED, 7, 0, extra.data(), extra.size(), nullptr);
        EXPECT_TRUE(RoutineOf(call)->StartTalkBySIPMsgParam(established, call->GetCallInfo()));
        VOICE_PARAM& kept = call->GetCallInfo()->m_tVPMParam;
        EXPECT_EQ(std::strlen(kept.szLocalIP), sizeof(kept.szLocalIP) - 1);
        EXPECT_EQ(std::strlen(kept.szAudioEncCodecName), sizeof(kept.szAudioEncCodecName) - 1);
        EXPECT_EQ(std::strlen(kept.szVideoSRTPDecodeOption), sizeof(kept.szVideoSRTPDecodeOption) - 1);
        PrintVoice(&kept);
    });
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{"start 7"});
    // The 47 characters follow from the cut: szLocalIP has 48 bytes, the last of which is the
    // terminator. Without the cut the log would run on into the next field.
    EXPECT_TRUE(logged("Local IP Address:" + std::string(47, '1') + "\n"));
}

// The record handed to the voice engine holds nothing after the end of a text: a field the SIP
// program cleared by its first byte (the preview's remote address) comes out all zero.
TEST_F(RoutineCallTest, TheEnginesRecordHoldsNothingAfterTheEndOfItsTexts) {
    CSingleSession* call = Call(7, ROUTINE_CONNECTING);
    VOICE_PARAM sent = Media(4000);
    std::memcpy(sent.szAudioRemoteIP, "\0" "27.0.1.1", 10);
    // Eleven bytes: "PCMU", a zero, "stale" and the closing zero. The text ends after four
    // characters, so "stale" is the rest that must be wiped.
    std::memcpy(sent.szAudioEncCodecName, "PCMU\0stale", 11);
    const std::string extra = Bytes(sent);
    driver().run([&] {
        Msg established(PHONE_MSG_CALL_ESTABLISHED, 7, 0, extra.data(), extra.size(), nullptr);
        ASSERT_TRUE(RoutineOf(call)->StartTalkBySIPMsgParam(established, call->GetCallInfo()));
        const VOICE_PARAM& kept = call->GetCallInfo()->m_tVPMParam;
        // Both strings are built with the full field size, so the comparison covers the bytes
        // after the first zero as well. Comparing them as C strings would stop there and miss what
        // is left behind.
        EXPECT_EQ(std::string(kept.szAudioRemoteIP, sizeof kept.szAudioRemoteIP), std::string(sizeof kept.szAudioRemoteIP, '\0'));
        const std::string codec(kept.szAudioEncCodecName, sizeof kept.szAudioEncCodecName);
        EXPECT_EQ(codec, "PCMU" + std::string(sizeof kept.szAudioEncCodecName - 4, '\0'));
    });
}

// ---- The end of a call ----

TEST_F(RoutineCallTest, AfterTheCallFinished) {
    // What becomes of the session: kExit takes it off the list and sends a hang-up, kFinished
    // keeps it with the finished routine, and kRedial keeps it with the auto-redial routine. The
    // last two send no hang-up at this point.
    enum Outcome { kExit, kFinished, kRedial };
    struct Case {
        const char* what;
        int force;
        bool busy;
        int delay;
        bool autoAnswered;
        bool networkConf;
        bool hosted;
        bool redialAsked;
        bool redialAllowed;
        bool countDownFinished;
        bool secondSession;
        Outcome outcome;
    };
    // Rows differ in few fields, so they show which rule wins. A delay of 500 leads to the
    // finished screen even with force 0 and no busy tone. An auto-answered call, a conference
    // member or a sub-session exits despite a forced busy tone. "Redial beside another call" does
    // not redial and falls back to the forced busy tone, hence kFinished.
    const Case cases[] = {
        {"busy tone not forced", 0, true, 0, false, false, false, false, false, false, false, kExit},
        {"not busy", 1, false, 0, false, false, false, false, false, false, false, kExit},
        {"busy, forced", 1, true, 0, false, false, false, false, false, false, false, kFinished},
        {"busy tone delayed", 0, false, 500, false, false, false, false, false, false, false, kFinished},
        {"auto-answered", 1, true, 0, true, false, false, false, false, false, false, kExit},
        {"network conference member", 1, true, 0, false, true, false, false, false, false, false, kExit},
        {"sub-session", 1, true, 0, false, false, true, false, false, false, false, kExit},
        {"redial", 0, false, 0, false, false, false, true, true, false, false, kRedial},
        {"redial, attempts used up", 1, true, 0, false, false, false, true, true, true, false, kExit},
        {"redial beside another call", 1, true, 0, false, false, false, true, true, false, true, kFinished},
        {"redial not asked", 1, true, 0, false, false, false, false, true, false, false, kFinished},
        {"redial off", 1, true, 0, false, false, false, true, false, false, false, kFinished},
    };
    // Its address serves as a token: it goes into ProcessAfterCallFinished and has to arrive
    // unchanged at the routine created there. The value itself does not matter.
    int data = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("ForceToPlayBusytone", c.force);
        set("BusytoneDelay", c.delay);
        set("AutoRedialSwitch", c.redialAllowed ? 1 : 0);
        set("AutoRedialTimes", 0);
        driver().run([&] {
            // Loaded after the settings of this case are written, so that the manager works with
            // them. The status is then set by hand; AUTOREDIAL_COUNTING stands for the case in
            // which no further attempt is made.
            GetAutoRedialManagerInstance()->LoadConfig();
            GetAutoRedialManagerInstance()->SetStatus(c.countDownFinished ? AUTOREDIAL_COUNTING : AUTOREDIAL_IDLE);
        });
        CSingleSession* call = Call();
        CSingleSession* follow = Call(9, ROUTINE_DIALING);
        if (c.secondSession) Call(8, ROUTINE_RINGING);
        driver().run([&] {
            CCallInfo* info = call->GetCallInfo();
            info->m_bTalkStarted = true;
            info->m_bAutoAnswerByRequest = c.autoAnswered;
            info->m_bInNetworkConf = c.networkConf;
            // Makes the call the sponsor of call 9, as in a transfer. Whatever the outcome, the
            // link must be gone afterwards, because call 9 may outlive its sponsor.
            call->SetFollowSession(SPONSOR_TRAN, follow);
            // Call 9 is hidden and does not keep the "redial" case from redialling. The visible
            // call 8 does, as "redial beside another call" shows.
            follow->SetHide(true);
            if (c.hosted) {
                auto* conference = new CLocalConfSession;
                sessions()->AddSession(conference, nullptr);
                call->SetHostSession(conference);
            }
        });
        driver().clear();
        RoutineJournal::clear();
        // Whether the session is still listed is settled in the same run as the call itself. After
        // an exit the pointer must not be followed any more, so the checks on its routine below
        // are skipped for kExit.
        const bool listed = driver().run([&] {
            RoutineOf(call)->ProcessAfterCallFinished(&data, c.redialAsked, c.busy, true);
            EXPECT_EQ(follow->GetSponsorSession(SPONSOR_TRAN), nullptr);
            return Listed(call);
        });
        EXPECT_EQ(EngineMedia(), std::vector<std::string>{"stop 7"});
        EXPECT_EQ(listed, c.outcome != kExit);
        EXPECT_EQ(SipPosts(SIP_MSG_CALL_HANGUP).size(), c.outcome == kExit ? 1u : 0u);
        if (c.outcome != kExit) {
            driver().run([&] {
                EXPECT_EQ(RoutineOf(call)->GetRoutineState(), c.outcome == kRedial ? ROUTINE_AUTO_REDIAL : ROUTINE_FINISHED);
                // The new routine must carry on with the same call: the id shows that the record
                // was handed over and not replaced by an empty one.
                EXPECT_EQ(RoutineOf(call)->GetCallInfo()->m_iCallId, 7);
            });
            // One routine is created on the way, so the call does not pass through an intermediate
            // screen, and its first argument is the token from above.
            const auto created = RoutineJournal::of("AfterRoutineCreate");
            ASSERT_EQ(created.size(), 1u);
            EXPECT_EQ(created[0].first, reinterpret_cast<intptr_t>(&data));
        }
        driver().run([&] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- The far end's transfer ----

TEST_F(RoutineCallTest, BeingTransferredGroupsTheOldAndTheNewCall) {
    // Gives the phone a line key in place 4. It has to follow the call into the group, which the
    // last two checks prove.
    support::KeyFile keys(root_, driver().host(), {{4, DT_LINE, "0", "", 0}});
    CDssKeyLine& line = *keys.line(4);
    CSingleSession* call = driver().run([] {
        auto* session = new CSingleSession;
        sessions()->AddSession(session, nullptr);
        auto* info = new CCallInfo;
        // The account, the local hold and the camera mark are set here because the new call's
        // record must take them over from the old one.
        info->m_iCallId = 7;
        info->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
        info->m_bLocalHold = true;
        info->m_bLocalVideoOn = false;
        session->EnterRoutine(ROUTINE_TALKING, info, nullptr, true);
        sessions()->SetFocusSession(session);
        return session;
    });
    Call(3, ROUTINE_RINGING);  // listed behind the call
    sipua_user_info_t target{};
    std::strcpy(target.display_name, "Target");
    std::strcpy(target.user, "2002");
    std::memset(target.host, 'h', sizeof(target.host));  // no NUL: read within its field
    const std::string extra(reinterpret_cast<const char*>(&target), sizeof(target));
    driver().run([&] {
        // The message names the old call, 7, in its first parameter and the new call, 21, in its
        // second. The extra data holds the user the call is being transferred to.
        Msg msg(PHONE_MSG_CALL_BE_TRANSFERED, 7, 21, extra.data(), extra.size(), nullptr);
        ASSERT_TRUE(RoutineOf(call)->BeTransferred(msg));
        auto& list = sessions()->GetSessionList();
        // The four are call 7, the new call, the group and call 3. The new call and the group are
        // put directly behind the old call, ahead of call 3, and the iterator below walks them in
        // that order.
        ASSERT_EQ(list.size(), 4u);
        auto place = list.begin();
        ASSERT_EQ(*place, call);
        auto* added = dynamic_cast<CSingleSession*>(*++place);
        auto* group = dynamic_cast<CBeTransferredSession*>(*++place);
        ASSERT_NE(added, nullptr);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(added->GetRoutine()->GetRoutineState(), ROUTINE_CONNECTING);
        CCallInfo* info = added->GetCallInfo();
        EXPECT_EQ(info->m_iCallId, 21);
        EXPECT_EQ(info->m_pAccount, call->GetCallInfo()->m_pAccount);
        EXPECT_TRUE(info->m_bLocalHold);
        EXPECT_FALSE(info->m_bLocalVideoOn);
        EXPECT_FALSE(info->m_bAddToCallLog);
        EXPECT_EQ(info->m_tRemoteInfo.strNumber, "2002");
        EXPECT_EQ(info->m_tRemoteInfo.strDisplayName, "Target");
        EXPECT_EQ(info->m_tRemoteInfo.strHost, std::string(sizeof(target.host), 'h'));
        EXPECT_EQ(group->GetSessionByCallID(7), call);   // the old call is the talk session
        EXPECT_EQ(group->GetSessionByCallID(21), added);  // the new one the ringback session
        EXPECT_FALSE(group->IsCurrentTalk());
        // Both calls are now shown through the group: it is their host, they are hidden
        // themselves, and the focus and the line key pass to it.
        for (CSingleSession* sub : {call, added}) {
            EXPECT_EQ(sub->GetHostSession(), group);
            EXPECT_TRUE(sub->IsHide());
        }
        EXPECT_EQ(sessions()->GetFocusedSession(), group);
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(group, true), &line);
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(call, true), nullptr);
    });
}

TEST_F(RoutineCallTest, ATransferThatTheSessionLimitRefusesLeavesTheCall) {
    set("MaxSessionNum", 0);
    std::vector<CSingleSession*> calls;
    // With MaxSessionNum at 0 the list takes six calls. Ids 1 to 6 fill it, and the attempt with
    // id 70 confirms that nothing more fits.
    for (int id = 1; id <= 6; ++id) calls.push_back(Call(id));
    ASSERT_EQ(Call(70), nullptr);  // the list is full
    driver().run([&] {
        Msg msg(PHONE_MSG_CALL_BE_TRANSFERED, 1, 21, nullptr, 0, nullptr);
        // The refusal must leave no half-made state: the count stays at six, the old call gets no
        // host session and no session with id 21 is found.
        EXPECT_FALSE(RoutineOf(calls[0])->BeTransferred(msg));
        EXPECT_EQ(sessions()->GetSessionListSize(false), 6);
        EXPECT_EQ(calls[0]->GetHostSession(), nullptr);
        EXPECT_EQ(sessions()->GetSessionByCallID(21), nullptr);
    });
}

// ---- DTMF ----

TEST_F(RoutineCallTest, OneDTMFDigit) {
    // Where a digit may go: nowhere, to the SIP program, in-band to the far end, both of these at
    // once, or just to the local key tone.
    enum Route { kNone, kSip, kRemote, kRemoteAnyCallAndSip, kLocal };
    struct Case {
        const char* what;
        int key;
        bool record;
        int mediaKind;
        bool account;
        int dtmfType;
        int transport;
        bool held;
        int localTone;
        Route route;
    };
    // Rows show which rule wins. SIP transport 1 sends the digit by SIP although type 1 alone
    // would be in-band. A remote hold turns the in-band digit into a local tone. Type 3 uses both
    // ways. A missing record, a missing account or media kind -1 stops the digit altogether.
    const Case cases[] = {
        {"not a digit", 'E', true, 0, true, 1, 0, false, 0, kNone},
        {"no record", '5', false, 0, true, 1, 0, false, 0, kNone},
        {"media not started", '5', true, -1, true, 1, 0, false, 0, kNone},
        {"no account", '5', true, 0, false, 1, 0, false, 0, kNone},
        {"SIP INFO type", '5', true, 0, true, 2, 0, false, 0, kSip},
        {"SIP transport 1", '#', true, 1, true, 1, 1, false, 0, kSip},
        {"SIP transport 2", '*', true, 0, true, 0, 2, false, 0, kSip},
        {"in-band and SIP", 'A', true, 0, true, 3, 0, false, 1, kRemoteAnyCallAndSip},
        {"held", '5', true, 0, true, 1, 0, true, 0, kLocal},
        {"in-band", '5', true, 1, true, 1, 0, false, 0, kRemote},
        {"in-band, local tone", 'D', true, 0, true, 0, 0, false, 1, kRemote},
    };
    CSingleSession* call = Call();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAccountKey("AccountDTMFType", c.dtmfType);
        set("LocalDtmfTone", c.localTone);
        driver().clear();
        driver().run([&] {
            CBaseRoutine* routine = RoutineOf(call);
            CCallInfo* info = routine->GetCallInfo();
            info->m_iMediaType = c.mediaKind;
            info->m_iDTMFTransport = c.transport;
            info->m_bRemoteHold = c.held;
            info->m_pAccount = c.account ? CAccountManager::GetInstance()->GetAccountByAccountId(0) : nullptr;
            // One call serves all the rows, so the record is remembered while the "no record" row
            // takes it away, and put back after the digit. Otherwise the later rows would have no
            // record to work on.
            CCallInfo* kept = info;
            if (!c.record) routine->SetCallInfo(nullptr);
            routine->SendDTMF(c.key, true);
            routine->SetCallInfo(kept);
        });
        const bool sip = c.route == kSip || c.route == kRemoteAnyCallAndSip;
        const auto infos = SipPosts(SIP_MSG_CALL_SEND_DTMF);
        ASSERT_EQ(infos.size(), sip ? 1u : 0u);
        if (sip) {
            EXPECT_EQ(infos[0].wparam, 7);
        }
        const auto remote = EngineMessages(VPM_MSG_REMOTE_DTMF);
        const bool inBand = c.route == kRemote || c.route == kRemoteAnyCallAndSip;
        ASSERT_EQ(remote.size(), inBand ? 1u : 0u);
        if (inBand) {
            // The plain in-band digit names its call, 7. When it goes out by SIP as well, the
            // engine gets -1 in place of a call id.
            EXPECT_EQ(remote[0].wparam, c.route == kRemote ? 7 : -1);
            EXPECT_EQ(remote[0].lparam, CVPMMSGHandlerSIP::MapRemoteDTMF(c.key));
            // The extra data is four bytes long: the first is 3 with the local tone switched on
            // and 2 without it, and the other three are zero.
            EXPECT_EQ(remote[0].extra, std::string(c.localTone != 0 ? "\x03" : "\x02") + std::string(3, '\0'));
        }
        // The local key tone, forced (it sounds although no dialling screen asks for it).
        const auto local = Engine(VPM_MSG_LOCAL_DTMF);
        ASSERT_EQ(local.size(), c.route == kLocal ? 1u : 0u);
        if (c.route == kLocal) {
            // The local tone is numbered by MapKeyTone, not by MapRemoteDTMF as the in-band digits
            // are.
            EXPECT_EQ(local[0].lparam, CVPMMSGHandlerSIP::MapKeyTone(c.key));
        }
    }
}

TEST_F(RoutineCallTest, ADTMFStringPausesAfterEachDigitAndLogsAWrongCharacter) {
    CSingleSession* call = Call();
    // Media kind 0 marks the media as started; with -1 no digit would be sent.
    driver().run([&] { call->GetCallInfo()->m_iMediaType = 0; });
    for (int type : {1, 0}) {
        SCOPED_TRACE(type);
        SetAccountKey("AccountDTMFType", type);
        driver().clear();
        clear_log();
        // The string has four digits and one wrong character. "Z" sends nothing and adds no pause,
        // but it causes one log line that quotes the whole string.
        driver().run([&] { RoutineOf(call)->SendDTMF(std::string("12#9Z"), true); });
        // The account's DTMF type sets the length of the pause: type 0 waits 200 after each digit,
        // type 1 waits 10. Four digits thus give four equal entries.
        const int pause = type == 0 ? 200 : 10;
        EXPECT_EQ(driver().sleeps(), (std::vector<int>{pause, pause, pause, pause}));
        std::vector<intptr_t> digits;
        for (const auto& sent : Engine(VPM_MSG_REMOTE_DTMF)) digits.push_back(sent.lparam);
        std::vector<intptr_t> expected;
        for (int key : {'1', '2', '#', '9'}) expected.push_back(CVPMMSGHandlerSIP::MapRemoteDTMF(key));
        EXPECT_EQ(digits, expected);
        int errors = 0;
        for (const std::string& line : log_lines())
            errors += line == "CTalkRoutine::SendPreDTMF strPreDTMF Error(12#9Z)\n";
        EXPECT_EQ(errors, 1);
    }
}

// ---- Channel keys ----

TEST_F(RoutineCallTest, AnExitKeyEndsTheCallAndChoosesTheChannelWhenCallsRemain) {
    for (bool another : {true, false}) {
        SCOPED_TRACE(another);
        CSingleSession* call = Call();
        if (another) Call(8, ROUTINE_RINGING);
        SetVoice({CHANNEL_HANDSET, false, false});  // on hook, hands-free off
        driver().clear();
        driver().run([&] {
            bool refresh = true;
            // Naming the base class in the call bypasses any override in the talking routine, so
            // the shared key handling itself is under test. The true result says that the key was
            // used up.
            EXPECT_TRUE(RoutineOf(call)->CBaseRoutine::ProcessChannelKey(PHONE_KEY_HANDFREE, refresh));
            EXPECT_TRUE(refresh);
            // The session has left the list by now, so the pointer is just compared and not
            // followed.
            EXPECT_FALSE(Listed(call));
        });
        EXPECT_EQ(SipPosts(SIP_MSG_CALL_HANGUP).size(), 1u);
        // The remaining call takes the automatic channel: the speaker with the handset on the hook;
        // without calls the idle channel.
        EXPECT_EQ(Channel(), another ? CHANNEL_HANDFREE : CHANNEL_IDLE);
        driver().run([&] { sessions()->ExitAllSession(nullptr); });
    }
}

// The speaker key moves the call to CHANNEL_2HEADSET when three things hold: the handset is
// lifted, call-centre mode is on and the key is the speaker key. The other rows break one
// condition at a time, and the channel then stays as it was.
TEST_F(RoutineCallTest, TheSpeakerKeyInCallCentreModeMovesToTheHeadset) {
    struct Case {
        const char* what;
        VoiceSetup voice;
        int key;
        EngineRequests opened;
        CHANNEL_MODE channel;
    };
    const Case cases[] = {
        {"handset lifted", {CHANNEL_HANDSET, true, true}, PHONE_KEY_HANDFREE, {{VPM_MSG_OPEN_GROUP, 1, 2}},
         CHANNEL_2HEADSET},
        {"hands-free on", {CHANNEL_HANDFREE, false, true}, PHONE_KEY_HANDFREE, {}, CHANNEL_HANDFREE},
        {"not call-centre mode", {CHANNEL_HANDSET, true, false}, PHONE_KEY_HANDFREE, {}, CHANNEL_HANDSET},
        {"another key", {CHANNEL_HANDSET, true, true}, 0x1000040, {}, CHANNEL_HANDSET},
    };
    CSingleSession* call = Call();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the clear, so that requests made while preparing the voice state do not count
        // as groups opened by the key.
        SetVoice(c.voice);
        driver().clear();
        driver().run([&] {
            // Starts as true so that the check after the call proves that the handler itself
            // cleared it. The false result and the listed session show that the key did not end
            // the call here.
            bool refresh = true;
            EXPECT_FALSE(RoutineOf(call)->CBaseRoutine::ProcessChannelKey(c.key, refresh));
            EXPECT_FALSE(refresh);
            EXPECT_TRUE(Listed(call));
        });
        EXPECT_EQ(Engine(VPM_MSG_OPEN_GROUP), c.opened);
        EXPECT_EQ(Channel(), c.channel);
    }
}

// ---- The record and the shared-line check ----

TEST_F(RoutineCallTest, TheRecordReleasesItsSharedLineUnlessTheServerDoes) {
    for (int byServer : {0, 1}) {
        SCOPED_TRACE(byServer);
        set("AutoReleaseLineBySrv", byServer);
        SetAccountKey("AccountBLAType", 1);
        CSingleSession* call = Call();
        driver().run([&] {
            // The index and the seized mark together make the line one that must be given back.
            // The request names both numbers: call 7 and appearance index 4.
            call->GetCallInfo()->m_iBLAIndex = 4;
            call->GetCallInfo()->m_bBLASeized = true;
        });
        driver().clear();
        driver().run([&] {
            RoutineOf(call)->DestroyCallInfo();
            EXPECT_EQ(RoutineOf(call)->GetCallInfo(), nullptr);
            // The routine has no record any more, so a second call must neither fail nor send
            // another release; the expected list below has room for one.
            RoutineOf(call)->DestroyCallInfo();  // nothing more
        });
        EXPECT_EQ(SeizeRequests(),
                  byServer == 0 ? std::vector<std::string>{"release 7 appearance-index=4"} : std::vector<std::string>{});
        driver().run([&] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(RoutineCallTest, AnInvalidSharedLineShowsTheFinishedScreen) {
    CSingleSession* call = Call(7, ROUTINE_DIALING);
    CBaseRoutine* dialing = driver().run([&] { return RoutineOf(call); });
    driver().run([&] { dialing->SetInvalidBLATimer(); });
    driver().advance(1);
    TIMER_ID timer = 0;
    // The routine does not reveal the id of its timer, so it is taken from the journal: the first
    // argument of OnTimer is the timer id. Entries of other routines are left out, and a result of
    // 0 means that the timer did not fire.
    for (const RoutineCall& seen : RoutineJournal::of("OnTimer"))
        if (seen.routine == dialing) timer = static_cast<TIMER_ID>(seen.first);
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(driver().timer_interval(timer), 1);
    // Drops the creation entries made so far, so that the one expected below can come just from
    // ShowInvalidBLA.
    RoutineJournal::clear();
    driver().run([&] {
        dialing->ShowInvalidBLA();
        ASSERT_EQ(RoutineOf(call)->GetRoutineState(), ROUTINE_FINISHED);
        EXPECT_EQ(RoutineOf(call)->GetCallInfo()->m_iCallId, 7);
    });
    // Showing the finished screen has to stop the timer too, or it would go on firing for a screen
    // that is gone.
    EXPECT_FALSE(driver().timer_running(timer));
    const auto created = RoutineJournal::of("AfterRoutineCreate");
    ASSERT_EQ(created.size(), 1u);
    // The first argument is a text here, the message for the finished screen, whereas
    // ProcessAfterCallFinished passes on the pointer its caller gave. The finished routine
    // therefore has to be told apart by how it was reached.
    EXPECT_STREQ(reinterpret_cast<const char*>(created[0].first), "Share line unavailable");
    driver().run([&] { dialing->CancelInvalidBLATimer(); });  // idle: nothing
}

}  // namespace
}  // namespace talk_test
