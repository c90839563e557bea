// The ringing routine's ring file, call-waiting tone type and caller picture, and its downloads.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "DirectoryInterface.h"
#include "RingingRoutine.h"
#include "SingleSession.h"
#include "SipPicAction.h"
#include "TalkInterface.h"
#include "TalkLog.h"
#include "TaskActionInterface.h"
#include "knobstore.h"
#include "orv_file.h"
#include "toolbelt.h"

namespace {

// Searched ahead of the two resource directories in GetRingPathByName, so a user's file hides a
// shipped one of the same name.
constexpr char kUserRingDir[] = "/data/userdata/sound/";
constexpr char kSoundDir[] = "/phone/resource/sysdata/sound/";
constexpr char kRingDir[] = "/phone/resource/sysdata/ring/";
constexpr char kDefaultRing[] = "/phone/resource/sys-res/sound/default-ring.wav";
constexpr char kFallbackRingName[] = "Ring1.wav";
// When ring_tone_source holds this text, the first text in urls is a ring URL. Both the ring
// download and the place where the picture URL starts depend on that.
constexpr char kAlertInfoSource[] = "Alert-Info";
// The longest extension (after its dot) a picture file takes from its URL.
constexpr std::size_t kPictureExtensionMax = 5;

bool FileExists(const std::string& path) { return ORV_MiscHelper::pathFileExist(path.c_str()); }
std::string Join(const char* dir, const std::string& name) { return ORV_MiscHelper::pathJoin(dir, name.c_str()); }

// A hidden ring path made real.
std::string RealRingPath(std::string path) { return CommonUnits_Hide2Real(path, PHFILE_TYPE_RING); }

// The number of a "ringtone-<n>" or "Bellcore-dr<n>" text (the prefix given), or `fallback`.
int DistinctiveNumber(const char* text, const char* prefix, int fallback) {
    const std::size_t length = std::strlen(prefix);
    int number = 0;
    // Digits are read up to the first other character, so "Bellcore-dr3" gives 3. A number of 0 or
    // below is returned as it is, so callers do their own range checks.
    if (std::strncmp(text, prefix, length) != 0 || std::sscanf(text + length, "%d", &number) != 1) return fallback;
    return number;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// The extension of the URL's last path segment (query and fragment aside): a dot and 1 to 5
// letters or digits; else empty.
std::string PictureExtension(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart == std::string::npos) return std::string();
    // Without a query or fragment the length stays far beyond the text, and substr stops at its
    // end.
    const std::string path = url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
    const std::string segment = path.substr(path.rfind('/') + 1);
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string::npos) return std::string();
    const std::string extension = segment.substr(dot + 1);
    if (extension.empty() || extension.size() > kPictureExtensionMax) return std::string();
    // The result becomes part of a local file name, so other characters are turned down. The
    // unsigned char parameter matters because isalnum is undefined for negative values.
    const bool plain = std::all_of(extension.begin(), extension.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0; });
    return plain ? "." + extension : std::string();
}

}  // namespace

// ---- Ring file ----

void CRingingRoutine::GetIncomingCallRing(const sipua_ext_user_info_t* info) {
    // The first source that yields a ring wins: the contact, the SIP message, the account, the
    // phone's current ring, then the default file. A contact ring returns before
    // GetRingFromSIPInfo, so no download starts for it.
    if (info != nullptr) {
        const std::string contactRing = Directory_GetContactRingByNumber(info->caller.user, "");
        if (!contactRing.empty() && contactRing != "Default" && FileExists(contactRing)) {
            m_strRingPath = contactRing;
            return;
        }
        if (GetRingFromSIPInfo(info)) return;
    }
    // A download may already be running here, since GetRingFromSIPInfo can start one and still
    // return false. The ring chosen below then stays in place unless the download succeeds.
    const std::string accountRing = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountRing() : std::string();
    if (!accountRing.empty() && accountRing != "Default" && accountRing != "Common") {
        m_strRingPath = RealRingPath(accountRing);
        return;
    }
    const std::string current = RealRingPath(configParser_GetConfigString("CurrentRing"));
    m_strRingPath = !current.empty() && FileExists(current) ? current : kDefaultRing;
}

bool CRingingRoutine::GetRingFromSIPInfo(const sipua_ext_user_info_t* info) {
    const int accountId = m_pCallInfo != nullptr ? m_pCallInfo->GetAccountID() : -1;
    if (info == nullptr ||
        configParser_GetConfigInt(configParser_GetAccountConfigName("AccountDisableAlertInfoURL", accountId)) != 1)
        return false;
    // The SIP program leaves the URL out where its own setting ignores ring URLs.
    if (std::strcmp(info->ring_tone_source, kAlertInfoSource) == 0 && strnlen(info->urls, sizeof info->urls) != 0)
        StartRingDownload(*info);
    // The download above does not depend on this text. Returning false lets the caller pick a ring
    // to fall back on.
    if (info->ring_tone[0] == '\0') return false;

    std::vector<std::string> sounds;
    std::vector<std::string> rings;
    GetRingFileByPath(kSoundDir, sounds);
    const bool alertInfo = configParser_GetConfigInt("AlertInfo") != 0;
    if (alertInfo) GetRingFileByPath(kRingDir, rings);
    const auto count = [](const std::vector<std::string>& list) { return static_cast<int>(list.size()); };

    std::string name;
    bool ringDir = false;
    // The fallback 0 stands for "no such text", as both tests below need at least 1.
    const int ringtone = DistinctiveNumber(info->ring_tone, "ringtone-", 0);
    const int bellcore = DistinctiveNumber(info->ring_tone, "Bellcore-dr", 0);
    if (ringtone >= 1 && ringtone <= count(sounds)) {
        name = sounds[ringtone - 1];
    } else if (bellcore >= 1) {
        // With "Bellcore-dr2", AlertInfo on and five files in the ring directory, rings[1] is
        // taken. With only one file there, the number falls through to sounds[1]. A number beyond
        // both lists leaves the name empty.
        if (alertInfo && bellcore <= count(rings)) {
            name = rings[bellcore - 1];
            ringDir = true;
        } else if (bellcore <= count(sounds)) {
            name = sounds[bellcore - 1];
        }
    }
    TALK_LOG(LOGSINK_NORMAL, "[TALK] GetRingFromSIPInfo [pBuffer:%s]\n", name.c_str());
    // ringDir must match the list the name came from, as it selects the directory to search.
    // Without a name the path is left alone, and while it is empty the result is false.
    if (!name.empty()) m_strRingPath = GetRingPathByName(name.c_str(), ringDir);
    return !m_strRingPath.empty() && FileExists(m_strRingPath);
}

std::string CRingingRoutine::GetRingPathByName(const char* name, bool ringDir) {
    if (name == nullptr || name[0] == '\0') return std::string();
    const std::string user = Join(kUserRingDir, name);
    if (FileExists(user)) return user;
    const std::string system = Join(ringDir ? kRingDir : kSoundDir, name);
    if (FileExists(system)) return system;
    // This path is returned without a check that the file exists; GetRingFromSIPInfo tests the
    // result itself.
    return Join(kUserRingDir, kFallbackRingName);
}

void CRingingRoutine::GetRingFileByPath(const std::string& dir, std::vector<std::string>& files) {
    files.clear();
    std::list<std::string> found;
    // A failed search leaves the list empty, so no ring number can match it.
    if (!CommonAPI_FindFilesInDirectory(found, dir, ".wav,.WAV", false, false)) return;
    files.assign(found.begin(), found.end());
    // Ring numbers are positions in this list, so the order must not depend on the directory
    // listing. It goes by characters, not numbers: Ring1.wav, Ring10.wav, Ring2.wav, which makes
    // "ringtone-2" Ring10.wav.
    std::sort(files.begin(), files.end());
}

// ---- The ring download ----

void CRingingRoutine::StartRingDownload(const sipua_ext_user_info_t& info) {
    // One ring download at a time; a further request leaves the running one alone.
    if (m_pRingFileAction != nullptr) return;
    NS_TA::CRingFileAction* job = TaskAction_CreateRingFileAction(info.urls);
    if (job == nullptr) return;
    job->SetExtraInfo(RecordText(info.ring_tone_info));
    job->SetSync(false);
    job->SetRead(true);
    job->SetCallback(this);
    // Stored before the start, because OnTaskActionCallback recognises a finished job by comparing
    // it with this member.
    m_pRingFileAction = job;
    m_bWaitRingFile = true;
    if (TaskAction_ExecAction(job)) return;
    // A job that cannot start would keep the call silent: the ring chosen without it plays.
    TALK_LOG(LOGSINK_WARNING, "CRingingRoutine: the ring download did not start\n");
    TaskAction_DestroyRingFileAction(job);
    m_pRingFileAction = nullptr;
    m_bWaitRingFile = false;
}

void CRingingRoutine::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    TALK_LOG(LOGSINK_NORMAL, "CRingingRoutine::OnTaskActionCallback begin\n");
    if (job == nullptr) return;
    // Jobs are told apart by pointer alone, and one that matches neither member is ignored. The
    // picture job is only released here; its result is not read.
    if (job == m_pPicAction) {
        talklogic_DestroySipPicAction(m_pPicAction);
        m_pPicAction = nullptr;
        return;
    }
    if (job == m_pRingFileAction) OnRingFileDone(m_pRingFileAction);
}

void CRingingRoutine::OnRingFileDone(NS_TA::CRingFileAction* job) {
    m_bWaitRingFile = false;
    // A failed download skips this block and keeps the ring chosen earlier.
    if (job->IsOperationSucceed()) {
        std::string path = job->GetLocalSavedPath();
        // Success without a saved file means the job names a ring by index instead.
        if (path.empty()) {
            const int index = job->GetRingIndex();
            TALK_LOG(LOGSINK_NORMAL, "Get distinct ring index = %d\n", index);
            if (index == 0) {
                path = kDefaultRing;
            } else {
                std::vector<std::string> sounds;
                std::vector<std::string> users;
                GetRingFileByPath(kSoundDir, sounds);
                GetRingFileByPath(kUserRingDir, users);
                // The index counts from 1 through the system sounds and then the user's files.
                // With 3 sounds and 2 user files, index 2 is sounds[1], index 4 is users[0], and
                // index 6 matches nothing and falls back to Ring1.wav.
                const long position = static_cast<long>(index) - 1;
                const long soundCount = static_cast<long>(sounds.size());
                std::string name;
                if (position >= 0 && position < soundCount)
                    name = sounds[position];
                else if (position >= soundCount && position - soundCount < static_cast<long>(users.size()))
                    name = users[position - soundCount];
                path = GetRingPathByName(name.empty() ? kFallbackRingName : name.c_str(), false);
            }
        }
        m_strRingPath = path;
    }
    if (m_strRingPath.empty()) {
        const std::string current = RealRingPath(configParser_GetConfigString("CurrentRing"));
        m_strRingPath = current.empty() ? kDefaultRing : current;
    }
    // The job's results have been copied by now. The member is cleared before PlayRing, so nothing
    // reached from there meets the destroyed job.
    TaskAction_DestroyRingFileAction(job);
    m_pRingFileAction = nullptr;
    if (m_pCallSession != nullptr && m_pCallSession->IsFocusedSession()) PlayRing();
}

// The jobs hold this routine as their callback, so they must be given back before it goes away.
// Clearing the members makes a second call harmless.
void CRingingRoutine::ReleaseJobs() {
    if (m_pRingFileAction != nullptr) {
        TaskAction_DestroyRingFileAction(m_pRingFileAction);
        m_pRingFileAction = nullptr;
        m_bWaitRingFile = false;
    }
    if (m_pPicAction != nullptr) {
        talklogic_DestroySipPicAction(m_pPicAction);
        m_pPicAction = nullptr;
    }
}

// ---- Call-waiting tone ----

void CRingingRoutine::GetCallWaitingToneType(const sipua_ext_user_info_t* info) {
    // Unlike the ring choice, a missing or unknown text counts as number 1 here. "Bellcore-dr3"
    // fails the first prefix, takes 3 from the inner call and selects TONE_CALL_WAITING3;
    // "ringtone-7" ends in the default case.
    int number = 1;
    if (info != nullptr)
        number = DistinctiveNumber(info->ring_tone, "ringtone-", DistinctiveNumber(info->ring_tone, "Bellcore-dr", 1));
    switch (number) {
        case 1:
            m_eCallWaitingTone = configParser_GetConfigInt("AlertInfo") != 0 ? TONE_CALL_WAITING_ALERT : TONE_CALL_WAITING;
            break;
        case 2: m_eCallWaitingTone = TONE_CALL_WAITING2; break;
        case 3: m_eCallWaitingTone = TONE_CALL_WAITING3; break;
        case 4: m_eCallWaitingTone = TONE_CALL_WAITING4; break;
        default: m_eCallWaitingTone = TONE_CALL_WAITING; break;
    }
}

// ---- Caller picture ----

void CRingingRoutine::GetIncomingCallPic(const sipua_ext_user_info_t* info) {
    // The call info is needed for the file name below, and a pending picture job is not replaced.
    if (info == nullptr || info->picture != 1 || m_pCallInfo == nullptr || m_pPicAction != nullptr) return;
    const std::size_t fieldSize = sizeof info->urls;
    std::size_t offset = 0;
    // urls can hold two texts in a row, each with its terminator. After a ring URL of 20
    // characters the picture URL starts at offset 21; without a ring URL it starts at 0.
    if (std::strcmp(info->ring_tone_source, kAlertInfoSource) == 0) offset = strnlen(info->urls, fieldSize) + 1;
    // If the first text fills the field, the offset lies at or past its end and the URL stays
    // empty. The second strnlen is limited to what remains of the field.
    const std::string url =
        offset < fieldSize ? std::string(info->urls + offset, strnlen(info->urls + offset, fieldSize - offset)) : "";
    TALK_LOG(LOGSINK_NORMAL, "strUrl = %s\n", url.c_str());
    if (url.empty() || !(StartsWith(url, "http://") || StartsWith(url, "https://"))) return;
    // The call id keeps the pictures of different calls apart: call 12 with a ".jpg" URL gives
    // /tmp/SIPPic12.jpg.
    const std::string path = "/tmp/SIPPic" + std::to_string(m_pCallInfo->m_iCallId) + PictureExtension(url);
    CSipPicAction* job = talklogic_CreateSipPicAction(path.c_str(), url.c_str());
    if (job == nullptr) return;
    job->SetCallback(this);
    job->SetRead(true);
    job->SetSync(false);
    m_pPicAction = job;
    if (TaskAction_ExecAction(job)) return;
    // Dropped as in StartRingDownload; a member left set would be destroyed again by ReleaseJobs
    // and would block a later picture.
    talklogic_DestroySipPicAction(job);
    m_pPicAction = nullptr;
}
