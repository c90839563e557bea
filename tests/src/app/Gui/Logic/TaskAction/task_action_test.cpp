// The job base and the file-job base: defaults, the success test and the choice of direction.
#include <gtest/gtest.h>

#include <string>

#include "FileAction.h"
#include "support/task_jobs.h"

namespace {

TEST(TaskAction, NewJobIsAnUnrunSynchronousReadWithoutCallback) {
    support::TestJob job;
    EXPECT_EQ(job.GetTaskActionErrorType(), NS_TA::TA_UNKNOWN_ERROR);
    EXPECT_FALSE(job.IsOperationSucceed());
    EXPECT_TRUE(job.IsRead());
    EXPECT_TRUE(job.IsSync());
    EXPECT_EQ(job.GetCallback(), nullptr);
    EXPECT_EQ(job.references(), 0);
    job.SetTaskActionErrorType(NS_TA::TA_SUCCESS);
    EXPECT_TRUE(job.IsOperationSucceed());
}

class TwoWayFile : public NS_TA::CFileAction {
public:
    TwoWayFile() : CFileAction("/tmp/file") {}
    bool Read() override { return took("read"); }
    bool Write() override { return took("write"); }
    std::string direction;

private:
    bool took(const char* what) {
        direction = what;
        return direction == "read";
    }
};

TEST(FileAction, ExecRunsTheDirectionOfTheReadFlag) {
    TwoWayFile file;
    EXPECT_EQ(file.GetFilePath(), "/tmp/file");
    EXPECT_EQ(file.GetFileContent(), "");
    EXPECT_TRUE(file.Exec());
    EXPECT_EQ(file.direction, "read");
    file.SetRead(false);
    EXPECT_FALSE(file.Exec());
    EXPECT_EQ(file.direction, "write");
}

}  // namespace
