// Test jobs, gates, callback recorders and the capture of dropped hand-backs and job log lines.
#include "support/task_jobs.h"

#include <atomic>
#include <map>
#include <utility>

#include "logsink.h"
#include "orv_thread.h"

namespace support {
namespace {

using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chProcessLocal;

// Jobs and callbacks write what they do into shared traces, and a test waits on those traces, not
// on the jobs, which may already be deleted. Trace writers change their state under the trace's
// mutex and then wake all waiters. DropRecorder and JobLog work through process-wide hooks that
// fill the globals below, so only one of each may live at a time. This counter ranks the runs
// across all jobs, which lets a test compare the order of two of them.
std::atomic<long> g_run_order{0};

// The recorders' state: written by the hooks on any thread.
std::mutex g_capture_mutex;
// The processer is only an address in the key and is not dereferenced, so counts stay readable
// after it is gone.
std::map<std::pair<const chMsgProcesser*, MSGID>, int> g_drops;
std::vector<std::string> g_job_lines;

constexpr int kJobLogModule = 58;

}  // namespace

void Gate::open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

// Returns at once if the gate is already open. There is no timeout, so a test must open the gate
// before it waits for the held thread to finish.
void Gate::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

int JobTrace::runs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(runs_.size());
}

// Without a run the result has order 0, which no real run has.
JobTrace::Run JobTrace::last_run() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_.empty() ? Run{} : runs_.back();
}

bool JobTrace::destroyed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return destroyed_;
}

bool JobTrace::wait_started(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return starts_ > 0; });
}

// Destruction also ends the wait, as no further run can follow, and the count is then checked
// again. Waiting for 2 runs of a job destroyed after 1 thus gives false without using up the
// timeout.
bool JobTrace::wait_runs(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(runs_.size()) >= count || destroyed_; }) &&
           static_cast<int>(runs_.size()) >= count;
}

bool JobTrace::wait_destroyed(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return destroyed_; });
}

void JobTrace::record_start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++starts_;
    }
    changed_.notify_all();
}

// Has to be called on the thread that runs the job, since it notes the current thread.
void JobTrace::record_run() {
    Run run;
    run.thread = std::this_thread::get_id();
    if (auto* thread = chProcessLocal::GetCurrentLocalThread()) run.worker = thread->GetThreadName();
    run.order = ++g_run_order;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back(run);
    }
    changed_.notify_all();
}

void JobTrace::record_destroyed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        destroyed_ = true;
    }
    changed_.notify_all();
}

// Reported as destruction begins, before the members and the base class are torn down. The trace
// survives only if someone else holds a copy of the pointer.
TestJob::~TestJob() { trace_->record_destroyed(); }

// While the job is held at its gate, wait_started() already succeeds but runs() does not yet count
// this run.
bool TestJob::Exec() {
    trace_->record_start();
    if (gate_) gate_->wait();
    trace_->record_run();
    return result_;
}

TestJob& TestJob::type(int requestType) {
    m_nRequestType = requestType;
    return *this;
}

TestJob& TestJob::async() {
    SetSync(false);
    return *this;
}

// Only the address is kept, so the gate must outlive the run. Exec() reads it without a lock, so
// it must be set before the job is handed over.
TestJob& TestJob::hold(Gate& gate) {
    gate_ = &gate;
    return *this;
}

TestJob& TestJob::result(bool done) {
    result_ = done;
    return *this;
}

std::vector<CallbackTrace::Call> CallbackTrace::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool CallbackTrace::wait_calls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void CallbackTrace::record(const Call& call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    changed_.notify_all();
}

// The count is read before the action runs, because the action may release the last reference and
// delete the job. As the record comes first, wait_calls() can return while the action is still
// running.
void TestCallback::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    auto* test_job = dynamic_cast<TestJob*>(job);
    trace_->record({job, std::this_thread::get_id(), test_job ? test_job->references() : -1});
    if (action_) action_(job);
}

DropRecorder::DropRecorder() {
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        g_drops.clear();
    }
    // Works on the globals alone; a key seen for the first time starts at 0 before the increment.
    orvx_set_drop_hook([](chMsgProcesser* processer, MSGID id, WPARAM, LPARAM) {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        ++g_drops[{processer, id}];
    });
}

DropRecorder::~DropRecorder() { orvx_set_drop_hook(nullptr); }

int DropRecorder::dropped(const chMsgProcesser* processer, MSGID id) const {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    auto found = g_drops.find({processer, id});
    return found == g_drops.end() ? 0 : found->second;
}

JobLog::JobLog() {
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        g_job_lines.clear();
    }
    logsinkx_set_capture([](int module, int, const char* text) {
        // Checked before locking, so lines of other modules do not take the mutex.
        if (module != kJobLogModule) return;
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        g_job_lines.emplace_back(text);
    });
}

JobLog::~JobLog() { logsinkx_set_capture(nullptr); }

std::vector<std::string> JobLog::lines() const {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    return g_job_lines;
}

}  // namespace support
