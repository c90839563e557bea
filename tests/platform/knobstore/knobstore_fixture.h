#pragma once
// A temporary phone root per test, with the base library's traces collected instead of printed.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "orv_trace.h"
#include "support/phone_root.h"

namespace knobstore_test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_traces();
        orvx_set_trace_sink(&keep_line);
    }
    void TearDown() override { orvx_set_trace_sink(nullptr); }

    // Every trace line since the test began (or the last clear), as it would have been printed.
    static std::vector<std::string> traces() {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    static int traces_with(const std::string& fragment) {
        int count = 0;
        for (const std::string& line : traces())
            if (line.find(fragment) != std::string::npos) ++count;
        return count;
    }
    static void clear_traces() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

    support::PhoneRoot root_;

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> instance;
        return instance;
    }
    static void keep_line(orvx_trace_kind, const char* line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
};

}  // namespace knobstore_test
