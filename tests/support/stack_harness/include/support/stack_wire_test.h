#pragma once
// The fixture of the wire tests: one stack instance of the harness on a loopback port of the
// chosen transport, and sipp runs against it with scenarios of one directory. Header only, so
// the harness library needs neither GoogleTest nor sipp; the test program links both.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/env.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"

namespace support {

class StackWireTest : public ::testing::Test {
protected:
    // `sipp_transport` is sipp's -t for each run (u1, t1, tn).
    StackWireTest(StackHarness::Options options, std::string scenarios, std::string sipp_transport)
        : options_(std::move(options)), scenarios_(std::move(scenarios)), sipp_transport_(std::move(sipp_transport)) {}

    void SetUp() override {
        SUPPORT_REQUIRE(sipp_available(), "sipp is not installed");
        reset_sipua_fakes();
        harness_ = std::make_unique<StackHarness>(options_);
        ASSERT_GT(harness_->port(), 0);
    }

    // A failed test shows the stack's log and what sipp saw in its runs.
    void TearDown() override {
        if (!HasFailure()) return;
        std::string text = "---- stack log ----\n";
        for (const log_line& line : logged_lines()) text += line.text;
        for (const SippResult& result : runs_)
            text += "---- sipp ----\n" + result.output + result.errors + result.messages + "\n";
        std::printf("%s", text.c_str());
    }

    SippResult run(const std::string& scenario, int calls = 1) {
        SippOptions options;
        options.scenario = scenarios_ + "/" + scenario;
        options.remote_port = harness_->port();
        options.transport = sipp_transport_;
        options.calls = calls;
        runs_.push_back(run_sipp(root_, options));
        return runs_.back();
    }

    PhoneRoot root_;
    std::unique_ptr<StackHarness> harness_;
    StackHarness::Options options_;
    std::string scenarios_;
    std::string sipp_transport_;
    std::vector<SippResult> runs_;
};

}  // namespace support
