#pragma once
// The phone-wide auto-redial bookkeeping: whether a failed call may be redialled ("AutoRedialSwitch"),
// the attempts left, the interval handed to the talk screen and the status of the current redial
// series. One instance, created on first use. Main thread only.

// The status of a redial series.
using AUTOREDIAL_STATUS = int;
constexpr AUTOREDIAL_STATUS AUTOREDIAL_IDLE = 0;
constexpr AUTOREDIAL_STATUS AUTOREDIAL_PROMPT = 1;     // asking the user whether to redial
constexpr AUTOREDIAL_STATUS AUTOREDIAL_COUNTING = 2;   // counting down between attempts

class CAutoRedialManager {
public:
    // Attempts left = "AutoRedialTimes", interval = "AutoRedialInterval".
    void LoadConfig();
    void Init() { LoadConfig(); }
    // "AutoRedialSwitch" is 1.
    bool BeAllowAutoRedial();
    // The series counted down and has no attempt left; it then returns to idle.
    bool BeCountDownFinished();
    // With force the series ends; without, only while allowed and not counting down.
    void StopAutoRedial(bool force);
    // One attempt less.
    void DescreaseTimers() { --m_iRemainRedialTimes; }

    AUTOREDIAL_STATUS GetStatus() const { return m_eStatus; }
    void SetStatus(AUTOREDIAL_STATUS status) { m_eStatus = status; }
    int GetRedialInterval() const { return m_iRedialInterval; }
    int GetRemainRedialTimes() const { return m_iRemainRedialTimes; }

private:
    friend CAutoRedialManager* GetAutoRedialManagerInstance();
    CAutoRedialManager() { LoadConfig(); }

    int m_iRemainRedialTimes = 0;
    int m_iRedialInterval = 0;
    AUTOREDIAL_STATUS m_eStatus = AUTOREDIAL_IDLE;
};

// The one manager, created on first use.
CAutoRedialManager* GetAutoRedialManagerInstance();
