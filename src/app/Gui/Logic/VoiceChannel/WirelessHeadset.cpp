// A wireless-headset adapter on the expansion-module port (see WirelessHeadset.h).
#include "WirelessHeadset.h"

#include "DssKeyInterface.h"
#include "VoiceLog.h"
#include "VoiceManager.h"
#include "orv_msg.h"

namespace {

// Keeps a wireless headset's link in step with the phone by sending open, close and ring commands
// to its port, with m_bOpen and m_bRing as the phone's own record of the state. A ring starts a
// repeating timer; stopping it starts a short delay, after which the recorded link state is sent
// again. OnTimer has to receive both timers' expiries for this to work.
constexpr int kOpen = 0;
constexpr int kClose = 1;
constexpr int kRing = 2;
constexpr int kStopDelayMs = 500;
constexpr char kMainQueue[] = "app_ziRazod";

// A member's address is unique among living objects, so each timer of each adapter gets its own id
// without a counter.
uintptr_t TimerId(const int& timer) { return reinterpret_cast<uintptr_t>(&timer); }

}  // namespace

CWirelessHeadset::CWirelessHeadset(int index) : m_iIndex(index) { InitStatus(); }

CWirelessHeadset::~CWirelessHeadset() {
    timerKillThreadTimer(TimerId(m_iRingTimer));
    timerKillThreadTimer(TimerId(m_iStopTimer));
}

void CWirelessHeadset::Command(int command) { dsskey_EHSCtrl(m_iIndex, command); }

bool CWirelessHeadset::OnHeadsetChannel() {
    const CVoiceManager* manager = CVoiceManager::GetInstance();
    const CHANNEL_MODE channel = manager->GetCurrentChannel();
    // The idle channel counts only in headset mode.
    return channel == CHANNEL_HEADSET || (channel == CHANNEL_IDLE && manager->GetHeadsetStatus());
}

void CWirelessHeadset::InitStatus() {
    if (OnHeadsetChannel()) {
        VOICE_LOG(6, "CWirelessHeadset::InitStatus Open\n");
        Open(true);
    } else {
        VOICE_LOG(6, "CWirelessHeadset::InitStatus Close\n");
        Close(true);
    }
}

// An unforced call sends nothing when the flag already says open; a forced one sends the command
// regardless.
void CWirelessHeadset::Open(bool bForce) {
    if (!bForce && m_bOpen) {
        VOICE_LOG(6, "[VOICE] EHS is already opened\n");
        return;
    }
    m_bOpen = true;
    Command(kOpen);
    VOICE_LOG(6, "[VOICE] EHS Open\n");
}

void CWirelessHeadset::Close(bool bForce) {
    if (!bForce && !m_bOpen) {
        VOICE_LOG(6, "[VOICE] EHS is already closed\n");
        return;
    }
    if (m_iIndex < 0) return;
    // Closing also ends a ring. The close command itself sets the adapter's state, so the delay
    // that StopRing uses is not started.
    m_bRing = false;
    timerKillThreadTimer(TimerId(m_iRingTimer));
    m_bOpen = false;
    Command(kClose);
    VOICE_LOG(6, "[VOICE] EHS Close\n");
}

void CWirelessHeadset::PlayRing() {
    // A second call during a ring must not restart the interval or send an extra command.
    if (m_bRing) return;
    m_bRing = true;
    SendRingMsgToDev();
    timerSetThreadTimer(TimerId(m_iRingTimer), m_iRingTimer);
}

void CWirelessHeadset::SendRingMsgToDev() {
    if (m_iIndex < 0) return;
    Command(kRing);
    VOICE_LOG(6, "[VOICE] EHS Ring...\n");
}

void CWirelessHeadset::StopRing(bool) {
    if (!m_bRing) return;
    VOICE_LOG(6, "EHS StopRing...\n");
    m_bRing = false;
    timerKillThreadTimer(TimerId(m_iRingTimer));
    m_iStopTimer = kStopDelayMs;
    timerSetThreadTimer(TimerId(m_iStopTimer), m_iStopTimer);
}

bool CWirelessHeadset::OnTimer(uintptr_t timerId) {
    if (timerId == TimerId(m_iRingTimer)) {
        SendRingMsgToDev();
        return true;
    }
    if (timerId == TimerId(m_iStopTimer)) {
        VOICE_LOG(6, "time out to stop ring...\n");
        // Killed at its first expiry, so the state is sent once for each stopped ring.
        timerKillThreadTimer(TimerId(m_iStopTimer));
        // Forced, because the flag already matches the wanted state and an unforced call would
        // return without sending.
        if (m_bOpen)
            Open(true);
        else
            Close(true);
    }
    return false;
}

void CWirelessHeadset::OnKeyPressed(bool bDirect) {
    VOICE_LOG(6, "CWirelessHeadset OnKeyPressed: %d\n", m_bOpen ? 1 : 0);
    // Only the record changes here and no command goes out. A press while closed sets the flag to
    // true and gives 0x2000084; the next press gives 0x2000085.
    m_bOpen = !m_bOpen;
    const int key = m_bOpen ? VOICE_KEY_EHS_OPEN : VOICE_KEY_EHS_CLOSE;
    if (bDirect)
        voice_OnChannelKeyPress(key);
    else
        msgPostMsgToThread(msgGetThreadByName(kMainQueue), VOICE_MSG_EXP_KEY, key, 0);
}

void CWirelessHeadset::SwitchEHSStatus() {
    if (OnHeadsetChannel()) Open(false);
}
