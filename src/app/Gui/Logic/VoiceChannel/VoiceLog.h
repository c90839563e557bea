#pragma once
// Log lines (module 38) and warning traces of the voice channel.
#include "logsink.h"
#include "orv_trace.h"

constexpr int VOICE_LOG_MODULE = 38;
constexpr char VOICE_TRACE_SOURCE[] = "audiopath";

#define VOICE_LOG(level, ...) app_log(VOICE_LOG_MODULE, level, __VA_ARGS__)

inline void VoiceWarning(const char* text) { orvWarningMessage(VOICE_TRACE_SOURCE, text); }
