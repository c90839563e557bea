#pragma once
// Log lines of the contacts directory (module 6).
#include "logsink.h"

constexpr int DIRECTORY_LOG_MODULE = 6;

#define DIRECTORY_LOG(level, ...) app_log(DIRECTORY_LOG_MODULE, level, __VA_ARGS__)
