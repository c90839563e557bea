// Call transfer between the sipua program and baresip (support::Baresip) inside netns-run: the
// account alice registers at kamailio on eth0's address; bob and carol are baresip on loopback.
// - bob refers his call with the phone to carol, who answers or refuses: the phone's INVITE to
//   carol and its sipfrag NOTIFYs to bob; once through kamailio as record-routing proxy, where
//   the REFER and the NOTIFYs follow the route;
// - bob refers carol to the phone, which answers her call;
// - the phone refers bob to carol blind (carol answers or refuses) and attended (carol's call
//   established: Replaces naming it; carol's call still ringing: cancelled, no REFER).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/baresip.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/sip_records.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace reg_peer {
namespace {

using support::Baresip;
using support::BaresipEvent;
using support::BaresipSipMessage;

constexpr int kPhonePort = 5060;
constexpr WPARAM kCall = 7101;        // the phone's call with bob
constexpr WPARAM kTargetCall = 7102;  // the phone's call with carol
constexpr milliseconds kWait(10000);
constexpr const char* kBaresipAddress = "127.0.0.1";

// The status and the Subscription-State of a sipfrag NOTIFY.
struct Progress {
    int status;
    std::string state;  // "active", "terminated"
    bool operator==(const Progress& other) const { return status == other.status && state == other.state; }
};

void PrintTo(const Progress& progress, std::ostream* out) { *out << progress.status << " " << progress.state; }

// The sipfrag NOTIFYs of the refer subscription that the peer received, one per CSeq, in the
// order they were sent: the notifier does not wait for one NOTIFY's answer before the next, so
// a proxy's workers may hand them over in another order (and a retransmission comes twice).
std::vector<Progress> refer_progress(const Baresip& peer) {
    std::map<long, Progress> by_cseq;
    for (const BaresipSipMessage& message : peer.sip_messages()) {
        if (message.sent || message.method() != "NOTIFY" || message.header("Event").rfind("refer", 0) != 0) continue;
        const std::string state = message.header("Subscription-State");
        by_cseq.emplace(std::atol(message.header("CSeq").c_str()),
                        Progress{message.body.rfind("SIP/2.0 ", 0) == 0 ? std::atoi(message.body.c_str() + 8) : 0,
                                 state.substr(0, state.find(';'))});
    }
    std::vector<Progress> progress;
    for (const auto& [cseq, notified] : by_cseq) progress.push_back(notified);
    return progress;
}

// Waits until the peer has received the NOTIFY that ends the refer subscription.
std::vector<Progress> final_refer_progress(const Baresip& peer) {
    support::wait_until(
        [&] {
            const std::vector<Progress> progress = refer_progress(peer);
            return !progress.empty() && progress.back().state == "terminated";
        },
        kWait);
    return refer_progress(peer);
}

// Waits until the peer has received the NOTIFYs `expected`; the terminating one may come first.
std::vector<Progress> refer_progress_of(const Baresip& peer, const std::vector<Progress>& expected) {
    support::wait_until([&] { return refer_progress(peer) == expected; }, kWait);
    return refer_progress(peer);
}

// A URI's %XX escapes decoded.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(at + 1, 2).c_str(), nullptr, 16));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The value of a header parameter ("tag") of a From or To value.
std::string header_param(const std::string& value, const std::string& name) {
    const size_t at = value.find(";" + name + "=");
    if (at == std::string::npos) return "";
    const size_t begin = at + name.size() + 2;
    return value.substr(begin, value.find_first_of(";>", begin) - begin);
}

class TransferBaresipTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        SUPPORT_REQUIRE(Baresip::available(), "baresip is not installed");
        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
        registrar_ = std::make_unique<support::KamailioRegistrar>(root_, options);
        Account account = account_at(registrar_->port(), registrar_->account().password);
        account.user = registrar_->account().user;
        account.expires = 300;
        account.listen_port = kPhonePort;
        account.sections = support::sip_peer::kPcmuSection;
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        phone_->start();
        ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, kWait)) << phone_->output();
    }

    // bob or carol on loopback.
    Baresip& peer(std::unique_ptr<Baresip>& slot, const std::string& user, const std::string& answer_mode = "auto",
                  const std::string& outbound = "") {
        Baresip::Options options;
        options.user = user;
        options.address = kBaresipAddress;
        options.answer_mode = answer_mode;
        options.outbound = outbound;
        slot = std::make_unique<Baresip>(root_, options);
        return *slot;
    }
    static std::string phone_uri() { return "sip:alice@" + std::string(kLocalAddress); }

    // The first message of that id to the phone application that `match` accepts (within 10 s).
    std::optional<support::QueueMessage> wait_for(MSGID id, const support::MessageMatch& match = support::any_message()) {
        std::optional<support::QueueMessage> found;
        support::wait_until(
            [&] {
                for (const support::QueueMessage& message : phone_->messages(id))
                    if (match(message)) {
                        found = message;
                        return true;
                    }
                return false;
            },
            kWait);
        return found;
    }
    static support::MessageMatch for_call(WPARAM call) {
        return [call](const support::QueueMessage& message) { return message.wparam == call; };
    }
    bool posted(MSGID id, WPARAM call) {
        for (const support::QueueMessage& message : phone_->messages(id))
            if (message.wparam == call) return true;
        return false;
    }
    // Answers the next incoming call of the phone; its call id, 0 when none came.
    WPARAM answer_incoming() {
        const auto income = wait_for(PHONE_MSG_CALL_INCOME);
        if (!income) return 0;
        phone_->post(0, SIP_MSG_ANSWER_CALL, income->wparam, 0);
        return income->wparam;
    }
    // The phone calls the peer; true once the call is established.
    bool call(WPARAM call_id, const Baresip& callee) {
        phone_->post(0, SIP_MSG_CALL_INVITE, call_id, 0, callee.uri());
        return wait_for(PHONE_MSG_CALL_ESTABLISHED, for_call(call_id)).has_value();
    }
    static bool closed(Baresip& peer) { return peer.wait_for_event("CALL_CLOSED", kWait).has_value(); }

    std::string diagnostics() const {
        std::string text = "sipua:\n" + phone_->output();
        for (const auto* slot : {&bob_, &carol_})
            if (*slot) text += "\n" + (*slot)->aor() + ":\n" + (*slot)->output();
        if (proxy_) text += "\nproxy:\n" + proxy_->log();
        return text;
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> registrar_;
    std::unique_ptr<support::KamailioRegistrar> proxy_;
    std::unique_ptr<Phone> phone_;
    std::unique_ptr<Baresip> bob_;
    std::unique_ptr<Baresip> carol_;
};

// ---- baresip refers its call with the phone ----------------------------------------------------------

struct TransfereeCase {
    const char* name;
    bool carol_answers;
    bool through_proxy;  // bob's requests and the phone's in his dialog pass kamailio
};

void PrintTo(const TransfereeCase& c, std::ostream* out) { *out << c.name; }

class PhoneAsTransfereeTest : public TransferBaresipTest, public ::testing::WithParamInterface<TransfereeCase> {};

TEST_P(PhoneAsTransfereeTest, CallsTheTargetAndReportsItsProgressToTheTransferor) {
    const TransfereeCase& c = GetParam();
    std::string outbound;
    if (c.through_proxy) {
        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);
        options.config = PHONE_PEER_KAMAILIO "/proxy.cfg";
        proxy_ = std::make_unique<support::KamailioRegistrar>(root_, options);
        outbound = "sip:" + std::string(kLocalAddress) + ":" + std::to_string(proxy_->port()) + ";lr";
    }
    Baresip& bob = peer(bob_, "bob", "auto", outbound);
    Baresip& carol = peer(carol_, "carol", c.carol_answers ? "auto" : "manual");

    bob.command("dial " + phone_uri());
    const WPARAM original = answer_incoming();
    ASSERT_NE(original, 0u) << diagnostics();
    ASSERT_TRUE(bob.wait_for_event("CALL_ESTABLISHED", kWait)) << diagnostics();

    bob.command("transfer " + carol.uri());
    const auto transferred = wait_for(PHONE_MSG_CALL_BE_TRANSFERED);
    ASSERT_TRUE(transferred) << diagnostics();
    EXPECT_EQ(transferred->wparam, original);
    const WPARAM placed = static_cast<WPARAM>(transferred->lparam);
    EXPECT_NE(placed, original);
    ASSERT_EQ(transferred->extra.size(), support::kUserInfoSize);
    const support::UserInfoFields target = support::decode_user_info(transferred->extra.data(), transferred->extra.size());
    EXPECT_EQ(target.user, "carol");
    EXPECT_EQ(target.host, kBaresipAddress);
    EXPECT_TRUE(bob.wait_for_sip(support::sip_response(202, "REFER", false), kWait)) << diagnostics();

    // The phone's INVITE names bob as the one who referred it.
    const auto invite = carol.wait_for_sip(support::sip_request("INVITE", false), kWait);
    ASSERT_TRUE(invite) << diagnostics();
    EXPECT_EQ(invite->start_line, "INVITE " + carol.uri() + " SIP/2.0");
    EXPECT_EQ(invite->header("Referred-By"), "<" + bob.aor() + ">") << invite->text;
    if (!c.carol_answers) {
        ASSERT_TRUE(carol.wait_for_event("CALL_INCOMING", kWait)) << diagnostics();
        carol.command("hangup");
    }

    const std::vector<Progress> expected{{180, "active"}, {c.carol_answers ? 200 : 486, "terminated"}};
    EXPECT_EQ(refer_progress_of(bob, expected), expected) << diagnostics();
    if (c.carol_answers) {
        // bob ends his call once the NOTIFY of carol's 200 came; the phone's new call stays.
        const auto bob_closed = bob.wait_for_event("CALL_CLOSED", kWait);
        ASSERT_TRUE(bob_closed) << diagnostics();
        EXPECT_EQ(bob_closed->param, "Call transfered");
        EXPECT_TRUE(wait_for(PHONE_MSG_CALL_FINISHED, for_call(original))) << diagnostics();
        EXPECT_TRUE(wait_for(PHONE_MSG_CALL_ESTABLISHED, for_call(placed))) << diagnostics();
        EXPECT_TRUE(carol.wait_for_event("CALL_ESTABLISHED", kWait)) << diagnostics();
        phone_->post(0, SIP_MSG_CALL_HANGUP, placed, 0);
        EXPECT_TRUE(closed(carol)) << diagnostics();
    } else {
        // The transfer failed; the phone leaves its call with bob as it is, and baresip's menu
        // ends it on the failure.
        const auto failed = bob.wait_for_event("TRANSFER_FAILED", kWait);
        ASSERT_TRUE(failed) << diagnostics();
        EXPECT_EQ(failed->param.rfind("486", 0), 0u) << failed->json;
        EXPECT_TRUE(bob.wait_for_sip(support::sip_request("BYE", true), kWait)) << diagnostics();
        EXPECT_TRUE(wait_for(PHONE_MSG_CALL_FINISHED, for_call(original))) << diagnostics();
        for (const BaresipSipMessage& message : bob.sip_messages())
            EXPECT_FALSE(!message.sent && message.method() == "BYE") << message.text;
    }

    const std::string proxy_endpoint =
        c.through_proxy ? std::string(kLocalAddress) + ":" + std::to_string(proxy_->port()) : "";
    for (const BaresipSipMessage& message : bob.sip_messages()) {
        if (message.sent || message.method() != "NOTIFY") continue;
        EXPECT_EQ(message.header("Content-Type"), "message/sipfrag") << message.text;
        if (c.through_proxy) {
            EXPECT_EQ(message.source, proxy_endpoint) << message.text;
        }
    }
    if (c.through_proxy) {
        // The REFER and both NOTIFYs passed the proxy, the phone's NOTIFYs by the route it recorded;
        // a NOTIFY sent again under load is logged again with its CSeq.
        const std::string log = proxy_->log();
        EXPECT_NE(log.find("routed: REFER "), std::string::npos) << log;
        std::set<std::string> notify_cseqs;
        for (size_t at = log.find("routed: NOTIFY "); at != std::string::npos; at = log.find("routed: NOTIFY ", at + 1)) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            const size_t cseq = line.find(" cseq=");
            const size_t begin = cseq != std::string::npos ? cseq + 6 : line.size();
            notify_cseqs.insert(line.substr(begin, line.find(' ', begin) - begin));
            EXPECT_NE(line.find("route=<sip:" + proxy_endpoint + ";lr"), std::string::npos) << line;
        }
        EXPECT_EQ(notify_cseqs.size(), 2u) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PhoneAsTransfereeTest,
                         ::testing::Values(TransfereeCase{"CarolAnswers", true, false},
                                           TransfereeCase{"CarolRefuses", false, false},
                                           TransfereeCase{"CarolAnswersThroughProxy", true, true}),
                         [](const ::testing::TestParamInfo<TransfereeCase>& c) { return std::string(c.param.name); });

// ---- baresip refers its call to the phone -------------------------------------------------------------

TEST_F(TransferBaresipTest, BaresipRefersCarolToThePhoneWhichAnswers) {
    Baresip& bob = peer(bob_, "bob");
    Baresip& carol = peer(carol_, "carol");
    carol.command("dial " + bob.uri());
    ASSERT_TRUE(bob.wait_for_event("CALL_ESTABLISHED", kWait)) << diagnostics();
    ASSERT_TRUE(carol.wait_for_event("CALL_ESTABLISHED", kWait)) << diagnostics();

    bob.command("transfer " + phone_uri());
    const WPARAM incoming = answer_incoming();
    ASSERT_NE(incoming, 0u) << diagnostics();
    EXPECT_TRUE(wait_for(PHONE_MSG_CALL_ESTABLISHED, for_call(incoming))) << diagnostics();
    const auto invite = carol.wait_for_sip(
        [](const BaresipSipMessage& message) {
            return message.sent && message.start_line == "INVITE " + phone_uri() + " SIP/2.0";
        },
        kWait);
    ASSERT_TRUE(invite) << diagnostics();
    EXPECT_EQ(invite->destination, std::string(kLocalAddress) + ":" + std::to_string(kPhonePort));

    // carol's NOTIFY of the phone's 200 ends bob's call with her.
    const auto bob_closed = bob.wait_for_event("CALL_CLOSED", kWait);
    ASSERT_TRUE(bob_closed) << diagnostics();
    EXPECT_EQ(bob_closed->param, "Call transfered");
    EXPECT_EQ(final_refer_progress(bob).back(), (Progress{200, "terminated"}));
    phone_->post(0, SIP_MSG_CALL_HANGUP, incoming, 0);
    EXPECT_TRUE(carol.wait_for_event("CALL_CLOSED", kWait, [&](const BaresipEvent& event) {
        return event.peer_uri == phone_uri();
    })) << diagnostics();
}

// ---- the phone refers baresip ------------------------------------------------------------------------

class PhoneAsTransferorTest : public TransferBaresipTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PhoneAsTransferorTest, BlindTransferReportsTheTargetsAnswer) {
    const bool carol_answers = GetParam();
    Baresip& bob = peer(bob_, "bob");
    Baresip& carol = peer(carol_, "carol", carol_answers ? "auto" : "manual");
    ASSERT_TRUE(call(kCall, bob)) << diagnostics();

    phone_->post(0, SIP_MSG_REQUEST_TRANSFER, kCall, 0, carol.uri());
    const auto refer = bob.wait_for_sip(support::sip_request("REFER", false), kWait);
    ASSERT_TRUE(refer) << diagnostics();
    EXPECT_EQ(refer->header("Refer-To"), "<" + carol.uri() + ">") << refer->text;
    std::string from = refer->header("From");
    from.erase(from.find(";tag="), std::string::npos);
    EXPECT_EQ(refer->header("Referred-By"), from) << refer->text;
    EXPECT_EQ(refer->header("Event"), "refer") << refer->text;
    if (!carol_answers) {
        ASSERT_TRUE(carol.wait_for_event("CALL_INCOMING", kWait)) << diagnostics();
        carol.command("hangup");
    }

    const auto result = wait_for(PHONE_MSG_TRANSFER_RESULT, for_call(kCall));
    ASSERT_TRUE(result) << diagnostics();
    EXPECT_EQ(result->lparam, carol_answers ? 0 : 1);
    if (carol_answers) {
        // The phone ends its call with bob, who stays with carol.
        EXPECT_TRUE(wait_for(PHONE_MSG_CALL_FINISHED, for_call(kCall))) << diagnostics();
        EXPECT_TRUE(bob.wait_for_sip(support::sip_request("BYE", false), kWait)) << diagnostics();
        const auto with_carol = carol.wait_for_event("CALL_ESTABLISHED", kWait);
        ASSERT_TRUE(with_carol) << diagnostics();
        EXPECT_EQ(with_carol->peer_uri, bob.aor());
    } else {
        EXPECT_FALSE(posted(PHONE_MSG_CALL_FINISHED, kCall));
        EXPECT_NE(bob.command("listcalls").find("ESTABLISHED"), std::string::npos) << diagnostics();
        phone_->post(0, SIP_MSG_CALL_HANGUP, kCall, 0);
        EXPECT_TRUE(wait_for(PHONE_MSG_CALL_FINISHED, for_call(kCall))) << diagnostics();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PhoneAsTransferorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& c) {
                             return c.param ? "CarolAnswers" : "CarolRefuses";
                         });

TEST_F(TransferBaresipTest, AttendedTransferNamesTheTargetsDialogInReplaces) {
    Baresip& bob = peer(bob_, "bob");
    Baresip& carol = peer(carol_, "carol");
    ASSERT_TRUE(call(kCall, bob)) << diagnostics();
    ASSERT_TRUE(call(kTargetCall, carol)) << diagnostics();

    phone_->post(0, SIP_MSG_REQUEST_TRANSFER, kCall, kTargetCall, carol.uri());
    const auto refer = bob.wait_for_sip(support::sip_request("REFER", false), kWait);
    ASSERT_TRUE(refer) << diagnostics();
    const std::string refer_to = refer->header("Refer-To");
    const std::string prefix = "<" + carol.uri() + "?Replaces=";
    ASSERT_EQ(refer_to.rfind(prefix, 0), 0u) << refer_to;
    ASSERT_EQ(refer_to.back(), '>') << refer_to;
    const std::string escaped = refer_to.substr(prefix.size(), refer_to.size() - prefix.size() - 1);
    EXPECT_EQ(escaped.find_first_of(";=@ "), std::string::npos) << refer_to;

    // The phone's dialog with carol as carol saw it: its INVITE and her 200.
    const auto invite = carol.wait_for_sip(support::sip_request("INVITE", false), kWait);
    const auto answer = carol.wait_for_sip(support::sip_response(200, "INVITE", true), kWait);
    ASSERT_TRUE(invite && answer) << diagnostics();
    EXPECT_EQ(unescaped(escaped), invite->header("Call-ID") + ";to-tag=" + header_param(answer->header("To"), "tag") +
                                      ";from-tag=" + header_param(invite->header("From"), "tag"))
        << refer_to;
    EXPECT_TRUE(wait_for(PHONE_MSG_TRANSFER_RESULT, for_call(kCall))) << diagnostics();
}

TEST_F(TransferBaresipTest, AttendedTransferToARingingTargetCancelsItAndSendsNoRefer) {
    Baresip& bob = peer(bob_, "bob");
    Baresip& carol = peer(carol_, "carol", "manual");
    ASSERT_TRUE(call(kCall, bob)) << diagnostics();
    phone_->post(0, SIP_MSG_CALL_INVITE, kTargetCall, 0, carol.uri());
    ASSERT_TRUE(carol.wait_for_event("CALL_INCOMING", kWait)) << diagnostics();
    ASSERT_TRUE(wait_for(PHONE_MSG_CALL_RINGBACK, for_call(kTargetCall))) << diagnostics();

    phone_->post(0, SIP_MSG_REQUEST_TRANSFER, kCall, kTargetCall, carol.uri());
    const auto cancel = carol.wait_for_sip(support::sip_request("CANCEL", false), kWait);
    ASSERT_TRUE(cancel) << diagnostics();
    EXPECT_EQ(cancel->header("Reason"), "SIP;cause=200;text=\"Call completed elsewhere\"") << cancel->text;
    EXPECT_TRUE(wait_for(PHONE_MSG_CALL_FINISHED, for_call(kTargetCall))) << diagnostics();
    const auto result = wait_for(PHONE_MSG_TRANSFER_RESULT, for_call(kCall));
    ASSERT_TRUE(result) << diagnostics();
    EXPECT_EQ(result->lparam, 1);
    EXPECT_TRUE(closed(carol)) << diagnostics();
    for (const BaresipSipMessage& message : bob.sip_messages()) EXPECT_NE(message.method(), "REFER");
    EXPECT_FALSE(posted(PHONE_MSG_CALL_FINISHED, kCall));
    phone_->post(0, SIP_MSG_CALL_HANGUP, kCall, 0);
    EXPECT_TRUE(closed(bob)) << diagnostics();
}

}  // namespace
}  // namespace reg_peer
