/*
 * Checks that failed checks and warnings are counted by kind and handed to a hook with their place
 * and text. The fixture collects the reports in a global list, silences the sink and zeroes the
 * counts before a test, then sets hook and sink back to null so that later tests are not affected.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orv_trace.h"

namespace {

// Holds its own copies of the texts, so a report stays readable after the hook has returned.
struct Report {
    orvx_trace_kind kind;
    std::string file;
    int line;
    std::string text;
};

std::mutex g_mutex;
std::vector<Report> g_reports;

void collect(orvx_trace_kind kind, const char* file, int line, const char* text) {
    // The hook runs on whichever thread reports, so appends from several threads have to take
    // turns.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.push_back({kind, file, line, text});
}

void quiet_sink(orvx_trace_kind, const char*) {}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        orvx_trace_reset_counts();
        orvx_set_trace_hook(collect);
        orvx_set_trace_sink(quiet_sink);
    }
    void TearDown() override {
        orvx_set_trace_hook(nullptr);
        orvx_set_trace_sink(nullptr);
    }
};

TEST_F(TraceTest, FailedCheckIsRecordedOnceAndReturns) {
    orvErrorMessage(false, "ORVLib/_chArray", 211,
                    "this->m_aT != NULL && iIndex >= 0 && iIndex < m_nElementCount");
    // Getting here at all shows that a failed check returns to its caller instead of ending the
    // process.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].kind, ORVX_TRACE_ERROR);
    EXPECT_EQ(g_reports[0].file, "ORVLib/_chArray");
    EXPECT_EQ(g_reports[0].line, 211);
    EXPECT_EQ(g_reports[0].text, "this->m_aT != NULL && iIndex >= 0 && iIndex < m_nElementCount");
    EXPECT_EQ(orvx_trace_count(ORVX_TRACE_ERROR), 1u);
}

TEST_F(TraceTest, HoldingCheckRecordsNothing) {
    orvErrorMessage(true, "ORVLib/_chString", 10, "pNewStringData != NULL");
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(orvx_trace_count(ORVX_TRACE_ERROR), 0u);
}

TEST_F(TraceTest, WarningIsRecordedAsWarning) {
    orvWarningMessage("MenuModel", "/config/menu/menu.xml has none <root_menu> node");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].kind, ORVX_TRACE_WARNING);
    EXPECT_EQ(g_reports[0].file, "MenuModel");
    EXPECT_EQ(orvx_trace_count(ORVX_TRACE_WARNING), 1u);
    EXPECT_EQ(orvx_trace_count(ORVX_TRACE_ERROR), 0u);
}

TEST_F(TraceTest, ReportsFromManyThreadsAreAllCaptured) {
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) orvErrorMessage(false, "f", i, "x");
        });
    // After the joins nobody appends any more, so the list is read without the lock: 8 threads
    // with 200 reports make 1600.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(g_reports.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(orvx_trace_count(ORVX_TRACE_ERROR), static_cast<unsigned long>(kThreads * kEach));
}

}  // namespace
