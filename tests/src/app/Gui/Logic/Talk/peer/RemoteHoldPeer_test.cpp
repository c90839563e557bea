// A remote hold end to end with baresip as the far end: baresip calls the phone through kamailio,
// the user answers through guiapp's control socket, then baresip holds the call and resumes it;
// the phone's media follows each time (the voice engine's requests).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "CallScenario.h"
#include "support/baresip.h"
#include "support/env.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using std::chrono::milliseconds;

// The media records the voice engine got for the call after the n-th request.
std::vector<support::VoiceParamFields> media_after(const CallPhone& phone, size_t from) {
    std::vector<support::VoiceParamFields> found;
    const auto requests = phone.voice().messages();
    for (size_t i = from; i < requests.size(); ++i)
        if ((requests[i].id == call_peer::kVoiceTalk && requests[i].lparam == 1) || requests[i].id == call_peer::kVoiceNetwork)
            if (requests[i].extra.size() == support::kVoiceParamSize)
                found.push_back(support::decode_voice_param(requests[i].extra.data(), requests[i].extra.size()));
    return found;
}

TEST(RemoteHoldPeer, BaresipsHoldAndResumeMoveThePhonesMedia) {
    SUPPORT_REQUIRE(support::in_test_namespace() && support::KamailioRegistrar::available(),
                    "needs netns-run and kamailio");
    SUPPORT_REQUIRE(support::Baresip::available(), "baresip is not installed");
    CallPhone phone;
    support::Baresip::Options options;
    options.user = "2003";
    options.address = call_peer::kCallerAddress;
    support::Baresip far_end(phone.root(), options);
    far_end.command(std::string("dial sip:") + call_peer::kPhoneUser + "@" + call_peer::kProxyAddress);
    ASSERT_TRUE(phone.rings(0, milliseconds(10000))) << far_end.output() << phone.diagnostics();
    EXPECT_EQ(phone.control("answer"), "ok\n");
    ASSERT_TRUE(far_end.wait_for_event("CALL_ESTABLISHED", milliseconds(10000))) << far_end.output();
    ASSERT_TRUE(phone.media_start(milliseconds(5000)));
    const auto talking = media_after(phone, 0);
    ASSERT_FALSE(talking.empty());

    size_t from = phone.voice().messages().size();
    far_end.command("hold");
    ASSERT_TRUE(support::wait_until([&] { return !media_after(phone, from).empty(); }, milliseconds(5000)))
        << far_end.output() << phone.diagnostics();
    const auto held = media_after(phone, from).back();
    EXPECT_NE(held.audio_send_recv, talking.back().audio_send_recv) << "the held call's direction";

    from = phone.voice().messages().size();
    far_end.command("resume");
    ASSERT_TRUE(far_end.wait_for_sip(support::sip_response(200, "INVITE", false), milliseconds(5000)));
    ASSERT_TRUE(support::wait_until([&] { return !media_after(phone, from).empty(); }, milliseconds(5000)))
        << far_end.output() << phone.diagnostics();
    EXPECT_EQ(media_after(phone, from).back().audio_send_recv, talking.back().audio_send_recv);
    EXPECT_EQ(phone.control("hangup"), "ok\n");
    EXPECT_TRUE(far_end.wait_for_event("CALL_CLOSED", milliseconds(10000))) << far_end.output();
}

}  // namespace
