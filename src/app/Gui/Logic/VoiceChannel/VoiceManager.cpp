// The voice channel manager (see VoiceManager.h).
#include "VoiceManager.h"

#include <fcntl.h>
#include <linux/input.h>

#include <cstdio>
#include <cstring>

#include "ChannelForResume.h"
#include "VPMMSGHandler.h"
#include "VoiceChannelSeam.h"
#include "VoiceLog.h"
#include "WirelessHeadset.h"
#include "benchcheck.h"
#include "devport.h"
#include "glowctl.h"
#include "knobstore.h"
#include "orv_msg.h"
#include "orvmsghandler.h"
#include "rootfs.h"
#include "uistub_talk.h"
#include "uistub_window.h"

namespace {

constexpr int kHeadsetLamp = 32;
// 256 bytes hold 2048 key bits, so the valid key codes run from 0 to 2047.
constexpr std::size_t kKeyBitmapBytes = 256;

// A ring file's bytes 8 to 33: "WAVEfmt ", fmt length 18, format 7 (G.711 mu-law), 1 channel,
// 8000 samples and 8000 bytes per second, block alignment 1.
constexpr unsigned char kRingHeader[] = {0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20, 0x12, 0x00, 0x00, 0x00, 0x07,
                                         0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00};
// The comparison starts after the four-byte RIFF tag and the four-byte length, because the length
// differs from file to file.
constexpr std::size_t kRingHeaderOffset = 8;

// Bit n of the bitmap lies in 32-bit word n / 32 at position n % 32.
bool testbit(int bit, const uint32_t* words) { return (words[bit / 32] >> (bit % 32)) & 1u; }

// Made on the main thread; the Bluetooth manager's thread reads it too.
std::atomic<CVoiceManager*> g_instance{nullptr};

bool KeyTonesOn() { return configParser_GetConfigInt("VolumeButtonSoundOn") != 0; }

// The arrow and volume keys never sound a key tone of their own.
bool IsSilentKey(int key) { return key == 0x1000012 || key == 0x1000014 || key == 0x100003D || key == 0x100003E; }

}  // namespace

// Returns 1 for a pressed key, 0 for a released one and -1 when the code is out of range or the
// device can't be opened or read. Callers must compare with the exact value they want, since -1
// would count as true in a plain test.
int GetKeyState(const char* device, int keyCode) {
    // Keeps testbit inside the array: code 2047 is bit 31 of word 63, the last one, while 2048
    // would read word 64.
    if (keyCode < 0 || static_cast<std::size_t>(keyCode) >= kKeyBitmapBytes * 8) return -1;
    const int fd = devOpen(device, O_RDWR);
    if (fd < 0) {
        char text[160];
        std::snprintf(text, sizeof text, "Fail Open Keyboad Device(%s)", device);
        VoiceWarning(text);
        return -1;
    }
    uint32_t words[kKeyBitmapBytes / sizeof(uint32_t)];
    // The kernel may fill fewer bytes than the buffer holds, so the rest must already be zero to
    // read as released keys.
    std::memset(words, 0, sizeof words);
    // The buffer size is encoded in the request itself and has to match the size of words. Success
    // gives a byte count, not zero, so just a negative result counts as failure.
    const int read = devIoctl(fd, EVIOCGKEY(kKeyBitmapBytes), words);
    devClose(fd);
    if (read < 0) return -1;
    return testbit(keyCode, words) ? 1 : 0;
}

// Creates the manager on first use without a lock. Two threads may both build one; the exchange
// lets a single pointer in, and the loser deletes its own object and returns the winner, which the
// failed exchange has written into manager. Construction registers no message handlers, so the
// discarded object leaves none behind; that is left to Init.
CVoiceManager* CVoiceManager::GetInstance() {
    CVoiceManager* manager = g_instance.load();
    if (manager != nullptr) return manager;
    CVoiceManager* made = new CVoiceManager;  // lives until the process ends
    if (g_instance.compare_exchange_strong(manager, made)) return made;
    delete made;
    return manager;
}

// Pointers obtained earlier from GetInstance dangle after this. The next GetInstance builds a new
// manager, which needs its own Init before timer and headset messages reach it.
void voicex_reset() {
    delete g_instance.load();
    g_instance = nullptr;
    CChannelForResume::GetInstance()->ChannelKeyPress();
}

CVoiceManager::CVoiceManager() : m_pVPMHandler(new CVPMMSGHandlerSIP) {}

CVoiceManager::~CVoiceManager() {
    // A manager that never ran Init, such as the loser of the race in GetInstance, must not remove
    // the handlers that another one registered.
    if (m_bHandlersRegistered) {
        OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, voice_ProcessTimer);
        OrvMsgHandler_UnregisterMsgHandle(VOICE_MSG_EHS_INSERT, VOICE_MSG_EHS_REMOVE, voice_OnEXPStatusChange);
        OrvMsgHandler_UnregisterMsgHandle(VOICE_MSG_BT_HEADSET_STATUS, VOICE_MSG_BT_HEADSET_STATUS, voice_OnBTHSMSG);
    }
    // The timer's id is the address of this member, so the timer has to die before that memory is
    // freed and can be used by something else.
    if (m_iToneTimer != -1) timerKillThreadTimer(reinterpret_cast<uintptr_t>(&m_iToneTimer));
    delete m_pWirelessHeadset;
    delete m_pVPMHandler;
}

// May run more than once: each run resets the channels and reads the devices again, but the
// handlers are registered a single time.
void CVoiceManager::Init() {
    ResetVPM();
    SwitchChannel(CHANNEL_IDLE);
    // The readings follow the switch to idle because opening the idle channel can itself set
    // m_bHeadset, when HeadsetPriorSwitch and LastHeadSet are both on. The device's key state then
    // has the last word.
    m_bHandset = GetHandsetState();
    m_bHeadset = GetHeadsetState();
    if (m_bHeadset) voice_units::AddStatus(VOICE_HEADSET_STATUS);
    if (m_bHandlersRegistered) return;
    m_bHandlersRegistered = true;
    OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, voice_ProcessTimer);
    OrvMsgHandler_RegisterMsgHandle(VOICE_MSG_EHS_INSERT, VOICE_MSG_EHS_REMOVE, voice_OnEXPStatusChange);
    OrvMsgHandler_RegisterMsgHandle(VOICE_MSG_BT_HEADSET_STATUS, VOICE_MSG_BT_HEADSET_STATUS, voice_OnBTHSMSG);
}

// ---- Channels ----

void CVoiceManager::HeadsetLamp(bool on) {
    if (!TestMode_IsTestRunning()) ledlamp::ledlamp_PostEvent(kHeadsetLamp, on);
}

// Turns a logical choice into a real audio path. The openers set m_eCurrentChannel and the flags
// first, then come here, and the volume is applied after the path is open, so they need not do it
// themselves.
void CVoiceManager::OpenRealChannel(REAL_CHANNEL real) {
    if (m_pVPMHandler == nullptr) return;
    m_pVPMHandler->OpenChannel(real);
    m_volume.SetVolume(false);
}

// Records and logs the flag but opens nothing; the caller opens the channel that goes with it.
void CVoiceManager::SetHandfreeStatus(bool on) {
    if (on == m_bHandfree) return;
    m_bHandfree = on;
    VOICE_LOG(6, "[VOICE] SetHandfreeStatus = %d\n", on ? 1 : 0);
}

// Leaves m_bHeadset as it is, unlike OpenHandfree, so a headset chosen earlier is still preferred
// at the next automatic selection.
void CVoiceManager::OpenHandset() {
    if (m_eCurrentChannel == CHANNEL_HANDSET) {
        VoiceWarning("[VOICE] current channel is already handset!");
        return;
    }
    VOICE_LOG(6, "[CVoiceManager::OpenHandset]\n");
    m_eCurrentChannel = CHANNEL_HANDSET;
    SetHandfreeStatus(false);
    HeadsetLamp(false);
    OpenRealChannel(REAL_HANDSET);
    talkUI_UpdateChannelIcon();
}

void CVoiceManager::OpenHandfree(CHANNEL_MODE mode) {
    // Compares the exact mode, so a change from CHANNEL_HANDFREE to CHANNEL_HANDFREE_MUTE still
    // goes through.
    if (m_eCurrentChannel == mode) {
        VOICE_LOG(4, "[Warning] current channel is already handfree!\n");
        return;
    }
    VOICE_LOG(6, "[CVoiceManagerOpenHandfree] eChannel=%d\n", mode);
    m_eCurrentChannel = mode;
    m_bHeadset = false;
    SetHandfreeStatus(true);
    HeadsetLamp(false);
    voice_units::RemoveStatus(VOICE_HEADSET_STATUS);
    OpenRealChannel(mode == CHANNEL_HANDFREE_MUTE ? REAL_HANDFREE_MUTE
                    : mode == CHANNEL_HANDFREE2   ? REAL_HANDFREE2
                                                  : REAL_HANDFREE);
    talkUI_UpdateChannelIcon();
}

// Opens the headset alone or, with b2HeadsetMode, the two-headset path. bOpenEHS also opens the
// wireless adapter, but just while a session exists.
void CVoiceManager::OpenHeadset(bool bOpenEHS, bool b2HeadsetMode) {
    // Each guard looks at its own mode only, so moving between CHANNEL_HEADSET and
    // CHANNEL_2HEADSET is not mistaken for a repeat.
    if (!b2HeadsetMode && m_eCurrentChannel == CHANNEL_HEADSET) {
        VoiceWarning("[VOICE] current channel is already headset!");
        return;
    }
    if (b2HeadsetMode && m_eCurrentChannel == CHANNEL_2HEADSET) {
        VOICE_LOG(4, "[Warning] current channel is already 2headset!\n");
        return;
    }
    VOICE_LOG(6, "[CVoiceManager::OpenHeadset] b2HeadsetMode = %d\n", b2HeadsetMode ? 1 : 0);
    m_eCurrentChannel = b2HeadsetMode ? CHANNEL_2HEADSET : CHANNEL_HEADSET;
    SetHandfreeStatus(false);
    m_bHeadset = true;
    if (bOpenEHS && voice_call::SessionExist()) {
        // EHSInsert and EHSRemove delete and replace the adapter under this mutex, so the null
        // test and the call must share one lock.
        std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
        if (m_pWirelessHeadset != nullptr) m_pWirelessHeadset->Open(false);
    }
    HeadsetLamp(true);
    voice_units::AddStatus(VOICE_HEADSET_STATUS);
    OpenRealChannel(b2HeadsetMode ? REAL_2HEADSET : REAL_HEADSET);
    // Remembers the headset for OpenIdleChannel, which can reopen it from this setting. The value
    // is written only when it changes.
    if (configParser_GetConfigInt("LastHeadSet") == 0) configParser_SetConfigInt("LastHeadSet", 1);
    talkUI_UpdateChannelIcon();
}

bool CVoiceManager::IsRingHeadset() const {
    const int device = configParser_GetConfigInt("RingerDevice");
    return (device == 1 || device == 2) && m_bHeadset;
}

void CVoiceManager::OpenRingChannel() {
    // The loudspeaker is the fallback. With the headset on, RingerDevice 1 gives REAL_HEADSET and
    // 2 gives REAL_GROUP_HEADSET; with it off, both values ring on REAL_HANDFREE.
    REAL_CHANNEL real = REAL_HANDFREE;
    if (IsRingHeadset()) {
        ledlamp::ledlamp_PostEvent(kHeadsetLamp, true);
        real = configParser_GetConfigInt("RingerDevice") == 2 ? REAL_GROUP_HEADSET : REAL_HEADSET;
    }
    // The handsfree key toggles this flag. Were it still set while everything is ringing, the
    // first press would switch it off instead of opening the loudspeaker.
    if (voice_call::IsAllSessionRinging() && m_bHandfree) SetHandfreeStatus(false);
    m_eCurrentChannel = CHANNEL_RING;
    OpenRealChannel(real);
    talkUI_UpdateChannelIcon();
}

void CVoiceManager::OpenIdleChannel() {
    // Leaving another channel for idle drops all call media, including the entries in m_talks.
    // Going from idle to idle skips that.
    if (m_eCurrentChannel != CHANNEL_IDLE) ResetVPM();
    const bool prior = configParser_GetConfigInt("HeadsetPriorSwitch") != 0;
    const bool last = configParser_GetConfigInt("LastHeadSet") != 0;
    VOICE_LOG(6, "[CVoiceManager::OpenIdleChannel] [%d][%d][%d]\n", m_bHeadset ? 1 : 0, prior ? 1 : 0, last ? 1 : 0);
    // Set before the openers run, because their guards would otherwise return early: coming from
    // CHANNEL_HEADSET with the headset on, OpenHeadset would do nothing after the reset above.
    m_eCurrentChannel = CHANNEL_IDLE;
    if (m_bHeadset)
        OpenHeadset(false, false);
    else if (prior && last)
        OpenHeadset(true, false);
    else
        OpenHandset();
    // The openers have just stored CHANNEL_HEADSET or CHANNEL_HANDSET. The real path stays open,
    // but the logical mode must read idle, since the headset key and the next OpenIdleChannel test
    // for it.
    m_eCurrentChannel = CHANNEL_IDLE;
}

// Toggles group mode: a call while the group is open closes it again, unless bForceToOpen is set.
void CVoiceManager::SetGroup(bool bForceToOpen) {
    const bool cancel = m_eCurrentChannel == CHANNEL_GROUP;
    VOICE_LOG(6, "[CVoiceManager::SetGroup] bForceToOpen=%d, bCancel=%d\n", bForceToOpen ? 1 : 0, cancel ? 1 : 0);
    if (IsBluetoothMode()) {
        VOICE_LOG(4, "Not support group mode while channel is bluetooth headset\n");
        return;
    }
    if (IsCallCenterMode()) {
        // With HeadsetTrainingSwitch on there is no group channel; a request made on the headset
        // opens the two-headset path, and on other channels it does nothing.
        if (m_eCurrentChannel == CHANNEL_HEADSET) OpenHeadset(false, true);
        return;
    }
    if (cancel && !bForceToOpen) {
        // m_iGroupWithHeadset holds the device the group was opened from, so closing the group
        // returns to that device.
        if (m_iGroupWithHeadset == 1)
            OpenHeadset(false, false);
        else
            OpenHandset();
    } else {
        // Picks the device that joins the group. From a channel other than handset or headset,
        // such as handsfree, the handset must be lifted; otherwise nothing changes.
        if (m_eCurrentChannel == CHANNEL_HANDSET) {
            m_iGroupWithHeadset = 0;
        } else if (m_eCurrentChannel == CHANNEL_HEADSET) {
            m_iGroupWithHeadset = 1;
        } else if (m_bHandset) {
            m_iGroupWithHeadset = 0;
        } else {
            VoiceWarning("[VOICE] Invalid to open group!");
            return;
        }
        // Because the flag is on, the handsfree key pressed during a handset group toggles it off
        // and goes back to the lifted handset.
        SetHandfreeStatus(true);
        m_eCurrentChannel = CHANNEL_GROUP;
        OpenRealChannel(m_iGroupWithHeadset == 1 ? REAL_GROUP_HEADSET : REAL_GROUP_HANDSET);
    }
    talkUI_UpdateChannelIcon();
}

// Maps a requested mode to its opener. CHANNEL_AUTO is first resolved to CHANNEL_AUTO_TALK or
// CHANNEL_IDLE by whether a session exists, and CHANNEL_AUTO_TALK then picks a device below the
// switch. Modes not listed change nothing.
void CVoiceManager::SwitchChannel(CHANNEL_MODE mode) {
    switch (mode) {
        case CHANNEL_AUTO: SwitchChannel(voice_call::SessionExist() ? CHANNEL_AUTO_TALK : CHANNEL_IDLE); return;
        case CHANNEL_IDLE: OpenIdleChannel(); return;
        case CHANNEL_RING: OpenRingChannel(); return;
        case CHANNEL_HANDSET: OpenHandset(); return;
        case CHANNEL_HANDFREE:
        case CHANNEL_HANDFREE_MUTE:
        case CHANNEL_HANDFREE2: OpenHandfree(mode); return;
        case CHANNEL_HEADSET: OpenHeadset(false, false); return;
        case CHANNEL_GROUP: SetGroup(false); return;
        case CHANNEL_2HEADSET: OpenHeadset(false, true); return;
        case CHANNEL_AUTO_TALK: break;
        default: return;
    }
    // A ring in progress outranks the devices. Otherwise the order is headset, lifted handset,
    // loudspeaker.
    if (m_bRing) {
        OpenRingChannel();
    } else if (!IsCallCenterMode()) {
        if (m_bHeadset)
            OpenHeadset(false, false);
        else if (m_bHandset)
            OpenHandset();
        else
            OpenHandfree(CHANNEL_HANDFREE);
    } else if (!m_bHeadset) {
        // In call centre mode the handset never carries the call by itself: without a headset the
        // loudspeaker opens even if the handset is lifted.
        OpenHandfree(CHANNEL_HANDFREE);
    } else {
        // A handset lifted beside the headset selects the two-headset path.
        OpenHeadset(false, m_bHandset);
    }
}

// Chooses as CHANNEL_AUTO_TALK does, except that neither a ring nor a lifted handset counts:
// outside call centre mode a tone without a headset goes to the loudspeaker.
void CVoiceManager::SwitchChannelToPlayToneOnIdle() {
    if (!IsCallCenterMode()) {
        if (m_bHeadset)
            OpenHeadset(false, false);
        else
            OpenHandfree(CHANNEL_HANDFREE);
    } else if (!m_bHeadset) {
        OpenHandfree(CHANNEL_HANDFREE);
    } else {
        OpenHeadset(false, m_bHandset);
    }
}

void CVoiceManager::CloseHeadsetOnIdle() {
    // Both LastHeadSet and m_bHeadset have to be cleared before the switch, since OpenIdleChannel
    // would reopen the headset from either one.
    if (configParser_GetConfigInt("LastHeadSet") != 0) configParser_SetConfigInt("LastHeadSet", 0);
    m_bHeadset = false;
    SwitchChannel(CHANNEL_IDLE);
}

bool CVoiceManager::IsChannelKey(int key) {
    switch (key) {
        case VOICE_KEY_HANDFREE:
        case VOICE_KEY_HEADSET:
        case VOICE_KEY_ON_HOOK:
        case VOICE_KEY_OFF_HOOK:
        case VOICE_KEY_EHS_OPEN:
        case VOICE_KEY_EHS_CLOSE: return true;
        default: return false;
    }
}

bool CVoiceManager::IsCallCenterMode() { return configParser_GetConfigInt("HeadsetTrainingSwitch") != 0; }

// Returns true when the key was handled as a channel key and false otherwise. Hook keys also keep
// m_bHandset up to date, which the later automatic selections rely on.
bool CVoiceManager::OnChannelKeyPress(int key) {
    // With this setting at 0, a key that arrives during a conversation on a plugged-in headset is
    // dropped before it can change a flag or a channel or sound a key tone.
    if (configParser_GetConfigInt("HeadSetKeyInTalkSwitch") == 0 && GetHeadsetState() &&
        voice_call::IsSessionInTalking())
        return false;
    if (IsCallCenterMode()) return OnKeyPressForCallCenter(key);
    switch (key) {
        // Hanging up only records the state here; no channel is opened.
        case VOICE_KEY_ON_HOOK: m_bHandset = false; break;
        case VOICE_KEY_OFF_HOOK:
            m_bHandset = true;
            OpenHandset();
            break;
        case VOICE_KEY_HANDFREE:
            // The handsfree flag is already on in a group, so a toggle would switch it off. For a
            // headset group the key is meant to land on the loudspeaker, hence the direct open.
            if (m_eCurrentChannel == CHANNEL_GROUP && m_iGroupWithHeadset == 1) {
                OpenHandfree(CHANNEL_HANDFREE);
            } else {
                SetHandfreeStatus(!m_bHandfree);
                // Switching off with the handset down opens nothing; just the flag changes.
                if (m_bHandfree)
                    OpenHandfree(CHANNEL_HANDFREE);
                else if (m_bHandset)
                    OpenHandset();
            }
            break;
        case VOICE_KEY_HEADSET:
            if (m_bHeadset) {
                voice_units::RemoveStatus(VOICE_HEADSET_STATUS);
                if (m_eCurrentChannel == CHANNEL_HEADSET) {
                    // OpenHandset does not clear this flag, so without this line the headset would
                    // still count as selected after the move to the handset.
                    m_bHeadset = false;
                    if (m_bHandset)
                        OpenHandset();
                    else
                        OpenHandfree(CHANNEL_HANDFREE);
                } else if (m_eCurrentChannel == CHANNEL_IDLE) {
                    CloseHeadsetOnIdle();
                } else {
                    // The headset is selected but another channel is in use, for example the
                    // handset. The key brings the headset back, and OpenHeadset restores the
                    // status removed above.
                    OpenHeadset(true, false);
                }
            } else {
                m_bHeadset = true;
                OpenHeadset(true, false);
                // Without a session the mode has to end up as idle. Since m_bHeadset is now set,
                // the idle path opens the headset again after its reset.
                if (!voice_call::SessionExist()) SwitchChannel(CHANNEL_IDLE);
            }
            break;
        case VOICE_KEY_EHS_OPEN: OpenHeadset(true, false); break;
        case VOICE_KEY_EHS_CLOSE: break;
        // Other keys at most sound a key tone and leave CChannelForResume untouched.
        default: PlayDTMF(key, false); return false;
    }
    CChannelForResume::GetInstance()->ChannelKeyPress();
    return true;
}

// The variant for HeadsetTrainingSwitch: the headset carries the call and the handset can only
// join it. Hook changes therefore switch the channel only with the headset on and a session that
// is past ringing.
bool CVoiceManager::OnKeyPressForCallCenter(int key) {
    VOICE_LOG(6, "[VOICE] CVoiceManager::OnKeyPressForCallCenter iKey=%d\n", key);
    switch (key) {
        case VOICE_KEY_ON_HOOK:
            m_bHandset = false;
            // Putting the handset down takes it out of the two-headset path and leaves the headset
            // alone.
            if (voice_call::SessionExist() && !voice_call::IsAllSessionRinging() && m_bHeadset) OpenHeadset(false, false);
            break;
        case VOICE_KEY_OFF_HOOK:
            m_bHandset = true;
            if (voice_call::SessionExist() && !voice_call::IsAllSessionRinging()) {
                VOICE_LOG(6, "[VOICE] CVoiceManager::OnKeyPressForCallCenter m_bHeadset=%d\n", m_bHeadset ? 1 : 0);
                if (m_bHeadset) OpenHeadset(false, true);
            }
            break;
        case VOICE_KEY_HANDFREE:
            if (m_eCurrentChannel == CHANNEL_GROUP && m_iGroupWithHeadset == 1) {
                OpenHandfree(CHANNEL_HANDFREE);
            } else {
                SetHandfreeStatus(!m_bHandfree);
                if (m_bHandfree) OpenHandfree(CHANNEL_HANDFREE);
            }
            break;
        case VOICE_KEY_HEADSET:
            if (m_bHeadset) {
                voice_units::RemoveStatus(VOICE_HEADSET_STATUS);
                if (m_eCurrentChannel == CHANNEL_HEADSET || m_eCurrentChannel == CHANNEL_2HEADSET) {
                    m_bHeadset = false;
                    OpenHandfree(CHANNEL_HANDFREE);
                } else if (m_eCurrentChannel == CHANNEL_IDLE) {
                    CloseHeadsetOnIdle();
                } else {
                    OpenHeadset(true, false);
                }
            } else {
                m_bHeadset = true;
                // In a call a handset that is already lifted joins at once through the two-headset
                // path. Without a call the idle path opens the headset by itself.
                if (voice_call::SessionExist())
                    OpenHeadset(true, m_bHandset);
                else
                    SwitchChannel(CHANNEL_IDLE);
            }
            break;
        case VOICE_KEY_EHS_OPEN: OpenHeadset(true, false); break;
        default: PlayDTMF(key, false); return false;
    }
    CChannelForResume::GetInstance()->ChannelKeyPress();
    return true;
}

// ---- Rings ----

std::string CVoiceManager::DefaultRingFile() {
    const std::string ring = configParser_GetConfigString("CurrentRing");
    return ring.empty() ? VOICE_DEFAULT_RING_FILE : ring;
}

std::string CVoiceManager::PlayableRingFile(const std::string& path) {
    // A path as long as the limit is already too long and is replaced by the default ring.
    return path.size() < VOICE_RING_PATH_LIMIT ? path : DefaultRingFile();
}

void CVoiceManager::PlayRing(const std::string& path) {
    if (path.empty()) return;
    if (m_bRing) {
        // Asking for the ring that is already playing lets it go on without a restart. This also
        // ends the recursion through PlayDefaultRing if the default path is itself too long.
        if (path == m_strRingFile) return;
        StopRing(false);
    }
    // Must come before OpenRingChannel, which overwrites m_eCurrentChannel with CHANNEL_RING and
    // would lose the channel to return to.
    CChannelForResume::GetInstance()->SetChannelBeforeRing(m_eCurrentChannel);
    OpenRingChannel();
    m_strRingFile = path;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
        if (m_pWirelessHeadset != nullptr && voice_call::IsAllSessionRinging()) m_pWirelessHeadset->PlayRing();
    }
    // Voice is muted for the ring only if mute is not already on. StopRing makes the same test, so
    // a mute that is in force is not lifted when the ring ends.
    if (!voice_call::GetMuteStatus()) SetMuteVoice(-1, true);
    if (m_bBTHeadset) voice_units::BluetoothPlayRing();
    // Ring state and path are stored before the fallback below, so that the nested PlayRing sees a
    // ring in progress and stops it before starting the default.
    m_bRing = true;
    VOICE_LOG(6, "[VOICE]CVoiceManager::PlayRing: strRingFile=[%s]\n", path.c_str());
    if (path.size() >= VOICE_RING_PATH_LIMIT)
        PlayDefaultRing();
    else if (m_pVPMHandler != nullptr)
        m_pVPMHandler->PlayRing(path);
    m_volume.SetVolume(false);
}

void CVoiceManager::PlayDefaultRing() {
    const std::string ring = DefaultRingFile();
    VOICE_LOG(6, "%s\n", ring.c_str());
    PlayRing(ring);
}

// Ends the ring and hands the channel back through CChannelForResume; does nothing if no ring is
// playing.
void CVoiceManager::StopRing(bool bInMenu) {
    if (!m_bRing) return;
    // Leaving a ring preview in a menu must not silence calls that are all still ringing.
    if (bInMenu && voice_call::IsAllSessionRinging()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
        if (m_pWirelessHeadset != nullptr) m_pWirelessHeadset->StopRing(false);
    }
    if (!voice_call::GetMuteStatus()) SetMuteVoice(-1, false);
    if (m_bBTHeadset) voice_units::BluetoothStopRing();
    // Cleared before ResumeAfterRing, because a switch to CHANNEL_AUTO_TALK with this flag set
    // would open the ring channel again.
    m_bRing = false;
    if (m_pVPMHandler != nullptr) m_pVPMHandler->StopRing();
    VOICE_LOG(6, "[VOICE]CVoiceManager::StopRing\n");
    m_strRingFile.clear();
    CChannelForResume::GetInstance()->ResumeAfterRing();
    talkUI_UpdateChannelIcon();
}

bool CVoiceManager::IsRingFile(const char* path) {
    if (path == nullptr) return false;
    FILE* file = rootfs_fopen(path, "rb");
    if (file == nullptr) return false;
    // 8 skipped bytes and 26 compared ones make 34. A shorter file fails the length test below, so
    // unread bytes are never compared.
    unsigned char head[kRingHeaderOffset + sizeof kRingHeader];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got == sizeof head && std::memcmp(head + kRingHeaderOffset, kRingHeader, sizeof kRingHeader) == 0;
}

// ---- Tones and key tones ----

void CVoiceManager::PlayTone(int tone, int durationMs, CHANNEL_MODE channel, int strategy) {
    // Stays true unless the same tone is already playing and merely has to move to another
    // channel; then it is not sent again.
    bool send = true;
    if (m_bTone) {
        if (tone == m_iCurrentTone) {
            if (channel == CHANNEL_AUTO || channel == m_eCurrentChannel) return;
            send = false;
        } else {
            // Stopping the old tone also ends its timer and resumes its channel before the new one
            // saves the channel to return to.
            StopTone(-1);
        }
    }
    const bool toIdleToneChannel = channel == CHANNEL_AUTO && !voice_call::SessionExist();
    // CHANNEL_AUTO during a session stays on the current channel, and without one moves to the
    // idle tone channel. An explicit channel switches only if it differs from the current one.
    const bool doSwitch = channel != m_eCurrentChannel && (channel != CHANNEL_AUTO || toIdleToneChannel);
    // Saved before the switch changes m_eCurrentChannel. CHANNEL_AUTO is passed when the tone
    // causes no switch.
    CChannelForResume::GetInstance()->SetChannelBeforeTone(doSwitch ? m_eCurrentChannel : CHANNEL_AUTO);
    if (doSwitch) {
        if (toIdleToneChannel)
            SwitchChannelToPlayToneOnIdle();
        else
            SwitchChannel(channel);
    }
    m_bTone = true;
    // A duration of zero or less starts no timer, and the tone lasts until StopTone. The member's
    // address is the timer id, while its value only tells whether a timer is set: -1 means none.
    if (durationMs > 0) {
        m_iToneTimer = durationMs;
        timerSetThreadTimer(reinterpret_cast<uintptr_t>(&m_iToneTimer), durationMs);
    }
    m_volume.SetVolume(false);
    if (send && m_pVPMHandler != nullptr) {
        m_pVPMHandler->PlayTone(static_cast<TONE_TYPE>(tone), strategy);
        m_iCurrentTone = tone;
    }
}

// -1 stops whichever tone is playing; any other value must match the current tone, so a late stop
// for an earlier tone can't cut off a newer one.
void CVoiceManager::StopTone(int tone) {
    if (!m_bTone || (tone != -1 && tone != m_iCurrentTone)) return;
    if (m_iToneTimer != -1) {
        timerKillThreadTimer(reinterpret_cast<uintptr_t>(&m_iToneTimer));
        m_iToneTimer = -1;
    }
    if (m_pVPMHandler != nullptr) m_pVPMHandler->StopTone();
    m_bTone = false;
    m_iCurrentTone = -1;
    // Comes last, when the tone state is already cleared, so that whatever the resume triggers
    // finds no tone playing.
    CChannelForResume::GetInstance()->ResumeAfterTone();
}

void CVoiceManager::PlayToneInTalk(TONE_TYPE tone, int durationMs, CHANNEL_MODE channel) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->PlayToneInTalk(tone, durationMs, channel);
}

void CVoiceManager::StopToneInTalk(TONE_TYPE tone) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->StopToneInTalk(tone);
}

void CVoiceManager::PlayDTMF(int key, bool bForce) {
    // This setting outranks bForce; a forced key gets past only the checks that follow.
    if (!KeyTonesOn()) return;
    bool sounds = false;
    if (!m_bRing && !IsSilentKey(key)) {
        // In a session the talk window must be showing and the key must be one that plays. Without
        // a session, keys sound except for digits pressed in the idle window.
        if (voice_call::SessionExist())
            sounds = UIManager_IsInTalk() && voice_call::IsPlayKeyDTMF(key);
        else
            sounds = !(voice_call::IsDigitKey(key) && UIManager_IsInIdle());
    }
    if (!sounds && !bForce) return;
    // A key tone replaces the running tone, whose channel is resumed first.
    StopTone(-1);
    if (m_pVPMHandler != nullptr) m_pVPMHandler->PlayDTMF(key);
}

// ---- Call media ----

void CVoiceManager::StartTalk(int callId, VOICE_PARAM* param, bool flag, int accountId) {
    VOICE_LOG(6, "CVoiceManager::StartTalk iCallID=[0x%x]\n", static_cast<unsigned>(callId));
    // Ends a running preview before the call media starts. If none is running, PreviewVideo
    // returns without reaching the handler.
    PreviewVideo(0, ORV_BaseHelper::chRect{160, 32, 640, 400});
    if (m_pVPMHandler == nullptr) return;
    m_pVPMHandler->StartTalk(callId, param, flag, accountId);
    // The map keeps the caller's pointer. StopTalk and ResetVPM drop the entry without deleting
    // the parameter.
    m_talks[callId] = param;
    m_volume.SetVolume(true);
}

void CVoiceManager::StopTalk(int callId) {
    VOICE_LOG(6, "CVoiceManager::StopTalk iCallID=[0x%x]\n", static_cast<unsigned>(callId));
    if (m_pVPMHandler == nullptr) return;
    m_pVPMHandler->StopTalk(callId);
    m_talks.erase(callId);
}

void CVoiceManager::ResetTalk(VOICE_PARAM* param, int callId) {
    VOICE_LOG(6, "CVoiceManager::ResetTalk iCallID=[0x%x]\n", static_cast<unsigned>(callId));
    if (m_pVPMHandler == nullptr) return;
    // Applies the parameter by setting up the network again, without stopping the talk.
    m_pVPMHandler->SetupNetwork(callId, param);
    m_volume.SetVolume(true);
}

void CVoiceManager::ResetVPM() {
    if (m_pVPMHandler == nullptr) return;
    m_pVPMHandler->ResetVPM();
    // The reset ends the talks together, so the map must be emptied too; leftover entries would
    // keep PreviewVideo refusing to start.
    m_talks.clear();
}

void CVoiceManager::SetCallHold(int callId) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SetCallHold(callId);
}

void CVoiceManager::StartConf(int count, int* callIds, int channel, bool video) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->StartConf(count, callIds, channel, video);
}

void CVoiceManager::StopConf(int count, int* callIds, int channel) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->StopConf(count, callIds, channel);
}

void CVoiceManager::SetMuteVoice(int callId, bool mute) {
    VOICE_LOG(6, "SetMuteVoice iCallID=%d bMute=%d\n", callId, mute ? 1 : 0);
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SetMuteVoice(callId, mute);
}

void CVoiceManager::SetFarMute(int callId, VOICE_PARAM* param, bool farMute) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SetFarMute(callId, param, farMute);
}

bool CVoiceManager::SetupNetwork(int callId, VOICE_PARAM* param) {
    return m_pVPMHandler != nullptr && m_pVPMHandler->SetupNetwork(callId, param);
}

void CVoiceManager::SetdownNetwork(int callId) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SetdownNetwork(callId);
}

void CVoiceManager::SendRemoteDTMF(int callId, int key, DTMF_DIR dir) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SendRemoteDTMF(callId, key, dir);
}

void CVoiceManager::EnterEchoTest() {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->EnterEchoTest();
}

void CVoiceManager::ExitEchoTest() {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->ExitEchoTest();
    // No channel is opened here, but the next in-call selection passes over the headset until
    // something selects it again.
    m_bHeadset = false;
}

void CVoiceManager::RecordEchoTest() {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->RecordEchoTest();
}

void CVoiceManager::PlayEchoTest() {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->PlayEchoTest();
}

int CVoiceManager::PreviewVideo(int iPreview, ORV_BaseHelper::chRect rect) {
    VOICE_LOG(6, "PreviewVideo iPreview=%d\n", iPreview);
    // While a talk is running, a preview can be switched off but not on or toggled.
    if (!m_talks.empty() && iPreview != 0) return 0;
    if (iPreview == -1) {
        m_bPreview = !m_bPreview;
    } else {
        // A request for the state already in force counts as success and returns 1.
        if (m_bPreview == (iPreview != 0)) return 1;
        m_bPreview = iPreview != 0;
    }
    return m_pVPMHandler != nullptr ? m_pVPMHandler->PreviewVideo(iPreview != 0, rect) : 0;
}

void CVoiceManager::SetConfMode(bool on) {
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SetConfMode(on, ORV_BaseHelper::chRect{0, 0, 640, 480});
}

int CVoiceManager::ResizeVideoRect(int callId, void* param) {
    VOICE_LOG(6, "ResizeVideoRect iCallId=%d\n", callId);
    return m_pVPMHandler != nullptr ? m_pVPMHandler->ResizeVideoRect(callId, param) : 0;
}

void CVoiceManager::SetMuteVideo(int callId, bool mute) {
    VOICE_LOG(6, "SetMuteVideo iCallID=%d bMute=%d\n", callId, mute ? 1 : 0);
    if (m_pVPMHandler != nullptr) m_pVPMHandler->SetMuteVideo(callId, mute);
}

void CVoiceManager::ResendIFrame(int callId) {
    VOICE_LOG(6, "ResendIFrame iCallID=%d\n", callId);
    if (m_pVPMHandler != nullptr) m_pVPMHandler->ResendIFrame(callId);
}

// ---- Devices ----

bool CVoiceManager::GetHandsetState() {
    if (m_pVPMHandler == nullptr) return false;
    // The key reads as released when the handset is lifted. An unreadable device gives -1 and so
    // counts as on hook.
    return GetKeyState(m_pVPMHandler->GetKeyboardDeviceName(), m_pVPMHandler->GetHandsetCode()) == 0;
}

bool CVoiceManager::GetHeadsetState() {
    if (m_pVPMHandler == nullptr) return false;
    // The opposite sense to the handset: pressed means plugged in, and an unreadable device counts
    // as no headset.
    return GetKeyState(m_pVPMHandler->GetKeyboardDeviceName(), m_pVPMHandler->GetHeadsetCode()) == 1;
}

// Stores the connection state and, if the real channel is the headset, moves the audio to suit it.
// On other channels only the state changes.
void CVoiceManager::SetBTHSStatus(bool connected) {
    if (connected == m_bBTHeadset || m_pVPMHandler == nullptr) return;
    m_bBTHeadset = connected;
    VOICE_LOG(7, connected ? "~~~~~~~~~~~~~BlueTooth headset connected!\n" : "~~~~~~~~~~~~~BlueTooth headset disconnected!\n");
    if (m_pVPMHandler->GetRealChannel() != REAL_HEADSET) return;
    if (connected) {
        // Goes straight to the real channel, since OpenHeadset would return early with
        // CHANNEL_HEADSET already current. The logical channel stays as it is.
        m_pVPMHandler->SetRealChannel(REAL_NONE);
        OpenRealChannel(REAL_HEADSET);
    } else if (m_bHeadset) {
        voice_units::RemoveStatus(VOICE_HEADSET_STATUS);
        // Cleared before the switch so that an in-call selection falls to the handset or the
        // loudspeaker.
        m_bHeadset = false;
        SwitchChannel(CHANNEL_AUTO);
    }
}

bool CVoiceManager::IsBluetoothMode() const {
    return m_bBTHeadset && m_pVPMHandler != nullptr && m_pVPMHandler->GetRealChannel() == REAL_HEADSET;
}

// Offers the timer to its possible owners in turn: the tone timer, the wireless adapter, then the
// handler. False means that none of them claimed it.
bool CVoiceManager::OnTimer(uintptr_t timerId) {
    if (timerId == reinterpret_cast<uintptr_t>(&m_iToneTimer)) {
        StopTone(-1);
        return true;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
        if (m_pWirelessHeadset != nullptr && m_pWirelessHeadset->OnTimer(timerId)) return true;
    }
    return m_pVPMHandler != nullptr && m_pVPMHandler->OnTimer(timerId);
}

// ---- The wireless-headset adapter ----

void CVoiceManager::EHSInsert(int index) {
    VOICE_LOG(6, "[voice_EHSInsert]\n");
    std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
    // The old adapter goes before the new one is built, so two never exist at once, and the
    // pointer is null rather than dangling if construction throws.
    delete m_pWirelessHeadset;
    m_pWirelessHeadset = nullptr;
    m_pWirelessHeadset = new CWirelessHeadset(index);
}

// The index is ignored because the manager holds a single adapter. Deleting a null pointer is
// harmless, so a removal without an insert does nothing.
void CVoiceManager::EHSRemove(int) {
    VOICE_LOG(6, "[voice_EHSRemove]\n");
    std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
    delete m_pWirelessHeadset;
    m_pWirelessHeadset = nullptr;
}

void CVoiceManager::CloseEHS() {
    std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
    if (m_pWirelessHeadset != nullptr) m_pWirelessHeadset->Close(false);
}

void CVoiceManager::SwitchEHSStatus() {
    std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
    if (m_pWirelessHeadset == nullptr) return;
    VOICE_LOG(6, "[voice_SwitchEHSStatus]\n");
    m_pWirelessHeadset->SwitchEHSStatus();
}

int CVoiceManager::GetEHSIndex() {
    VOICE_LOG(6, "[voice_GetEHSIndex]\n");
    std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
    // -1 tells the caller that no adapter is present.
    return m_pWirelessHeadset != nullptr ? m_pWirelessHeadset->GetIndex() : -1;
}

void CVoiceManager::EHSOnKeyPressed() {
    VOICE_LOG(6, "[voice_EHSOnKeyPressed]\n");
    std::lock_guard<std::recursive_mutex> lock(m_ehsMutex);
    if (m_pWirelessHeadset != nullptr) m_pWirelessHeadset->OnKeyPressed(false);
}
