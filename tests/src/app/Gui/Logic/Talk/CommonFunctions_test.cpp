// The call logic's common functions: timer idiom, keys, number clean-up, SIP targets, call ids,
// password masking, failure texts, the packed time and the media-record helpers.
#include "CommonFunctions.h"

#include <time.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "TalkFixture.h"
#include "boardctl.h"
#include "boardctl_sim.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/sip_records.h"
#include "support/wait.h"
#include "uistub_state.h"
#include "uistub_talk.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// ---- Timers, on a main thread with its own queue ----

std::mutex g_timer_mutex;
// Ids of the expiries in order of arrival. The handler fills it while the test thread counts, so
// both sides take g_timer_mutex.
std::vector<WPARAM> g_timer_ids;

// Stands in as the TM_TIMER handler while the test runs. It keeps the wParam, which is the id that
// expiries_of looks for.
int keep_timer(ORV_MsgQueueHelper::msgObject& msg) {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    g_timer_ids.push_back(msg.wParam);
    return 1;
}

// Takes the variable by reference because the id is made from the variable itself; a copy would
// sit at another address and match none of the kept ids.
int expiries_of(const int& timer) {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    return static_cast<int>(std::count(g_timer_ids.begin(), g_timer_ids.end(), static_cast<WPARAM>(TimerId(timer))));
}

TEST_F(TalkTest, TimerRunsWithTheMembersAddressUntilCancelled) {
    support::AppHost host(root_);
    ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, keep_timer));
    {
        // The list is a global and outlives a test run, so it is emptied before the first timer
        // starts.
        std::lock_guard<std::mutex> lock(g_timer_mutex);
        g_timer_ids.clear();
    }
    for (int start : {0, -1}) {
        SCOPED_TRACE(start);
        int timer = start;
        // SetTimer and CancelTimer run through the host, so that the timer belongs to the host's
        // thread and its queue. SetTimer also writes the interval it used back into the variable.
        host.run([&] { SetTimer(timer); });
        EXPECT_EQ(timer, 1);  // 0 or less runs as 1 ms
        // Three expiries from one SetTimer show that the timer repeats until it is cancelled. Five
        // seconds is a generous limit for a 1 ms timer on a loaded machine.
        EXPECT_TRUE(support::wait_until([&] { return expiries_of(timer) >= 3; }, std::chrono::milliseconds(5000)));
        // The count is taken in the same step as the cancel. The host's thread is busy with this
        // lambda, so no expiry can be handled between the two.
        int at_cancel = 0;
        host.run([&] {
            EXPECT_TRUE(CancelTimer(timer));
            at_cancel = expiries_of(timer);
            // The first cancel left -1 in the variable, so a second one finds no timer to stop and
            // says so.
            EXPECT_FALSE(CancelTimer(timer));
        });
        EXPECT_EQ(timer, -1);
        // An empty step makes a round through the host's queue. An expiry that survived the cancel
        // would be handled by then and would raise the count above at_cancel.
        host.run([] {});
        EXPECT_EQ(expiries_of(timer), at_cancel);  // a kill also drops a queued expiry
    }
    // A positive interval is taken as it is: 30 stays 30, where 0 and -1 above became 1.
    int interval = 30;
    host.run([&] { SetTimer(interval); });
    EXPECT_EQ(interval, 30);
    host.run([&] { EXPECT_TRUE(CancelTimer(interval)); });
    // Registration is global to the message handler, so keep_timer has to go before another test
    // registers its own TM_TIMER handler.
    ASSERT_TRUE(OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, keep_timer));
}

// ---- Keys ----

TEST_F(TalkTest, DigitAndSendKeys) {
    for (int key : {'0', '5', '9', '*', '#', 'A', 'B', 'C', 'D'}) EXPECT_TRUE(IsDigitKey(key)) << char(key);
    // '/' and ':' are the ASCII neighbours of '0' and '9', and 'E' follows 'D', so a range that is
    // one too wide shows here. The int() casts give the list a single element type, without which
    // the loop would not compile.
    for (int key : {int('a'), int('d'), int('E'), int('/'), int(':'), int(' '), 0, PHONE_KEY_HANDFREE})
        EXPECT_FALSE(IsDigitKey(key)) << key;

    // An empty text holds no character that fails the test and so counts as digits, while a null
    // pointer does not.
    EXPECT_TRUE(IsAllDigit(""));
    EXPECT_TRUE(IsAllDigit("0123456789"));
    EXPECT_FALSE(IsAllDigit("12*"));
    EXPECT_FALSE(IsAllDigit(nullptr));

    // One setting picks the send key: 1 makes it '#', 2 makes it '*'. With 0 or a value past the
    // range, such as 3, neither key sends.
    struct Case {
        int setting;
        bool pound;
        bool star;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, false, false}, Case{3, false, false}}) {
        set("KeyAsSendSwitch", c.setting);
        EXPECT_EQ(IsSendDigitKey('#'), c.pound) << c.setting;
        EXPECT_EQ(IsSendDigitKey('*'), c.star) << c.setting;
        EXPECT_FALSE(IsSendDigitKey('1'));
    }
}

// The answer depends on the key together with the voice state at that moment, so each row first
// brings the voice module into its state and then asks about one key.
TEST_F(TalkTest, ChannelKeysThatLeaveNoAudioPathEndTheCall) {
    struct Case {
        int key;
        VoiceSetup voice;  // channel (the speaker's turns hands-free on), handset off hook, call-centre mode
        bool exits;
    };
    // The hands-free key ends the call when the speaker is off and the handset is on the hook;
    // call-centre mode makes no difference to it. Putting the handset down ends a call on the
    // handset channel, and the headset's on-hook key one on the headset channel, but in
    // call-centre mode neither does. Other keys do not end a call.
    const Case cases[] = {
        {PHONE_KEY_HANDFREE, {CHANNEL_HANDSET, false, false}, true},
        {PHONE_KEY_HANDFREE, {CHANNEL_HANDFREE, false, false}, false},
        {PHONE_KEY_HANDFREE, {CHANNEL_HANDSET, true, false}, false},
        {PHONE_KEY_HANDFREE, {CHANNEL_HEADSET, false, true}, true},
        {PHONE_KEY_HANDSET_ON_HOOK, {CHANNEL_HANDSET, false, false}, true},
        {PHONE_KEY_HANDSET_ON_HOOK, {CHANNEL_HANDSET, false, true}, false},  // call-centre mode
        {PHONE_KEY_HANDSET_ON_HOOK, {CHANNEL_HEADSET, false, false}, false},
        {PHONE_KEY_HANDSET_ON_HOOK, {CHANNEL_HANDFREE, false, false}, false},
        {PHONE_KEY_HANDSET_ON_HOOK, {CHANNEL_HANDSET, true, false}, false},
        {PHONE_KEY_EHS_ON_HOOK, {CHANNEL_HEADSET, false, false}, true},
        {PHONE_KEY_EHS_ON_HOOK, {CHANNEL_HEADSET, false, true}, false},
        {PHONE_KEY_EHS_ON_HOOK, {CHANNEL_HANDFREE, false, false}, false},
        {0x2000081, {CHANNEL_HANDSET, false, false}, false},
        {'1', {CHANNEL_HANDSET, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << std::dec << " channel " << c.voice.channel
                                        << " handset " << c.voice.handset_off_hook << " call centre "
                                        << c.voice.call_center_mode);
        ReachVoice(c.voice);
        // These check the row's starting state. If ReachVoice ended up on another channel, a row
        // expecting false could pass for the wrong reason, so the test stops instead.
        ASSERT_EQ(voice_GetCurrentChannel(), c.voice.channel);
        ASSERT_EQ(voice_GetHandsetStatus(), c.voice.handset_off_hook);
        ASSERT_EQ(voice_GetHandfreeStatus(), c.voice.channel == CHANNEL_HANDFREE);
        EXPECT_EQ(IsChannelKeyToExit(c.key), c.exits);
    }
}

TEST_F(TalkTest, DigitKeyStringComesFromTheDiallingInputMethod) {
    // The stub's characters are shared between tests, so they are cleared before and after. Only
    // '2' gets an entry for "abc", which leaves '3' to show the answer for a key without one.
    uistub::reset();
    set("DialingIMEName", "abc");
    uistub::set_input_char("abc", '2', "a");
    EXPECT_EQ(GetDigitKeyString('2'), "a");
    EXPECT_EQ(GetDigitKeyString('3'), "3");  // the talk screens' own answer
    uistub::reset();
}

// ---- Numbers ----

TEST_F(TalkTest, ReplacingCharactersAndTexts) {
    std::string text = "1*2*3";
    ReplaceChar(text, '*', '.');
    EXPECT_EQ(text, "1.2.3");
    // The new text contains the old one. The search has to go on behind each inserted "..",
    // otherwise it would find its own dots again and not come to an end.
    ReplaceSubString(text, ".", "..");
    EXPECT_EQ(text, "1..2..3");
    // An empty search text matches at any position, so it has to be treated as nothing to replace.
    ReplaceSubString(text, "", "x");
    EXPECT_EQ(text, "1..2..3");
}

TEST_F(TalkTest, InvalidCharactersAreRemovedPerUtf16Unit) {
    struct Case {
        const char* filter;
        std::string number;
        std::string expected;
    };
    // Each character of the filter is removed wherever it occurs. The en dash takes three bytes in
    // UTF-8 but is one UTF-16 unit, so it goes as a whole. Some literals are split because a hex
    // escape takes in all hex digits that follow: "\x93" joined to "34" would be read as one
    // oversized escape.
    const Case cases[] = {
        {"-() ", "(010) 123-45", "01012345"},
        {"-\xE2\x80\x93", "12\xE2\x80\x93" "34-5", "12345"},       // an en dash in the filter
        {"-", "Ren\xC3\xA9-1", "Ren\xC3\xA9" "1"},                 // other characters stay whole
        {"-", "1\xFF-2", "1\xFF" "2"},                             // bytes that are not UTF-8 stay
        {"", "(010) 123-45", "(010) 123-45"},
        {"-() ", "", ""},
        {"-", "12345", "12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.number);
        set("CallNumFilter", c.filter);
        // RemoveInvalidChar changes its argument in place, so it gets a copy and the table stays
        // as written.
        std::string number = c.number;
        RemoveInvalidChar(number);
        EXPECT_EQ(number, c.expected);
    }
}

TEST_F(TalkTest, PasswordDigitsAreMaskedInACopy) {
    struct Case {
        int enabled;
        const char* prefix;
        int length;
        std::string number;
        std::string expected;
    };
    // After a matching prefix, up to PSWDialLength characters become '*'. With "12" and 4,
    // "12345678" keeps "12", masks "3456" and keeps "78"; "123" has one character behind the
    // prefix and gives "12*". A length of 0 or less, an empty prefix, another prefix or the switch
    // at 0 leaves the number as it is.
    const Case cases[] = {
        {1, "12", 4, "12345678", "12****78"},
        {1, "12", 4, "123", "12*"},        // the mask stops at the number's end
        {1, "12", 4, "1", "1"},            // shorter than the prefix
        {1, "12", 4, "99345678", "99345678"},
        {1, "12", 0, "12345678", "12345678"},
        {1, "12", -3, "12345678", "12345678"},
        {1, "", 4, "12345678", "12345678"},
        {0, "12", 4, "12345678", "12345678"},
        {1, "12", 4, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number + " prefix " + c.prefix + " length " + std::to_string(c.length));
        set("EnablePSWDial", c.enabled);
        set("PSWDialPrefix", c.prefix);
        set("PSWDialLength", c.length);
        const std::string number = c.number;
        EXPECT_EQ(HidePSW(number), c.expected);
        // The caller still needs the real number, so the mask may appear in the returned text
        // alone.
        EXPECT_EQ(number, c.number);
    }
}

TEST_F(TalkTest, FailureTextOfACall) {
    struct Case {
        int status;
        const char* configured;
        std::string reason;  // extra data as sent; empty: none
        std::string expected;
    };
    // For 403 the configured text goes before the reason that was sent; for 486 the reason goes
    // first and the configured text fills in when there is none. The length 10 in
    // std::string("Forbidden", 10) takes the nine letters and the closing NUL, which must not show
    // up in the result.
    const Case cases[] = {
        {403, "Not allowed here", std::string("Forbidden", 10), "Not allowed here"},
        {403, "", std::string("Forbidden", 10), "Forbidden"},
        {486, "Not allowed here", std::string("Busy Here", 10), "Busy Here"},
        {486, "Not allowed here", "", "Not allowed here"},
        {486, "", "", ""},
        {480, "", "Gone", "Gone"},  // a text without its NUL is read within the extra data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " [" + c.reason + "]");
        set("Code403Info", c.configured);
        // The status goes in as a message parameter and the reason as extra data with its size. No
        // reason means a null pointer with size 0, not a pointer to an empty text.
        ORV_MsgQueueHelper::msgObject msg(0xA0009, 1, c.status, c.reason.empty() ? nullptr : c.reason.data(),
                                          c.reason.size(), nullptr);
        EXPECT_EQ(GetCodeShowInfo(msg), c.expected);
    }
}

TEST_F(TalkTest, SipTargetOfANumber) {
    set("CallNumFilter", "-");
    // Both parts are far longer than the 99 characters that are kept, so the last row shows user
    // and host being cut separately.
    const std::string user(300, 'u'), host(300, 'h');
    struct Case {
        std::string number;
        std::string server;
        std::string expected;
    };
    // A number with its own '@' ignores the server, and each '*' in its host turns into '.', as a
    // keypad has no dot. Without '@' the cleaned number is joined to the server. With no server
    // either, the number comes back untouched, so "10-01" even keeps the '-' that the filter would
    // remove.
    const Case cases[] = {
        {"1001@192*168*0*5", "any", "sip:1001@192.168.0.5"},
        {"sip:1001@192*168*0*5", "", "sip:1001@192.168.0.5"},
        {"10-01@host-a", "", "sip:1001@host-a"},  // only the user part is cleaned
        {"1001@ pbx more", "", "sip:1001@pbx"},   // the host from its first word
        {"1001", "pbx", "sip:1001@pbx"},
        {"10-01", "pbx", "sip:1001@pbx"},
        {"1001", "", "1001"},
        {"10-01", "", "10-01"},
        {user + "@" + host, "", "sip:" + user.substr(0, 99) + "@" + host.substr(0, 99)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.substr(0, 40) + " / " + c.server);
        EXPECT_EQ(FormatSIPNumber(c.number, c.server), c.expected);
    }
}

TEST_F(TalkTest, UserAndHostOfAUriStayWithinTheCallersBuffers) {
    struct Case {
        std::string uri;
        std::string user;  // "old": left as it was
        std::string host;
    };
    // What follows "sip:" is cut to 99 characters before it is split. With 50 'u' and the '@', 99
    // - 50 - 1 = 48 characters of the host remain. With 300 'u' the '@' lies behind the cut, so
    // the whole rest is taken as user and the host is left alone. A host ends at a space.
    const Case cases[] = {
        {"sip:1001@pbx", "1001", "pbx"},
        {"1001@pbx", "1001", "pbx"},
        {"SIP:1001@pbx", "SIP:1001", "pbx"},  // only a lower-case "sip:" goes
        {"sip:1001", "1001", "old"},
        {"", "", "old"},
        {"sip:@pbx", "old", "old"},
        {"sip:1001@", "1001", "old"},
        {"sip:1001@pbx ;x", "1001", "pbx"},
        {"sip:" + std::string(300, 'a'), std::string(99, 'a'), "old"},
        {"sip:" + std::string(50, 'u') + "@" + std::string(300, 'h'), std::string(50, 'u'), std::string(48, 'h')},
        {std::string(300, 'u') + "@pbx", std::string(99, 'u'), "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri.substr(0, 40));
        // Buffers of exactly 100 bytes on the heap, so that a write past them is reported.
        std::vector<char> user(100), host(100);
        // The marker text tells a buffer that was left alone from one that was emptied: an empty
        // URI clears the user but does not touch the host.
        std::strcpy(user.data(), "old");
        std::strcpy(host.data(), "old");
        GetSipInfoFromURI(c.uri, user.data(), host.data());
        EXPECT_EQ(std::string(user.data()), c.user);
        EXPECT_EQ(std::string(host.data()), c.host);
    }
}

TEST_F(TalkTest, AddressCheckIsTheBoardsJudgement) {
    EXPECT_TRUE(IsValidIP("192.168.0.5"));
    EXPECT_FALSE(IsValidIP("pbx"));
    EXPECT_FALSE(IsValidIP(nullptr));
}

// ---- Call ids and the packed time ----

struct RandSeam {
    // Values handed out by the draw hook in order, with next as the position. A test has to supply
    // as many as GetRand will ask for, since the hook does not check the end.
    std::vector<int> draws;
    std::size_t next = 0;
    std::vector<unsigned int> seeds;
};
// The hooks are lambdas without captures, so they reach the script and the recorded seeds through
// this global.
RandSeam g_seam;

TEST_F(TalkTest, RandomCallIdsAboveTheMulticastPageIds) {
    // A fixed clock makes the seed predictable: 100 seconds + 23 microseconds = 123.
    talkx_rand_hooks()->read_time = [](struct timeval* now) {
        now->tv_sec = 100;
        now->tv_usec = 23;
        return 0;
    };
    talkx_rand_hooks()->seed = [](unsigned int seed) { g_seam.seeds.push_back(seed); };
    talkx_rand_hooks()->draw = [] { return g_seam.draws[g_seam.next++]; };
    // A draw of 10 or less is thrown away and drawn again. 10 is the upper edge of the rejected
    // range, and 11 further down is the lowest value accepted.
    for (int small : {7, 0, 10}) {
        g_seam = RandSeam();
        g_seam.draws = {small, 4711};
        EXPECT_EQ(GetRand(), 4711) << small;
        // Two draws but one seed: the repeat must not seed again, because the same clock reading
        // would bring back the same rejected number.
        EXPECT_EQ(g_seam.next, 2u);
        EXPECT_EQ(g_seam.seeds, std::vector<unsigned int>{123});  // seconds + microseconds, once per call
    }
    g_seam = RandSeam();
    g_seam.draws = {11};
    EXPECT_EQ(GetRand(), 11);
    // The script is used up at this point. The loop below needs the real generator, and a hook
    // left in place would read past the end of draws.
    talkx_rand_reset_hooks();

    for (int i = 0; i < 200; ++i) EXPECT_GT(GetRand(), 10);
}

// The packed local time while the board's clock shows `wanted` (local time of the test's zone).
int64_t TickAt(struct tm wanted) {
    // A negative tm_isdst leaves it to mktime to find out whether daylight saving time applies at
    // that date.
    wanted.tm_isdst = -1;
    const time_t target = mktime(&wanted);
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The board's clock runs at an offset from the real one, so the offset is the distance
        // from now to the wanted second.
        boardx::state_set(boardx::key::kClockOffset, std::to_string(target - time(nullptr)));
        // The clock goes on running after the offset is set. The tick counts only if the board
        // shows the wanted second both before and after it is read; otherwise the second has
        // rolled over and the next of five attempts sets the offset anew.
        const time_t before = netGetLocalTime();
        const int64_t tick = GetCurrentTick();
        if (before == target && netGetLocalTime() == target) return tick;
    }
    // ASSERT macros return without a value and cannot be used in a function that returns the tick.
    ADD_FAILURE() << "the clock did not hold the wanted second";
    return 0;
}

TEST_F(TalkTest, PackedTimeWrapsAsOnTheTarget) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct tm may2013 {};
    // tm_year counts from 1900 and tm_mon from 0, so 113 and 4 mean May 2013.
    may2013.tm_year = 113, may2013.tm_mon = 4, may2013.tm_mday = 17;
    may2013.tm_hour = 10, may2013.tm_min = 20, may2013.tm_sec = 30;
    // Seconds and minutes take 6 bits each, hour and day 5, the month 4, and the year since 2000
    // starts at bit 26. The month is packed counting from 1, so tm_mon 4 goes in as 5.
    EXPECT_EQ(TickAt(may2013), (13LL << 26) + (5 << 22) + (17 << 17) + (10 << 12) + (20 << 6) + 30);

    struct tm jan2040 {};
    jan2040.tm_year = 140, jan2040.tm_mon = 0, jan2040.tm_mday = 2;
    // 40 << 26 is 2684354560, above the largest signed 32-bit value, 2147483647. Unsigned
    // arithmetic keeps the shift defined; the cast to int32_t then makes the value negative and
    // the widening to 64 bits keeps the sign.
    const uint32_t wrapped = (40u << 26) + (1u << 22) + (2u << 17);
    EXPECT_EQ(TickAt(jan2040), static_cast<int64_t>(static_cast<int32_t>(wrapped)));
    EXPECT_LT(TickAt(jan2040), 0);

    struct tm dec2070 {};  // bit 6 of the year falls off the 32 bits
    dec2070.tm_year = 170, dec2070.tm_mon = 11, dec2070.tm_mday = 31;
    // The year is 70 = 64 + 6. Six bits are left for it above bit 26, so the 64 is lost and 6
    // remains, which also makes the result positive again.
    EXPECT_EQ(TickAt(dec2070), (6LL << 26) + (12 << 22) + (31 << 17));
    ::unsetenv("TZ");
    ::tzset();
}

// ---- Media records ----

VOICE_PARAM Voice(const support::VoiceParamFields& fields) {
    // The record is built as bytes and copied in, so the tests depend on its layout in memory. The
    // encoder has to deliver at least sizeof record bytes.
    const std::string bytes = support::encode_voice_param(fields);
    VOICE_PARAM record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Both directions get the same codec and payload, and both ports are non-zero, which is what makes
// the audio count as present.
support::VoiceParamFields Audio(const char* name = "PCMU", int payload = 0) {
    support::VoiceParamFields fields;
    fields.audio_local_port = 11780;
    fields.audio_remote_port = 40000;
    fields.audio_enc_payload = fields.audio_dec_payload = payload;
    fields.audio_enc_codec_name = fields.audio_dec_codec_name = name;
    return fields;
}

// Takes the fields by value and returns the changed copy, so it can be wrapped around Audio()
// within a table row.
support::VoiceParamFields WithVideo(support::VoiceParamFields fields, const char* name = "H264", int payload = 99) {
    fields.video_local_port = 11782;
    fields.video_remote_port = 40002;
    fields.video_enc_payload = fields.video_dec_payload = payload;
    fields.video_enc_codec_name = fields.video_dec_codec_name = name;
    return fields;
}

TEST_F(TalkTest, MediaRecordsCompareWithoutTheirLastFourBytes) {
    VOICE_PARAM a = Voice(Audio()), b = Voice(Audio());
    // The record has 1124 bytes, and the comparison covers offsets 0 to 1119. Writing at 1120
    // touches just the four that are left out, while the change to offset 1119 below hits the last
    // byte compared.
    std::memcpy(reinterpret_cast<char*>(&b) + 1120, "\x01\x02\x03\x04", 4);
    EXPECT_TRUE(VoiceParamCompare(&a, &b));
    reinterpret_cast<char*>(&b)[1119] = 'x';
    EXPECT_FALSE(VoiceParamCompare(&a, &b));
    EXPECT_FALSE(VoiceParamCompare(&a, nullptr));
    EXPECT_FALSE(VoiceParamCompare(nullptr, &a));
}

TEST_F(TalkTest, CodecNegotiationResults) {
    // The codec names stay and the ports go to 0, which shows that audio is judged missing by its
    // ports.
    support::VoiceParamFields noAudio = Audio();
    noAudio.audio_local_port = noAudio.audio_remote_port = 0;
    struct Case {
        const char* what;
        support::VoiceParamFields a, b;
        CODEC_TYPE which;
        int expected;
    };
    // Type 1 looks at audio first: a difference gives 0, otherwise the video decides between 3
    // (equal), 4 (on one side) and 2 (none, or different). Type 2 looks at audio alone and gives 2
    // or 0. Type 3 looks at video alone, so PCMU against G722 still gives 3. Names compare without
    // regard to case, but payload numbers must match.
    const Case cases[] = {
        {"equal audio, no video", Audio(), Audio(), 1, 2},
        {"video on one side", Audio(), WithVideo(Audio()), 1, 4},
        {"equal audio and video", WithVideo(Audio()), WithVideo(Audio()), 1, 3},
        {"video codecs differ", WithVideo(Audio()), WithVideo(Audio(), "H263", 34), 1, 2},
        {"names differ in case", Audio("PCMU"), Audio("pcmu"), 1, 2},
        {"audio differs", Audio("PCMU", 0), Audio("PCMA", 8), 1, 0},
        {"audio payload differs", Audio("PCMU", 0), Audio("PCMU", 8), 2, 0},
        {"audio only", Audio(), Audio(), 2, 2},
        {"no audio ports on one side", Audio(), noAudio, 2, 0},
        {"video only, both equal", WithVideo(Audio()), WithVideo(Audio("G722", 9)), 3, 3},
        {"video only, one side", WithVideo(Audio()), Audio(), 3, 4},
        {"video only, neither", Audio(), Audio(), 3, 0},
        {"video only, differ", WithVideo(Audio()), WithVideo(Audio(), "h264", 100), 3, 0},
        {"type 0", Audio(), Audio(), 0, 0},
        {"type 4", WithVideo(Audio()), WithVideo(Audio()), 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VOICE_PARAM a = Voice(c.a), b = Voice(c.b);
        EXPECT_EQ(NegotiationParamCodec(&a, &b, c.which), c.expected);
    }
    VOICE_PARAM a = Voice(Audio());
    EXPECT_EQ(NegotiationParamCodec(&a, nullptr, 1), 0);
    EXPECT_EQ(NegotiationParamCodec(nullptr, &a, 2), 0);
}

TEST_F(TalkTest, PrintingANullRecordReportsTheCheck) {
    // The heading is logged before the pointer is checked, so one line appears even for a null
    // record, and nothing after it.
    PrintVoice(nullptr);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Print Voice Param\n"});
    EXPECT_EQ(reports_.count("CommonFunctions", 281, "pTalkParam != NULL"), 1);
}

TEST_F(TalkTest, PrintingARecordReadsEachTextWithinItsFieldAndNoKeys) {
    support::VoiceParamFields fields = WithVideo(Audio());
    fields.local_ip = "0.0.0.0";
    fields.audio_dec_codec_name = "x";
    // Both options carry the word SECRET in the part behind "inline:". The log may show the text
    // before that part, and the loop at the end searches every line for the word.
    fields.audio_srtp_encode_option = "1 AES_CM_128_HMAC_SHA1_80 inline:SECRETKEYTEXT|2^20|1:32";
    fields.audio_srtp_decode_option = "1 AES_CM_128_HMAC_SHA1_80 inline:OTHERSECRET";
    VOICE_PARAM record = Voice(fields);
    // Filling the field to its last byte leaves no terminator. A print that ran on to the next NUL
    // would add bytes of the following field to the 16 letters.
    std::memcpy(record.szAudioEncCodecName, "ABCDEFGHIJKLMNOP", 16);  // no NUL in the field
    PrintVoice(&record);
    const std::vector<std::string> lines = log_lines();
    // The fixed indexes below reach up to 47, so a shorter log has to stop the test here.
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines[0], "Print Voice Param\n");
    EXPECT_EQ(lines[1], "Voice Param:\n");
    EXPECT_EQ(lines[3], "Local IP Address:0.0.0.0\n");
    EXPECT_EQ(lines[4], "Audio Param\n");
    EXPECT_EQ(lines[47], "Video Send Recv:0\n");
    EXPECT_TRUE(logged("Audio Enc Codec Name:ABCDEFGHIJKLMNOP\n"));
    EXPECT_TRUE(logged("Audio SRTP Encode Option:(1 AES_CM_128_HMAC_SHA1_80)\n"));
    EXPECT_TRUE(logged("Audio SRTP Decode Option:(1 AES_CM_128_HMAC_SHA1_80)\n"));
    EXPECT_TRUE(logged("Video SRTP Encode Option:()\n"));
    EXPECT_TRUE(logged("Video Local Port:11782\n"));
    for (const std::string& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace talk_test
