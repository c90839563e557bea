#pragma once
// Test jobs and callbacks of the background jobs. A TestJob records where, when and how often it
// ran and when it was destroyed, in a JobTrace that outlives it, and may be held at a Gate while it
// runs; a TestCallback records its calls in a CallbackTrace. DropRecorder and JobLog capture the
// hand-backs that the base library dropped undelivered and the jobs' log lines.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TaskAction.h"
#include "TaskActionCallbackBase.h"
#include "orv_msg.h"

namespace support {

// Holds the threads that wait at it until it opens; open for good.
class Gate {
public:
    void open();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// What a TestJob did; shared with the test so that it can be read after the job is gone.
class JobTrace {
public:
    struct Run {
        std::thread::id thread;
        std::string worker;  // the name of the base library's thread, "" on any other thread
        long order = 0;      // rank among all runs of test jobs in the process, from 1
    };

    int runs() const;
    Run last_run() const;
    bool destroyed() const;
    // Waits until Exec() has begun (before its gate), until it ran `count` times, until the job was
    // destroyed.
    bool wait_started(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool wait_runs(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool wait_destroyed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    void record_start();
    void record_run();
    void record_destroyed();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int starts_ = 0;
    std::vector<Run> runs_;
    bool destroyed_ = false;
};

// A job of any request type (default 1) that records its runs, synchronous unless async() is called.
class TestJob : public NS_TA::CTaskAction {
public:
    TestJob() : trace_(std::make_shared<JobTrace>()) { m_nRequestType = NS_TA::TA_REQUEST_LOCAL_FILE; }
    ~TestJob() override;

    bool Exec() override;

    TestJob& type(int requestType);
    TestJob& async();
    // Exec() waits at the gate before it records its run.
    TestJob& hold(Gate& gate);
    // What Exec() returns (true by default).
    TestJob& result(bool done);

    const std::shared_ptr<JobTrace>& trace() const { return trace_; }
    int references() const { return m_nReferCount.load(); }

private:
    std::shared_ptr<JobTrace> trace_;
    Gate* gate_ = nullptr;
    bool result_ = true;
};

// The calls of a TestCallback; shared so that it can be read after the object is gone.
class CallbackTrace {
public:
    struct Call {
        NS_TA::CTaskAction* job;
        std::thread::id thread;
        int references;  // the job's count when the call began (TestJob only, else -1)
    };

    std::vector<Call> calls() const;
    bool wait_calls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void record(const Call& call);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

class TestCallback : public NS_TA::CTaskActionCallbackBase {
public:
    TestCallback() : trace_(std::make_shared<CallbackTrace>()) {}

    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;
    // Runs in every call after it was recorded (a requester releasing its reference, say).
    void on_call(std::function<void(NS_TA::CTaskAction*)> action) { action_ = std::move(action); }

    const std::shared_ptr<CallbackTrace>& trace() const { return trace_; }

private:
    std::shared_ptr<CallbackTrace> trace_;
    std::function<void(NS_TA::CTaskAction*)> action_;
};

// Counts, while it lives, the proxy messages that the base library drops undelivered (its drop
// hook, of which there is one per process).
class DropRecorder {
public:
    DropRecorder();
    ~DropRecorder();
    DropRecorder(const DropRecorder&) = delete;
    DropRecorder& operator=(const DropRecorder&) = delete;

    // Dropped messages of this id addressed to this processer.
    int dropped(const ORV_MsgQueueHelper::chMsgProcesser* processer, MSGID id) const;
};

// Collects, while it lives, the texts of the lines that the background jobs log (module 58).
class JobLog {
public:
    JobLog();
    ~JobLog();
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    std::vector<std::string> lines() const;
};

}  // namespace support
