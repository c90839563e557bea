#pragma once
// The phone-wide auto-redial bookkeeping. Until auto-redial is built no redial is allowed and
// there is no redial series to stop (TalkStubs.h). Main thread only.
class CAutoRedialManager {
public:
    // Ends the current redial series.
    void StopAutoRedial(bool stop);
    // A failed call may be redialled.
    bool BeAllowAutoRedial();
    // The redial series has used up its attempts (it then ends).
    bool BeCountDownFinished();

private:
    friend CAutoRedialManager* GetAutoRedialManagerInstance();
    CAutoRedialManager() = default;
};

// The one manager, created on first use.
CAutoRedialManager* GetAutoRedialManagerInstance();
