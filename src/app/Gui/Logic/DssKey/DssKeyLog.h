#pragma once
// Log lines of the programmable keys (module 27).
#include "logsink.h"

constexpr int DSSKEY_LOG_MODULE = 27;

#define DSSKEY_LOG(level, ...) app_log(DSSKEY_LOG_MODULE, level, __VA_ARGS__)
