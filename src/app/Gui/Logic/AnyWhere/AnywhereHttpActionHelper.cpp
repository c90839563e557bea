// The request helper of the Anywhere locations.
#include "AnywhereHttpActionHelper.h"

#include <algorithm>

#include "AnywhereCmdParser.h"
#include "AnywhereLog.h"
#include "AnywhereModel.h"
#include "RequestFiles.h"
#include "TaskActionInterface.h"
#include "URLHelpers.h"
#include "boardctl.h"
#include "rootfs.h"

namespace {

// The user id is appended right behind this path, so its closing slash has to stay.
constexpr char kXsiUserPath[] = "com.broadsoft.xsi-actions/v2.0/user/";
// What the user id keeps literal in its path segment besides the unreserved characters.
constexpr char kUserIdKeeps[] = "@+:";
constexpr char kTmpFilePrefix[] = "anywhere_cmd";
// Numbers 0 to 20 give 21 names. With all 21 held, the next POST, GET or PUT fails in DoAction,
// while a DELETE takes no name and can still go out.
constexpr int kLastTmpFile = 20;
// The local file of a DELETE, which has none.
constexpr char kNoLocalFile[] = "null";
// Reported when the network is not ready at the start of a request, and by OnNetworkException for
// requests already out.
constexpr NS_TA::TaskActionErrorType kErrorNetwork = static_cast<NS_TA::TaskActionErrorType>(41);
constexpr NS_TA::TaskActionErrorType kErrorPrepare = NS_TA::TA_UNKNOWN_ERROR;

// The request files are numbered process-wide.
int g_nTmpFileCounter = 0;

// The path is empty when a request failed before it got a file, and "null" for a DELETE. Neither
// names a file the helper made, so neither may reach the unlink.
void RemoveLocalFile(const std::string& path) {
    if (path.empty() || path == kNoLocalFile) return;
    rootfs_unlink(path.c_str());
}

}  // namespace

// A detached record arrives here with a null command, which delete accepts.
CAnywhereHttpActionHelper::SActionMeta::~SActionMeta() {
    delete m_pCmd;
    TaskAction_DestroyNetworkFileAction(m_pAction);
}

// The prefix is built once from the defaults and again by each setter of user id, host or port, so
// genFullURI only has to read it.
CAnywhereHttpActionHelper::CAnywhereHttpActionHelper(CAnywhereModel& model) : m_model(model) { updateCmdURIPrefix(); }

CAnywhereHttpActionHelper::~CAnywhereHttpActionHelper() {
    for (SActionMeta* meta : m_vecActions) delete meta;
    for (SActionMeta* meta : m_vecDetached) delete meta;
}

// ---- Settings and addresses ----

void CAnywhereHttpActionHelper::updateCmdURIPrefix() {
    // The port follows the server directly: "host/" with port 80 has to become "host:80/", not
    // "host/:80/". One closing character is dropped, and from the stored server itself.
    if (!m_strServer.empty() && (m_strServer.back() == '/' || m_strServer.back() == '\\')) m_strServer.pop_back();
    std::string prefix = m_strServer + ":" + std::to_string(m_uPort) + "/";
    checkAddEndSlash(prefix);
    prefix += kXsiUserPath;
    // Encoding keeps a space or slash in the user id from breaking the path: "a b@c" becomes
    // "a%20b@c", the "@" staying because kUserIdKeeps lists it.
    prefix += NS_TA::PercentEncode(m_strUserId, kUserIdKeeps);
    checkAddEndSlash(prefix);
    m_strURIPrefix = prefix;
}

std::string CAnywhereHttpActionHelper::genFullURI(IAnywhereCmdParser* cmd) const {
    std::string url = m_strURIPrefix;
    checkAddEndSlash(url);
    if (cmd != nullptr) url += cmd->GetURISuffix();
    return url;
}

// An empty text stays empty instead of becoming a lone slash.
void CAnywhereHttpActionHelper::checkAddEndSlash(std::string& text) {
    if (!text.empty() && text.back() != '/') text += "/";
}

void CAnywhereHttpActionHelper::SetUserId(const std::string& userId) {
    m_strUserId = userId;
    updateCmdURIPrefix();
}

void CAnywhereHttpActionHelper::SetPassword(const std::string& password) { m_strPassword = password; }

void CAnywhereHttpActionHelper::SetHost(const std::string& host) {
    m_strServer = host;
    updateCmdURIPrefix();
}

void CAnywhereHttpActionHelper::SetPort(unsigned int port) {
    m_uPort = port;
    updateCmdURIPrefix();
}

void CAnywhereHttpActionHelper::SetTemporalDirPath(const std::string& path) { m_strTemporalDir = path; }

// ---- Request files ----

bool CAnywhereHttpActionHelper::IsFileHeld(const std::string& path) const {
    const auto holds = [&path](const SActionMeta* meta) { return meta->m_strLocalFile == path; };
    // The finishing list counts too: the model may start a new request from inside its
    // notification, before the old file is unlinked. Were that name free, the new request could
    // take it and then lose its file to the old one's cleanup.
    return std::any_of(m_vecActions.begin(), m_vecActions.end(), holds) ||
           std::any_of(m_vecFinishing.begin(), m_vecFinishing.end(), holds) ||
           std::any_of(m_vecDetached.begin(), m_vecDetached.end(), holds);
}

// Returns the name without its directory, which DoAction puts in front. The counter is shared by
// all helpers in the process, but the check for held files covers this helper's records alone.
std::string CAnywhereHttpActionHelper::genUniqueTmpFilename() {
    return NS_TA::TakeRequestFile(
        m_strTemporalDir, kTmpFilePrefix, kLastTmpFile, g_nTmpFileCounter,
        [this](const std::string& path) { return IsFileHeld(path); },
        [](const std::string& path) {
            ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper: cannot create %s\n", path.c_str());
        });
}

// ---- Requests ----

std::vector<CAnywhereHttpActionHelper::SActionMeta*>::iterator CAnywhereHttpActionHelper::findAction(
    NS_TA::CTaskAction* action) {
    return std::find_if(m_vecActions.begin(), m_vecActions.end(), [action](const SActionMeta* meta) {
        return static_cast<NS_TA::CTaskAction*>(meta->m_pAction) == action;
    });
}

int CAnywhereHttpActionHelper::FailRequest(SActionMeta* meta, NS_TA::TaskActionErrorType error, int result) {
    // The record is not in m_vecActions at this point, so a cancel made by the model during the
    // notification cannot reach it; listing it here keeps its file name held meanwhile.
    m_vecFinishing.push_back(meta);
    m_model.OnRequestError(meta->m_pCmd->GetActionType(), error);
    RemoveLocalFile(meta->m_strLocalFile);
    // Searched anew because the notification may start requests that fail in turn and change this
    // vector, which would invalidate a kept iterator.
    m_vecFinishing.erase(std::find(m_vecFinishing.begin(), m_vecFinishing.end(), meta));
    delete meta;
    return result;
}

int CAnywhereHttpActionHelper::DoAction(IAnywhereCmdParser* cmd) {
    if (cmd == nullptr) {
        m_model.OnRequestError(0, kErrorPrepare);
        return ACTION_REFUSED;
    }
    // From here the record owns the command, so each way out must either go through FailRequest,
    // which deletes both, or leave the record in m_vecActions.
    SActionMeta* meta = new SActionMeta(cmd);
    const std::string url = genFullURI(cmd);
    const IAnywhereCmdParser::EActionMethod method = cmd->GetActionMethod();
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper::DoAction: uri(%s), method(%d)\n",
                 NS_TA::UrlForLog(url).c_str(), static_cast<int>(method));
    switch (method) {
        case IAnywhereCmdParser::EAM_POST:
        case IAnywhereCmdParser::EAM_GET:
        case IAnywhereCmdParser::EAM_PUT: {
            const std::string name = genUniqueTmpFilename();
            if (name.empty()) {
                ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper: no free request file in %s\n",
                             m_strTemporalDir.c_str());
                return FailRequest(meta, kErrorPrepare, ACTION_FAILED);
            }
            // Directory and name are joined as they are, so the directory has to end in a slash,
            // as the default "/tmp/" does.
            meta->m_strLocalFile = m_strTemporalDir + name;
            // A GET's answer is downloaded into its file: nothing is written first.
            if (method != IAnywhereCmdParser::EAM_GET && !cmd->SaveRequestCmdToFile(meta->m_strLocalFile)) {
                ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper(SaveRequestCmdToFile) failed(%s).\n",
                             meta->m_strLocalFile.c_str());
                return FailRequest(meta, kErrorPrepare, ACTION_FAILED);
            }
            break;
        }
        case IAnywhereCmdParser::EAM_DELETE:
            meta->m_strLocalFile = kNoLocalFile;
            break;
        default:
            // No file was taken yet, so the local path is still empty and FailRequest has nothing
            // to unlink.
            return FailRequest(meta, kErrorPrepare, ACTION_REFUSED);
    }

    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(meta->m_strLocalFile.c_str(), url.c_str());
    if (job == nullptr) return FailRequest(meta, kErrorPrepare, ACTION_FAILED);
    ANYWHERE_LOG(LOGSINK_NORMAL, "Create Anywhere NetworkFileAction\n");
    // Stored before anything else can fail, so that destroying the record also gives back the job.
    meta->m_pAction = job;
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper::DoAction: user(%s)\n", m_strUserId.c_str());
    job->SetSync(false);
    job->SetUsername(m_strUserId);
    job->SetPassword(m_strPassword);
    job->SetCharset(cmd->GetCharset());
    job->SetCallback(this);
    job->SetDelete(method == IAnywhereCmdParser::EAM_DELETE);
    job->SetRead(method == IAnywhereCmdParser::EAM_GET);
    // A POST is marked by what it is not: delete, read and put are all false. A PUT differs from
    // it in the put flag alone.
    if (method == IAnywhereCmdParser::EAM_POST || method == IAnywhereCmdParser::EAM_PUT)
        job->SetPut(method == IAnywhereCmdParser::EAM_PUT);

    if (!netIsNetworkReady()) return FailRequest(meta, kErrorNetwork, ACTION_FAILED);
    if (!TaskAction_ExecAction(job)) {
        ANYWHERE_LOG(LOGSINK_NORMAL, "Anywhere:TaskAction_ExecAction failed.\n");
        // Read before FailRequest, which destroys the record and gives up its job. A job that
        // failed to start but still says TA_SUCCESS is reported as kErrorPrepare.
        const NS_TA::TaskActionErrorType error = job->GetTaskActionErrorType();
        return FailRequest(meta, error != NS_TA::TA_SUCCESS ? error : kErrorPrepare, ACTION_FAILED);
    }
    ANYWHERE_LOG(LOGSINK_NORMAL, "Anywhere:TaskAction_ExecAction\n");
    // Only a started job becomes pending. Appending keeps the list in start order, which
    // CancelLatestRequest and OnNetworkException rely on.
    m_vecActions.push_back(meta);
    return ACTION_STARTED;
}

void CAnywhereHttpActionHelper::OnTaskActionCallback(NS_TA::CTaskAction* action) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper::OnTaskActionCallback\n");
    if (action == nullptr || action->GetRequestType() != NS_TA::TA_REQUEST_NETWORK_FILE) return;
    const auto position = findAction(action);
    if (position == m_vecActions.end()) {
        ANYWHERE_LOG(LOGSINK_WARNING, "CAnywhereHttpActionHelper::OnTaskActionCallback: taskaction not found.\n");
        // A job whose request ended early is no longer pending; its return is what finally frees
        // its file name. The model hears nothing of it.
        ReleaseDetached(action);
        return;
    }
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereHttpActionHelper::OnTaskActionCallback: response\n");
    SActionMeta* meta = *position;
    // Taken off the pending list before the model is called, so that a cancel from inside the
    // notification cannot detach this record and delete the command still in use.
    m_vecActions.erase(position);
    m_vecFinishing.push_back(meta);
    if (!action->IsOperationSucceed()) {
        const NS_TA::TaskActionErrorType error = action->GetTaskActionErrorType();
        ANYWHERE_LOG(LOGSINK_WARNING, "CAnywhereHttpActionHelper::OnTaskActionCallback: taskactionerr(%d)\n", error);
        // The file stays, for a look at what the server answered; the name is free again.
        m_model.OnRequestError(meta->m_pCmd->GetActionType(), error);
    } else {
        // Parsing comes first because the model takes the answer from the command, and the file
        // may go only after both.
        meta->m_pCmd->ParseReponseCmd(meta->m_strLocalFile);
        m_model.OnBroadWorksCommandResponse(meta->m_pCmd);
        RemoveLocalFile(meta->m_strLocalFile);
    }
    m_vecFinishing.erase(std::find(m_vecFinishing.begin(), m_vecFinishing.end(), meta));
    delete meta;
}

// ---- Ending requests early ----

void CAnywhereHttpActionHelper::Detach(SActionMeta* meta) {
    // The command is not needed once the model is no longer to be told. The job reference and the
    // path stay, so findings by job and IsFileHeld still work for this record.
    delete meta->m_pCmd;
    meta->m_pCmd = nullptr;
    m_vecDetached.push_back(meta);
}

bool CAnywhereHttpActionHelper::ReleaseDetached(NS_TA::CTaskAction* action) {
    const auto found = std::find_if(m_vecDetached.begin(), m_vecDetached.end(), [action](const SActionMeta* meta) {
        return static_cast<NS_TA::CTaskAction*>(meta->m_pAction) == action;
    });
    if (found == m_vecDetached.end()) return false;
    SActionMeta* meta = *found;
    m_vecDetached.erase(found);
    RemoveLocalFile(meta->m_strLocalFile);
    delete meta;
    return true;
}

void CAnywhereHttpActionHelper::CancelLatestRequest() {
    if (m_vecActions.empty()) return;
    SActionMeta* meta = m_vecActions.back();
    m_vecActions.pop_back();
    Detach(meta);
}

void CAnywhereHttpActionHelper::CancelAllRequest() {
    while (!m_vecActions.empty()) CancelLatestRequest();
}

bool CAnywhereHttpActionHelper::OnNetworkException() {
    // The requests pending now; those started meanwhile stay.
    const std::vector<SActionMeta*> failing = m_vecActions;
    // The loop runs over a copy because the model may start or cancel requests during each
    // notification, changing m_vecActions. The pointers are looked up there before use, since a
    // cancelled record may already be gone.
    for (SActionMeta* meta : failing) {
        const auto position = std::find(m_vecActions.begin(), m_vecActions.end(), meta);
        if (position == m_vecActions.end()) continue;  // cancelled meanwhile
        m_vecActions.erase(position);
        m_vecFinishing.push_back(meta);
        m_model.OnRequestError(meta->m_pCmd->GetActionType(), kErrorNetwork);
        RemoveLocalFile(meta->m_strLocalFile);
        m_vecFinishing.erase(std::find(m_vecFinishing.begin(), m_vecFinishing.end(), meta));
        // The job is still out, so the record cannot be destroyed yet. Its file is already
        // unlinked, but the name stays held until ReleaseDetached, which unlinks again in case the
        // job wrote the file anew.
        Detach(meta);
    }
    return true;
}
