#pragma once
// Log lines of call park (module 19).
#include "logsink.h"

constexpr int CALLPARK_LOG_MODULE = 19;

#define CALLPARK_LOG(...) app_log(CALLPARK_LOG_MODULE, LOGSINK_NORMAL, __VA_ARGS__)
