#pragma once
// Log lines of the common units (module 22).
#include "logsink.h"

constexpr int COMMONUNITS_LOG_MODULE = 22;

#define COMMONUNITS_LOG(level, ...) app_log(COMMONUNITS_LOG_MODULE, level, __VA_ARGS__)
