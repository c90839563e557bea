// The stack as caller, registering and publishing client against sipp answering as UAS on
// 127.0.0.1, and as called side of sipp's MESSAGE and OPTIONS: the call API's requests on the
// wire and the events and dialog states that the answers give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_driver.h"
#include "msg/auth.h"
#include "msg/md5.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/stack_wire_test.h"

namespace {

using std::chrono::milliseconds;

// What a policy saw of the dialog of an event.
struct Seen {
    int type = 0;
    int call_id = 0;
    int dialog_id = 0;
    uac_sipp::DialogView dialog;
};

// The value of the header in the last message of a sipp trace that sipp received and whose
// first line begins with `start`; "" when there is none.
std::string received_header(const std::string& messages, const std::string& start, const std::string& name) {
    std::string value;
    for (size_t at = messages.find("message received"); at != std::string::npos;
         at = messages.find("message received", at + 1)) {
        const size_t first = messages.find("\n\n", at);
        if (first == std::string::npos || messages.compare(first + 2, start.size(), start) != 0) continue;
        const size_t end = messages.find("\n\n", first + 2);
        const size_t line = messages.find("\n" + name, first + 1);
        if (line == std::string::npos || line > end) continue;
        const size_t from = messages.find_first_not_of(' ', line + 1 + name.size());
        value = messages.substr(from, messages.find_first_of("\r\n", from) - from);
    }
    return value;
}

std::string md5_hex(const std::string& text) {
    core_md5_ctx_t md5;
    core_md5_init(&md5);
    core_md5_update(&md5, text.data(), text.size());
    uint8_t digest[16];
    core_md5_final(digest, &md5);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Whether the digest credentials (RFC 2617 without qop) answer their nonce for the method.
bool digest_answers(const std::string& credentials, const std::string& method, const std::string& password) {
    core_authorization_t* parsed = nullptr;
    if (core_authorization_init(&parsed) != 0) return false;
    bool valid = false;
    auto unquoted = [](const char* text) {
        std::string value = text != nullptr ? text : "";
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        return value;
    };
    if (core_authorization_parse(parsed, credentials.c_str()) == 0) {
        const std::string ha1 = md5_hex(unquoted(parsed->username) + ":" + unquoted(parsed->realm) + ":" + password);
        const std::string ha2 = md5_hex(method + ":" + unquoted(parsed->uri));
        valid = unquoted(parsed->response) == md5_hex(ha1 + ":" + unquoted(parsed->nonce) + ":" + ha2);
    }
    core_authorization_free(parsed);
    return valid;
}

class UacSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
    }

    // A sipp UAS of the scenario (of this folder, else of the peers' folder when `shared`),
    // listening on its own port until its calls are done.
    std::unique_ptr<support::SippServer> start_uas(const std::string& scenario, bool shared = false, int calls = 1,
                                                   std::vector<std::pair<std::string, std::string>> globals = {}) {
        support::SippServer::Options options;
        options.scenario = std::string(shared ? PHONE_PEER_SCENARIOS : UAC_SIPP_SCENARIOS) + "/" + scenario;
        options.timeout = std::chrono::seconds(20);
        options.calls = calls;
        options.globals = std::move(globals);
        return std::make_unique<support::SippServer>(root_, options);
    }

    // Waits until the UAS has ended its call; sipp's result.
    static support::SippResult finish(support::SippServer& uas) {
        EXPECT_TRUE(uas.wait(milliseconds(15000)));
        return uas.stop();
    }

    static std::string target(const support::SippServer& uas) {
        return "<sip:callee@" + uas.address() + ":" + std::to_string(uas.port()) + ">";
    }

    // On ECORE_CALL_ANSWERED the caller acknowledges the 2xx and hangs up, as the call layer does.
    void acknowledge_and_hang_up() {
        watch(ECORE_CALL_ANSWERED, [](const Seen& seen) {
            EXPECT_EQ(uac_sipp::send_ack(seen.dialog_id), 0);
            EXPECT_EQ(uac_sipp::hang_up(seen.call_id, seen.dialog_id), 0);
        });
    }

    // Places a call to the UAS and waits until its scenario has ended; sipp's result.
    support::SippResult call(support::SippServer& uas) {
        int call_id = 0;
        harness_->run_on_worker([&] { call_id = uac_sipp::send_invite(target(uas)); });
        EXPECT_GT(call_id, 0);
        return finish(uas);
    }

    // Records the event with the state of its dialog, then runs the action (if any) on the worker.
    void watch(int type, std::function<void(const Seen&)> action = nullptr) {
        harness_->set_policy(type, [this, type, action](ecore_event_t* event) {
            Seen seen;
            seen.type = type;
            seen.call_id = event->call_id;
            seen.dialog_id = event->dialog_id;
            ecore_lock();
            seen.dialog = uac_sipp::view_dialog(event->dialog_id);
            if (action) action(seen);
            ecore_unlock();
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
        });
    }

    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    // Waits until an event of the type was seen; false after the time.
    bool wait_for(int type, milliseconds time = milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<int> types = harness_->events();
            if (std::find(types.begin(), types.end(), type) != types.end()) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    // The call events of the harness in order, without the others.
    std::vector<int> call_events() {
        std::vector<int> types;
        for (int type : harness_->events())
            if (type == ECORE_CALL_PROCEEDING || type == ECORE_CALL_RINGING || type == ECORE_CALL_ANSWERED)
                types.push_back(type);
        return types;
    }

    support::PhoneRoot root_;
    // What the policies saw; declared before the harness, whose thread they run on, so that they
    // outlive it.
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::unique_ptr<support::StackHarness> harness_;
};

TEST_F(UacSippTest, CallAnswered100Then180Then200) {
    const auto uas = start_uas("uas_call.xml");
    watch(ECORE_CALL_PROCEEDING);
    watch(ECORE_CALL_RINGING);
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    ASSERT_TRUE(wait_for(ECORE_CALL_MESSAGE_ANSWERED));  // the BYE's 200

    EXPECT_EQ(call_events(), (std::vector<int>{ECORE_CALL_PROCEEDING, ECORE_CALL_RINGING, ECORE_CALL_ANSWERED}));
    const std::vector<Seen> events = seen();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].dialog.found);  // 100 makes no dialog
    EXPECT_TRUE(events[1].dialog.found);
    EXPECT_EQ(events[1].dialog.state, 4);
    EXPECT_EQ(events[1].dialog.remote_tag, "callee1");
    EXPECT_EQ(events[2].dialog_id, events[1].dialog_id);
    EXPECT_EQ(events[2].dialog.state, 5);
    EXPECT_EQ(events[2].dialog.local_cseq, 1);
}

TEST_F(UacSippTest, ForkedAnswerReplacesTheDialogAndKeepsItsCseq) {
    const auto uas = start_uas("uas_fork.xml");
    watch(ECORE_CALL_RINGING, [](const Seen& seen) {
        // A request in fork A's early dialog raises the numbering that fork B's dialog continues.
        EXPECT_EQ(uac_sipp::send_in_dialog(seen.dialog_id, "INFO"), 0);
    });
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;

    const std::vector<Seen> events = seen();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dialog.state, 3);  // 183
    EXPECT_EQ(events[0].dialog.remote_tag, "forkA");
    EXPECT_EQ(events[1].dialog_id, events[0].dialog_id);
    EXPECT_EQ(events[1].dialog.remote_tag, "forkB");
    EXPECT_EQ(events[1].dialog.state, 5);
    EXPECT_EQ(events[1].dialog.local_cseq, 2);  // the INFO's number, kept over the fork
    EXPECT_TRUE(support::log_contains("Keeping OLD CSEQ."));
}

TEST_F(UacSippTest, RegisterAnsweredWithExpires600ShortensThePeriod) {
    const auto uas = start_uas("uas_register.xml");
    watch(ECORE_REGISTRATION_SUCCESS);
    int registration_id = 0;
    harness_->run_on_worker(
        [&] { registration_id = uac_sipp::send_register("sip:127.0.0.1:" + std::to_string(uas->port()), 3600); });
    ASSERT_GT(registration_id, 0);
    const support::SippResult result = finish(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    ASSERT_TRUE(wait_for(ECORE_REGISTRATION_SUCCESS));
    int period = 0;
    harness_->run_on_worker([&] { period = uac_sipp::registration_period(registration_id); });
    EXPECT_EQ(period, 660);
}

// ---- The call API against sipp ---------------------------------------------------------------

TEST_F(UacSippTest, AckAndByeFollowTheRecordRoute) {
    const auto uas = start_uas("uas_call_routed.xml", true);
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    EXPECT_TRUE(wait_for(ECORE_CALL_MESSAGE_ANSWERED));  // the BYE's 200
}

TEST_F(UacSippTest, ReliableProvisionalIsAcknowledgedWithPrack) {
    const auto uas = start_uas("uas_prack.xml", true);
    harness_->set_policy(ECORE_CALL_RINGING, [](ecore_event_t* event) {
        ecore_lock();
        EXPECT_EQ(uac_sipp::send_prack(event->transaction_id, event->response), 0);
        ecore_unlock();
    });
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
}

TEST_F(UacSippTest, RedirectedCallFollowsTheContact) {
    const auto uas = start_uas("uas_redirect.xml", true);
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    EXPECT_TRUE(wait_for(ECORE_CALL_REDIRECTED));
}

TEST_F(UacSippTest, ChallengedCallIsSentAgainWithCredentials) {
    const auto uas = start_uas("uas_proxy_auth.xml", true);
    harness_->run_on_worker([] { EXPECT_EQ(uac_sipp::add_credentials("phone", "s3cret"), 0); });
    acknowledge_and_hang_up();
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    for (const char* start : {"INVITE ", "BYE "}) {
        SCOPED_TRACE(start);
        const std::string credentials = received_header(result.messages, start, "Proxy-Authorization:");
        ASSERT_FALSE(credentials.empty()) << result.messages;
        EXPECT_TRUE(digest_answers(credentials, std::string(start).substr(0, std::strlen(start) - 1), "s3cret"))
            << credentials;
    }
}

TEST_F(UacSippTest, RingingCallIsCancelled) {
    const auto uas = start_uas("uas_cancel.xml", true);
    watch(ECORE_CALL_RINGING, [](const Seen& seen) { EXPECT_EQ(uac_sipp::hang_up(seen.call_id, seen.dialog_id), 0); });
    const support::SippResult result = call(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    EXPECT_TRUE(wait_for(ECORE_CALL_REQUESTFAILURE));  // the INVITE's 487
}

TEST_F(UacSippTest, PublicationsFollowTheEntityTagAndTheServersRefusals) {
    const auto uas = start_uas("uas_publish.xml", true, 2);
    const std::string target = "<sip:presence@" + uas->address() + ":" + std::to_string(uas->port()) + ">";
    harness_->run_on_worker([&] { EXPECT_EQ(uac_sipp::publish(target, "3600"), 0); });
    std::string tag;
    for (int tries = 0; tries < 500 && tag.empty(); ++tries) {
        harness_->run_on_worker([&] { tag = uac_sipp::publication_tag(); });
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(tag, "etag-1");
    harness_->run_on_worker([&] { EXPECT_EQ(uac_sipp::publish(target, "3600"), 0); });
    const support::SippResult result = finish(*uas);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    for (int tries = 0; tries < 500 && tag != "etag-2"; ++tries) {
        harness_->run_on_worker([&] { tag = uac_sipp::publication_tag(); });
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(tag, "etag-2");
}

// The phone as the called side of sipp's requests outside dialogs.
class MessageSippTest : public support::StackWireTest {
protected:
    MessageSippTest() : StackWireTest(support::StackHarness::Options{}, PHONE_PEER_SCENARIOS, "u1") {}
};

TEST_F(MessageSippTest, MessageAndOptionsAreAnswered) {
    const support::SippResult result = run("uac_message_options.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    const std::vector<int> events = harness_->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), ECORE_MESSAGE_NEW), 2);
}

}  // namespace
