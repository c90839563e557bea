#pragma once
// Log lines of the account library (module 11).
#include "AccountInterface.h"
#include "logsink.h"

#define ACC_LOG(level, ...) app_log(ACCOUNT_LOG_MODULE, level, __VA_ARGS__)
