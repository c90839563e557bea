// The XSI request helper.
#include "XSIActionHelper.h"

#include <algorithm>
#include <climits>

#include "RequestFiles.h"
#include "TaskActionInterface.h"
#include "URLHelpers.h"
#include "XSIActionHelperLog.h"
#include "boardctl.h"
#include "knobstore.h"
#include "orv_thread.h"
#include "orvmsghandler.h"
#include "rootfs.h"

namespace {

using String = CXSIActionHelper::String;

// Runs XSI requests as asynchronous network file jobs and passes each answer or error to the
// command that asked. DoAction loads the account's settings, builds the address, has the command
// write its file and starts the job; OnTaskActionCallback later finds the request by its job. A
// request waits in m_listAction, moves to m_vecFinishing while its command is being told the
// result, and goes to m_vecDetached when it ends before its job has reported. Its file name stays
// taken in all three places.
constexpr char kXsiUserPath[] = "com.broadsoft.xsi-actions/v2.0/user/";
// What the user id keeps literal in its path segment besides the unreserved characters.
constexpr char kUserIdKeeps[] = "@+:";
constexpr char kTmpFilePrefix[] = "xsiaction_cmd";
constexpr int kLastTmpFile = 20;
// The local file of a DELETE, which has none.
constexpr char kNoLocalFile[] = "null";
constexpr unsigned int kDefaultPort = 80;

// The request files are numbered process-wide.
int g_nTmpFileCounter = 0;

// A static inside the function is built at first use, so the lock exists whenever a guard asks for
// it.
ORV_MsgQueueHelper::chCriticalSection& CompletionLock() {
    static ORV_MsgQueueHelper::chCriticalSection lock;
    return lock;
}

// Unlocks at the end of the scope, which covers the early returns of OnTaskActionCallback.
class CompletionGuard {
public:
    CompletionGuard() { CompletionLock().Lock(); }
    ~CompletionGuard() { CompletionLock().Unlock(); }
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;
};

void RemoveLocalFile(const String& path) {
    // The path is empty when a request fails before it has a file name, and a DELETE carries only
    // the placeholder; neither names a file to remove.
    if (path.IsEmpty() || path == kNoLocalFile) return;
    rootfs_unlink(path);
}

std::string AccountText(const char* key, int lineId) {
    return configParser_GetConfigString(configParser_GetAccountConfigName(key, lineId));
}

}  // namespace

// The request owns both its command and its job, so deleting it ends both. Code that frees the
// command earlier must clear m_pCmd, as Detach does.
CXSIActionHelper::SActionMeta::~SActionMeta() {
    delete m_pCmd;
    TaskAction_DestroyNetworkFileAction(m_pAction);
}

CXSIActionHelper* CXSIActionHelper::GetInstance() {
    static CXSIActionHelper helper;
    return &helper;
}

CXSIActionHelper::CXSIActionHelper() : m_strTemporalDir("/tmp/") {
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_NETWORK_EXCEPTION, BROAD_MSG_NETWORK_EXCEPTION,
                                    &CXSIActionHelper::OnProcessNetworkMsg);
}

CXSIActionHelper::~CXSIActionHelper() {
    // The handler goes first, so that no network message is directed at requests that are being
    // deleted.
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_NETWORK_EXCEPTION, BROAD_MSG_NETWORK_EXCEPTION,
                                      &CXSIActionHelper::OnProcessNetworkMsg);
    for (ActionList::iterator it = m_listAction.begin(); it != m_listAction.end(); ++it) delete *it;
    m_listAction.clear();
    for (SActionMeta* meta : m_vecDetached) delete meta;
    m_vecDetached.clear();
}

// ---- Settings and addresses ----

void CXSIActionHelper::GetUserInfo(int lineId) {
    // Replaces the user, password, server and port together, including values given through the
    // setters. DoAction calls it for every request, so each one uses the current configuration of
    // its line.
    XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper::GetUserInfo(int nLineID = %d)\n", lineId);
    m_strUserId = AccountText("AccountBroadsoftXSIUserID", lineId).c_str();
    m_strPassword = AccountText("AccountBroadsoftXSIPassword", lineId).c_str();
    const std::string host = AccountText("AccountBroadsoftXSIHostAddr", lineId);
    const std::string type = AccountText("AccountBroadsoftXSIServerType", lineId);
    const int port = configParser_GetConfigInt(configParser_GetAccountConfigName("AccountBroadsoftXSIPort", lineId));
    m_strServer = (type + "://" + host).c_str();
    // A port of 0 is replaced by 80; other values are taken as they are.
    m_uPort = port == 0 ? kDefaultPort : static_cast<unsigned int>(port);
    UpdateCmdURLPrefix();
}

// Has to run after each change of server, port or user id, since GetFullURL uses only the stored
// prefix. The server's end slash is removed first because the port follows it directly. The user
// id is percent-encoded so that a slash in it cannot split the path; "@", "+" and ":" stay
// literal.
void CXSIActionHelper::UpdateCmdURLPrefix() {
    RemoveEndSlash(m_strServer);
    String prefix;
    prefix.Format("%s:%u/", static_cast<const char*>(m_strServer), m_uPort);
    prefix += kXsiUserPath;
    prefix += NS_TA::PercentEncode(static_cast<const char*>(m_strUserId), kUserIdKeeps).c_str();
    CheckAddEndSlash(prefix);
    m_strURLPrefix = prefix;
}

// Without a command the result is the user's prefix alone.
String CXSIActionHelper::GetFullURL(CXSIActionCmdBase* cmd) const {
    String url = m_strURLPrefix;
    CheckAddEndSlash(url);
    if (cmd != nullptr) url += cmd->GetURISuffix();
    return url;
}

void CXSIActionHelper::SetUserId(const char* userId) {
    m_strUserId = userId;
    UpdateCmdURLPrefix();
}

void CXSIActionHelper::SetPassword(const char* password) { m_strPassword = password; }

void CXSIActionHelper::SetHost(const char* host) {
    m_strServer = host;
    UpdateCmdURLPrefix();
}

void CXSIActionHelper::SetPort(unsigned int port) {
    m_uPort = port;
    UpdateCmdURLPrefix();
}

// DoAction appends the file name with no separator, so the path needs its own end slash, as the
// default "/tmp/" has.
void CXSIActionHelper::SetTemporalDirPath(const char* path) { m_strTemporalDir = path; }

void CXSIActionHelper::CheckAddEndSlash(String& text) {
    if (!text.IsEmpty() && text[text.GetLength() - 1] != '/') text += "/";
}

// Takes off one slash or backslash only: "a//" becomes "a/".
void CXSIActionHelper::RemoveEndSlash(String& text) {
    if (text.IsEmpty()) return;
    const char last = text[text.GetLength() - 1];
    if (last == '/' || last == '\\') text.DeleteLetters(text.GetLength() - 1, 1);
}

// ---- Request files ----

bool CXSIActionHelper::IsFileHeld(const String& path) const {
    for (ActionList::iterator it = m_listAction.begin(); it != m_listAction.end(); ++it)
        if ((*it)->m_strLocalFile == path) return true;
    const auto holds = [&path](const SActionMeta* meta) { return meta->m_strLocalFile == path; };
    // The command may still be reading a finishing request's file, and a detached request's job
    // may still be using its own, so neither name may be given out again.
    return std::any_of(m_vecFinishing.begin(), m_vecFinishing.end(), holds) ||
           std::any_of(m_vecDetached.begin(), m_vecDetached.end(), holds);
}

String CXSIActionHelper::GetUniqueTmpFileName() {
    const std::string dir = static_cast<const char*>(m_strTemporalDir);
    return NS_TA::TakeRequestFile(
               dir, kTmpFilePrefix, kLastTmpFile, g_nTmpFileCounter,
               [this](const std::string& path) { return IsFileHeld(path.c_str()); },
               [](const std::string& path) {
                   XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper: cannot create %s\n", path.c_str());
               })
        .c_str();
}

// ---- Requests ----

int CXSIActionHelper::NextRequestId() {
    // Wraps from INT_MAX to 1 instead of overflowing, and skips ids still pending: if request 1 is
    // waiting after the wrap, the next one gets 2.
    for (;;) {
        const int id = m_nNextRequestId;
        m_nNextRequestId = m_nNextRequestId == INT_MAX ? 1 : m_nNextRequestId + 1;
        bool used = false;
        for (ActionList::iterator it = m_listAction.begin(); it != m_listAction.end() && !used; ++it)
            used = (*it)->m_nRequestId == id;
        if (!used) return id;
    }
}

// Gives end() when no pending request has this job; callers must test for it before using the
// position.
CXSIActionHelper::ActionList::iterator CXSIActionHelper::FindAction(NS_TA::CTaskAction* action) {
    ActionList::iterator it = m_listAction.begin();
    while (it != m_listAction.end() && static_cast<NS_TA::CTaskAction*>((*it)->m_pAction) != action) ++it;
    return it;
}

int CXSIActionHelper::FailRequest(SActionMeta* meta, NS_TA::TaskActionErrorType error, int result) {
    // Listed as finishing while the command runs, because OnRequestError may start another
    // request, which must not take the same file.
    m_vecFinishing.push_back(meta);
    meta->m_pCmd->OnRequestError(error);
    RemoveLocalFile(meta->m_strLocalFile);
    // Searched for again rather than remembered by position, since requests started inside the
    // callback may have changed the vector.
    m_vecFinishing.erase(std::find(m_vecFinishing.begin(), m_vecFinishing.end(), meta));
    delete meta;
    return result;
}

// The command belongs to the helper once it is passed in. On failure OnRequestError runs before
// this returns and the command is already deleted, so the caller must not touch it afterwards.
// requestId is written only when the job has started.
int CXSIActionHelper::DoAction(CXSIActionCmdBase* cmd, const String& group, int& requestId, int lineId) {
    if (cmd == nullptr) return XSI_ACTION_REFUSED;
    // The answer comes back to the thread that asks (the phone application's main thread).
    if (void* thread = ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread()) SetCallBackThread(thread);
    // Takes the command over before anything can fail, so that each later failure can go through
    // FailRequest, which reports and frees everything.
    SActionMeta* meta = new SActionMeta(NextRequestId(), group, cmd);
    GetUserInfo(lineId);
    const String url = GetFullURL(cmd);
    const EActionMethod method = cmd->GetActionMethod();
    XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper::DoAction: uri(%s), method(%d)\n",
                  NS_TA::UrlForLog(static_cast<const char*>(url)).c_str(), method);
    switch (method) {
        case EAM_POST:
        case EAM_GET:
        case EAM_PUT: {
            const String name = GetUniqueTmpFileName();
            if (name.IsEmpty()) {
                XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper: no free request file in %s\n",
                              static_cast<const char*>(m_strTemporalDir));
                return FailRequest(meta, XSI_ERROR_PREPARE, XSI_ACTION_FAILED);
            }
            // Stored before the write, so that a file left by a failed write is removed too.
            meta->m_strLocalFile = m_strTemporalDir + name;
            // A GET passes here as well; its file is the one the answer is later read from.
            if (!cmd->SaveRequestCmdToFile(meta->m_strLocalFile)) {
                XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper(SaveRequestCmdToFile) failed(%s).\n",
                              static_cast<const char*>(meta->m_strLocalFile));
                return FailRequest(meta, XSI_ERROR_PREPARE, XSI_ACTION_FAILED);
            }
            break;
        }
        case EAM_DELETE:
            meta->m_strLocalFile = kNoLocalFile;
            break;
        // An unset or unknown method is refused, but the command still hears of the error.
        default:
            return FailRequest(meta, XSI_ERROR_PREPARE, XSI_ACTION_REFUSED);
    }

    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(meta->m_strLocalFile, url);
    if (job == nullptr) return FailRequest(meta, XSI_ERROR_PREPARE, XSI_ACTION_FAILED);
    // From here on the job is destroyed together with the request, on the failure paths below as
    // well.
    meta->m_pAction = job;
    // The result arrives later through OnTaskActionCallback, not from TaskAction_ExecAction.
    job->SetSync(false);
    job->SetUsername(static_cast<const char*>(m_strUserId));
    job->SetPassword(static_cast<const char*>(m_strPassword));
    job->SetCharset(static_cast<const char*>(cmd->GetCharset()));
    job->SetCallback(this);
    job->SetDelete(method == EAM_DELETE);
    job->SetRead(method == EAM_GET);
    if (method == EAM_POST || method == EAM_PUT) job->SetPut(method == EAM_PUT);

    if (!netIsNetworkReady()) return FailRequest(meta, XSI_ERROR_NETWORK, XSI_ACTION_FAILED);
    if (!TaskAction_ExecAction(job)) {
        XSIACTION_LOG(LOGSINK_NORMAL, "XSIActionHelper:TaskAction_ExecAction failed.\n");
        const NS_TA::TaskActionErrorType error = job->GetTaskActionErrorType();
        // A job that failed to start without naming an error would otherwise report the success
        // code to OnRequestError.
        return FailRequest(meta, error != NS_TA::TA_SUCCESS ? error : XSI_ERROR_PREPARE, XSI_ACTION_FAILED);
    }
    XSIACTION_LOG(LOGSINK_NORMAL, "XSIActionHelper:TaskAction_ExecAction\n");
    requestId = meta->m_nRequestId;
    // Listed only once the job runs, so a request that failed to start can't be found, cancelled
    // or failed a second time.
    m_listAction.push_back(meta);
    return XSI_ACTION_STARTED;
}

void CXSIActionHelper::OnTaskActionCallback(NS_TA::CTaskAction* action) {
    if (action == nullptr) return;
    CompletionGuard guard;
    // Cancelled requests are looked up first: their command is gone, so only the file and the job
    // are left to clean up.
    if (ReleaseDetached(action)) return;
    ActionList::iterator position = FindAction(action);
    if (position == m_listAction.end()) return;
    SActionMeta* meta = *position;
    // Taken off the list before the command is called, because the command may start or cancel
    // requests itself; a cancel must not reach the request that is just finishing.
    m_listAction.erase(position);
    m_vecFinishing.push_back(meta);
    const NS_TA::TaskActionErrorType error = action->GetTaskActionErrorType();
    if (error != NS_TA::TA_SUCCESS) {
        XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper::OnTaskActionCallback error(%d)\n", error);
        meta->m_pCmd->OnRequestError(error);
    } else if (action->GetRequestType() == NS_TA::TA_REQUEST_NETWORK_FILE) {
        meta->m_pCmd->OnXSIActionResponse(meta->m_pAction->GetFilePath().c_str());
    }
    // Removed only after the callback, so the command can read the answer during the call; the
    // file is gone once it returns.
    RemoveLocalFile(meta->m_strLocalFile);
    m_vecFinishing.erase(std::find(m_vecFinishing.begin(), m_vecFinishing.end(), meta));
    delete meta;
}

// ---- Ending requests early ----

void CXSIActionHelper::Detach(SActionMeta* meta) {
    // The command is freed at once and hears nothing more. A job already created may still be
    // running, so the request, its job and its file are kept until the job reports; without a job
    // the request can go immediately.
    delete meta->m_pCmd;
    meta->m_pCmd = nullptr;
    if (meta->m_pAction != nullptr) {
        m_vecDetached.push_back(meta);
    } else {
        delete meta;
    }
}

// True tells the callback that the job belonged to a cancelled request and is dealt with. Only now
// is the job known to have ended, so its file can be removed and its name used again.
bool CXSIActionHelper::ReleaseDetached(NS_TA::CTaskAction* action) {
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

void CXSIActionHelper::CancelAt(ActionList::iterator position) {
    SActionMeta* meta = *position;
    m_listAction.erase(position);
    Detach(meta);
}

// Looks at pending requests only. Cancelling the same id twice gives 1, then 0, because the first
// call moved the request off the list.
int CXSIActionHelper::CancelSpecificRequest(int requestId) {
    for (ActionList::iterator it = m_listAction.begin(); it != m_listAction.end(); ++it) {
        if ((*it)->m_nRequestId == requestId) {
            CancelAt(it);
            return 1;
        }
    }
    return 0;
}

// The name is taken by value, so it outlives a request that is deleted in the loop, even when the
// caller passed that request's own group.
void CXSIActionHelper::CancelGroupRequest(String group) {
    ActionList::iterator it = m_listAction.begin();
    while (it != m_listAction.end()) {
        if ((*it)->m_strGroup == group) {
            SActionMeta* meta = *it;
            // The next position is fetched before Detach, which may delete the request.
            it = m_listAction.erase(it);
            Detach(meta);
        } else {
            ++it;
        }
    }
}

void CXSIActionHelper::CancelAllRequest() {
    while (!m_listAction.empty()) CancelAt(m_listAction.begin());
}

void CXSIActionHelper::OnNetworkException() {
    // The requests pending now; those a command starts meanwhile stay.
    std::vector<int> failing;
    for (ActionList::iterator it = m_listAction.begin(); it != m_listAction.end(); ++it)
        failing.push_back((*it)->m_nRequestId);
    // Works from ids and searches the list anew each time, since a command may change it. With 4,
    // 5 and 6 pending, if 4 cancels 5 on its error, 5 is no longer found and 6 is told next.
    for (int requestId : failing) {
        ActionList::iterator position = m_listAction.begin();
        while (position != m_listAction.end() && (*position)->m_nRequestId != requestId) ++position;
        if (position == m_listAction.end()) continue;  // cancelled by an earlier command
        SActionMeta* meta = *position;
        m_listAction.erase(position);
        m_vecFinishing.push_back(meta);
        meta->m_pCmd->OnRequestError(XSI_ERROR_NETWORK);
        RemoveLocalFile(meta->m_strLocalFile);
        m_vecFinishing.erase(std::find(m_vecFinishing.begin(), m_vecFinishing.end(), meta));
        // The job has not reported yet, so the request is detached rather than deleted; its later
        // callback then ends in ReleaseDetached and the command is not told twice.
        Detach(meta);
    }
}

int CXSIActionHelper::OnProcessNetworkMsg(ORV_MsgQueueHelper::msgObject& msg) {
    XSIACTION_LOG(LOGSINK_NORMAL, "CXSIActionHelper::OnProcessNetworkMsg wParam(%ld)\n", static_cast<long>(msg.wParam));
    // Only a wParam of 0 fails the pending requests; other values are just logged.
    if (msg.wParam == 0) GetInstance()->OnNetworkException();
    return 1;
}
