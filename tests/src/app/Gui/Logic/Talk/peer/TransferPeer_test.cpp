// Transfers by the user end to end: the phone calls a far end through kamailio and transfers it,
// blind to a number, attended to a consultation call or semi-attended to a ringing one; the far
// ends' traces show the hold re-INVITEs, the REFER and its Replaces, and what becomes of the
// phone's leg.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "CallScenario.h"
#include "support/env.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using call_peer::TracedMessage;
using std::chrono::milliseconds;

constexpr int kActionTransfer = 16;

bool peers_available() {
    return support::in_test_namespace() && support::sipp_available() && support::KamailioRegistrar::available();
}

#define REQUIRE_PEERS() SUPPORT_REQUIRE(peers_available(), "needs netns-run, sipp and kamailio")

bool answered(const support::SippServer& far_end) {
    return support::wait_until([&] { return !call_peer::traced(far_end.messages(), "ACK ").empty(); },
                               milliseconds(10000));
}

// The re-INVITEs that a far end received that hold it.
std::vector<TracedMessage> holds(const std::string& trace) {
    std::vector<TracedMessage> found;
    const auto invites = call_peer::traced(trace, "INVITE ");
    for (size_t i = 1; i < invites.size(); ++i) {
        const std::string body = invites[i].body();
        if (body.find("a=sendonly") != std::string::npos || body.find("a=inactive") != std::string::npos)
            found.push_back(invites[i]);
    }
    return found;
}

// %XX escapes decoded.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A tag parameter of a header value.
std::string tag_of(const std::string& value) {
    const size_t at = value.find(";tag=");
    if (at == std::string::npos) return "";
    return value.substr(at + 5, value.find_first_of(";> \r", at + 5) - at - 5);
}

// Blind transfer: the call is held, then the REFER names the number at the account's server
// without Replaces. The far end's sipfrag 200 ends the phone's leg with "HangUpAfterSuccessTrans"
// 1 and leaves it to the far end with 0 (the phone's screen of the call is gone either way); a
// failure sipfrag brings the call back, ringing, as a recall that the user can hang up.
TEST(TransferPeer, ABlindTransferHoldsThenRefersToTheNumber) {
    REQUIRE_PEERS();
    struct Case {
        const char* what;
        const char* sipfrag;
        const char* hang_up;  // "HangUpAfterSuccessTrans"
        bool ends;            // the phone ends its leg on the report
        bool recall;
    };
    const Case cases[] = {
        {"success, hang up", "200 OK", "1", true, false},
        {"success, stay", "200 OK", "0", false, false},
        {"failure", "486 Busy Here", "1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallPhone phone(call_peer::settings({{"HangUpAfterSuccessTrans", c.hang_up}}));
        auto transferee = phone.far_end("uas_transferee_routed.xml", call_peer::kFarEndAddress, {{"sipfrag", c.sipfrag}});
        EXPECT_EQ(phone.control("dial 1204"), "ok\n");
        ASSERT_TRUE(answered(*transferee)) << phone.diagnostics();
        ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
        const size_t rung = phone.voice_requests(call_peer::kVoiceRing, 1).size();
        EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");  // the target's screen
        EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer) + " 0 0 1299"), "ok\n");
        ASSERT_TRUE(support::wait_until(
            [&] { return !call_peer::traced(transferee->messages(), "SIP/2.0 200 ").empty() &&
                         call_peer::traced(transferee->messages(), "SIP/2.0 200 ").back().header("CSeq").find("NOTIFY") !=
                             std::string::npos; },
            milliseconds(10000)))
            << transferee->messages() << phone.diagnostics();
        if (c.ends) {
            EXPECT_TRUE(transferee->wait(milliseconds(10000))) << transferee->messages();
        } else {
            std::this_thread::sleep_for(milliseconds(1500));
            EXPECT_TRUE(call_peer::traced(transferee->messages(), "BYE ").empty()) << "the leg stays";
        }
        if (c.recall) {
            EXPECT_TRUE(phone.rings(rung, milliseconds(5000))) << phone.diagnostics();
            EXPECT_TRUE(phone.shows("CDlgRingingUI", milliseconds(5000)));
        }
        if (c.recall) {
            EXPECT_EQ(phone.control("hangup"), "ok\n");
            EXPECT_TRUE(transferee->wait(milliseconds(10000))) << transferee->messages();
        }
        const std::string trace = transferee->messages();
        const auto held = holds(trace);
        const auto refers = call_peer::traced(trace, "REFER ");
        ASSERT_EQ(held.size(), 1u) << trace;
        ASSERT_EQ(refers.size(), 1u) << trace;
        EXPECT_LT(held[0].at, refers[0].at) << "the hold comes first";
        const std::string target = refers[0].header("Refer-To");
        EXPECT_NE(target.find(std::string("sip:1299@") + call_peer::kProxyAddress), std::string::npos) << target;
        EXPECT_EQ(target.find("Replaces"), std::string::npos) << target;
        const auto byes = call_peer::traced(trace, "BYE ");
        ASSERT_EQ(byes.size(), c.ends || c.recall ? 1u : 0u) << trace;
        const auto notifies = call_peer::traced(trace, "NOTIFY ", false);
        ASSERT_EQ(notifies.size(), 1u);
        if (!byes.empty()) {
            EXPECT_GT(byes[0].at, notifies[0].at);
        }
        // The transfer target's screen gave the focus back without asking for a focus it had.
        EXPECT_EQ(phone.guiapp_output().find("m_pFocusedSession == pSession"), std::string::npos)
            << phone.guiapp_output();
    }
}

// The pause between the hold and the blind transfer's REFER runs on a timer: while it runs, the
// phone answers at once, and the REFER is still to come.
TEST(TransferPeer, TheBlindTransfersPauseLeavesThePhoneServed) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"HangUpAfterSuccessTrans", "1"}}));
    auto transferee = phone.far_end("uas_transferee_routed.xml", call_peer::kFarEndAddress, {{"sipfrag", "200 OK"}});
    EXPECT_EQ(phone.control("dial 1204"), "ok\n");
    ASSERT_TRUE(answered(*transferee)) << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
    const std::string answers = phone.control("action " + std::to_string(kActionTransfer) + " 0 0 1299\ndump\n");
    EXPECT_EQ(answers.substr(0, 3), "ok\n");
    EXPECT_NE(answers.find("\ntalk_session "), std::string::npos) << answers;
    EXPECT_TRUE(call_peer::traced(transferee->messages(), "REFER ").empty()) << "not before the pause";
    EXPECT_TRUE(transferee->wait(milliseconds(10000))) << transferee->messages() << phone.diagnostics();
    EXPECT_EQ(call_peer::traced(transferee->messages(), "REFER ").size(), 1u);
}

// A target that keeps the consultation call after the attended transfer (it takes no Replaces)
// gets the phone's BYE for it once the transfer has its result: the phone keeps no dialog that no
// screen shows.
TEST(TransferPeer, AConsultationTheTargetKeepsIsEndedByThePhone) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"HoldTranDelay", "0"}, {"HangUpAfterSuccessTrans", "1"}}));
    auto transferee = phone.far_end("uas_transferee_routed.xml", call_peer::kFarEndAddress, {{"sipfrag", "200 OK"}});
    auto target = phone.far_end("uas_call_answered_holdable.xml", call_peer::kOtherAddress);
    EXPECT_EQ(phone.control("dial 1204"), "ok\n");
    ASSERT_TRUE(answered(*transferee)) << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
    EXPECT_EQ(phone.control("dial 2002"), "ok\n");
    ASSERT_TRUE(answered(*target)) << target->messages() << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
    ASSERT_TRUE(transferee->wait(milliseconds(15000))) << transferee->messages() << phone.diagnostics();
    // The screen is idle, and the consultation's dialog ends too.
    EXPECT_TRUE(target->wait(milliseconds(10000))) << target->messages() << phone.diagnostics();
    const auto byes = call_peer::traced(target->messages(), "BYE ");
    ASSERT_EQ(byes.size(), 1u) << target->messages();
    EXPECT_EQ(byes[0].header("Call-ID"), call_peer::traced(target->messages(), "INVITE ").front().header("Call-ID"));
    EXPECT_NE(phone.control("dump").find("\ntalk_session -1\n"), std::string::npos);
}

// Attended transfer: the first call is held while the consultation is placed; at the transfer,
// with "HoldTranDelay" 500, the consultation is held and the first call (held already, so nothing
// goes out for it), each followed by the delay, so the REFER comes after the consultation's hold
// (the order is asserted here; the pauses themselves are shown on the talk routine's clock by its
// tests); it names the consultation's dialog in Replaces.
TEST(TransferPeer, AnAttendedTransferHoldsBothCallsApartAndReplacesTheConsultation) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"HoldTranDelay", "500"}, {"HangUpAfterSuccessTrans", "1"}}));
    auto transferee = phone.far_end("uas_transferee_routed.xml", call_peer::kFarEndAddress, {{"sipfrag", "200 OK"}});
    auto target = phone.far_end("uas_call_answered_holdable.xml", call_peer::kOtherAddress);
    EXPECT_EQ(phone.control("dial 1204"), "ok\n");
    ASSERT_TRUE(answered(*transferee)) << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
    EXPECT_EQ(phone.control("dial 2002"), "ok\n");  // the consultation, from the target's screen
    ASSERT_TRUE(answered(*target)) << target->messages() << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
    ASSERT_TRUE(transferee->wait(milliseconds(15000))) << transferee->messages() << phone.diagnostics();

    const std::string consultation = target->messages();
    const auto target_holds = holds(consultation);
    const auto first_holds = holds(transferee->messages());
    const auto refers = call_peer::traced(transferee->messages(), "REFER ");
    ASSERT_EQ(target_holds.size(), 1u) << consultation;
    ASSERT_EQ(first_holds.size(), 1u) << transferee->messages();
    ASSERT_EQ(refers.size(), 1u) << transferee->messages();
    EXPECT_LT(first_holds[0].at, target_holds[0].at);
    EXPECT_LT(target_holds[0].at, refers[0].at);

    // The consultation's dialog: its Call-ID, the phone's tag and the target's.
    const TracedMessage invite = call_peer::traced(consultation, "INVITE ").front();
    const TracedMessage ok = call_peer::traced(consultation, "SIP/2.0 200 ", false).front();
    const std::string refer_to = unescaped(refers[0].header("Refer-To"));
    EXPECT_NE(refer_to.find("sip:2002@"), std::string::npos) << refer_to;
    EXPECT_NE(refer_to.find("Replaces=" + invite.header("Call-ID")), std::string::npos) << refer_to;
    EXPECT_NE(refer_to.find("to-tag=" + tag_of(ok.header("To"))), std::string::npos) << refer_to;
    EXPECT_NE(refer_to.find("from-tag=" + tag_of(invite.header("From"))), std::string::npos) << refer_to;
}

// The phone calls the transferee (1204), starts a transfer and dials the target (2002), which
// rings: the phone plays the ringback tone; then the user transfers.
void transfer_to_ringing_target(const CallPhone& phone, const support::SippServer& transferee,
                                const support::SippServer& target) {
    EXPECT_EQ(phone.control("dial 1204"), "ok\n");
    ASSERT_TRUE(answered(transferee)) << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
    const size_t from = phone.voice().messages().size();
    EXPECT_EQ(phone.control("dial 2002"), "ok\n");
    ASSERT_TRUE(support::wait_until(
        [&] {
            const auto requests = phone.voice().messages();
            for (size_t i = from; i < requests.size(); ++i)
                if (requests[i].id == call_peer::kVoiceTone && requests[i].wparam == 1 && requests[i].lparam != 0)
                    return true;
            return false;
        },
        milliseconds(10000)))
        << target.messages() << phone.diagnostics();
    EXPECT_EQ(phone.control("action " + std::to_string(kActionTransfer)), "ok\n");
}

// Semi-attended transfer with "SemiAttendedTranSwitch" 0: the consultation still rings when the
// user transfers; it is cancelled first, and the REFER names the number alone.
TEST(TransferPeer, ASemiAttendedTransferCancelsTheRingingConsultationAndRefersToItsNumber) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"SemiAttendedTranSwitch", "0"}, {"HangUpAfterSuccessTrans", "1"}}));
    auto transferee = phone.far_end("uas_transferee_routed.xml", call_peer::kFarEndAddress, {{"sipfrag", "200 OK"}});
    auto target = phone.far_end("uas_cancel.xml", call_peer::kOtherAddress);
    transfer_to_ringing_target(phone, *transferee, *target);
    ASSERT_TRUE(transferee->wait(milliseconds(15000))) << transferee->messages() << phone.diagnostics();
    EXPECT_TRUE(target->wait(milliseconds(5000))) << target->messages();

    const auto refers = call_peer::traced(transferee->messages(), "REFER ");
    ASSERT_EQ(refers.size(), 1u) << transferee->messages();
    const std::string refer_to = unescaped(refers[0].header("Refer-To"));
    EXPECT_NE(refer_to.find("sip:2002@"), std::string::npos) << refer_to;
    EXPECT_EQ(refer_to.find("Replaces"), std::string::npos) << refer_to;
    const auto cancels = call_peer::traced(target->messages(), "CANCEL ");
    ASSERT_EQ(cancels.size(), 1u) << target->messages();
    EXPECT_LT(cancels[0].at, refers[0].at);
}

// With "SemiAttendedTranSwitch" 1 the call logic asks for a transfer that replaces the ringing
// consultation, which has no confirmed dialog to name in a Replaces header: sipua ends the
// consultation as completed elsewhere (its CANCEL carries that Reason), reports the transfer
// failed and sends no REFER; the transferee's call stays up.
TEST(TransferPeer, ASemiAttendedTransferReplacingARingingConsultationEndsItAndSendsNoRefer) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"SemiAttendedTranSwitch", "1"}}));
    auto transferee = phone.far_end("uas_call_answered_holdable.xml", call_peer::kFarEndAddress);
    auto target = phone.far_end("uas_cancel.xml", call_peer::kOtherAddress);
    transfer_to_ringing_target(phone, *transferee, *target);
    ASSERT_TRUE(target->wait(milliseconds(10000))) << target->messages() << phone.diagnostics();

    const auto cancels = call_peer::traced(target->messages(), "CANCEL ");
    ASSERT_EQ(cancels.size(), 1u) << target->messages();
    EXPECT_EQ(cancels[0].header("Reason"), "SIP;cause=200;text=\"Call completed elsewhere\"");
    EXPECT_TRUE(support::wait_until(
        [&] { return phone.sipua_output().find("Call dialog not established!") != std::string::npos; },
        milliseconds(5000)))
        << phone.diagnostics();
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_TRUE(call_peer::traced(transferee->messages(), "REFER ").empty()) << transferee->messages();
    EXPECT_TRUE(call_peer::traced(transferee->messages(), "BYE ").empty()) << transferee->messages();
    EXPECT_FALSE(transferee->wait(milliseconds(0)));
}

}  // namespace
