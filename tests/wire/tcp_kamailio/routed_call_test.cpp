// Calls of the harness's stack instance over TCP through kamailio as a record-routing proxy
// ("lr") with sipp on 127.0.0.1, checked on what kamailio logs of each request and on what sipp
// receives after the proxy:
// - the phone calls a sipp UAS, naming the proxy as a loose first Route: the answer's
//   Record-Route, reversed, becomes the route set, so the ACK and the BYE carry it as Route
//   headers with the UAS's Contact as request-URI and go to the proxy over the connection the
//   INVITE opened;
// - a sipp UAC calls the phone through the proxy: the phone's 200 repeats the Record-Route and
//   its BYE carries it in its order.
// With sipp on UDP the proxy record-routes twice (one entry per transport), which shows the
// order of the route set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/wait.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* kLoopback = "127.0.0.1";

// Starts a client transaction of the request with the owner (taken over) and queues the send.
core_transaction_t* send_in_transaction(int kind, core_message_t* request, ecore_tr_owner_t* owner) {
    core_transaction_t* tr = nullptr;
    if (ecore_transaction_init(&tr, kind, ecore_context_get()->engine, request) != 0) {
        core_message_free(request);
        core_util_free(owner);
        return nullptr;
    }
    core_transaction_set_owner(tr, owner);
    core_event_t* event = core_new_outgoing_sipmessage(request);
    event->transactionid = tr->transactionid;
    core_transaction_add_event(tr, event);
    ecore_wakeup();
    return tr;
}

// The BYE of the dialog in its own client transaction.
void hang_up(ecore_call_t* call, ecore_dialog_t* dialog) {
    core_message_t* bye = nullptr;
    if (ecore_generate_bye(&bye, dialog->dialog, "TCP") != 0) return;
    core_transaction_t* tr = send_in_transaction(NICT, bye, ecore_tr_owner_new(call, dialog, nullptr, nullptr));
    if (tr != nullptr) core_list_add(dialog->outgoing, tr, 0);
}

// The caller's answered call: the ACK of the 2xx goes out at once, then the BYE.
void acknowledge_and_hang_up(ecore_event_t* event) {
    ecore_lock();
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_call_dialog_find(event->dialog_id, &call, &dialog) == 0) {
        core_message_t* ack = nullptr;
        if (ecore_generate_request_within_dialog(&ack, "ACK", dialog->dialog, "TCP") == 0) {
            ecore_cb_send_message(nullptr, ack, nullptr, 0, -1);
            core_message_free(ack);
        }
        hang_up(call, dialog);
    }
    ecore_unlock();
}

// The called side hangs up once the caller's ACK arrived.
void hang_up_after_ack(ecore_event_t* event) {
    ecore_lock();
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_call_dialog_find(event->dialog_id, &call, &dialog) == 0) hang_up(call, dialog);
    ecore_unlock();
}

// Every "<...>" of the text, in order.
std::vector<std::string> uris_in(const std::string& text) {
    std::vector<std::string> uris;
    for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
        const size_t close = text.find('>', open);
        if (close == std::string::npos) break;
        uris.push_back(text.substr(open, close - open + 1));
    }
    return uris;
}

// The value of " name=" up to the next space in the line.
std::string field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t begin = at + name.size() + 2;
    return line.substr(begin, line.find(' ', begin) - begin);
}

// kamailio's "routed:" line of the method: its fields (the route last, up to the line's end).
struct Routed {
    std::string proto, source, ruri, route;
};
std::optional<Routed> routed(const std::string& log, const std::string& method) {
    const size_t at = log.find("routed: " + method + " proto=");
    if (at == std::string::npos) return std::nullopt;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const size_t route = line.find(" route=");
    return Routed{field(line, "proto"), field(line, "source"), field(line, "ruri"),
                  route != std::string::npos ? line.substr(route + 7) : ""};
}

// The first message of sipp's trace that it received and that begins with `start`.
std::string received(const std::string& messages, const std::string& start) {
    const std::string marker = "bytes :\n\n" + start;
    const size_t at = messages.find(marker);
    if (at == std::string::npos) return "";
    const size_t begin = at + 9;
    return messages.substr(begin, messages.find("\n\n", begin + start.size()) - begin);
}

// The values of the message's header lines with that name (as sipp traces them), each followed
// by a comma.
std::string headers(const std::string& message, const std::string& name) {
    std::string joined;
    const std::string prefix = "\n" + name + ":";
    for (size_t at = message.find(prefix); at != std::string::npos; at = message.find(prefix, at + 1)) {
        const size_t begin = at + prefix.size();
        joined += message.substr(begin, message.find_first_of("\r\n", begin) - begin) + ",";
    }
    return joined;
}

struct Leg {
    const char* name;
    const char* sipp_transport;  // sipp's side of the proxy
    const char* uri_transport;
};

void PrintTo(const Leg& leg, std::ostream* out) { *out << leg.name; }

// The proxy on a free port of 127.0.0.1 and the phone's stack instance over TCP.
class ProxyTest : public ::testing::TestWithParam<Leg> {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        support::reset_sipua_fakes();
        support::KamailioRegistrar::Options proxy;
        proxy.address = kLoopback;
        proxy.port = support::pick_free_port(kLoopback);
        proxy.config = PHONE_PEER_KAMAILIO "/proxy.cfg";
        proxy_ = std::make_unique<support::KamailioRegistrar>(root_, proxy);
        support::StackHarness::Options phone;
        phone.transport = support::StackHarness::Transport::tcp;
        harness_ = std::make_unique<support::StackHarness>(phone);
        ASSERT_GT(harness_->port(), 0);
    }

    bool happened(int event_type) {
        for (int type : harness_->events())
            if (type == event_type) return true;
        return false;
    }

    std::string diagnostics(const std::string& sipp_messages) {
        std::string phone;
        for (const support::log_line& line : support::logged_lines()) phone += line.text;
        return "kamailio:\n" + proxy_->log() + "\nsipp:\n" + sipp_messages + "\nphone:\n" + phone;
    }

    std::string proxy_port() const { return std::to_string(proxy_->port()); }
    bool sipp_over_tcp() const { return std::string(GetParam().sipp_transport) == "t1"; }

    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> proxy_;
    std::unique_ptr<support::StackHarness> harness_;
};

// The phone calls: its INVITE names the proxy as a loose first Route.
class CallerBehindProxyTest : public ProxyTest {
protected:
    void SetUp() override {
        ProxyTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        support::SippServer::Options uas;
        uas.scenario = TCP_KAMAILIO_SCENARIOS "/uas_routed_call.xml";
        uas.address = kLoopback;
        uas.transport = GetParam().sipp_transport;
        uas.timeout = std::chrono::seconds(20);
        uas_ = std::make_unique<support::SippServer>(root_, uas);
        harness_->set_policy(ECORE_CALL_ANSWERED, acknowledge_and_hang_up);
    }

    // The INVITE to the UAS with the proxy as its loose route, in a new call.
    void call() {
        const std::string to = "<sip:uas@" + std::string(kLoopback) + ":" + std::to_string(uas_->port()) +
                               ";transport=" + GetParam().uri_transport + ">";
        const std::string route = "<sip:" + std::string(kLoopback) + ":" + proxy_port() + ";transport=tcp;lr>";
        harness_->run_on_worker([&] {
            ecore_context_t* context = ecore_context_get();
            ecore_call_t* call = nullptr;
            core_message_t* invite = nullptr;
            ASSERT_EQ(ecore_call_init(&call), 0);
            ecore_list_link_first(context->calls, call);
            ecore_update_ids();
            ASSERT_EQ(ecore_generate_request_out_of_dialog(&invite, "INVITE", to.c_str(), "TCP", "sip:alice@127.0.0.1",
                                                           route.c_str()),
                      0);
            ASSERT_EQ(ecore_dialog_add_contact(invite, nullptr), 0);
            call->outgoing_invite = send_in_transaction(ICT, invite, ecore_tr_owner_new(call, nullptr, nullptr, nullptr));
            ASSERT_NE(call->outgoing_invite, nullptr);
        });
    }

    std::unique_ptr<support::SippServer> uas_;
};

TEST_P(CallerBehindProxyTest, AckAndByeFollowTheReversedRecordRouteThroughTheProxy) {
    call();
    ASSERT_TRUE(support::wait_until([&] { return happened(ECORE_CALL_MESSAGE_ANSWERED); }, milliseconds(10000)))
        << diagnostics(uas_->messages());
    ASSERT_TRUE(uas_->wait(milliseconds(5000))) << diagnostics(uas_->messages());
    const support::SippResult uas = uas_->stop();
    EXPECT_EQ(uas.exit_code, 0) << uas.errors << diagnostics(uas.messages);

    const std::string log = proxy_->log();
    const auto invite = routed(log, "INVITE");
    const auto ack = routed(log, "ACK");
    const auto bye = routed(log, "BYE");
    ASSERT_TRUE(invite && ack && bye) << diagnostics(uas.messages);
    // All three on the one connection the INVITE opened.
    EXPECT_EQ(invite->proto, "tcp");
    EXPECT_EQ(ack->proto, "tcp");
    EXPECT_EQ(bye->proto, "tcp");
    EXPECT_EQ(ack->source, invite->source);
    EXPECT_EQ(bye->source, invite->source);
    // The INVITE leaves without its first Route (out of dialog over TCP): the proxy routes it by
    // its request-URI.
    EXPECT_EQ(invite->route, "<null>");

    // The route set is the answer's Record-Route reversed; loose routing keeps the remote target
    // (the UAS's Contact) as the request-URI.
    const std::string invite_at_uas = received(uas.messages, "INVITE ");
    std::vector<std::string> route_set = uris_in(headers(invite_at_uas, "Record-Route"));
    ASSERT_EQ(route_set.size(), sipp_over_tcp() ? 1u : 2u) << invite_at_uas;
    std::reverse(route_set.begin(), route_set.end());
    EXPECT_NE(route_set.front().find(":" + proxy_port() + ";transport=tcp"), std::string::npos) << route_set.front();
    EXPECT_EQ(uris_in(ack->route), route_set) << ack->route;
    EXPECT_EQ(uris_in(bye->route), route_set) << bye->route;
    const std::string target = "sip:uas@127.0.0.1:" + std::to_string(uas_->port());
    EXPECT_EQ(ack->ruri.rfind(target, 0), 0u) << ack->ruri;
    EXPECT_EQ(bye->ruri.rfind(target, 0), 0u) << bye->ruri;

    // What reached the UAS came through the proxy (its Via on top) and without Route: the route
    // set named only the proxy.
    const std::string proxy_via = "SIP/2.0/" + std::string(GetParam().uri_transport) + " 127.0.0.1:" + proxy_port();
    for (const char* method : {"ACK ", "BYE "}) {
        const std::string message = received(uas.messages, method);
        ASSERT_FALSE(message.empty()) << method << uas.messages;
        EXPECT_EQ(message.rfind(method + target, 0), 0u) << message;
        EXPECT_EQ(headers(message, "Via").find(" " + proxy_via), 0u) << message;
        EXPECT_EQ(headers(message, "Route"), "") << message;
    }
}

// sipp calls the phone through the proxy; the phone answers (its 200 repeats the Record-Route)
// and hangs up after the ACK: its BYE carries the Record-Route in its order.
using CalledBehindProxyTest = ProxyTest;

TEST_P(CalledBehindProxyTest, ByeFollowsTheRecordRouteInOrderThroughTheProxy) {
    harness_->set_policy(ECORE_CALL_ACK, hang_up_after_ack);
    support::SippOptions uac;
    uac.scenario = TCP_KAMAILIO_SCENARIOS "/uac_routed_call.xml";
    uac.remote_address = kLoopback;
    uac.remote_port = proxy_->port();
    uac.local_address = kLoopback;
    uac.transport = GetParam().sipp_transport;
    uac.user = "phone@127.0.0.1:" + std::to_string(harness_->port()) + ";transport=tcp";
    uac.timeout = std::chrono::seconds(15);
    const support::SippResult result = support::run_sipp(root_, uac);
    EXPECT_EQ(result.exit_code, 0) << result.errors << diagnostics(result.messages);
    EXPECT_TRUE(happened(ECORE_CALL_ACK)) << diagnostics(result.messages);

    const auto bye = routed(proxy_->log(), "BYE");
    ASSERT_TRUE(bye) << diagnostics(result.messages);
    EXPECT_EQ(bye->proto, "tcp");
    const std::string answer = received(result.messages, "SIP/2.0 200 ");
    const std::vector<std::string> route_set = uris_in(headers(answer, "Record-Route"));
    ASSERT_EQ(route_set.size(), sipp_over_tcp() ? 1u : 2u) << answer;
    EXPECT_NE(route_set.front().find(":" + proxy_port() + ";transport=tcp"), std::string::npos) << route_set.front();
    EXPECT_EQ(uris_in(bye->route), route_set) << bye->route;
    EXPECT_EQ(bye->ruri.rfind("sip:sipp@127.0.0.1:" + std::to_string(result.local_port), 0), 0u) << bye->ruri;
    const std::string bye_at_uac = received(result.messages, "BYE ");
    EXPECT_EQ(headers(bye_at_uac, "Route"), "") << bye_at_uac;
}

const auto kLegs = ::testing::Values(Leg{"SippOverTcp", "t1", "TCP"}, Leg{"SippOverUdp", "u1", "UDP"});
std::string leg_name(const ::testing::TestParamInfo<Leg>& leg) { return leg.param.name; }
INSTANTIATE_TEST_SUITE_P(Legs, CallerBehindProxyTest, kLegs, leg_name);
INSTANTIATE_TEST_SUITE_P(Legs, CalledBehindProxyTest, kLegs, leg_name);

}  // namespace
