#pragma once
// Log lines of the call centre (module 17).
#include "logsink.h"

constexpr int CALLCENTER_LOG_MODULE = 17;

#define CALLCENTER_LOG(...) app_log(CALLCENTER_LOG_MODULE, LOGSINK_NORMAL, __VA_ARGS__)
