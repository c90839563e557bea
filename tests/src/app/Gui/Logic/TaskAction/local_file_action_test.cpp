// The local file job: reads as a table, writes that replace the file whole, and the callback of a
// write (synchronous: once, at once; asynchronous: once, on the calling thread).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TaskActionInterface.h"
#include "jobs_fixture.h"
#include "support/app_host.h"
#include "support/task_jobs.h"

namespace {

using NS_TA::CLocalFileAction;
using support::TestCallback;

constexpr const char* kPath = "/config/data/job-file.txt";

// A job from the flat interface; destroyed with it.
struct LocalJob {
    explicit LocalJob(const char* path) : job(TaskAction_CreateLocalFileAction(path)) {}
    ~LocalJob() { EXPECT_EQ(TaskAction_DestroyLocalFileAction(job), 0); }
    CLocalFileAction* operator->() const { return job; }
    CLocalFileAction* job;
};

using LocalFileTest = JobsTest;

TEST_F(LocalFileTest, ReadsTheFileUpToItsFirstNulOrReportsWhyNot) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::string> file;  // nothing: no such file
        bool directory;
        bool done;
        NS_TA::TaskActionErrorType error;
        std::string content;  // afterwards; "before" is what the job held
    } const cases[] = {
        {"empty path", "", std::nullopt, false, false, NS_TA::TA_FILE_INVALID_PATH, "before"},
        {"missing file", kPath, std::nullopt, false, false, NS_TA::TA_FILE_OPEN_FAILED, "before"},
        {"directory", "/config/data", std::nullopt, true, false, NS_TA::TA_FILE_OPEN_FAILED, "before"},
        {"empty file", kPath, std::string(), false, false, NS_TA::TA_FILE_EMPTY, "before"},
        {"text", kPath, std::string("line 1\nline 2\n"), false, true, NS_TA::TA_SUCCESS, "line 1\nline 2\n"},
        {"NUL inside", kPath, std::string("abc\0def", 7), false, true, NS_TA::TA_SUCCESS, "abc"},
        {"NUL first", kPath, std::string("\0def", 4), false, true, NS_TA::TA_SUCCESS, ""},
        {"high bytes", kPath, std::string("\xff\xfe\x80 x"), false, true, NS_TA::TA_SUCCESS, "\xff\xfe\x80 x"},
    };
    auto callback = std::make_unique<TestCallback>();
    for (const Case& c : cases) {
        std::filesystem::remove_all(root_.path(kPath));
        if (c.file) root_.write(kPath, *c.file);
        if (c.directory) std::filesystem::create_directories(root_.path(c.path));
        LocalJob job(c.path);
        job->SetFileContent("before");
        job->SetCallback(callback.get());
        EXPECT_EQ(TaskAction_ExecAction(job.job), c.done) << c.name;
        EXPECT_EQ(job->GetTaskActionErrorType(), c.error) << c.name;
        EXPECT_EQ(job->GetFileContent(), c.content) << c.name;
    }
    EXPECT_TRUE(callback->trace()->calls().empty()) << "a read calls back only through the hand-back";
}

TEST_F(LocalFileTest, WriteReplacesTheFileWithEveryByteAndKeepsItsPermissions) {
    root_.write(kPath, "an older and much longer content than the new one");
    chmod(root_.path(kPath).c_str(), 0600);
    const std::string content("new\0bytes\xff", 10);
    LocalJob job(kPath);
    job->SetRead(false);
    job->SetFileContent(content);
    EXPECT_TRUE(TaskAction_ExecAction(job.job));
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_SUCCESS);
    EXPECT_EQ(root_.read(kPath), content);
    struct stat st;
    ASSERT_EQ(stat(root_.path(kPath).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A new file in an existing folder is created; one in a missing folder is not.
    LocalJob fresh("/config/data/fresh.txt");
    fresh->SetRead(false);
    fresh->SetFileContent("fresh");
    EXPECT_TRUE(TaskAction_ExecAction(fresh.job));
    EXPECT_EQ(root_.read("/config/data/fresh.txt"), "fresh");
    LocalJob nowhere("/config/no-such-folder/file.txt");
    nowhere->SetRead(false);
    nowhere->SetFileContent("lost");
    EXPECT_FALSE(TaskAction_ExecAction(nowhere.job));
    EXPECT_EQ(nowhere->GetTaskActionErrorType(), NS_TA::TA_FILE_OPEN_FAILED);
    EXPECT_FALSE(root_.exists("/config/no-such-folder"));
}

TEST_F(LocalFileTest, WriteWithoutContentOrPathChangesNothing) {
    struct Case {
        const char* path;
        bool file_there;
        NS_TA::TaskActionErrorType error;
    } const cases[] = {
        {kPath, false, NS_TA::TA_FILE_CONTENT_EMPTY},
        {kPath, true, NS_TA::TA_FILE_CONTENT_EMPTY},
        {"", false, NS_TA::TA_FILE_INVALID_PATH},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(root_.path(kPath));
        if (c.file_there) root_.write(kPath, "kept");
        LocalJob job(c.path);
        job->SetRead(false);
        EXPECT_FALSE(TaskAction_ExecAction(job.job));
        EXPECT_EQ(job->GetTaskActionErrorType(), c.error);
        EXPECT_EQ(root_.exists(kPath), c.file_there);
        EXPECT_EQ(root_.exists(kPath) ? root_.read(kPath) : "", c.file_there ? "kept" : "");
    }
}

TEST_F(LocalFileTest, WriterStoppedMidwayLeavesTheFormerFileWhole) {
    root_.write(kPath, "the former content");
    const std::string folder = std::filesystem::path(root_.path(kPath)).parent_path();
    // Files may not grow past 4 KiB now, so the write of 64 KiB fails partway.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    LocalJob job(kPath);
    job->SetRead(false);
    job->SetFileContent(std::string(64 * 1024, 'x'));
    const bool done = TaskAction_ExecAction(job.job);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(done);
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_FILE_OPEN_FAILED);
    EXPECT_EQ(root_.read(kPath), "the former content");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(LocalFileTest, SynchronousWriteCallsItsCallbackOnceBeforeReturning) {
    auto callback = std::make_unique<TestCallback>();
    LocalJob job(kPath);
    job->SetRead(false);
    job->SetFileContent("written");
    job->SetCallback(callback.get());
    bool written_at_call = false;
    callback->on_call([&](NS_TA::CTaskAction*) { written_at_call = root_.read(kPath) == "written"; });
    EXPECT_TRUE(TaskAction_ExecAction(job.job));
    const auto calls = callback->trace()->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].job, job.job);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(written_at_call);

    // A write that fails calls nothing.
    job->SetFileContent("");
    EXPECT_FALSE(TaskAction_ExecAction(job.job));
    EXPECT_EQ(callback->trace()->calls().size(), 1u);
}

TEST_F(LocalFileTest, AsynchronousJobsCallBackOnceOnTheCallingThread) {
    support::AppHost host(root_);
    root_.write("/config/data/read.txt", "to be read");
    for (bool read : {false, true}) {
        std::unique_ptr<TestCallback> callback;
        CLocalFileAction* job = nullptr;
        host.run([&] {
            callback = std::make_unique<TestCallback>();
            job = TaskAction_CreateLocalFileAction(read ? "/config/data/read.txt" : kPath);
            job->SetRead(read);
            job->SetSync(false);
            job->SetFileContent("written later");
            job->SetCallback(callback.get());
            EXPECT_TRUE(TaskAction_ExecAction(job));
        });
        ASSERT_TRUE(callback->trace()->wait_calls(1)) << read;
        host.run([] {});  // a second hand-back would have arrived by now
        const auto calls = callback->trace()->calls();
        ASSERT_EQ(calls.size(), 1u) << read;
        EXPECT_EQ(calls[0].thread, host.thread_id()) << read;
        EXPECT_TRUE(job->IsOperationSucceed()) << read;
        EXPECT_EQ(job->GetFileContent(), read ? "to be read" : "written later");
        host.run([&] {
            TaskAction_DestroyLocalFileAction(job);
            callback.reset();
        });
    }
    EXPECT_EQ(root_.read(kPath), "written later");
}

TEST_F(LocalFileTest, FlatInterfaceGivesJobsWithOneReference) {
    EXPECT_EQ(TaskAction_CreateLocalFileAction(nullptr), nullptr);
    EXPECT_EQ(TaskAction_DestroyLocalFileAction(nullptr), 0);
    CLocalFileAction* job = TaskAction_CreateLocalFileAction(kPath);
    EXPECT_EQ(job->GetRequestType(), NS_TA::TA_REQUEST_LOCAL_FILE);
    EXPECT_EQ(job->GetFilePath(), kPath);
    EXPECT_EQ(job->GetTaskActionErrorType(), NS_TA::TA_UNKNOWN_ERROR);
    EXPECT_EQ(job->AddRef(), 2);
    EXPECT_EQ(TaskAction_DestroyLocalFileAction(job), 1);
    EXPECT_EQ(TaskAction_DestroyLocalFileAction(job), 0);
}

}  // namespace
