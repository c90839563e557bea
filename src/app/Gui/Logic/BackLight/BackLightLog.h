#pragma once
// Log lines of the backlight (module 52).
#include "logsink.h"

constexpr int BACKLIGHT_LOG_MODULE = 52;
constexpr int BACKLIGHT_LOG_WARNING = 4;
constexpr int BACKLIGHT_LOG_NORMAL = 6;

#define BACKLIGHT_LOG(level, ...) app_log(BACKLIGHT_LOG_MODULE, level, __VA_ARGS__)
