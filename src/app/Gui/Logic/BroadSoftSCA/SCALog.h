#pragma once
// Log lines of the shared call appearance (module 53; the call-park path logs as module 15).
#include "logsink.h"

constexpr int SCA_LOG_MODULE = 53;
constexpr int SCA_PARK_LOG_MODULE = 15;

#define SCA_LOG(...) app_log(SCA_LOG_MODULE, LOGSINK_NORMAL, __VA_ARGS__)
#define SCA_PARK_LOG(...) app_log(SCA_PARK_LOG_MODULE, LOGSINK_NORMAL, __VA_ARGS__)
