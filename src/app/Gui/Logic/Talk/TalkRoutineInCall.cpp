// The in-call operations of an answered call: programmable keys, park, automatic and keyed DTMF,
// recording through the SIP program or a recording URL with the key lamps, video windows and the
// local camera, and door stations.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "Account.h"
#include "CallInfo.h"
#include "CallParkInterface.h"
#include "CommonFunctions.h"
#include "HelperURLRecord.h"
#include "MulticastPage.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "TaskActionInterface.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "orv_trace.h"
#include "sidekicks.h"
#include "ua/core/sipua_msg_ids.h"
#include "uistub_screens.h"
#include "uistub_talk.h"

namespace {

using ORV_StringHelper::chReferenceStringT;

// Acts on an answered call for the keys, the park entry, the recording server's answers and the
// screen. Key handlers check the session's focus first, then hand the press to the talk-logic
// manager, to hold or transfer, or to the session. Parking is a small mode: EstablishPark opens
// it, text and keys fill in the number, and ParkToNumber ends it through ExitPrePark. URL
// recording runs in two halves: SetRecord starts a background request and marks it pending, and
// ProcessURLRecord later reads the answer. The recording flags and key indexes live in the call
// record, so UpdateRecordStatus can redraw the keys from them.
constexpr char kTraceSource[] = "TalkRoutine";
// The gap between the digits of SendDTMFString (ms).
constexpr int kDTMFStringGapMs = 10;

// The dialogs of the park-number entry and of the talking call.
constexpr char kDlgParkEntry[] = "CDlgDialingUI";
constexpr char kDlgTalking[] = "CDlgTalkingUI";

// The lamp of an active recording: colour, flashing and the panel's value.
constexpr DSS_KEY_COLOR_TYPE kRecordLightColor = 1;
// SetRecordLight hands these three values to the panel together, so the SIP and the URL recording
// look alike on their keys.
constexpr DSS_KEY_FLUSH_TYPE kRecordLightFlush = 2;
constexpr int kRecordLightValue = 4;

// The answer of a URL-record request and how long its indication shows (ms).
constexpr char kURLRecordFile[] = "/tmp/XmlURLRecordFile.xml";
// Also the value put into m_iRecordTipTimer before the timer is set.
constexpr int kRecordTipMs = 1000;
// The URL-record indications of the call record.
enum : int {
    // Replaces an earlier indication without starting the timer.
    kRecordTipNone = 0,
    kRecordTipCannotBeRecorded = 1,
    kRecordTipCannotBeStopped = 2,
    kRecordTipCannotBeStarted = 3,
    kRecordTipBoxFull = 4,
};
// The phrases of a recording server's answer that end a recording, with the indication each shows.
struct RecordStopPhrase {
    const char* phrase;
    int tip;
};
// ProcessURLRecord takes the first phrase found and stops looking, so the order counts if an
// answer holds two of them. "cannot be stopped" is absent because the recording goes on then, and
// it is handled before this table is searched.
constexpr RecordStopPhrase kRecordStopPhrases[] = {
    {"successfully stopped", kRecordTipNone},
    {"the recording box is full", kRecordTipBoxFull},
    {"cannot be started", kRecordTipCannotBeStarted},
    {"cannot be recorded", kRecordTipCannotBeRecorded},
};

// The door-station camera commands by MOBOTIX_DEVICE_CTRL_TYPE, and their INFO record: the content
// type in a 64-byte field, the body behind it, the rest zero.
constexpr const char* kMobotixSignals[] = {"Signal=LEFT", "Signal=RIGHT", "Signal=UP", "Signal=DOWN", "Signal=OK"};
constexpr char kMobotixContentType[] = "application/gs-key-event";
// Leaves 512 - 64 = 448 bytes for the body, its terminator included.
constexpr int kInfoRecordSize = 512;
constexpr int kInfoBodyOffset = 64;

// Matches anywhere in the text and is case-sensitive, so a server's wording must agree letter for
// letter.
bool Contains(const char* text, const char* phrase) { return std::strstr(text, phrase) != nullptr; }

// The URL of a recording key's value: "http://" in front unless it names a scheme already.
std::string RecordURL(const std::string& value) {
    return value.find("://") == std::string::npos ? "http://" + value : value;
}

// A negative index stands for "no key"; the call record stores -1 for that, and the lookup is then
// skipped.
CDssKey* KeyOfIndex(int keyIndex) {
    return keyIndex < 0 ? nullptr : CDssKeyManager::GetInstance()->GetDsskeyInfoByKeyIndex(keyIndex);
}

// Shows a status on the key at the absolute index, named by its own identifier (an expansion
// key's absolute index is no identifier).
void ShowKeyStatus(int keyIndex, int status) {
    if (CDssKey* key = KeyOfIndex(keyIndex)) dsskey_UpdateStatus(key->GetKeyInfo(), status);
}

}  // namespace

// ---- Programmable keys ----

bool CTalkRoutine::ProcessNoBindDsskey(CDssKey* key, bool& refresh) {
    // Needs the focused call; otherwise the press is refused with refresh left as the caller set
    // it.
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    // Null when the key is not a binding key. Paging dereferences it and so tests it first; the
    // other cases pass it on as it is.
    auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
    switch (key->GetDsskeyType()) {
        case DT_CONFERENCE: {
            // A conference key dials its value just when the session count is exactly 1; with 2
            // sessions, or with an empty value, the press is refused.
            if (CSessionManager::GetInstance()->GetSessionListSize(true) != 1 || key->GetValue().empty())
                return false;
            // Without a call record the account is given as -1.
            const int account = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
            manager->EnterCallOut(key->GetValue(), "", account, true, nullptr);
            return true;
        }
        case DT_TRANSFER:
        case DT_SPEEDDIAL:
        case DT_BLF:
        case DT_BLFLIST:
            // This setting wins over the transfer mode: when it is nonzero, the press sends the
            // transfer DTMF and no TransferViaDSSkey follows.
            if (configParser_GetConfigInt("EnableDTMFReplaceTran") != 0) {
                refresh = false;
                SendTranDTMF();
                return true;
            }
            // With TransferModeViaDsskey at 0 the transfer goes ahead without asking
            // IsAllowTran(); with any other value, such as 1, IsAllowTran() must agree.
            if (configParser_GetConfigInt("TransferModeViaDsskey") == 0 || IsAllowTran()) {
                refresh = true;
                return TransferViaDSSkey(key);
            }
            refresh = false;
            return false;
        case DT_PICKUP:
            return manager->DialByDsskey(bound, false);
        case DT_CALLPARK:
        case DT_VOICEMAIL:
        case DT_INTERCOM:
        case DT_GROUP_PICKUP:
        case DT_MEET_ME_CONFERENCE:
            return manager->CallOutByDsskey(bound, false);
        case DT_LINE:
            return manager->EnterDialUI(bound, "");
        case DT_PAGING:
            // The null test has to stay in front, because GetCallOutNumber() is read from the
            // bound key while the arguments are built.
            return bound != nullptr &&
                   CMulticastPage::GetInstance()->CallPageOut(key->GetLabel(), bound->GetCallOutNumber(), bound);
        case DT_PREFIX:
            return manager->EnterDialUI(key->GetValue(), -1, 0);
        default:
            refresh = false;
            return false;
    }
}

// Handles a press on a key bound to the focused call: a line key toggles hold, and a calling key
// of another kind ends the session.
bool CTalkRoutine::ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key == nullptr || m_pCallSession == nullptr || !m_pCallSession->IsThisOrTopestHostSesssionFocused())
        return false;
    const int type = key->GetDsskeyType();
    if (type == DT_LINE) {
        if (m_pCallInfo == nullptr) return false;
        // Toggles the local hold, except when a transfer was requested and the call is held
        // already: resuming would then disturb the transfer, so the hold stays.
        if (!(m_bTransferRequested && m_pCallInfo->m_bLocalHold))
            HoldRoutine(!m_pCallInfo->m_bLocalHold, HOLD_ORDINARY, false);
        // Reads the flag again after HoldRoutine. A talking call that is now held opens the dial
        // screen on the same account; a held call that was resumed skips it and returns true.
        if (m_pCallInfo->m_bLocalHold)
            return CTalklogicManager::GetInstance()->EnterDialUI("", m_pCallInfo->GetAccountID(), 0);
        return true;
    }
    if (IsCallingNonLineDsskeyType(type) || type == DT_MEET_ME_CONFERENCE) {
        m_pCallSession->ExitSession(true, true);  // this routine goes with the session
        return true;
    }
    refresh = false;
    return false;
}

// A press on the key of a call in the background just brings that call to the front; hold or
// hang-up takes another press, handled by ProcessFocusSessionInDsskey.
bool CTalkRoutine::ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) {
    if (key != nullptr && m_pCallSession != nullptr && IsCallingDsskeyType(key->GetDsskeyType())) {
        CSessionManager::GetInstance()->SetFocusSession(m_pCallSession);
        return true;
    }
    refresh = false;
    return false;
}

bool CTalkRoutine::ProcessFuncKey(int key, const std::string&, bool& refresh, bool& passOn) {
    // Noted before OnKeyPress, since parking clears m_bPrePark. Comparing the two values shows
    // whether this very key ended the park entry, and then passOn is cleared so that the key is
    // not handled a second time.
    const bool parking = m_bPrePark;
    const bool parked = OnKeyPress(key);
    refresh = parked;
    if (parking && !m_bPrePark) passOn = false;
    return parked;
}

// Returns true just for the send key that completes a park. A digit is sent as DTMF and still
// reported as not taken, unless it is also the send key during park entry.
bool CTalkRoutine::OnKeyPress(int key) {
    if (IsDigitKey(key)) SendDTMF(key, true);
    if (!m_bPrePark || !IsSendDigitKey(key)) return false;
    // Takes the number from the input field at this moment, replacing what OnTextChange stored.
    // The empty argument below makes ParkToNumber use it.
    m_strParkNumber = talkUI_GetInputContent();
    ParkToNumber(std::string());
    return true;
}

// ---- Park ----

bool CTalkRoutine::OnTextChange(const char* text) {
    // True means that the stored number changed; null or the same text leaves it alone.
    if (text == nullptr || m_strParkNumber == text) return false;
    m_strParkNumber = text;
    return true;
}

void CTalkRoutine::EstablishPark() {
    m_bPrePark = true;
    if (m_pCallSession != nullptr) m_pCallSession->ChangeUI(kDlgParkEntry);
}

void CTalkRoutine::ParkToNumber(const std::string& text) {
    if (m_pCallInfo != nullptr) {
        // Picks the first number that is not empty: the argument, the entered number, then the
        // account's own register name. With an empty argument and "701" entered, the call is
        // parked to 701.
        std::string number = text.empty() ? m_strParkNumber : text;
        CAccount* account = m_pCallInfo->m_pAccount;
        if (number.empty() && account != nullptr) number = account->GetRegisterName();
        callPark_CallPark(m_pCallInfo->m_iCallId, chReferenceStringT<char>(number.c_str()),
                          chReferenceStringT<char>(m_pCallInfo->m_tRemoteInfo.strNumber.c_str()),
                          m_pCallInfo->GetAccountID());
    }
    // Runs without a call record too, so the park entry closes in either case.
    ExitPrePark();
}

// Clearing the flag is also what tells ProcessFuncKey that the park entry ended.
void CTalkRoutine::ExitPrePark() {
    m_bPrePark = false;
    m_strParkNumber.clear();
    if (m_pCallSession != nullptr) m_pCallSession->ChangeUI(kDlgTalking);
}

void CTalkRoutine::GroupCallPark() {
    if (m_pCallInfo == nullptr) return;
    callPark_GroupCallPark(m_pCallInfo->m_iCallId, chReferenceStringT<char>(m_pCallInfo->m_tRemoteInfo.strNumber.c_str()),
                           m_pCallInfo->GetAccountID());
}

void CTalkRoutine::ParkFailed(const chReferenceStringT<char>& text) {
    const char* info = static_cast<const char*>(text);
    TALK_LOG(LOGSINK_NORMAL, " CTalkRoutine::ParkFailed : strFailedInfo=[%s]\n", info);
    // The failed call is put on local hold, and ExitParkFailed clears the failure without resuming
    // it.
    HoldRoutine(true, HOLD_ORDINARY, false);
    m_dataTalking.bParkFailed = 1;
    m_dataTalking.strParkFailedInfo = info;
}

void CTalkRoutine::ExitParkFailed() {
    if (m_dataTalking.bParkFailed == 0) return;
    m_dataTalking.bParkFailed = 0;
    m_dataTalking.strParkFailedInfo.clear();
}

// ---- DTMF ----

void CTalkRoutine::SendAutoDTMF() {
    if (m_pCallInfo == nullptr || m_pCallInfo->m_strPreDialDTMF.empty()) return;
    TALK_LOG(LOGSINK_NORMAL, "CTalkRoutine::SendPreDTMF PreDTMF(%s)\n", m_pCallInfo->m_strPreDialDTMF.c_str());
    SendDTMF(m_pCallInfo->m_strPreDialDTMF, true);
    // Emptied after sending, so a second call of this method sends nothing.
    m_pCallInfo->m_strPreDialDTMF.clear();
}

void CTalkRoutine::SendDTMFString(const char* text) {
    if (text == nullptr) return;
    for (const char* c = text; *c != '\0'; ++c) {
        // Sleeps between digits, not before the first: "12#" waits twice, 20 ms in total, and the
        // calling thread is blocked meanwhile.
        if (c != text) orvSleep(kDTMFStringGapMs);
        // The cast keeps a character above 127 from turning into a negative key code where char is
        // signed.
        SendDTMF(static_cast<unsigned char>(*c), true);
    }
}

// ---- Recording ----

bool CTalkRoutine::SetRecord(int keyIndex, DssKey_Type type) {
    // Handles two independent kinds of recording. DT_RECORD switches at once and posts a message
    // to the SIP client; DT_URL_RECORD starts a request, and its state changes when
    // ProcessURLRecord gets the answer.
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return false;
    if (type == DT_RECORD) {
        if (keyIndex < 0 || (m_pCallSession != nullptr && m_pCallSession->BeMulticastPage())) return false;
        TALK_LOG(LOGSINK_NORMAL, "CTalkRoutine::SetRecord [%d][%d]\n", keyIndex, static_cast<int>(type));
        const bool on = !callInfo->m_bRecording;
        callInfo->m_bRecording = on;
        if (callInfo->m_pAccount != nullptr)
            callInfo->m_pAccount->PostSIPClientThreadMsg(SIP_MSG_RECORD_START, callInfo->m_iCallId, on ? 1 : 0);
        if (on) {
            callInfo->m_iRecordKey = keyIndex;
            ShowKeyStatus(keyIndex, 1);
        } else {
            // Uses the index stored at the start, so it must run before that index is reset to -1.
            ShowKeyStatus(callInfo->m_iRecordKey, 0);
            callInfo->m_iRecordKey = -1;
        }
        SetRecordLight(KeyOfIndex(keyIndex), on);
        return true;
    }
    // One request at a time: a further press is refused until ProcessURLRecord clears the pending
    // flag.
    if (type != DT_URL_RECORD || callInfo->m_bURLRecordPending) return false;
    CDssKey* key = KeyOfIndex(keyIndex);
    const std::string value = key != nullptr ? key->GetValue() : std::string();
    if (value.empty()) return false;
    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(kURLRecordFile, RecordURL(value).c_str());
    if (job == nullptr) return false;
    CHelperURLRecord* helper = GetHelperURLRecordInstance();
    job->SetSync(false);
    job->SetCallback(helper);
    // A job that did not start is destroyed here. The pending flag is still clear at this point,
    // so the key can be pressed again.
    if (!TaskAction_ExecAction(job)) {
        TaskAction_DestroyNetworkFileAction(job);
        return false;
    }
    // The finished job comes back to the helper on this thread, after this returns.
    helper->SetRecordCallID(job, callInfo->m_iCallId);
    callInfo->m_bURLRecordPending = true;
    // Keeps the starting key while a recording runs. If key 3 started it and key 5 asks for the
    // stop, the index stays 3, and the status is cleared on key 3.
    if (!callInfo->m_bURLRecording) callInfo->m_iURLRecordKey = keyIndex;
    return true;
}

bool CTalkRoutine::ProcessURLRecord(bool succeeded, const char* text, bool updateKey) {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return false;
    // Cleared before the answer is judged, so a failed or empty answer does not block the next
    // request.
    callInfo->m_bURLRecordPending = false;
    if (!succeeded || text == nullptr || *text == '\0') return false;
    // Focus governs the keys and indications; the recording flag follows the answer even for a
    // call in the background.
    const bool focused = m_pCallSession != nullptr && m_pCallSession->IsThisOrTopestHostSesssionFocused();
    // Looked up now because the stop branch resets the index.
    CDssKey* key = KeyOfIndex(callInfo->m_iURLRecordKey);
    const auto showTip = [&](int tip, bool timed) {
        callInfo->m_iURLRecordResult = tip;
        if (!timed) return;
        // The running timer is cancelled before the member is overwritten with the new duration.
        CancelTimer(m_iRecordTipTimer);
        m_iRecordTipTimer = kRecordTipMs;
        SetTimer(m_iRecordTipTimer);
    };
    const bool started = Contains(text, "successfully started");
    const bool notStopped = Contains(text, "cannot be stopped");
    // "cannot be stopped" implies a running recording, so it sets the flag as a start does if the
    // flag was clear.
    if (started || notStopped) {
        if (!callInfo->m_bURLRecording) {
            callInfo->m_bURLRecording = true;
            if (focused && updateKey) {
                ShowKeyStatus(callInfo->m_iURLRecordKey, 1);
                SetRecordLight(key, true);
            }
        }
        if (notStopped && focused) showTip(kRecordTipCannotBeStopped, true);
        return true;
    }
    for (const RecordStopPhrase& stop : kRecordStopPhrases) {
        if (!Contains(text, stop.phrase)) continue;
        const bool timed = stop.tip != kRecordTipNone;
        // For "the recording box is full" during a recording, the flag and key go off, indication
        // 4 shows for 1000 ms, and the index becomes -1. Without a recording, a focused call just
        // shows the indication.
        if (callInfo->m_bURLRecording) {
            callInfo->m_bURLRecording = false;
            if (focused) {
                ShowKeyStatus(callInfo->m_iURLRecordKey, 0);
                SetRecordLight(key, false);
                showTip(stop.tip, timed);
            }
            callInfo->m_iURLRecordKey = -1;
        } else if (focused) {
            showTip(stop.tip, timed);
        }
        break;
    }
    // Also reached when no phrase matched: true means that an answer arrived, not that the
    // recording changed.
    return true;
}

// Shows or hides the running recordings on their keys without changing the recordings themselves.
// It can bring keys up to date that ProcessURLRecord left alone while the call was out of focus.
void CTalkRoutine::UpdateRecordStatus(bool on) {
    if (m_pCallInfo == nullptr) return;
    const struct {
        bool active;
        int keyIndex;
    } recordings[] = {{m_pCallInfo->m_bRecording, m_pCallInfo->m_iRecordKey},
                      {m_pCallInfo->m_bURLRecording, m_pCallInfo->m_iURLRecordKey}};
    for (const auto& recording : recordings) {
        if (!recording.active || recording.keyIndex < 0) continue;
        ShowKeyStatus(recording.keyIndex, on ? 1 : 0);
        SetRecordLight(KeyOfIndex(recording.keyIndex), on);
    }
}

void CTalkRoutine::SetRecordLight(CDssKey* key, bool on) {
    if (key == nullptr) return;
    // Put out first even when switching on, so the recording lamp starts from a dark key.
    dsskeyUI_TurnOffLight(key->GetDsskeyID(), key->GetEXPModuleIndex());
    if (on)
        dsskeyUI_TurnOnLight(key->GetDsskeyID(), kRecordLightColor, kRecordLightFlush, kRecordLightValue,
                             key->GetEXPModuleIndex());
}

// ---- Video ----

bool CTalkRoutine::ReseizeVideo(ORV_BaseHelper::chRect remote, ORV_BaseHelper::chRect local) {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr || callInfo->m_iMediaType != 1) return false;
    const auto same = [](const ORV_BaseHelper::chRect& a, const ORV_BaseHelper::chRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // Both windows must be unchanged to skip the resize; if one edge of the local window moves,
    // both rectangles are stored again.
    if (same(remote, callInfo->m_rectRemoteVideo) && same(local, callInfo->m_rectLocalVideo)) return false;
    TALK_LOG(LOGSINK_NORMAL, "Video Rect isn't same!\n");
    TALK_LOG(LOGSINK_NORMAL, "Video Remote Rect:(%d, %d, %d, %d), Video Local Rect:(%d, %d, %d, %d)\n", remote.left,
             remote.top, remote.right, remote.bottom, local.left, local.top, local.right, local.bottom);
    callInfo->m_rectRemoteVideo = remote;
    callInfo->m_rectLocalVideo = local;
    // Comes after the rectangles are stored and before the parameter block is handed to the voice
    // channel.
    callInfo->SetVPMParam();
    voice_ResizeVideoRect(callInfo->m_iCallId, &callInfo->m_tVPMParam);
    return true;
}

bool CTalkRoutine::ControlLocalVideo(bool on) {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return false;
    if (callInfo->m_eTalkState == TS_HOLD || callInfo->m_eTalkState == TS_HELD)
        orvWarningMessage(kTraceSource, "[TALK] Current Routine is at hold or held status, can't control local video!");
    // A request for the state the camera already has is refused, and nothing is sent to the voice
    // channel.
    if (callInfo->m_bLocalVideoOn == on) {
        char text[64];
        std::snprintf(text, sizeof text, "[TALK] Current Routine is already %s local video!", on ? "start" : "stop");
        orvWarningMessage(kTraceSource, text);
        return false;
    }
    callInfo->m_bLocalVideoOn = on;
    voice_SetMuteVideo(callInfo->m_iCallId, on);
    return true;
}

// ---- Door stations ----

void CTalkRoutine::OpenDoor() {
    if (m_pCallInfo == nullptr || m_pCallInfo->m_iContactType != CONTACT_TYPE_DOOR_PHONE) return;
    DoorPhoneEntry station;
    // The opening code belongs to the entry found under the remote number and goes out as DTMF
    // digits; without an entry nothing is sent.
    if (application_FindDoorPhoneByNumber(m_pCallInfo->m_tRemoteInfo.strNumber.c_str(), &station))
        SendDTMFString(station.strOpenDoorCode.c_str());
}

void CTalkRoutine::SetMobotixControl(int control) {
    // The range check guards the table index: 0 to 4 are valid, from LEFT to OK.
    if (!IsDoorStation() || control < 0 || control >= static_cast<int>(std::size(kMobotixSignals))) return;
    CAccount* account = m_pCallInfo->m_pAccount;
    if (account == nullptr) return;
    // Zeroed because the whole 512 bytes are sent, whatever the text lengths. For control 0 the
    // type fills bytes 0 to 23 and "Signal=LEFT" bytes 64 to 74; the rest stays zero.
    char record[kInfoRecordSize] = {};
    std::snprintf(record, kInfoBodyOffset, "%s", kMobotixContentType);
    std::snprintf(record + kInfoBodyOffset, kInfoRecordSize - kInfoBodyOffset, "%s", kMobotixSignals[control]);
    account->SendInfoRequest(m_pCallInfo->m_iCallId, kInfoRecordSize, record);
}
