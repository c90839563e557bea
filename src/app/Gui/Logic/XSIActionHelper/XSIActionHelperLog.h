#pragma once
// Log lines of the XSI request helper (module 41).
#include "logsink.h"

constexpr int XSIACTION_LOG_MODULE = 41;

#define XSIACTION_LOG(level, ...) app_log(XSIACTION_LOG_MODULE, level, __VA_ARGS__)
