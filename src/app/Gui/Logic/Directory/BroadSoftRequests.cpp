// The network directory's requests: download states, download files, URLs with their
// parameters, the jobs and their results.
#include <set>

#include "ContactBroadSoftModel.h"
#include "DirectoryLog.h"
#include "TaskActionInterface.h"
#include "URLHelpers.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

namespace {

// Drives the transfers of the directory files, from preparing a list to storing its result. A list
// must first be made ready, then a job is created with its own temporary file and handed over, and
// the result comes back through one callback that also sorts out uploads, deletions and the list
// of custom directories. Lists are keyed by URL without the paging parameters, so all pages of a
// directory share one list and one status. The map from job to file number shows which temporary
// files are in use, and an entry leaves it when its job is destroyed.
constexpr char kDownloadFolder[] = "/tmp/";
constexpr int kDownloadFilesInTurn = 5;

}  // namespace

// ---- Download states ----

int CContactBroadSoftModel::MyMakeReadyForDownload(const std::string& key) {
    // A list that is downloading or downloaded keeps its status, which the caller sees in the
    // return value. Any other status, such as failed or cancelled, becomes ready again.
    ListItemData* list = MyFindItemData(key);
    if (list != nullptr) {
        if (list->m_nStatus != BSFT_LIST_DOWNLOADING && list->m_nStatus != BSFT_LIST_DOWNLOADED)
            list->m_nStatus = BSFT_LIST_READY;
        return list->m_nStatus;
    }
    DIRECTORY_LOG(LOGSINK_DETAIL, "pData == NULL\n");
    auto created = std::make_unique<ListItemData>();
    // The plain pointer is taken before the move, because `created` is null once the map owns the
    // list.
    list = created.get();
    m_csList.Lock();
    m_mapList[key] = std::move(created);
    m_csList.Unlock();
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::MyMakeReadyForDownload,strUrl = %s\n", key.c_str());
    list->m_nStatus = BSFT_LIST_READY;
    return list->m_nStatus;
}

// Only marks the list and does not stop the job. When the answer arrives for a list that is still
// empty, the callback sees the changed status and drops it.
bool CContactBroadSoftModel::CancelDownload() {
    ListItemData* list = MyFindItemData(m_strCurrentUrl);
    if (list == nullptr) return false;
    list->m_nStatus = BSFT_LIST_CANCELLED;
    return true;
}

// ---- Download files and jobs ----

std::string CContactBroadSoftModel::MyNextDownloadFile(int& number) {
    // Collects the numbers held by unfinished jobs, so that a new download does not overwrite a
    // file still waiting to be read.
    std::set<int> out;
    for (const auto& job : m_mapJobFile) out.insert(job.second);
    number = -1;
    for (int step = 1; step <= kDownloadFilesInTurn && number < 0; ++step) {
        // Starts after the number used last and wraps at five. With m_nFileIndex 3 and file 4 in
        // use, step 1 tries 4 and step 2 takes 0.
        const int candidate = (m_nFileIndex + step) % kDownloadFilesInTurn;
        if (out.count(candidate) == 0) number = m_nFileIndex = candidate;
    }
    // All five are out: the first free number after them.
    for (int candidate = kDownloadFilesInTurn; number < 0; ++candidate)
        if (out.count(candidate) == 0) number = candidate;
    char name[64];
    snprintf(name, sizeof(name), "BroadSoftDirectory_%d.xml", number);
    return std::string(kDownloadFolder) + name;
}

NS_TA::CNetworkFileAction* CContactBroadSoftModel::MyCreateJob(const std::string& url, bool notify, bool sync) {
    int number = 0;
    const std::string path = MyNextDownloadFile(number);
    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(path.c_str(), url.c_str());
    if (job == nullptr) return nullptr;
    job->SetSendMess2UI(notify);
    job->SetRead(true);
    job->SetUsername(m_strUser);
    job->SetPassword(m_strPassword);
    job->SetSync(sync);
    job->SetCallback(this);
    // Recorded only once the job exists; a failed creation therefore leaves no number reserved.
    m_mapJobFile[job] = number;
    return job;
}

// The job may already be destroyed when this returns, on success as well as on failure, so the
// caller must not touch it afterwards.
bool CContactBroadSoftModel::MyHandOver(NS_TA::CNetworkFileAction* job) {
    if (job->IsSync()) {
        // A synchronous job does not come back through the callback: its result is handled here.
        TaskAction_ExecAction(job);
        OnTaskActionCallback(job);
        return true;
    }
    if (TaskAction_ExecAction(job)) return true;
    MyDestroyJob(job);
    return false;
}

void CContactBroadSoftModel::MyDestroyJob(NS_TA::CNetworkFileAction* job) {
    // Releases the file number, so the job's file may be reused from here on and must have been
    // read by now.
    m_mapJobFile.erase(job);
    TaskAction_DestroyNetworkFileAction(job);
}

// Needs a list that MyMakeReadyForDownload has put in the ready state. For a synchronous job the
// downloading result only means that it was handed over; the outcome is in the list's status.
int CContactBroadSoftModel::MyExecDownload(const std::string& url, bool notify, bool sync) {
    std::string key = url;
    FilterParameters(key);
    ListItemData* list = MyFindItemData(key);
    if (list == nullptr || list->m_nStatus != BSFT_LIST_READY) return BSFT_LIST_FAILED;
    NS_TA::CNetworkFileAction* job = MyCreateJob(url, notify, sync);
    if (job == nullptr) return BSFT_LIST_FAILED;
    // Must be set before the hand-over: a synchronous job runs the callback inside it, and the
    // callback would drop the answer for an empty list that is not downloading. Set later, it
    // would also overwrite the final status.
    list->m_nStatus = BSFT_LIST_DOWNLOADING;
    if (MyHandOver(job)) return BSFT_LIST_DOWNLOADING;
    // No job is out: the list is not left downloading for ever.
    list->m_nStatus = BSFT_LIST_FAILED;
    return BSFT_LIST_FAILED;
}

// ---- URLs ----

void CContactBroadSoftModel::FilterParameters(std::string& url) {
    // Everything from the start parameter to the end goes: "dir?name=x&start=51&results=50"
    // becomes "dir?name=x".
    std::string::size_type paging = url.find("?start=");
    if (paging == std::string::npos) paging = url.find("&start=");
    if (paging != std::string::npos) url.erase(paging);
}

void CContactBroadSoftModel::AddUrlParameter(std::string& url, const std::string& key, const std::string& value,
                                             bool wildcards) {
    if (url.empty()) return;
    const char* wildcard = wildcards ? "*" : "";
    url += url.find('?') == std::string::npos ? "?" : "&";
    // The asterisks are added outside the encoded value, so they reach the server as wildcards.
    // "dir" with number 12 becomes "dir?number=*12*", and a following mobile 34 adds "&mobile=34".
    url += key + "=" + wildcard + NS_TA::PercentEncode(value, NS_TA::kQueryValueKeeps) + wildcard;
}

void CContactBroadSoftModel::AddParameters(std::string& url, const ContactBroadSoftItemData& criteria) const {
    const std::string& name = criteria.m_strDisplayName;
    if (!name.empty()) {
        // Splits at the first comma, matching the form BroadSoftDisplayName builds: "Anna,Li"
        // gives firstName Anna and lastName Li, while ",Li" gives only lastName.
        const std::string::size_type comma = name.find(',');
        const std::string first = comma == std::string::npos ? std::string() : name.substr(0, comma);
        const std::string last = comma == std::string::npos ? std::string() : name.substr(comma + 1);
        if (IsPersonal(url) || IsCommonDir(url)) {
            AddUrlParameter(url, "name", CommonAPI_TrimString(name, ",", 3), true);
        } else {
            if (!first.empty()) AddUrlParameter(url, "firstName", first, true);
            if (!last.empty()) AddUrlParameter(url, "lastName", last, true);
        }
    }
    const struct {
        const char* key;
        const std::string& value;
        bool wildcards;
    } criteriaInOrder[] = {
        {"number", criteria.m_strNumber, true},         {"mobile", criteria.m_strMobile, false},
        {"extension", criteria.m_strExtension, true},   {"department", criteria.m_strDepartment, false},
        {"emailAddress", criteria.m_strEmail, true},
    };
    for (const auto& criterion : criteriaInOrder)
        if (!criterion.value.empty()) AddUrlParameter(url, criterion.key, criterion.value, criterion.wildcards);
    SetSearchCriteriaModeOr(url, false);
}

void CContactBroadSoftModel::SetSearchCriteriaModeOr(std::string& url, bool modeOr) {
    if (modeOr) AddUrlParameter(url, "searchCriteriaModeOr", "True", false);
}

// ---- Results ----

void CContactBroadSoftModel::OnTaskActionCallback(NS_TA::CTaskAction* action) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::OnTaskActionCallback begin\n");
    if (action == nullptr || action->GetRequestType() != NS_TA::TA_REQUEST_NETWORK_FILE) return;
    auto* job = dynamic_cast<NS_TA::CNetworkFileAction*>(action);
    if (job == nullptr) return;
    std::string key = job->GetFilePathRemote();
    FilterParameters(key);
    // Uploads and deletions are handled first, since the list lookup below applies only to
    // downloads.
    if (!job->IsRead()) {
        if (job->IsDelete())
            MyDeleteFinished(job);
        else
            MyUploadFinished(job);
        return;
    }
    ListItemData* list = MyFindItemData(key);
    if (list == nullptr) {
        // Tells the list of custom directories from a single one: a path ending in "CustomContact"
        // is the list, while "CustomContact/Team" is not.
        if (key.find("CustomContact") != std::string::npos && key.find("CustomContact/") == std::string::npos)
            MyHandleCustomList(job);
        else
            MyDestroyJob(job);
        return;
    }
    DIRECTORY_LOG(LOGSINK_DETAIL, "pNetworkAction->GetFilePathRemote() = %s\n", NS_TA::UrlForLog(key).c_str());
    // A late answer to a list no longer fetched (a cancelled first page) is dropped.
    if (list->m_nStatus != BSFT_LIST_DOWNLOADING &&
        static_cast<long long>(list->m_listItem.size()) >= list->m_nServerTotalCount) {
        MyDestroyJob(job);
        return;
    }
    if (!job->IsOperationSucceed()) {
        list->m_nStatus = BSFT_LIST_FAILED;
    } else if (MyLoadDataFromFile(key, job->GetFilePath())) {
        DIRECTORY_LOG(LOGSINK_DETAIL, "FILE_DOWNLOADED_OK\n");
        DIRECTORY_LOG(LOGSINK_DETAIL, "Url = %s\n", NS_TA::UrlForLog(job->GetFilePathRemote()).c_str());
        list->m_nStatus = BSFT_LIST_DOWNLOADED;
    } else {
        list->m_nStatus = BSFT_LIST_FAILED;
    }
    if (job->IsSendMess2UI()) {
        // An authentication failure is passed on as 401 so that the receiver can tell it from
        // other failures, which give 0.
        const LPARAM result = job->GetTaskActionErrorType() == 401 ? 401
                              : list->m_nStatus == BSFT_LIST_DOWNLOADED ? 1
                                                                        : 0;
        const std::string& url = job->GetFilePathRemote();
        // The length counts the terminating zero, so the receiver gets a complete C string.
        OrvMsgHandler_NotifyAppEx(false, DIRECTORY_BSFT_DOWNLOADED, 0, result, static_cast<int>(url.size() + 1),
                                  url.c_str());
    }
    // Comes last, because the paths and the error type are read from the job up to here.
    MyDestroyJob(job);
}

void CContactBroadSoftModel::MyHandleCustomList(NS_TA::CNetworkFileAction* job) {
    // Cleared before the outcome is known, so a failure does not leave the request marked as out.
    m_bCustomListOut = false;
    if (job->IsOperationSucceed()) {
        std::string names;
        if (MyLoadCustomListFromFile(names, job->GetFilePath())) {
            configParser_SetConfigInt("BsftCustomListStatus", BSFT_CUSTOM_LIST_FETCHED);
            // Empties the reason, so an earlier failure text does not stay beside a fetched
            // status.
            configParser_SetConfigString("BsftCustomListFailReason", "");
            MyInsertCustomConfig(job->GetFilePathRemote(), names);
        } else {
            configParser_SetConfigInt("BsftCustomListStatus", BSFT_CUSTOM_LIST_FAILED);
            configParser_SetConfigString("BsftCustomListFailReason", "Prase Fail");
        }
    } else {
        configParser_SetConfigString("BsftCustomListFailReason",
                                     job->GetTaskActionErrorType() == 401 ? "auth error" : "Load Fail");
        configParser_SetConfigInt("BsftCustomListStatus", BSFT_CUSTOM_LIST_FAILED);
    }
    MyDestroyJob(job);
    // Runs after the settings are written and on failure too, so the update works with the new
    // status.
    Update();
}

}  // namespace NS_DIRECTORY
