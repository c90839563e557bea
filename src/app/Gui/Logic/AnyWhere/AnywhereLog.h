#pragma once
// Log lines of the Anywhere locations (module 14).
#include "logsink.h"

constexpr int ANYWHERE_LOG_MODULE = 14;

#define ANYWHERE_LOG(level, ...) app_log(ANYWHERE_LOG_MODULE, level, __VA_ARGS__)
