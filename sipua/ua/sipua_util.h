#pragma once
// Shared utilities of the SIP user-agent core.

// 1 when the calling thread's stack instance writes compact header names, else 0.
int sipua_util_is_compact_header();
