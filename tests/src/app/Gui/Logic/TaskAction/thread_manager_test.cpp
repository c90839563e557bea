// The worker threads and their manager: creation, names and counts, the choice of a worker by
// request type, idle ticks, the configuration-change handler, refused posts and failed launches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TaskActionInterface.h"
#include "jobs_fixture.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/fetch_recorder.h"
#include "support/task_jobs.h"
#include "support/wait.h"

namespace {

using NS_TA::CTaskActionThread;
using NS_TA::CTaskActionThreadManager;
using ORV_MsgQueueHelper::msgObject;
using support::Gate;
using support::TestJob;

const char* const kWorkers[] = {"ThreadPostLDAP", "ThreadLocalContactSearch", "RandThread_1", "RandThread_2",
                                "RandThread_3"};

std::string name_of(const CTaskActionThread* worker) { return worker ? worker->GetThreadName() : "(none)"; }

// The general workers "RandThread_1" onward that run, counted up to the first missing one.
int running_general_workers() {
    int count = 0;
    while (ORV_MsgQueueHelper::chProcessLocal::GetLocalThreadByName(("RandThread_" + std::to_string(count + 1)).c_str()))
        ++count;
    return count;
}

// An asynchronous job of this type held at the gate; the test keeps no reference.
std::shared_ptr<support::JobTrace> post_held(int type, Gate& gate) {
    TestJob* job = NS_TA::CreateObject<TestJob>();
    job->type(type).async().hold(gate);
    auto trace = job->trace();
    EXPECT_TRUE(TaskAction_ExecAction(job)) << type;
    job->Release();
    return trace;
}

// The texts that the transfer library's options 1 and 2 were set to.
std::vector<std::string> certificate_options(const support::FetchRecorder& recorder) {
    std::vector<std::string> texts;
    for (const auto& call : recorder.calls(FETCHKITX_SET_OPTION))
        if (call.number[0] == DL_OPTIONS_SSL_CA_TRUST_PATH || call.number[0] == DL_OPTIONS_SSL_CA_SERVER_FILE)
            texts.push_back(call.text);
    return texts;
}

using ManagerTest = JobsTest;

TEST_F(ManagerTest, FirstCallbackObjectStartsTheFiveWorkersAndTheTransferLibrary) {
    support::FetchRecorder recorder;
    for (const char* name : kWorkers) EXPECT_EQ(msgGetThreadByName(name), 0u) << name;
    auto callback = std::make_unique<support::TestCallback>();
    for (const char* name : kWorkers) EXPECT_NE(worker(name), nullptr) << name;
    EXPECT_EQ(running_general_workers(), 3);
    EXPECT_EQ(certificate_options(recorder),
              (std::vector<std::string>{"/config/certs/", "/config/certs/server/WebServer.pem"}));
    auto again = std::make_unique<support::TestCallback>();
    EXPECT_EQ(running_general_workers(), 3) << "one manager per process";
    EXPECT_EQ(recorder.calls(FETCHKITX_CONFIG_INIT).size(), 1u);
}

TEST_F(ManagerTest, WorkersInListOrderAndGeneralWorkerCounts) {
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    // The first idle general worker, from the front of the list.
    Gate gate;
    std::vector<std::shared_ptr<support::JobTrace>> held;
    for (const char* expected : {"RandThread_1", "RandThread_2", "RandThread_3"}) {
        EXPECT_EQ(name_of(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_NETWORK_FILE)), expected);
        held.push_back(post_held(NS_TA::TA_REQUEST_NETWORK_FILE, gate));
    }
    gate.open();
    for (auto& trace : held) EXPECT_TRUE(trace->wait_destroyed());
    EXPECT_EQ(held[2]->last_run().worker, "RandThread_3");

    const struct {
        int count;
        int workers;
        bool launched;
    } counts[] = {{0, 3, true}, {-4, 3, true}, {7, 7, true}, {25, 20, true}};
    for (const auto& c : counts) {
        manager->ClearThreadList();
        EXPECT_EQ(running_general_workers(), 0);
        EXPECT_TRUE(manager->CreateSpecialThread());
        EXPECT_EQ(manager->InitThreadList(c.count), c.launched) << c.count;
        EXPECT_EQ(running_general_workers(), c.workers) << c.count;
    }
}

TEST_F(ManagerTest, RequestTypeChoosesTheWorker) {
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    const struct {
        int type;
        const char* worker;
    } choices[] = {
        {3, "ThreadPostLDAP"},  {5, "ThreadLocalContactSearch"}, {6, "ThreadLocalContactSearch"},
        {1, "RandThread_1"},    {2, "RandThread_1"},             {4, "RandThread_1"},
        {7, "RandThread_1"},    {8, "RandThread_1"},             {9, "RandThread_1"},
        {10, "RandThread_1"},   {11, "RandThread_1"},            {12, "RandThread_1"},
        {0, "(none)"},          {-1, "(none)"},                  {13, "(none)"},
    };
    for (const auto& c : choices) EXPECT_EQ(name_of(manager->GetIdleTaskThread(c.type)), c.worker) << c.type;

    for (int type : {0, -1, 13}) {
        TestJob* job = NS_TA::CreateObject<TestJob>();
        job->type(type).async();
        EXPECT_FALSE(TaskAction_ExecAction(job)) << type;
        EXPECT_EQ(job->references(), 1) << "nothing queued for " << type;
        auto trace = job->trace();
        job->Release();
        EXPECT_EQ(trace->runs(), 0) << type;
    }
    for (const char* name : kWorkers) EXPECT_TRUE(worker(name)->IsIdle()) << name;
}

TEST_F(ManagerTest, SearchesShareTheirWorkerAndRunInOrder) {
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    Gate gate;
    auto first = post_held(NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH, gate);
    EXPECT_FALSE(worker("ThreadLocalContactSearch")->IsIdle());
    ASSERT_TRUE(first->wait_started());  // taken: a later search does not drop it
    EXPECT_EQ(name_of(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_SUPER_SEARCH)), "ThreadLocalContactSearch");
    auto second = post_held(NS_TA::TA_REQUEST_SUPER_SEARCH, gate);
    auto third = post_held(NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH, gate);
    gate.open();
    for (auto& trace : {first, second, third}) {
        ASSERT_TRUE(trace->wait_destroyed());
        EXPECT_EQ(trace->last_run().worker, "ThreadLocalContactSearch");
    }
    EXPECT_LT(first->last_run().order, second->last_run().order);
    EXPECT_LT(second->last_run().order, third->last_run().order);
}

// Contact searches queued behind a busy worker: only the newest runs, the others are released
// unrun; other jobs of the worker all run.
TEST_F(ManagerTest, OnlyTheNewestQueuedContactSearchRuns) {
    Gate gate;
    auto busy = post_held(NS_TA::TA_REQUEST_SUPER_SEARCH, gate);
    ASSERT_TRUE(busy->wait_started());
    std::vector<std::shared_ptr<support::JobTrace>> searches;
    for (int key = 0; key < 3; ++key) searches.push_back(post_held(NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH, gate));
    auto combined = post_held(NS_TA::TA_REQUEST_SUPER_SEARCH, gate);
    gate.open();
    for (auto& trace : searches) ASSERT_TRUE(trace->wait_destroyed());
    ASSERT_TRUE(combined->wait_destroyed());
    EXPECT_EQ(searches[0]->runs(), 0);
    EXPECT_EQ(searches[1]->runs(), 0);
    EXPECT_EQ(searches[2]->runs(), 1);
    EXPECT_EQ(busy->runs(), 1);
    EXPECT_EQ(combined->runs(), 1);
    // A search posted alone later runs.
    auto alone = post_held(NS_TA::TA_REQUEST_LOCAL_CONTACT_SEARCH, gate);
    ASSERT_TRUE(alone->wait_destroyed());
    EXPECT_EQ(alone->runs(), 1);
}

time_t g_fixed_second = 0;

TEST_F(ManagerTest, BusyGeneralWorkersAreDrawnByTheSecond) {
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    CTaskActionThreadManager::SetSecondsSource([] { return g_fixed_second; });
    Gate gate;
    std::vector<std::shared_ptr<support::JobTrace>> held;
    for (int i = 0; i < 3; ++i) held.push_back(post_held(NS_TA::TA_REQUEST_LOCAL_FILE, gate));
    std::string expected;
    for (time_t second : {time_t{1000}, time_t{1001}, time_t{1002}, time_t{987654321}}) {
        g_fixed_second = second;
        srand(static_cast<unsigned>(second));
        expected = "RandThread_" + std::to_string(1 + rand() % 3);
        EXPECT_EQ(name_of(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_XML_BROWSER)), expected) << second;
        EXPECT_EQ(name_of(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_SIP_PICTURE)), expected) << second;
    }
    // A job posted in the same second waits for the worker drawn there.
    held.push_back(post_held(NS_TA::TA_REQUEST_RING_FILE, gate));
    gate.open();
    for (auto& trace : held) ASSERT_TRUE(trace->wait_destroyed());
    EXPECT_EQ(held.back()->last_run().worker, expected);
}

TEST_F(ManagerTest, EveryWorkerTicksEvery50Ms) {
    CTaskActionThreadManager::GetInstance();
    for (const char* name : kWorkers) EXPECT_EQ(msgSendMsgToThread(msgGetThreadByName(name), TM_IDLE, 0, 0), 50) << name;
}

TEST_F(ManagerTest, RingConfigurationChangeSendsTheDistinctiveRingsAgain) {
    support::AppHost host(root_);
    CTaskActionThreadManager::GetInstance();
    support::FetchRecorder recorder;
    const auto ring_entries = [&recorder] {
        size_t count = 0;
        for (int id : recorder.option_ids()) count += id == DL_OPTIONS_RING_CFG ? 1 : 0;
        return count;
    };
    EXPECT_EQ(OrvMsgHandler_NotifyApp(false, 0x10007, 56, 0), 1);
    EXPECT_EQ(OrvMsgHandler_NotifyApp(false, 0x10007, 57, 0), 1);
    host.run([] {});
    EXPECT_EQ(ring_entries(), 10u);
    for (WPARAM area : {WPARAM{0}, WPARAM{56}, WPARAM{57}, WPARAM{-1}}) {
        msgObject msg(0x10007, area, 0, nullptr, 0, nullptr);
        EXPECT_EQ(CTaskActionThreadManager::OnConfigChange(msg), 1) << area;
    }
    EXPECT_EQ(ring_entries(), 20u);
    EXPECT_EQ(recorder.option_ids().size(), 20u) << "only the ring table";
}

TEST_F(ManagerTest, RefusedPostReleasesTheWorkersReference) {
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    CTaskActionThread* ldap = worker("ThreadPostLDAP");
    ASSERT_EQ(msgUnregistWorkThread(ldap->GetThreadHandle()), 1);  // its queue is gone
    TestJob* job = NS_TA::CreateObject<TestJob>();
    job->type(NS_TA::TA_REQUEST_LDAP).async();
    EXPECT_FALSE(ldap->PostAction(job));
    EXPECT_EQ(job->references(), 1);
    EXPECT_EQ(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_LDAP), nullptr);
    EXPECT_FALSE(TaskAction_ExecAction(job));
    EXPECT_EQ(job->references(), 1);
    auto trace = job->trace();
    EXPECT_EQ(job->Release(), 0);
    EXPECT_EQ(trace->runs(), 0);

    TestJob sync_job;
    EXPECT_FALSE(ldap->PostAction(&sync_job)) << "synchronous jobs are not posted";
    EXPECT_FALSE(ldap->PostAction(nullptr));
}

TEST_F(ManagerTest, WorkerThatDidNotLaunchIsNeverChosen) {
    // The test's thread holds the name of the first general worker, so that worker's launch fails.
    ASSERT_NE(msgRegistWorkThread("RandThread_1", nullptr), 0u);
    struct Unregister {
        ~Unregister() { msgUnregistWorkThread(); }
    } unregister;
    CTaskActionThreadManager* manager = CTaskActionThreadManager::GetInstance();
    EXPECT_EQ(name_of(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_LOCAL_FILE)), "RandThread_2");
    TestJob* job = NS_TA::CreateObject<TestJob>();
    job->async();
    auto trace = job->trace();
    ASSERT_TRUE(TaskAction_ExecAction(job));
    job->Release();
    ASSERT_TRUE(trace->wait_destroyed());
    EXPECT_EQ(trace->last_run().worker, "RandThread_2");

    manager->ClearThreadList();
    manager->CreateSpecialThread();
    EXPECT_FALSE(manager->InitThreadList(1));
    EXPECT_EQ(manager->GetIdleTaskThread(NS_TA::TA_REQUEST_LOCAL_FILE), nullptr) << "no general worker runs";
    job = NS_TA::CreateObject<TestJob>();
    job->async();
    EXPECT_FALSE(TaskAction_ExecAction(job));
    EXPECT_EQ(job->Release(), 0);
}

TEST(TaskActionThread, ProvisionalNameIsTheTickCount) {
    const std::string name = CTaskActionThread::GenerateThreadName(NS_TA::TNGW_BY_TICK_COUNT);
    const std::string suffix = "_gethostbyname";
    ASSERT_GT(name.size(), suffix.size());
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    const std::string digits = name.substr(0, name.size() - suffix.size());
    EXPECT_EQ(std::to_string(std::stoll(digits)), digits);
    EXPECT_EQ(CTaskActionThread::GenerateThreadName(static_cast<NS_TA::ThreadNameGeneratedWay>(2)), "");
}

}  // namespace
