#pragma once
// A wireless-headset adapter (EHS) on the expansion-module port: keeps the headset's audio link
// open or closed with the phone's channel, rings it with an incoming call (the ring command again
// every 3000 ms; 500 ms after the ring stops the open or close command again, so that the adapter
// returns to the phone's state) and turns a press of the headset's own key into a channel key.
// Commands go through the programmable keys' dsskey_EHSCtrl (0 open, 1 close, 2 ring); with a
// negative port no close or ring command is sent. Owned by the voice channel manager, which guards
// every call into it with its wireless-headset mutex; the timers belong to the main thread.
#include <cstdint>

class CWirelessHeadset {
public:
    // Follows the manager's channel at once (InitStatus).
    explicit CWirelessHeadset(int index);
    // Kills both timers, so that no expiry of this adapter reaches a later one.
    ~CWirelessHeadset();
    CWirelessHeadset(const CWirelessHeadset&) = delete;
    CWirelessHeadset& operator=(const CWirelessHeadset&) = delete;

    // Open on the headset channel, or at idle in headset mode; else closed.
    void InitStatus();
    void Open(bool bForce);
    void Close(bool bForce);
    void PlayRing();
    void SendRingMsgToDev();
    void StopRing(bool bForce);
    // True for the ring repeat; the stop timer re-sends the state and gives false.
    bool OnTimer(uintptr_t timerId);
    // Toggles the link and gives the key 0x2000084 (now open) or 0x2000085 (now closed): with
    // bDirect straight to the channel keys, else posted to "app_ziRazod" as PHONE_MSG_EXP_KEY.
    void OnKeyPressed(bool bDirect);
    // Opens the link on the headset channel or at idle in headset mode; never closes it.
    void SwitchEHSStatus();
    int GetIndex() const { return m_iIndex; }
    bool IsOpen() const { return m_bOpen; }
    bool IsRinging() const { return m_bRing; }

private:
    void Command(int command);
    static bool OnHeadsetChannel();

    bool m_bOpen = false;
    bool m_bRing = false;
    int m_iRingTimer = 3000;  // the repeat interval; its address is the timer's id
    int m_iStopTimer = 0;     // its address is the id of the delay after a ring stops
    int m_iIndex;
};
