#pragma once
// Shared utilities of the SIP user-agent core.

// 1 when the calling thread's stack instance writes compact header names, else 0.
int sipua_util_is_compact_header();

// The first place where `word` occurs in `text` ignoring case; null when it does not occur.
const char* sipua_util_strcasestr(const char* text, const char* word);
