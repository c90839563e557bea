#pragma once
// Logging of the background jobs (module 58) and their fatal consistency checks, which also
// write to standard error before they stop the program.
#include "logsink.h"

namespace NS_TA {

constexpr int TASK_ACTION_LOG_MODULE = 58;

// A broken invariant of the job system: logs the check's text and stops the program.
[[noreturn]] void TaskActionCheckFailed(const char* check, const char* file, int line);

}  // namespace NS_TA

#define TA_LOG(level, ...) app_log(NS_TA::TASK_ACTION_LOG_MODULE, (level), __VA_ARGS__)
#define TA_CHECK(condition, text) \
    ((condition) ? static_cast<void>(0) : NS_TA::TaskActionCheckFailed(text, __FILE__, __LINE__))
