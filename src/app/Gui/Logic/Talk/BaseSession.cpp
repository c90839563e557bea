// The abstract session (see BaseSession.h).
#include "BaseSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <pugixml.hpp>

#include "DialRoutine.h"
#include "ConnectingRoutine.h"
#include "DsskeyBindManager.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkData.h"
#include "TalklogicManager.h"
#include "rootfs.h"
#include "uistub_talk.h"

namespace {

// The highest session id before the ids start again at 0.
constexpr int kHighestSessionId = 300;
// The answer of a URL-record request, and the largest such answer read.
constexpr const char* kURLRecordFile = "/tmp/XmlURLRecordFile.xml";
// The same limit is applied twice in ReadURLRecordFile: to the size reported before reading and to
// the bytes that actually arrive.
constexpr long kMaxURLRecordFileBytes = 64 * 1024;

template <class Routine>
bool HasRoutine(const CBaseSession* session) {
    // A session of another type, such as a transfer group, fails this cast, so the dial,
    // connecting and ringing queries answer false for it.
    const CSingleSession* single = dynamic_cast<const CSingleSession*>(session);
    return single != nullptr && dynamic_cast<Routine*>(single->GetRoutine()) != nullptr;
}

// The answer file's bytes: only a regular file of at most the largest size, never one reached
// through a symbolic link (the file lies in a directory that other programs can write); empty
// otherwise.
std::string ReadURLRecordFile() {
    // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer; the main
    // thread would otherwise stall here.
    const int fd = rootfs_open(kURLRecordFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return std::string();
    std::string content;
    struct stat status {};
    // The checks run on the opened descriptor, not on the path, so they describe the very file
    // that is read below.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxURLRecordFileBytes) {
        char buffer[4096];
        ssize_t got = 0;
        // The file can grow after fstat, so the loop also counts. At exactly 65536 bytes it reads
        // once more: end of file accepts the content, further bytes push it over the limit and end
        // the loop.
        while (content.size() <= static_cast<std::size_t>(kMaxURLRecordFileBytes) &&
               (got = ::read(fd, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<std::size_t>(got));
        // A read error or an oversized file drops everything, so the parser is not handed a
        // truncated answer.
        if (got < 0 || content.size() > static_cast<std::size_t>(kMaxURLRecordFileBytes)) content.clear();
    }
    ::close(fd);
    return content;
}

// The text of the answer's first top-level element whose name holds "IPPhoneText", child "Text".
std::string URLRecordText() {
    const std::string content = ReadURLRecordFile();
    pugi::xml_document document;
    if (content.empty() || !document.load_buffer(content.data(), content.size())) return std::string();
    // Names are matched by substring, so a prefixed or longer element name also counts. A missing
    // "Text" child yields an empty string, because pugixml's null nodes can be queried.
    for (pugi::xml_node element : document.children())
        if (element.type() == pugi::node_element && std::strstr(element.name(), "IPPhoneText") != nullptr)
            return element.child("Text").text().get();
    return std::string();
}

}  // namespace

// Shared by all sessions and holds the id given out last; starting from 0, the first session gets
// 1.
int CBaseSession::m_iIncreasedID = 0;

CBaseSession::CBaseSession() : m_iSessionID(MyGetSessionID()) {}

// The derived part is already destroyed here, so the binding manager must not rely on overrides of
// the derived class through this pointer.
CBaseSession::~CBaseSession() { CDsskeyBindManager::GetInstance()->DeleteBindBySession(this); }

void CBaseSession::OnFocusEvent(bool) {}
void CBaseSession::RefreshSession() {}

// The notice climbs host by host until an override handles it or a session without host drops it;
// `sub` stays the session that first reported.
void CBaseSession::OnSubSessionChanged(CBaseSession* sub) {
    if (m_pHostSession != nullptr) m_pHostSession->OnSubSessionChanged(sub);
}

bool CBaseSession::CanBeSetAsNoFocused() { return true; }

// The host is told while m_pHostSession is still set, because
// CBeTransferredSession::OnSubSessionExit ignores a session whose host is not itself.
void CBaseSession::BeforeDelSession() {
    if (m_pHostSession != nullptr) m_pHostSession->OnSubSessionExit(this);
    talkUI_DestroyUI(m_iSessionID);
}

bool CBaseSession::DialByCurrentSession(const std::string&, const std::string&, int) { return false; }
bool CBaseSession::BeAllowTransferTo() { return false; }
void CBaseSession::ReStartTalk() {}
void CBaseSession::ResetRecordStatus() {}
SESSION_STATE CBaseSession::GetSessionState() { return m_iSessionState; }
bool CBaseSession::ReseizeVideo(ORV_BaseHelper::chRect, ORV_BaseHelper::chRect) { return false; }
bool CBaseSession::IsAllowSubsessionEstablishTalk() { return true; }

// Keeping an id instead of a pointer leaves nothing dangling when that session is deleted, but the
// id can later belong to a new session.
void CBaseSession::SetLastSessionID(CBaseSession* session) {
    if (session != nullptr) m_iLastSessionID = session->GetSessionID();
}

// The host is stored before SetHide, so code reached from there sees the new host. Moving from one
// host to another leaves the session hidden, and SetHide then returns without updating counts or
// bindings.
void CBaseSession::SetHostSession(CBaseSession* host) {
    m_pHostSession = host;
    SetHide(host != nullptr);
}

// The flag changes before the two managers are called, so both work with the new visibility.
void CBaseSession::SetHide(bool hide) {
    if (hide == m_bHide) return;
    m_bHide = hide;
    CSessionManager::GetInstance()->UpdateSessionCounts();
    CDsskeyBindManager::GetInstance()->ProcessAfterBind(this);
}

// Both conditions are needed: SetHide can also hide a session that has no host.
bool CBaseSession::IsAllowToSetAsFocused() const { return !m_bHide && m_pHostSession == nullptr; }

// With A hosted by B and B hosted by C, the walk for A starts at B, moves to C and stops there
// because C has no host.
CBaseSession* CBaseSession::GetTopestHostSession() const {
    CBaseSession* host = m_pHostSession;
    // A chain never holds more hosts than there are sessions; this also ends a loop.
    for (std::size_t step = CSessionManager::GetInstance()->GetSessionList().size();
         host != nullptr && host->m_pHostSession != nullptr && step > 0; --step)
        host = host->m_pHostSession;
    return host;
}

bool CBaseSession::IsFocusedSession() const { return CSessionManager::GetInstance()->GetFocusedSession() == this; }

// False for a session without host, even when it has the focus itself;
// IsThisOrTopestHostSesssionFocused covers that case.
bool CBaseSession::IsTopestHostSessionFocused() const {
    CBaseSession* top = GetTopestHostSession();
    return top != nullptr && top->IsFocusedSession();
}

bool CBaseSession::IsThisOrTopestHostSesssionFocused() const {
    return IsFocusedSession() || IsTopestHostSessionFocused();
}

bool CBaseSession::IsDialSession() const { return HasRoutine<CDialRoutine>(this); }
bool CBaseSession::IsConnectSession() const { return HasRoutine<CConnectingRoutine>(this); }
bool CBaseSession::IsRingingSession() const { return HasRoutine<CRingingRoutine>(this); }

CBaseSession* CBaseSession::GetAnotherSession() const {
    const auto& list = CSessionManager::GetInstance()->GetSessionList();
    if (list.size() != 2) return nullptr;
    return list.front() == this ? list.back() : list.front();
}

void CBaseSession::ChangeUI(const char* dialogName) {
    if (dialogName == nullptr || m_strDlgName == dialogName) return;
    // The first dialog is only recorded. On a later change the talk screens are told before the
    // new name is stored, so GetDlgName still returns the old one during that call.
    if (!m_strDlgName.empty()) talkUI_ChangeUI(m_iSessionID);
    m_strDlgName = dialogName;
}

std::string CBaseSession::GetTalkDuration() const {
    const std::string shown = talkUI_GetTalkTimeBySessionId(m_iSessionID);
    return shown.empty() ? "00:00:00" : shown;
}

int CBaseSession::GetTalkDurationSec() const {
    int hours = 0, minutes = 0, seconds = 0;
    // "01:02:03" gives 3600 + 120 + 3 = 3723 seconds. Fields that cannot be parsed keep their
    // initial 0.
    std::sscanf(GetTalkDuration().c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds);
    return hours * 3600 + minutes * 60 + seconds;
}

void CBaseSession::SetDataLogicToUI(DataLogic2UI& data) {
    data.iSessionID = m_iSessionID;
    data.strDlgName = m_strDlgName;
    // This pointer can lead into the session itself, as with the transfer group's m_dataTalking,
    // so the data must not outlive the session.
    data.pData = GetDataToUI();
    data.iRingInVideoConf = CSessionManager::GetInstance()->IsExistRingSessionInVideoConf() ? 1 : 0;
}

bool CBaseSession::ProcessIncomingCall(bool answer) {
    CSessionManager* manager = CSessionManager::GetInstance();
    // The call is looked up among all sessions, so the one answered or refused need not be this
    // session.
    CSingleSession* ringing = manager->GetFirstIncomingCallSession();
    if (ringing == nullptr) return false;
    CRingingRoutine* routine = dynamic_cast<CRingingRoutine*>(ringing->GetRoutine());
    if (answer) {
        routine->AnswerIncomingCall(false, -1);
        manager->SetFocusSession(ringing);
    } else {
        routine->RefuseIncomingCall(true);
    }
    return true;
}

bool CBaseSession::OnURLRecrdMsg(ORV_MsgQueueHelper::msgObject& msg) {
    const bool success = msg.wParam != 0;
    // After a failed request the answer file is not read, but ProcessURLRecord still runs with an
    // empty text so that the session learns of the failure.
    const std::string text = success ? URLRecordText() : std::string();
    const bool handled = ProcessURLRecord(static_cast<int>(msg.lParam), success, text.c_str());
    if (handled) CTalklogicManager::GetInstance()->UpdateWnd(0);
    return handled;
}

int CBaseSession::MyGetSessionID() {
    CSessionManager* manager = CSessionManager::GetInstance();
    for (int tries = 0; tries <= kHighestSessionId; ++tries) {
        // The counter moves before the test: after 300 comes 0, and if a live session has id 0,
        // the next try is 1. The loop covers the 301 possible ids once.
        m_iIncreasedID = m_iIncreasedID >= kHighestSessionId ? 0 : m_iIncreasedID + 1;
        if (manager->GetSession(m_iIncreasedID) == nullptr) break;
    }
    return m_iIncreasedID;
}

// The next id tried is 1 again; ids of live sessions are still skipped.
void CBaseSession::MyResetSessionID() { m_iIncreasedID = 0; }
