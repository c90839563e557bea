#pragma once
// The migration tool's log: every line goes through app_log under the tool's module number.
// Levels 2 and 3 carry the faults that the base library's trace would report, 4 warnings and
// 6 normal lines. No line ever holds a password value.
#include "logsink.h"

constexpr int DATAMIGRATE_LOG_MODULE = 60;

enum DataMigrateLogLevel {
    DM_LOG_FAULT = 2,
    DM_LOG_ERROR = 3,
    DM_LOG_WARNING = 4,
    DM_LOG_NORMAL = 6,
};
