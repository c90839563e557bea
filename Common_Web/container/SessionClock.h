#pragma once
// The time base of sessions: whole seconds of CLOCK_MONOTONIC, so it never wraps or jumps
// with the wall clock. Tests may install another source (null restores the clock).

class SessionClock {
public:
    using Source = long (*)();
    static long now();
    static void setSource(Source source);
};
