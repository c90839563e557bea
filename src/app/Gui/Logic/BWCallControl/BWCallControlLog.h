#pragma once
// Log lines of the network features (module 16).
#include "logsink.h"

constexpr int BWCALLCONTROL_LOG_MODULE = 16;

#define BWCALLCONTROL_LOG(level, ...) app_log(BWCALLCONTROL_LOG_MODULE, level, __VA_ARGS__)
