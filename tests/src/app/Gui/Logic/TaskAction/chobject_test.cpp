// Reference counting: creation, release with and without the creation flag, the holder, and the
// check that a referenced object is never destroyed.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "ChObject.h"
#include "support/task_jobs.h"

using NS_TA::chObject;
using NS_TA::chReferObject;
using support::JobLog;
using support::TestJob;

namespace {

// The log line of a release that left `count` references on the object.
std::string release_line(const void* object, int count) {
    char line[96];
    std::snprintf(line, sizeof line, "chObject, try to release 0x%" PRIxPTR ", refer count is %d\n",
                  reinterpret_cast<uintptr_t>(object), count);
    return line;
}

TEST(ChObject, CreatedObjectHasOneReferenceAndItsReleaseDeletesIt) {
    JobLog log;
    TestJob* job = NS_TA::CreateObject<TestJob>();
    auto trace = job->trace();
    char delete_line[64];
    std::snprintf(delete_line, sizeof delete_line, "chObject, delete object 0x%" PRIxPTR "\n",
                  reinterpret_cast<uintptr_t>(job));
    EXPECT_EQ(job->references(), 1);
    EXPECT_EQ(job->AddRef(), 2);
    EXPECT_EQ(job->Release(), 1);
    EXPECT_FALSE(trace->destroyed());
    EXPECT_EQ(job->DestroyObject(), 0);
    EXPECT_TRUE(trace->destroyed());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{release_line(job, 1), delete_line}));
}

TEST(ChObject, ReleaseWithoutCreationFlagNeverDeletes) {
    JobLog log;
    TestJob job;
    EXPECT_EQ(job.AddRef(), 1);
    EXPECT_EQ(job.Release(), 0);
    EXPECT_EQ(job.Release(), -1);
    EXPECT_FALSE(job.trace()->destroyed());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{release_line(&job, 0), release_line(&job, -1)}));
    job.AddRef();  // back to 0 for its destruction
}

TEST(ChObject, HolderKeepsOneReferencePerCopy) {
    TestJob* job = NS_TA::CreateObject<TestJob>();
    auto trace = job->trace();
    {
        chReferObject holder(job);
        EXPECT_EQ(holder.data(), job);
        chReferObject copy(holder);
        EXPECT_EQ(job->references(), 3);
        job->Release();  // the creator's reference: the holders keep the job
        EXPECT_FALSE(trace->destroyed());
    }
    EXPECT_TRUE(trace->destroyed());
    chReferObject empty(nullptr);
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(ChObjectDeathTest, DestroyingAReferencedObjectStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestJob job;
            job.AddRef();
        },
        "m_nReferCount == 0");
}

}  // namespace
