// Calls of a shared line: the public and private holds of the shared-line messages, and the
// appearance Call-Info of the INVITE in the BYE and the answers.
#include <gtest/gtest.h>

#include <string>

#include "outgoing_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_sca_api.h"

namespace calltest {
namespace {


constexpr int kCall = 611;
// Both values come from the dialled target: its host goes between the brackets and its
// appearance-index=2 follows as the parameter. The last test offers the same line from the peer's
// side.
constexpr const char* kAppearance = "Call-Info: <sip:192.0.2.5>;appearance-index=2\r\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using ScaCallTest = OutgoingTest;

TEST_F(ScaCallTest, PublicAndPrivateHoldsOfASharedLine) {
    line().share_line = 1;
    ASSERT_EQ(dial(kCall, "sip:bob@192.0.2.5;appearance-index=2", SIPUA_INVITE_SCA), 0);
    ASSERT_TRUE(has(last_invite(), kAppearance)) << last_invite();
    peer_answer(kCall, 200, answer_sdp());
    ASSERT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);

    ASSERT_EQ(request(SIP_MSG_BLA_PRIVATE_HOLD, kCall, 1), 0);
    EXPECT_TRUE(has(last_invite(), "Call-Info: <sip:192.0.2.5>;appearance-state=held-private\r\n")) << last_invite();
    EXPECT_TRUE(has(last_invite(), "a=sendonly")) << last_invite();
    // The private mark is back to 0 once the re-INVITE is out, so it cannot leak into the public
    // hold further down.
    EXPECT_EQ(sipua_sca_private_hold(), 0);
    peer_answer(kCall, 200, answer_sdp("a=recvonly\r\n"));
    // The call is resumed and the resume answered before the next hold, so that the second hold
    // starts from an established call again.
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 0), 0);
    peer_answer(kCall, 200, answer_sdp());

    // A public hold is a plain hold; on a bridged line it also marks the seize held.
    ASSERT_EQ(request(SIP_MSG_BLA_PUBLIC_HOLD, kCall, 1), 0);
    EXPECT_TRUE(has(last_invite(), "a=sendonly")) << last_invite();
    EXPECT_FALSE(has(last_invite(), "held-private")) << last_invite();
    // With share_line 1 the public hold leaves the line's bla_state alone; the same request after
    // share_line becomes 2 sets it to held.
    EXPECT_NE(line().bla_state, SIPUA_BLA_SEIZE_HELD);
    peer_answer(kCall, 200, answer_sdp("a=recvonly\r\n"));
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 0), 0);
    peer_answer(kCall, 200, answer_sdp());
    line().share_line = 2;
    ASSERT_EQ(request(SIP_MSG_BLA_PUBLIC_HOLD, kCall, 1), 0);
    EXPECT_EQ(line().bla_state, SIPUA_BLA_SEIZE_HELD);
}

TEST_F(ScaCallTest, ByeOfASharedLineCallCarriesItsAppearance) {
    line().share_line = 1;
    ASSERT_EQ(dial(kCall, "sip:bob@192.0.2.5;appearance-index=2", SIPUA_INVITE_SCA), 0);
    peer_answer(kCall, 200, answer_sdp());
    ASSERT_EQ(request(SIP_MSG_CALL_HANGUP, kCall, 0), 0);
    const auto byes = driver_.sent_texts("BYE");
    // The hangup names no appearance itself, so the Call-Info in the single BYE comes from what
    // the call kept since dialling.
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_TRUE(has(byes[0], kAppearance)) << byes[0];
}

TEST_F(ScaCallTest, AnswersOfASharedLineCallCarryItsAppearance) {
    for (int share_line : {1, 0}) {
        SCOPED_TRACE(share_line);
        line().share_line = share_line;
        reply(0);
        mark();
        // The INVITE carries the Call-Info in both rounds; only the line setting differs. The
        // setting is also part of the identifier, giving sca-1 and sca-0, so the rounds are
        // separate calls.
        offer_call(peer_invite(kAppearance, audio_offer(), "sca-" + std::to_string(share_line) + "@192.0.2.5"));
        const auto ringing = answers(180);
        ASSERT_EQ(ringing.size(), 1u);
        // With share_line 0 the 180 must not echo the header, even though the INVITE had it.
        EXPECT_EQ(has(ringing[0], kAppearance), share_line == 1) << ringing[0];
    }
}

}  // namespace
}  // namespace calltest
