// The Anywhere locations of one account.
#include "AnywhereModel.h"

#include "AnywhereCmdParser.h"
#include "AnywhereHttpActionHelper.h"
#include "AnywhereLog.h"
#include "knobstore.h"
#include "orv_trace.h"
#include "orvmsghandler.h"

namespace {

// Broadcast when the network was lost (wParam 0) or changed.
constexpr MSGID BROAD_MSG_NETWORK_EXCEPTION = 0x1000C;
// Stands in when the account's port setting reads 0; SetUserIdNPassword also starts from it.
constexpr unsigned int kDefaultPort = 80;
// Pauses between the requests of a batch.
constexpr int kModifyPauseMs = 2;
// Deletes are spaced ten times wider than modifies; with three cached locations they go out at
// about 0, 20 and 40 ms.
constexpr int kDeletePauseMs = 20;
constexpr char kListFailed[] = "RequestLocationList failed.\n";
constexpr char kDetailFailed[] = "RequestLocationDetail failed.\n";

// Settings are stored per line, so the key is first turned into the line's own setting name and
// that name is then read.
std::string AccountText(const char* key, int lineId) {
    return configParser_GetConfigString(configParser_GetAccountConfigName(key, lineId));
}

// lParam is fixed at 0 here; errors need both parameters and go out through OnRequestError
// instead.
void Notify(MSGID id, WPARAM wParam) { OrvMsgHandler_NotifyApp(false, id, wParam, 0); }

}  // namespace

CAnywhereModel* CAnywhereModel::s_pInst = nullptr;

// Creation takes no lock, which relies on the model being used from the main thread only.
CAnywhereModel* CAnywhereModel::GetInstance() {
    if (s_pInst == nullptr) s_pInst = new CAnywhereModel;
    return s_pInst;
}

// Clearing the pointer lets a later GetInstance build a fresh model, with an empty cache and line
// -1. Calling this without a model does nothing, as deleting null is allowed.
void CAnywhereModel::DestoryInstance() {
    delete s_pInst;
    s_pInst = nullptr;
}

// The helper keeps working against this object, so the model owns it and deletes it in the
// destructor. The broadcast handler is static and finds the model through s_pInst.
CAnywhereModel::CAnywhereModel() : m_pHelper(new CAnywhereHttpActionHelper(*this)) {
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_NETWORK_EXCEPTION, BROAD_MSG_NETWORK_EXCEPTION,
                                    &CAnywhereModel::OnAnywhereNetworkException);
}

CAnywhereModel::~CAnywhereModel() {
    // The timer and the broadcast handler both lead to m_pHelper, so they are shut off before it
    // is deleted. s_pInst still points here while the destructor runs, so its null test would not
    // stop a late broadcast.
    m_batchTimer.KillTimer();
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_NETWORK_EXCEPTION, BROAD_MSG_NETWORK_EXCEPTION,
                                      &CAnywhereModel::OnAnywhereNetworkException);
    delete m_pHelper;
}

// ---- Account settings ----

bool CAnywhereModel::SetUserIdNPassword() {
    // SetLineID has to come before the first request: m_nLineID starts at -1, which names no
    // account.
    orvErrorMessage(m_nLineID > -1, "AnywhereModel.cpp", __LINE__, "m_nLineID > -1");
    std::string userId;
    std::string password;
    getUserIdNPassword(userId, password);
    std::string server;
    unsigned int port = kDefaultPort;
    getHostNPort(server, port);
    // The settings are read again and handed over here, so a changed account or line takes effect
    // with the next request that passes through this method.
    m_pHelper->SetUserId(userId);
    m_pHelper->SetPassword(password);
    m_pHelper->SetHost(server);
    m_pHelper->SetPort(port);
    return true;
}

bool CAnywhereModel::getUserIdNPassword(std::string& userId, std::string& password) {
    userId = AccountText("AccountBroadsoftXSIUserID", m_nLineID);
    password = AccountText("AccountBroadsoftXSIPassword", m_nLineID);
    ANYWHERE_LOG(LOGSINK_NORMAL, "AnyWhere UserID(%s)\n", userId.c_str());
    return true;
}

bool CAnywhereModel::getHostNPort(std::string& server, unsigned int& port) {
    server = AccountText("AccountBroadsoftXSIServerType", m_nLineID) + "://" +
             AccountText("AccountBroadsoftXSIHostAddr", m_nLineID);
    const int configured = configParser_GetConfigInt(configParser_GetAccountConfigName("AccountBroadsoftXSIPort", m_nLineID));
    // A setting of 0 counts as not configured and gives 80; 8080 stays 8080.
    port = configured == 0 ? kDefaultPort : static_cast<unsigned int>(configured);
    ANYWHERE_LOG(LOGSINK_NORMAL, "AnyWhere Host1111(%s)\n", server.c_str());
    ANYWHERE_LOG(LOGSINK_NORMAL, "AnyWhere Port(%d)\n", static_cast<int>(port));
    return true;
}

// ---- Requests ----

bool CAnywhereModel::Start(IAnywhereCmdParser* cmd, int actionType, const char* failure) {
    // The action type must be on the command before it starts, because OnBroadWorksCommandResponse
    // picks the response method by it alone.
    cmd->SetActionType(actionType);
    // Any result other than ACTION_STARTED counts as a failure: it is logged and false is
    // returned, without a notification from here.
    if (m_pHelper != nullptr && m_pHelper->DoAction(cmd) == CAnywhereHttpActionHelper::ACTION_STARTED) return true;
    ANYWHERE_LOG(LOGSINK_NORMAL, "%s", failure);
    return false;
}

bool CAnywhereModel::RequestLocationList() {
    SetUserIdNPassword();
    // The old list goes before the answer is in, so the cached count is 0 while the request runs
    // and stays 0 if it fails.
    m_sCache.clear();
    CAnywhereLocationsCmdParser* cmd = new CAnywhereLocationsCmdParser(IAnywhereCmdParser::EAM_GET);
    return Start(cmd, ANYWHERE_ACTION_LIST, kListFailed);
}

void CAnywhereModel::RequestLocationDetail(const std::string& number) {
    SetUserIdNPassword();
    // An empty detail is how "not found" is told later: ResponseLocationDetail reports 1 only when
    // a phone number has been filled in.
    m_sDetail.clear();
    CAnywhereModifyLoactionCmdParser* cmd = new CAnywhereModifyLoactionCmdParser(IAnywhereCmdParser::EAM_GET);
    // Only the number matters for a GET, as it selects the location in the request path; the blank
    // location is a filler.
    cmd->SetLocationData(number, SAYWLocation());
    Start(cmd, ANYWHERE_ACTION_DETAIL, kDetailFailed);
}

void CAnywhereModel::RequestQueryLocationExist(const std::string& number) {
    SetUserIdNPassword();
    // The detail and existence requests share m_sDetail, so starting one discards the result of
    // the other.
    m_sDetail.clear();
    // A GET of the location: it changes nothing on the server and answers 404 without one.
    CAnywhereModifyLoactionCmdParser* cmd = new CAnywhereModifyLoactionCmdParser(IAnywhereCmdParser::EAM_GET);
    cmd->SetLocationData(number, SAYWLocation());
    // Apart from the action type this equals the detail request; the type makes the answer go out
    // as ANYWHERE_LOCATION_EXIST.
    Start(cmd, ANYWHERE_ACTION_EXIST, kDetailFailed);
}

// The cache is left alone here and in ResponseAddLocation, so a new location shows up in it only
// after the list is requested again.
void CAnywhereModel::RequestAddLocation(const SAYWLocation& location) {
    SetUserIdNPassword();
    CAnywhereAddLocationCmdParser* cmd = new CAnywhereAddLocationCmdParser;
    cmd->SetLocationData(location);
    Start(cmd, ANYWHERE_ACTION_ADD, kListFailed);
}

// `number` addresses the location on the server, while `location` carries the contents to write
// there. The pending counter belongs to the callers, since one batch calls this several times.
void CAnywhereModel::requestModifyLocationImpl(const std::string& number, const SAYWLocation& location) {
    CAnywhereModifyLoactionCmdParser* cmd = new CAnywhereModifyLoactionCmdParser(IAnywhereCmdParser::EAM_PUT);
    cmd->SetLocationData(number, location);
    Start(cmd, ANYWHERE_ACTION_MODIFY, kListFailed);
}

void CAnywhereModel::RequestModifyLocation(const std::string& number, const SAYWLocation& location) {
    // One answer is awaited, so ResponseModifyLocation counts 1 down to 0 and notifies at once.
    // This overwrites the count of a batch still under way.
    m_nPendingModifies = 1;
    requestModifyLocationImpl(number, location);
}

bool CAnywhereModel::RequestModifyMutilLocations(std::vector<std::string>& numbers, SAYWLocationArray& locations) {
    SetUserIdNPassword();
    // The counter covers every location while the loop stops at the shorter list, so both lists
    // must have the same length for the last answer to bring it to 0.
    m_nPendingModifies = static_cast<int>(locations.size());
    std::deque<BatchRequest> requests;
    size_t index = 0;
    for (; index < locations.size() && index < numbers.size(); ++index)
        requests.push_back({false, numbers[index], locations.m_locatArr[index]});
    SendBatch(std::move(requests), kModifyPauseMs);
    ANYWHERE_LOG(LOGSINK_NORMAL, "--(%s, %s, %d\n", "CAnywhereModel", "RequestModifyMutilLocations", 225);
    // index is now the number of requests queued; true says that there was something to send, not
    // that a request started.
    return index > 0;
}

void CAnywhereModel::requestDeleteLocationImpl(const std::string& number) {
    SetUserIdNPassword();
    CAnywhereModifyLoactionCmdParser* cmd = new CAnywhereModifyLoactionCmdParser(IAnywhereCmdParser::EAM_DELETE);
    cmd->SetLocationData(number, SAYWLocation());
    Start(cmd, ANYWHERE_ACTION_DELETE, kListFailed);
}

void CAnywhereModel::RequestDeleteLocation(const std::string& number) {
    // Set before the request starts, so the counter is ready when ResponseDeleteLocation counts
    // the answer.
    m_nPendingDeletes = 1;
    requestDeleteLocationImpl(number);
}

void CAnywhereModel::RequestDeleteAllLocation() {
    // The numbers are copied into the queue, so the cache may change or be emptied while the batch
    // is still going out. With an empty cache nothing is sent and no ANYWHERE_LOCATION_DELETED
    // follows.
    std::deque<BatchRequest> requests;
    for (const SAYWLocation& location : m_sCache) requests.push_back({true, location.m_strPhoneNumber, SAYWLocation()});
    m_nPendingDeletes = static_cast<int>(requests.size());
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::RequestDeleteAllLocation(%d)\n", m_nPendingDeletes);
    SendBatch(std::move(requests), kDeletePauseMs);
}

void CAnywhereModel::SendBatchRequest(const BatchRequest& request) {
    if (request.remove)
        requestDeleteLocationImpl(request.number);
    else
        requestModifyLocationImpl(request.number, request.location);
}

void CAnywhereModel::SendBatch(std::deque<BatchRequest> requests, int pauseMs) {
    // A new batch takes the place of the rest of an earlier one, as its counter does.
    m_batchTimer.KillTimer();
    m_batch = std::move(requests);
    if (m_batch.empty()) return;
    // The first request skips the pause, and the timer runs only if others remain. Two requests
    // mean one now and one timer tick.
    SendBatchRequest(m_batch.front());
    m_batch.pop_front();
    if (!m_batch.empty())
        m_batchTimer.SetTimer(pauseMs, nullptr, this, static_cast<ORV_MsgQueueHelper::MsgHandler>(&CAnywhereModel::OnBatchTimer));
}

int CAnywhereModel::OnBatchTimer(ORV_MsgQueueHelper::msgObject&) {
    if (!m_batch.empty()) {
        // The request is moved out before pop_front destroys its element, and the queue holds just
        // the rest by the time the request is sent.
        const BatchRequest request = std::move(m_batch.front());
        m_batch.pop_front();
        SendBatchRequest(request);
    }
    // Tested after sending, so the timer stops in the same tick that sent the last request rather
    // than one tick later.
    if (m_batch.empty()) m_batchTimer.KillTimer();
    return 1;
}

// ---- The cache ----

bool CAnywhereModel::GetCachedLocationInfoByNumber(const std::string& number, SAYWLocation& location) const {
    // The comparison is exact, so a leading "0" counts here, unlike in CheckNumberExit. Without a
    // match the caller's `location` keeps its contents.
    for (const SAYWLocation& cached : m_sCache) {
        if (cached == number) {
            location = cached;
            return true;
        }
    }
    return false;
}

bool CAnywhereModel::GetLocationDetailQueryResult(SAYWLocation& location) const {
    // Copied even when nothing was found, so on false the caller's location has been overwritten
    // with the empty one.
    location = m_sDetail;
    return !m_sDetail.m_strPhoneNumber.empty();
}

bool CAnywhereModel::CheckNumberExit(const char* number) const {
    if (number == nullptr) return false;
    for (const SAYWLocation& cached : m_sCache) {
        // Works on a copy, because stripping the zero must not alter the cached key used in
        // request paths.
        std::string cachedNumber = cached.m_strPhoneNumber;
        // Only one zero goes, and only from the cached side: cached "0123" matches "123" but not
        // "0123", and cached "00123" matches "0123".
        if (!cachedNumber.empty() && cachedNumber[0] == '0') cachedNumber.erase(0, 1);
        if (cachedNumber == number) return true;
    }
    return false;
}

void CAnywhereModel::RemoveCachedLocation(const std::string& number) {
    for (auto it = m_sCache.m_locatArr.begin(); it != m_sCache.m_locatArr.end(); ++it) {
        if (*it == number) {
            // Erasing invalidates the iterator, so the loop has to end here; a second entry with
            // the same number would stay.
            m_sCache.m_locatArr.erase(it);
            return;
        }
    }
}

// ---- The helper ----

void CAnywhereModel::CancelLatestRequest() { m_pHelper->CancelLatestRequest(); }
void CAnywhereModel::CancelAllRequest() { m_pHelper->CancelAllRequest(); }
// Lasts only until the next SetUserIdNPassword, which puts the account's own host in its place.
void CAnywhereModel::SetHost(const std::string& host) { m_pHelper->SetHost(host); }
void CAnywhereModel::SetTemporalDirPath(const std::string& path) { m_pHelper->SetTemporalDirPath(path); }

// ---- Answers and errors ----

void CAnywhereModel::OnBroadWorksCommandResponse(IAnywhereCmdParser* cmd) {
    if (cmd == nullptr) {
        ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::OnBroadWorksCommandResponse: NULL == pCmd\n");
        return;
    }
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel:CmdAction(%d)\n", cmd->GetActionType());
    switch (cmd->GetActionType()) {
        case ANYWHERE_ACTION_LIST: ResponseLocationList(cmd); break;
        case ANYWHERE_ACTION_DETAIL: ResponseLocationDetail(cmd); break;
        case ANYWHERE_ACTION_DELETE: ResponseDeleteLocation(cmd); break;
        case ANYWHERE_ACTION_MODIFY: ResponseModifyLocation(cmd); break;
        case ANYWHERE_ACTION_ADD: ResponseAddLocation(cmd); break;
        case ANYWHERE_ACTION_EXIST: ResponseQueryLocationExist(cmd); break;
        default: ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::OnBroadWorksCommandResponse unknown response.\n");
    }
}

void CAnywhereModel::ResponseLocationList(IAnywhereCmdParser* cmd) {
    m_sCache.clear();
    // A command of another type makes the cast null; the cache then stays empty and the list
    // notification still goes out.
    if (const auto* list = dynamic_cast<CAnywhereLocationsCmdParser*>(cmd)) list->GetLocationArray(m_sCache);
    Notify(ANYWHERE_LOCATION_LIST, 0);
}

void CAnywhereModel::ResponseLocationDetail(IAnywhereCmdParser* cmd) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::ResponseLocationDetail\n");
    // If the cast fails, m_sDetail stays as the request left it, which is empty, and the
    // notification reports 0.
    if (const auto* location = dynamic_cast<CAnywhereAddLocationCmdParser*>(cmd)) location->GetLocationData(m_sDetail);
    Notify(ANYWHERE_LOCATION_DETAIL, m_sDetail.m_strPhoneNumber.empty() ? 0 : 1);
}

void CAnywhereModel::ResponseDeleteLocation(IAnywhereCmdParser*) {
    // Only the answer that brings the counter to 0 notifies: three deletes count 3, 2, 1, 0. The
    // cache is not touched, so dropping the entry is left to RemoveCachedLocation or a new list.
    if (--m_nPendingDeletes == 0) Notify(ANYWHERE_LOCATION_DELETED, 0);
}

void CAnywhereModel::ResponseModifyLocation(IAnywhereCmdParser* cmd) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::ResponseModifyLocation\n");
    if (const auto* modify = dynamic_cast<CAnywhereModifyLoactionCmdParser*>(cmd)) {
        // The cache is refreshed from the command's own location, which saves reading the whole
        // list again.
        SAYWLocation sent;
        modify->GetLocationData(sent);
        for (SAYWLocation& cached : m_sCache) {
            // The entry is looked up by the phone number inside the location, not by the number
            // the request was addressed to; without a match the cache stays unchanged.
            if (cached == sent.m_strPhoneNumber) {
                cached = sent;
                break;
            }
        }
    }
    // Counted even when the cast failed or no entry matched, since the counter tracks answers and
    // not cache updates.
    if (--m_nPendingModifies == 0) Notify(ANYWHERE_LOCATION_MODIFIED, 0);
}

void CAnywhereModel::ResponseAddLocation(IAnywhereCmdParser*) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::ResponseAddLocation\n");
    Notify(ANYWHERE_LOCATION_ADDED, 0);
}

void CAnywhereModel::ResponseQueryLocationExist(IAnywhereCmdParser* cmd) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::ResponseQueryLocationExist\n");
    // Fills the same m_sDetail as a detail answer, so GetLocationDetailQueryResult also returns
    // the location found by this query.
    if (const auto* location = dynamic_cast<CAnywhereAddLocationCmdParser*>(cmd)) location->GetLocationData(m_sDetail);
    Notify(ANYWHERE_LOCATION_EXIST, m_sDetail.m_strPhoneNumber.empty() ? 0 : 1);
}

void CAnywhereModel::OnRequestError(int actionType, NS_TA::TaskActionErrorType error) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModel::OnRequestError(ActionType: %d, ErrCode: %d)\n", actionType,
                 static_cast<int>(error));
    // The action type tells the receiver which kind of request failed. The pending counters are
    // not changed by an error.
    OrvMsgHandler_NotifyAppEx(false, ANYWHERE_REQUEST_ERROR, actionType, error, 0, nullptr);
}

bool CAnywhereModel::OnNetworkException() { return m_pHelper->OnNetworkException(); }

int CAnywhereModel::OnAnywhereNetworkException(ORV_MsgQueueHelper::msgObject& msg) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "[%s]: OnAnywhereNetworkException(msgObject& msg(wParam = %d) \n", "CAnywhereModel",
                 static_cast<int>(msg.wParam));
    // s_pInst is tested directly because GetInstance would create a model just to tell it about a
    // lost network. A changed network (wParam not 0) leaves the requests running.
    if (msg.wParam == 0 && s_pInst != nullptr) s_pInst->OnNetworkException();
    return 1;
}
