// The call record (see CallInfo.h).
#include "CallInfo.h"

#include <cstring>

#include "Account.h"
#include "ActionURInterface.h"
#include "CommonFunctions.h"
#include "DirectoryInterface.h"
#include "TalkLog.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalklogicManager.h"
#include "knobstore.h"
#include "sidekicks.h"
#include "toolbelt.h"

namespace {

// A text of the party record with double quotes, then tabs, removed from both ends.
std::string Bare(const std::string& text) {
    // The quotes go first because the tabs may sit inside them: a quoted name with a tab at each
    // end inside the quotes comes out as the plain name. Quotes that stand behind outer tabs are
    // not at the ends during the first pass and stay.
    return CommonAPI_TrimString(CommonAPI_TrimString(text, "\"", 3), "\t", 3);
}

// Turns edges into origin and size: left 608, top 58, right 800, bottom 202 becomes x 608, y 58,
// width 192, height 144.
void WriteWindow(sipua_video_window_t& window, const ORV_BaseHelper::chRect& rect) {
    window.x = rect.left;
    window.y = rect.top;
    window.width = rect.right - rect.left;
    window.height = rect.bottom - rect.top;
}

}  // namespace

CCallInfo::CCallInfo() = default;

// Frees the paging record only, and deleting null does nothing. The accounts are merely pointed to
// and are left alone.
CCallInfo::~CCallInfo() { delete m_pPagingParam; }

void CCallInfo::SetRemoteInfo(const sipua_user_info_t* party, bool contactFlag) {
    if (party == nullptr) return;
    const std::string number = RecordText(party->user);
    const std::string host = RecordText(party->host);
    // A repeated report of the same party returns before SetContactInfo, so a name taken from a
    // door phone or contact is not overwritten by the one in the SIP record.
    if (m_tRemoteInfo.strNumber == number && m_tRemoteInfo.strHost == host) {
        if (m_tRemoteInfo.strDisplayName.empty()) m_tRemoteInfo.strDisplayName = Bare(RecordText(party->display_name));
        return;
    }
    m_tRemoteInfo.strNumber = Bare(number);
    m_tRemoteInfo.strHost = Bare(host);
    m_tRemoteInfo.strDisplayName = Bare(RecordText(party->display_name));
    m_strDialedNumber.clear();
    // Has to follow the three assignments: the look-ups go by the new number, and whether the
    // display name is empty decides which of them run.
    SetContactInfo(contactFlag);
}

int CCallInfo::SetContactInfo(bool contactFlag) {
    // Comes before the door phone check, which may switch local video off again. With the flag
    // false the current setting is kept.
    if (contactFlag) m_bLocalVideoOn = m_pAccount == nullptr || m_pAccount->IsOpenLocalVideo();
    if (SetVideoPhoneContact()) return m_iContactType;
    m_strPicture = Directory_GetContactImageByNumber(m_tRemoteInfo.strNumber, m_tRemoteInfo.strDisplayName);
    // With the setting at 0, a name the call already has wins over the contacts and also skips
    // LDAP. Received calls go on to the contacts regardless.
    if (configParser_GetConfigInt("ContactDisplayFirst") == 0 && !m_tRemoteInfo.strDisplayName.empty() &&
        m_iCallType != CT_RECEIVED)
        return m_iContactType;
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    const std::string name = manager->GetNameFromContact(m_tRemoteInfo.strNumber.c_str(), true);
    TALK_LOG(LOGSINK_NORMAL, "[TALK] Get display name form Contacts : %s\n", name.c_str());
    if (!name.empty()) {
        m_tRemoteInfo.strDisplayName = name;
        return m_iContactType;
    }
    // The session of the call itself, also when a group shows it.
    CBaseSession* shown = CSessionManager::GetInstance()->GetSessionByCallID(m_iCallId);
    CSingleSession* session = dynamic_cast<CSingleSession*>(shown ? shown->GetSessionByCallID(m_iCallId) : nullptr);
    // Reached only when the contacts gave no name. Dialled calls always search, received ones only
    // with "LDAPCallInLookup" at 1, and other call types not at all.
    if (session != nullptr &&
        (m_iCallType == CT_DIALED ||
         (m_iCallType == CT_RECEIVED && configParser_GetConfigInt("LDAPCallInLookup") == 1)))
        manager->SearchFromLDAP(session);
    return m_iContactType;
}

bool CCallInfo::SetVideoPhoneContact() {
    if (m_iCallType != CT_DIALED && m_iCallType != CT_RECEIVED) return false;
    DoorPhoneEntry entry;
    if (!application_FindDoorPhoneByNumber(m_tRemoteInfo.strNumber.c_str(), &entry)) return false;
    m_iContactType = CONTACT_TYPE_DOOR_PHONE;
    m_strPicture = application_GetDoorPhonePhoto(m_tRemoteInfo.strNumber.c_str());
    // An unnamed entry keeps the name the call already had.
    if (!entry.strName.empty()) m_tRemoteInfo.strDisplayName = entry.strName;
    // Only ever switches video off; an entry that sends video leaves the value as SetContactInfo
    // set it.
    if (!entry.bSendVideo) m_bLocalVideoOn = false;
    return true;
}

void CCallInfo::SetOriginalRemoteInfo() {
    // The empty number serves as the mark for "not yet copied", so later changes of the remote
    // party leave the first one in place.
    if (m_tOriginalRemoteInfo.strNumber.empty()) m_tOriginalRemoteInfo = m_tRemoteInfo;
}

void CCallInfo::SetCallDuration(int seconds) {
    if (seconds != 0) m_iDuration = seconds;
}

void CCallInfo::SetVPMParam() {
    DoorPhoneEntry entry;
    // The entry is looked up again since the record keeps only the contact type. A direction is
    // written only for a medium the door phone does not send; otherwise the negotiated value
    // stays.
    if (m_iContactType == CONTACT_TYPE_DOOR_PHONE &&
        application_FindDoorPhoneByNumber(m_tRemoteInfo.strNumber.c_str(), &entry)) {
        if (!entry.bSendAudio) m_tVPMParam.iAudioSendRecv = VOICE_DIRECTION_NOT_SENT;
        if (!entry.bSendVideo) m_tVPMParam.iVideoSendRecv = VOICE_DIRECTION_NOT_SENT;
    }
    SetVideoPositionToVPMParam();
}

// Copies the rectangles as they are now, so a change to them reaches the media record only after
// another call of this method.
void CCallInfo::SetVideoPositionToVPMParam() {
    WriteWindow(m_tVPMParam.remoteVideo, m_rectRemoteVideo);
    WriteWindow(m_tVPMParam.localVideo, m_rectLocalVideo);
}

void CCallInfo::SendActionURL(int eventId, CBaseSession* session) {
    if (m_pAccount == nullptr) return;
    const std::string user = m_pAccount->GetUserName();
    const std::string server = m_pAccount->GetServerName();
    const std::string display = m_pAccount->GetDisplayName();
    ActionUrlData data;
    data.strActiveUrl = "sip:" + user + "@" + server;
    data.strActiveUser = user;
    data.strActiveHost = server;
    data.strLocal = data.strActiveUrl;
    data.strDisplayLocal = display.empty() ? user : display;
    data.strRemote = "sip:" + m_tRemoteInfo.strNumber + "@" + m_tRemoteInfo.strHost;
    data.strDisplayRemote = m_tRemoteInfo.strDisplayName;
    data.strCallNumber = m_tRemoteInfo.strNumber;
    data.strCallId = std::to_string(m_iCallId);
    // Every type but a dialled call counts as "in", forwarded calls and multicast pages included.
    data.strCallDirection = m_iCallType == CT_DIALED ? "out" : "in";
    // Must run before the duration is turned into text. A talk time of 0 does not replace the
    // stored one: with 42 stored, "42" is still sent.
    if (session != nullptr) SetCallDuration(session->GetTalkDurationSec());
    data.strDuration = std::to_string(m_iDuration);
    ActionUR_SendUrlAndData(eventId, data);
}

void CCallInfo::SendHoldMsg(bool hold) {
    if (m_pAccount != nullptr) m_pAccount->SetHold(m_iCallId, hold, false);
}

int CCallInfo::GetAccountID() const { return m_pAccount ? m_pAccount->GetAccountId() : -1; }
int CCallInfo::GetBLAType() const { return m_pAccount ? m_pAccount->GetBLAType() : 0; }
int CCallInfo::GetConfType() const { return m_pAccount ? m_pAccount->GetConfType() : 0; }
bool CCallInfo::IsTLSEncrypt() const { return m_pAccount != nullptr && m_pAccount->IsTLSEncrypt(); }
std::string CCallInfo::GetAccountRing() const { return m_pAccount ? m_pAccount->GetRingFile() : std::string(); }

// Looks at the audio option alone; an SRTP option for video makes no difference.
bool CCallInfo::IsSRTPEncrypt() const { return m_tVPMParam.szAudioSRTPEncodeOption[0] != '\0'; }

bool CCallInfo::IsHDTalking() const {
    // Goes by the encoder, not the decoder, and compares the whole name, so "G7221" does not
    // count.
    const std::string codec = RecordText(m_tVPMParam.szAudioEncCodecName);
    return codec == "g722" || codec == "G722";
}

std::string CCallInfo::GetContactRing() const {
    return Directory_GetContactRingByNumber(m_tRemoteInfo.strNumber.c_str(), "");
}
