// The call-logic driver's virtual clock: the main thread's timers expire only as the clock moves,
// in deadline order and once per interval; its sleeps move the clock on; and what the call logic
// posts is read back in order, and what it is fed arrives as sent.
#include <gtest/gtest.h>

#include <vector>

#include "orv_misc.h"
#include "orvmsghandler.h"
#include "support/phone_root.h"
#include "support/sip_records.h"
#include "support/talk_driver.h"

namespace {

std::vector<WPARAM> g_expiries;

int KeepExpiry(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message == TM_TIMER && msg.wParam >= 0x7000 && msg.wParam < 0x8000) g_expiries.push_back(msg.wParam);
    return 0;
}

TEST(TalkDriver, TimersRunOnTheVirtualClockAndSleepsMoveIt) {
    support::PhoneRoot root;
    support::TalkDriver driver(root);
    g_expiries.clear();
    OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, KeepExpiry);
    driver.run([] {
        timerSetThreadTimer(0x7002, 30);
        timerSetThreadTimer(0x7001, 20);
        timerSetThreadTimer(0x7003, 20);  // the same deadline as 0x7001: after it
    });
    EXPECT_TRUE(driver.timer_running(0x7001));
    EXPECT_EQ(driver.timer_interval(0x7002), 30);
    driver.advance(19);
    EXPECT_TRUE(driver.run([] { return g_expiries.empty(); }));
    driver.advance(41);  // up to 60 ms
    EXPECT_EQ(driver.run([] { return g_expiries; }),
              (std::vector<WPARAM>{0x7001, 0x7003, 0x7002, 0x7001, 0x7003, 0x7002, 0x7001, 0x7003}));
    driver.run([] {
        g_expiries.clear();
        EXPECT_EQ(timerKillThreadTimer(0x7001), 1);
        EXPECT_EQ(timerKillThreadTimer(0x7001), 0);
        timerKillThreadTimer(0x7002);
        timerSetThreadTimer(0x7003, 100);  // set again: from now
        orvSleep(250);                      // the clock moves; the expiry follows the step
        EXPECT_TRUE(g_expiries.empty());
    });
    EXPECT_EQ(driver.now_ms(), 310);
    EXPECT_EQ(driver.sleeps(), (std::vector<int>{250}));
    EXPECT_EQ(driver.run([] { return g_expiries; }), (std::vector<WPARAM>{0x7003}));
    EXPECT_FALSE(driver.timer_running(0x7001));
    driver.run([] { timerKillThreadTimer(0x7003); });
    OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, KeepExpiry);
}

TEST(TalkDriver, PostsOfTheMainThreadAreReadBackInOrderAndCleared) {
    support::PhoneRoot root;
    support::TalkDriver driver(root);
    driver.run([] {
        for (int n = 1; n <= 3; ++n) msgPostMsgToThread(msgGetThreadByName("voRerizi"), 0x70001, n, 0);
    });
    const auto posted = driver.posted("voRerizi");
    ASSERT_EQ(posted.size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(posted[static_cast<std::size_t>(n)].wparam, n + 1);
    driver.clear();
    EXPECT_TRUE(driver.posted("voRerizi").empty());
    driver.post(0x30099, 4, 5, "text");  // reaches the registry on the main thread
    const auto seen = driver.dispatched(0x30099);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].extra, "text");

    support::VoiceParamFields media;  // a record as the SIP program sends it arrives byte for byte
    media.local_ip = "127.0.0.1";
    media.audio_local_port = 11780;
    media.audio_enc_codec_name = "PCMU";
    driver.post(PHONE_MSG_CALL_ESTABLISHED, 7, 0, support::encode_voice_param(media));
    const auto established = driver.dispatched(PHONE_MSG_CALL_ESTABLISHED);
    ASSERT_EQ(established.size(), 1u);
    EXPECT_EQ(support::decode_voice_param(established[0].extra.data(), established[0].extra.size()), media);
    EXPECT_THROW(driver.queue("app_nothing"), std::invalid_argument);
}

}  // namespace
