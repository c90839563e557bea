#pragma once
// Logging of the XML browser (module 39).
#include "logsink.h"

constexpr int XML_BROWSER_LOG_MODULE = 39;

#define XB_LOG(level, ...) app_log(XML_BROWSER_LOG_MODULE, (level), __VA_ARGS__)
