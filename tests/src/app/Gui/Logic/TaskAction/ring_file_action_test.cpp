// The ring-file job against the transfer library's ring table: a built-in ring by its Alert-Info
// token, failures, the cut of its texts, and no uploads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TaskActionInterface.h"
#include "TaskActionThreadManager.h"
#include "jobs_fixture.h"
#include "support/fetch_recorder.h"

namespace {

using NS_TA::CRingFileAction;
using support::FetchRecorder;

struct Released {
    void operator()(CRingFileAction* job) const { TaskAction_DestroyRingFileAction(job); }
};
using RingJob = std::unique_ptr<CRingFileAction, Released>;

RingJob ring_job(const std::string& url) { return RingJob(TaskAction_CreateRingFileAction(url.c_str())); }

using RingFileActionTest = JobsTest;

TEST_F(RingFileActionTest, FlatInterfaceMakesRingJobs) {
    EXPECT_EQ(TaskAction_CreateRingFileAction(nullptr), nullptr);
    EXPECT_EQ(TaskAction_DestroyRingFileAction(nullptr), 0);
    CRingFileAction* made = TaskAction_CreateRingFileAction("Bellcore-dr1");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRequestType(), NS_TA::TA_REQUEST_RING_FILE);
    EXPECT_EQ(made->GetRingIndex(), -1);
    EXPECT_EQ(made->GetLocalSavedPath(), "");
    EXPECT_EQ(TaskAction_DestroyRingFileAction(made), 0);
}

TEST_F(RingFileActionTest, TokenOfTheTableGivesItsBuiltInRing) {
    root_.write("/config/user/user.ini", "[AlertInfo2]\nRinger = 261\nText = Bellcore-dr2\n");
    NS_TA::CTaskActionThreadManager::GetInstance();  // sends the table
    const struct {
        const char* value;
        bool done;
        int error;
        int index;
    } cases[] = {
        {"Bellcore-dr2", true, 0, 5},
        {"<bellcore-DR2>", true, 0, 5},
        {"Bellcore-dr3", false, 80, -1},
        {"gopher://127.0.0.1/ring.wav", false, 80, -1},
        {"", false, 80, -1},
    };
    for (const auto& c : cases) {
        RingJob job = ring_job(c.value);
        EXPECT_EQ(job->Exec(), c.done) << c.value;
        EXPECT_EQ(job->GetTaskActionErrorType(), c.error) << c.value;
        EXPECT_EQ(job->GetRingIndex(), c.index) << c.value;
        EXPECT_EQ(job->GetLocalSavedPath(), "") << c.value;
    }
}

TEST_F(RingFileActionTest, TextsReachTheLibraryCutTo499) {
    FetchRecorder recorder;
    recorder.fail(FETCHKITX_RING_DOWNLOAD, DL_ERR_CONNECT);
    const std::string url = "http://127.0.0.1:9/" + std::string(600 - 19, 'r');
    RingJob job = ring_job(url);
    job->SetExtraInfo(std::string(600, 'e'));
    EXPECT_FALSE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), 80);
    EXPECT_EQ(job->GetRingIndex(), -1);
    const auto calls = recorder.calls(FETCHKITX_RING_DOWNLOAD);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, url.substr(0, 499));
    EXPECT_EQ(calls[0].extra, std::string(499, 'e'));
    EXPECT_EQ(calls[0].number[0], 500);
}

TEST_F(RingFileActionTest, UploadIsNotSupported) {
    FetchRecorder recorder;
    RingJob job = ring_job("Bellcore-dr2");
    job->SetRead(false);
    EXPECT_FALSE(job->Exec());
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_UPLOAD_NOT_SUPPORTED);
    EXPECT_TRUE(recorder.calls().empty());
}

}  // namespace
