#pragma once
// The status messages of Status objects on the idle screen, each with its expiry timer.

class CElementStatus {
public:
    // A thread timer's expiry: true when `id` was the timer of a status message.
    static bool OnTimer(unsigned id);
};
