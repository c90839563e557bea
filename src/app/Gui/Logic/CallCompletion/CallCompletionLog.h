#pragma once
// Log lines of call completion (module 18).
#include "logsink.h"

constexpr int CALLCOMPLETION_LOG_MODULE = 18;

#define CC_LOG(...) app_log(CALLCOMPLETION_LOG_MODULE, LOGSINK_NORMAL, __VA_ARGS__)
