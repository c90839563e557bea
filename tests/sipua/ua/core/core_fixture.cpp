/*
 * Records what the code under test does on other threads, so that a test can read it from its own.
 * SetUp points the main-thread hooks at TestWorkers::entry and at a sleep recorder; a launched
 * worker notes its start, registers its queue and stores incoming messages until it quits. These
 * records and the log lines are global, each group behind its own mutex, and are handed out as
 * copies. A test calls sync() before it reads a worker's messages, and TearDown ends the workers
 * before it resets the hooks and the logger.
 */
#include "core_fixture.h"

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "slog/slog.h"
#include "support/wait.h"

namespace core_test {
namespace {

std::mutex g_log_mutex;
std::vector<std::string> g_log;

// The line is copied by its given length, so it need not be null-terminated.
void record_line(const char* line, int length) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.emplace_back(line, static_cast<size_t>(length));
}

// Guards the message map, the start list and the running set below, which worker threads and the
// test thread share.
std::mutex g_worker_mutex;
std::map<int, std::vector<support::QueueMessage>> g_worker_messages;
std::vector<int> g_started;
std::set<int> g_running;
// The message handler is given no worker argument, so each worker thread keeps its own index here.
thread_local int t_worker_index = -1;

constexpr MSGID kSyncMessage = 0x7fff0001;  // answered by the stand-in worker, not recorded

LRESULT on_worker_message(ORV_MsgQueueHelper::msgObject& msg) {
    // The queue's own idle and init messages are left out along with the sync message, so tests
    // can compare exact message counts. TM_QUIT is recorded.
    if (msg.message == TM_IDLE || msg.message == TM_INIT || msg.message == kSyncMessage) return -1;
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    g_worker_messages[t_worker_index].push_back({msg.message, msg.wParam, msg.lParam, std::string()});
    return -1;
}

std::string worker_name(int index) { return "app_sipClient" + std::to_string(index); }

}  // namespace

void LogRecorder::install() {
    clear();
    slog_init("SIP", 0, record_line);
    slog_set_level(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE);
    slog_set_level(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE);
}

std::vector<std::string> LogRecorder::lines() {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log;
}

int LogRecorder::count(const std::string& fragment) {
    int found = 0;
    // Counts lines, not occurrences: a line that holds the fragment twice adds one.
    for (const std::string& line : lines())
        if (line.find(fragment) != std::string::npos) ++found;
    return found;
}

void LogRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.clear();
}

void* TestWorkers::entry(void* arg) {
    // The index travels in the pointer value itself, so no memory has to outlive the launch.
    t_worker_index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    {
        // Recorded before the queue exists: the launcher returns as soon as it does.
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_started.push_back(t_worker_index);
        g_running.insert(t_worker_index);
    }
    if (msgRegistWorkThread(worker_name(t_worker_index).c_str(), on_worker_message) != 0) {
        msgDefaultThreadRun();
        msgUnregistWorkThread();
    }
    // Reached also when registration failed, so stop_all() does not wait for a worker that never
    // ran its loop.
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    g_running.erase(t_worker_index);
    return nullptr;
}

std::vector<support::QueueMessage> TestWorkers::messages(int index) {
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    // Asking for a worker without messages creates an empty record and returns an empty list.
    return g_worker_messages[index];
}

std::vector<int> TestWorkers::started() {
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    return g_started;
}

void TestWorkers::sync(int index) {
    const HTHREAD queue = msgGetThreadByName(worker_name(index).c_str());
    // Without a queue there is nothing to wait for and the call returns at once; otherwise it
    // waits at most 5000 ms.
    if (queue != 0) msgSendMsgToThreadTimeoutEx(queue, kSyncMessage, 0, 0, 0, nullptr, 5000);
}

void TestWorkers::launch(int index) {
    ASSERT_NE(msgLaunchWorkThread(entry, worker_name(index).c_str(), reinterpret_cast<void*>(static_cast<intptr_t>(index))),
              0u);
}

void TestWorkers::stop_all() {
    std::set<int> running;
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        // The set is copied so that the lock is free while messages are posted and awaited: an
        // ending worker needs it to remove itself.
        running = g_running;
    }
    for (int index : running) {
        const HTHREAD queue = msgGetThreadByName(worker_name(index).c_str());
        if (queue != 0) msgPostMsgToThread(queue, TM_QUIT, 0, 0);
    }
    EXPECT_TRUE(support::wait_until(
        [] {
            std::lock_guard<std::mutex> lock(g_worker_mutex);
            return g_running.empty();
        },
        std::chrono::milliseconds(10000)));
    // The records are cleared only after the wait, since a worker still running could add to them
    // again.
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    g_worker_messages.clear();
    g_started.clear();
}

ORV_MsgQueueHelper::msgObject message(MSGID id, WPARAM wparam, LPARAM lparam) {
    return ORV_MsgQueueHelper::msgObject(id, wparam, lparam, nullptr, 0, nullptr);
}

namespace {
// The sleep hook is a lambda without captures and reaches the running test through this pointer.
CoreTest* g_current = nullptr;
}  // namespace

void CoreTest::SetUp() {
    g_current = this;
    sipua_main_reset_hooks();
    sipua_main_hooks_t* hooks = sipua_main_hooks();
    hooks->worker_entry = TestWorkers::entry;
    hooks->sleep_ms = [](int ms) { g_current->sleeps_.push_back(ms); };
    LogRecorder::install();
}

void CoreTest::TearDown() {
    TestWorkers::stop_all();
    sipua_main_reset_hooks();
    slog_reset();
    g_current = nullptr;
}

}  // namespace core_test
