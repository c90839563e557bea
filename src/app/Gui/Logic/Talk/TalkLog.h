#pragma once
// Log lines of the call logic (module 3).
#include "logsink.h"

constexpr int TALK_LOG_MODULE = 3;

#define TALK_LOG(level, ...) app_log(TALK_LOG_MODULE, level, __VA_ARGS__)
