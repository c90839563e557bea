// The callback protocol: synchronous jobs, the asynchronous round trip with its reference counts,
// the messages a callback object takes, and callback objects destroyed before their job is back.
#include <gtest/gtest.h>

#include <memory>

#include "TaskActionInterface.h"
#include "jobs_fixture.h"
#include "support/app_host.h"
#include "support/task_jobs.h"
#include "support/wait.h"

namespace {

using ORV_MsgQueueHelper::msgObject;
using support::AppHost;
using support::Gate;
using support::TestCallback;
using support::TestJob;

class CallbackTest : public JobsTest {
protected:
    CallbackTest() : host_(root_) {}

    // Destroys the callback object on its own thread, the main thread.
    void destroy(std::unique_ptr<TestCallback>& callback) {
        host_.run([&] { callback.reset(); });
    }

    AppHost host_;
};

TEST_F(CallbackTest, SynchronousJobRunsOnTheCallersThreadWithoutHandBack) {
    auto callback = host_.call([] { return std::make_unique<TestCallback>(); });
    for (int type : {0, -1, 1, 3, 5, 12}) {
        for (bool result : {true, false}) {
            TestJob* job = NS_TA::CreateObject<TestJob>();
            job->type(type).result(result).SetCallback(callback.get());
            auto trace = job->trace();
            EXPECT_EQ(TaskAction_ExecAction(job), result) << type;
            EXPECT_EQ(trace->runs(), 1) << type;
            EXPECT_EQ(trace->last_run().thread, std::this_thread::get_id()) << type;
            EXPECT_EQ(job->references(), 1) << type;
            job->Release();
        }
    }
    host_.run([] {});  // a hand-back would have been delivered before this
    EXPECT_TRUE(callback->trace()->calls().empty());
    EXPECT_FALSE(TaskAction_ExecAction(nullptr));
    destroy(callback);
}

TEST_F(CallbackTest, AsynchronousJobComesBackToTheCreatingThread) {
    Gate gate;
    std::unique_ptr<TestCallback> callback;
    TestJob* job = nullptr;
    host_.run([&] {
        callback = std::make_unique<TestCallback>();
        callback->on_call([](NS_TA::CTaskAction* done) { EXPECT_EQ(done->Release(), 1); });
        job = NS_TA::CreateObject<TestJob>();
        job->async().hold(gate).SetCallback(callback.get());
        EXPECT_EQ(job->references(), 1);
        EXPECT_TRUE(TaskAction_ExecAction(job));
        EXPECT_EQ(job->references(), 2) << "the worker's reference";
    });
    auto trace = job->trace();
    host_.run([&] {
        // The main thread is busy here, so the hand-back waits for it: the worker's reference is
        // gone and the hand-back's has taken its place.
        gate.open();
        ASSERT_TRUE(support::wait_until([] { return worker("RandThread_1")->IsIdle(); }, std::chrono::seconds(10)));
        EXPECT_EQ(trace->runs(), 1);
        EXPECT_EQ(job->references(), 2);
        EXPECT_TRUE(callback->trace()->calls().empty());
    });
    host_.run([&] {
        // The callback ran on this thread's turn before this function; releasing the requester's
        // reference there left the hand-back's, which went right after the callback.
        ASSERT_EQ(callback->trace()->calls().size(), 1u);
        EXPECT_EQ(callback->trace()->calls()[0].job, job);
        EXPECT_EQ(callback->trace()->calls()[0].references, 2);
        EXPECT_EQ(callback->trace()->calls()[0].thread, host_.thread_id());
        EXPECT_TRUE(trace->destroyed());
    });
    EXPECT_NE(trace->last_run().thread, host_.thread_id());
    EXPECT_EQ(trace->last_run().worker, "RandThread_1");
    destroy(callback);
}

TEST_F(CallbackTest, JobWithoutCallbackIsReleasedByTheWorker) {
    TestJob* job = NS_TA::CreateObject<TestJob>();
    job->async();
    auto trace = job->trace();
    ASSERT_TRUE(TaskAction_ExecAction(job));
    job->Release();
    EXPECT_TRUE(trace->wait_destroyed());
    EXPECT_EQ(trace->runs(), 1);
}

TEST_F(CallbackTest, CallbackTakesOnlyItsOwnHandBacks) {
    auto callback = host_.call([] { return std::make_unique<TestCallback>(); });
    TestJob job;
    const LPARAM job_param = reinterpret_cast<LPARAM>(&job);
    struct Message {
        MSGID id;
        LPARAM lParam;
    } const messages[] = {
        {TM_IDLE, job_param}, {TM_TIMER, job_param}, {TM_TASK_ACTION_DONE + 1, job_param},
        {TM_TASK_ACTION_DONE, 0},
        {TM_TASK_ACTION_DONE, job_param},  // never handed back to this object
    };
    for (const Message& m : messages) {
        msgObject msg(m.id, 0, m.lParam, nullptr, 0, nullptr);
        EXPECT_EQ(callback->TryThreadMessage(msg), 0) << std::hex << m.id;
    }
    EXPECT_TRUE(callback->trace()->calls().empty());
    EXPECT_EQ(job.references(), 0);
    destroy(callback);
}

TEST_F(CallbackTest, CallbackOnAThreadWithoutQueueGetsNothingBack) {
    auto callback = std::make_unique<TestCallback>();  // the test's thread has no queue
    TestJob* job = NS_TA::CreateObject<TestJob>();
    job->async().SetCallback(callback.get());
    auto trace = job->trace();
    ASSERT_TRUE(TaskAction_ExecAction(job));
    ASSERT_TRUE(trace->wait_runs(1));
    EXPECT_TRUE(support::wait_until([&] { return job->references() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(job->Release(), 0);
    EXPECT_TRUE(trace->destroyed());
    EXPECT_TRUE(callback->trace()->calls().empty());
}

// Where the job is when its callback object goes.
enum class Stage { Queued, Running, HandedBack };

class DestroyedCallbackTest : public CallbackTest, public ::testing::WithParamInterface<Stage> {};

TEST_P(DestroyedCallbackTest, GetsNoCallAndTheJobIsFreed) {
    support::DropRecorder drops;
    Gate gate;
    std::unique_ptr<TestCallback> callback;
    const ORV_MsgQueueHelper::chMsgProcesser* address = nullptr;
    std::shared_ptr<support::JobTrace> blocker_trace;
    std::shared_ptr<support::JobTrace> trace;
    std::shared_ptr<support::CallbackTrace> calls;
    host_.run([&] {
        callback = std::make_unique<TestCallback>();
        address = callback.get();
        calls = callback->trace();
        // A combined search held at the gate keeps the local-search worker busy, so a job waits
        // (of another type: a newer contact search would drop a queued one).
        TestJob* blocker = NS_TA::CreateObject<TestJob>();
        blocker->type(NS_TA::TA_REQUEST_SUPER_SEARCH).async().hold(gate);
        blocker_trace = blocker->trace();
        TestJob* job = NS_TA::CreateObject<TestJob>();
        job->type(NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH).async().SetCallback(callback.get());
        trace = job->trace();
        if (GetParam() == Stage::Running) job->hold(gate);
        TestJob* first = GetParam() == Stage::Queued ? blocker : job;
        TestJob* second = first == job ? blocker : job;
        ASSERT_TRUE(TaskAction_ExecAction(first));
        ASSERT_TRUE(TaskAction_ExecAction(second));
        job->Release();  // the requester's reference
        blocker->Release();
        if (GetParam() == Stage::Running) {
            ASSERT_TRUE(trace->wait_started());
        }
        if (GetParam() == Stage::HandedBack) {
            // Run and handed back to this thread, which is busy until the callback object is gone.
            gate.open();
            ASSERT_TRUE(support::wait_until([] { return worker("ThreadLocalContactSearch")->IsIdle(); },
                                            std::chrono::seconds(10)));
        }
        callback.reset();
    });
    gate.open();
    EXPECT_TRUE(trace->wait_destroyed());
    EXPECT_TRUE(blocker_trace->wait_destroyed());
    EXPECT_EQ(trace->runs(), 1);
    host_.run([] {});
    EXPECT_TRUE(calls->calls().empty());
    EXPECT_EQ(drops.dropped(address, TM_TASK_ACTION_DONE), GetParam() == Stage::HandedBack ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, DestroyedCallbackTest,
                         ::testing::Values(Stage::Queued, Stage::Running, Stage::HandedBack));

}  // namespace
