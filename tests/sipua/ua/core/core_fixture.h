#pragma once
// Shared pieces of the user-agent core tests: recorded log lines, a stand-in account worker
// that records what it receives, and a fixture that runs in a temporary root with the
// main-thread hooks put back afterwards.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "ua/core/sipua_main_thread.h"

namespace core_test {

// Log lines handed to the logger's callback (whole lines, ident included).
class LogRecorder {
public:
    static void install();  // slog_init("SIP", no outputs, callback), SIP and SUA at 5
    static std::vector<std::string> lines();
    static int count(const std::string& fragment);
    static void clear();
};

// Stand-in worker: registers "app_sipClient<N>", records its messages, ends on TM_QUIT.
class TestWorkers {
public:
    static void* entry(void* index);
    static std::vector<support::QueueMessage> messages(int index);
    static std::vector<int> started();
    // Waits until every message posted so far by this thread to the worker is handled.
    static void sync(int index);
    // Starts a worker directly (as a scan would) and waits for its queue.
    static void launch(int index);
    // Ends every running worker and forgets the records.
    static void stop_all();
};

ORV_MsgQueueHelper::msgObject message(MSGID id, WPARAM wparam, LPARAM lparam);

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void write_account(int index, const std::string& content) {
        root_.write("/config/user/voip/sipAccount" + std::to_string(index) + ".cfg", content);
    }

    support::PhoneRoot root_;
    std::vector<int> sleeps_;  // every sleep of the main-thread module, in ms
};

}  // namespace core_test
