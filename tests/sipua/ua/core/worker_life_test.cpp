// The real account worker: its queue, line context and message dispatch from launch to TM_QUIT.
#include <gtest/gtest.h>

#include <chrono>

#include "core_fixture.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "support/wait.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_msg_ids.h"

namespace core_test {
namespace {

using std::chrono::milliseconds;

class WorkerLifeTest : public CoreTest {};

TEST_F(WorkerLifeTest, RunsUntilQuitAndEndsInOrder) {
    write_account(2, "[account]\nenable=1\nUserName=alice\n[sipserver1]\nserver=127.0.0.1\n");
    slog_set_level(SLOG_MODULE_SUA, SLOG_LEVEL_INFO);
    ecore_context_key_create();  // the main thread creates it before any worker starts
    const HTHREAD queue = msgLaunchWorkThread(sipua_worker_entry, "app_sipClient2", reinterpret_cast<void*>(2));
    ASSERT_NE(queue, 0u);
    ASSERT_EQ(queue, msgGetThreadByName("app_sipClient2"));

    msgPostMsgToThread(queue, SIP_MSG_DEBUG, 7, 8);
    ASSERT_TRUE(support::wait_until(
        [] { return LogRecorder::count("[002] App event:[0x80000004] no function handler") == 1; },
        milliseconds(5000)));
    EXPECT_EQ(1, LogRecorder::count("[002] App event:[0x80000004] wParam:(0x0007),lParam:(0x0008) SIP_MSG_DEBUG"));
    // A synchronous sender always receives -1.
    EXPECT_EQ(-1, msgSendMsgToThread(queue, SIP_MSG_DEBUG, 0, 0));

    msgPostMsgToThread(queue, TM_QUIT, 0, 0);
    ASSERT_TRUE(support::wait_until([] { return msgGetThreadByName("app_sipClient2") == 0; }, milliseconds(5000)));
    EXPECT_EQ(1, LogRecorder::count("[002] sipua_reg_line_context_free"));
}

}  // namespace
}  // namespace core_test
