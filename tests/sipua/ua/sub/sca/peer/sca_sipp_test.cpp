// Shared call appearance against a sipp shared-appearance server: the call-info NOTIFY sets the
// shared keys and posts the party and the Call-Info texts; a seize is reported after the
// server's line-seize NOTIFY and released in the dialog; a seize answered 480 is reported failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "sub_peer_policies.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/wait.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/sub/sipua_sca_api.h"

namespace {

using std::chrono::milliseconds;

// Plays one full session between the worker and a sipp server, with a queue stub in the place of
// the phone application. Requests enter through sipua_sca_subscribe_call_info or through messages
// run on the worker; the server's NOTIFYs and answers come back through the subscription policies,
// and their effect shows in the key table and in the stub's messages. The stub keeps its messages
// for the whole test, so waits count upwards from the start. SetUp starts the stub, the harness
// and the server before it configures the line, whose addresses come from the running server.
class ScaSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
        subpeer::route_subscription_events(*harness_);
        support::SippServer::Options options;
        options.scenario = std::string(SCA_SIPP_SCENARIOS) + "/uas_sca_server.xml";
        // One call-info subscription and two line-seize subscriptions. The release travels in the
        // dialog of the first seize and so is no call of its own.
        options.calls = 3;
        options.timeout = std::chrono::seconds(40);
        server_ = std::make_unique<support::SippServer>(root_, options);
        harness_->run_on_worker([&] {
            ecore_context_get()->account_index = 1;
            LineContext* line = ecore_context_get()->line_context;
            line->line_id = 1;
            line->active = 1;
            // With 1 a seize becomes a line-seize subscription; a line with 2 takes the bridged
            // path instead and sends none.
            line->share_line = 1;
            std::strcpy(line->user_name, "phone");
            std::snprintf(line->server_host, sizeof line->server_host, "%s", server_->address().c_str());
            line->server_port = static_cast<uint16_t>(server_->port());
            std::snprintf(line->registrars[0].host, sizeof line->registrars[0].host, "%s",
                          server_->address().c_str());
            line->registrars[0].port = static_cast<uint16_t>(server_->port());
            line->server_index = 0;
        });
        // Comes before the test subscribes, because a NOTIFY that arrives without shared keys
        // would have nothing to set. Positions 0, 1 and 2 stand for appearance indexes 1, 2 and 3.
        shared_keys({0, 1, 2});
    }

    // The harness goes first, so no handler is still running on the worker when the server, the
    // queue and finally the phone context with its key table go away.
    void TearDown() override {
        harness_.reset();
        server_.reset();
        phone_.reset();
        sipua_phone_context_discard();
    }

    // A key table whose keys at these positions are shared keys of account 1.
    static void shared_keys(const std::vector<int>& positions) {
        // The new table is filled in before anyone else can see it, then swapped in under the
        // global lock. The old one is freed after the swap, when readers that take the lock can no
        // longer reach it. Ownership of the new table passes to the phone context.
        PhoneContext* phone = sipua_phone_context_get();
        ASSERT_NE(phone, nullptr);
        sipua_key_table_t* table = nullptr;
        ASSERT_EQ(sipua_cfg_key_table_create(&table), 0);
        for (int p : positions) {
            table->entries[p].line = 1;
            table->entries[p].type = SIPUA_SCA_KEY_TYPE;
        }
        sipua_util_global_lock(__FILE__, __LINE__);
        sipua_key_table_t* old = phone->key_table;
        phone->key_table = table;
        sipua_util_global_unlock();
        sipua_cfg_key_table_free(old);
    }
    // Reads under the same lock as the swap. The position counts from 0, so appearance index 2 is
    // read with status(1).
    static int status(int position) {
        sipua_util_global_lock(__FILE__, __LINE__);
        const int value = sipua_phone_context_get()->key_table->status.status[position];
        sipua_util_global_unlock();
        return value;
    }
    // The phone application's message, run as the worker's table gives it.
    void post(MSGID id, LPARAM lparam, const std::string& text) {
        harness_->run_on_worker([&] {
            // The length includes the terminating zero: "appearance-index=1" has 18 characters and
            // is passed as 19 bytes. The text has to stay alive until the handler returns, which
            // holds because the run on the worker is waited for.
            ORV_MsgQueueHelper::msgObject msg(id, 0, lparam, text.c_str(), text.size() + 1, nullptr);
            // Looking the handler up in the dispatch table also checks that the message id is
            // registered there, which a direct call would miss.
            sipua_disp_find_app_handler(msg)(msg);
        });
    }
    std::vector<support::QueueMessage> posted(MSGID id) const {
        std::vector<support::QueueMessage> found;
        for (const auto& message : phone_->messages())
            if (message.id == id) found.push_back(message);
        return found;
    }
    // Accepts more messages than asked for, so a test that needs an exact number has to check the
    // size itself.
    bool wait_posts(MSGID id, size_t count) const {
        return support::wait_until([&] { return posted(id).size() >= count; }, milliseconds(15000));
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::QueueStub> phone_;
    std::unique_ptr<support::StackHarness> harness_;
    std::unique_ptr<support::SippServer> server_;
};

TEST_F(ScaSippTest, AppearancesSeizeReleaseAndRefusal) {
    int rc = -1;
    harness_->run_on_worker([&] { rc = sipua_sca_subscribe_call_info(); });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(wait_posts(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, 1)) << server_->log();
    EXPECT_EQ(status(0), SIPUA_SCA_ACTIVE);
    EXPECT_EQ(status(1), SIPUA_SCA_HELD);
    EXPECT_EQ(status(2), SIPUA_SCA_IDLE);
    const auto texts = posted(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO);
    // The text for index 2 agrees with the held state of key position 1 checked above.
    EXPECT_NE(texts[0].extra.find(";appearance-index=2;appearance-state=held"), std::string::npos) << texts[0].extra;
    const auto uris = posted(PHONE_MSG_BROADSOFT_SCA_INDEX_URI);
    ASSERT_EQ(uris.size(), 1u);
    // The message carries the key position, not the appearance index: index 1 is sent as 0.
    EXPECT_EQ(uris[0].wparam, 0u);
    // The size is checked first because the next line reads the bytes as a sipua_user_info_t.
    ASSERT_EQ(uris[0].extra.size(), sizeof(sipua_user_info_t));
    EXPECT_STREQ(reinterpret_cast<const sipua_user_info_t*>(uris[0].extra.data())->user, "bob");

    // lParam 1 asks for the seize and 0, further down, for its release. The result is awaited
    // before the release is posted, so that the release meets a dialog the server has already
    // confirmed.
    post(SIP_MSG_BLA_SEIZE_LINE, 1, "appearance-index=1");
    ASSERT_TRUE(wait_posts(PHONE_MSG_BLA_SEIZE_LINE, 1)) << server_->log();
    EXPECT_EQ(posted(PHONE_MSG_BLA_SEIZE_LINE)[0].lparam, 1);
    post(SIP_MSG_BLA_SEIZE_LINE, 0, "appearance-index=1");

    post(SIP_MSG_BLA_SEIZE_LINE, 1, "appearance-index=2");
    // Two, because the result of the first seize is still in the stub. The refusal is therefore
    // element 1, with lParam 0 where the granted seize had 1.
    ASSERT_TRUE(wait_posts(PHONE_MSG_BLA_SEIZE_LINE, 2)) << server_->log();
    EXPECT_EQ(posted(PHONE_MSG_BLA_SEIZE_LINE)[1].lparam, 0);

    // All three calls must end by themselves before the stop; the log checks below then see the
    // complete session, including the release.
    EXPECT_TRUE(server_->wait(milliseconds(20000)));
    const support::SippResult result = server_->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    EXPECT_NE(result.log.find("subscribed: call-info"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("release: expires 0 appearance 1"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("subscribed: line-seize appearance 2"), std::string::npos) << result.log;
}

}  // namespace
