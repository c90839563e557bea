// Recording handlers and the main-thread fixture of the registry's tests.
#include "msghandler_fixture.h"

namespace msghandler_test {

// Copies the extra data by its size, so NULs inside it are kept. The copy is made before locking,
// and waiters are woken after unlocking so that they do not run into the held mutex.
void CallLog::add(int handler, const msgObject& msg) {
    const char* extra = static_cast<const char*>(msg.GetExtraData());
    Call call{handler, msg.message, msg.wParam, msg.lParam,
              extra ? std::string(extra, static_cast<size_t>(msg.GetExtraSize())) : std::string(),
              std::this_thread::get_id()};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    added_.notify_all();
}

// Returns a copy, which the caller can walk through while handlers go on recording.
std::vector<Call> CallLog::calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<int> CallLog::handlers_of(MSGID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const Call& call : calls_)
        if (id == 0 || call.id == id) out.push_back(call.handler);
    return out;
}

// Calls recorded before the wait count too, back to the last clear(). Returns false if the timeout
// passes first.
bool CallLog::wait_for(MSGID id, size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (const Call& call : calls_) seen += call.id == id;
        return seen >= count;
    });
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

CallLog& call_log() {
    static CallLog log;
    return log;
}

namespace {
// Handlers are plain functions and find the latch here, so one must exist before a message reaches
// them.
MainThreadLatch* g_latch = nullptr;
}  // namespace

MainThreadLatch::MainThreadLatch() { g_latch = this; }

MainThreadLatch::~MainThreadLatch() {
    // Lets go a handler that is still waiting, which would otherwise block the main thread for
    // good.
    open();
    g_latch = nullptr;
}

void MainThreadLatch::open() {
    // A promise takes its value once and throws on a second try, and the destructor calls this
    // again after the test did.
    if (opened_) return;
    opened_ = true;
    release_.set_value();
}

void MainThreadLatch::wait() { released_.wait(); }

int waits_on_the_latch(msgObject& msg) {
    call_log().add(50, msg);
    g_latch->wait();
    return 1;
}

int answers_then_rings(msgObject& msg) {
    call_log().add(1, msg);
    msg.ReplyMessage(1);
    g_latch->wait();
    msg.ReplyMessage(2);
    call_log().add(2, msg);
    return 0;
}

Registrations::~Registrations() {
    for (const auto& [first, last, handler] : entries_) OrvMsgHandler_UnregisterMsgHandle(first, last, handler);
}

void Registrations::add(MSGID first, MSGID last, OrvMsgHandleFunc handler) {
    // On failure this leaves the function, so only registrations that succeeded are undone later.
    ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(first, last, handler));
    entries_.emplace_back(first, last, handler);
}

std::string PrintLoop(const ::testing::TestParamInfo<support::AppHost::Loop>& info) {
    return info.param == support::AppHost::Loop::Thread ? "ThreadLoop" : "ExternalLoop";
}

}  // namespace msghandler_test
