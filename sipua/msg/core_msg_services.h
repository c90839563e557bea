#pragma once
// What the message library asks of the layers above it: the one header of those layers that the
// library includes. The user agent defines both functions; a program that links the message
// library alone (its tests, its fuzzers) brings its own.

// 1 when the calling thread's stack instance writes compact header names (the account setting
// "EnableCompactHeader"), else 0; read at every serialization and for every generic header.
int sipua_util_is_compact_header();
// The phone-wide bUse23AsPound: 1 keeps "#" in a URI user part, 0 writes it as "%23".
int sipua_cfg_use_23_as_pound();
