#pragma once
// The phone-wide auto-redial bookkeeping. Until auto-redial is built there is no redial series to
// stop (TalkStubs.h). Main thread only.
class CAutoRedialManager {
public:
    // Ends the current redial series.
    void StopAutoRedial(bool stop);

private:
    friend CAutoRedialManager* GetAutoRedialManagerInstance();
    CAutoRedialManager() = default;
};

// The one manager, created on first use.
CAutoRedialManager* GetAutoRedialManagerInstance();
