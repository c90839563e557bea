#pragma once
// Fixture of the logging tests: thresholds reset, no output unless a test asks for one, and every
// written line's module, level and text collected through the capture hook.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "logsink.h"

struct CapturedLine {
    int module;
    int level;
    std::string text;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        lines().clear();
        logsinkx_set_capture(collect);
    }
    void TearDown() override {
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    static std::vector<CapturedLine> captured() {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    // The logging layer's own warnings so far.
    static int warnings() {
        int count = 0;
        for (const CapturedLine& line : captured())
            count += line.module == LOGSINK_MODULE_PLATFORM && line.level == LOGSINK_WARNING;
        return count;
    }

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<CapturedLine>& lines() {
        static std::vector<CapturedLine> instance;
        return instance;
    }
    static void collect(int module, int level, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back({module, level, text});
    }
};
