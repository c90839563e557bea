#pragma once
// The Anywhere locations of one account: the list last read, the location last read, the
// outstanding changes of a batch, and the requests that read and change them. The answers and
// errors come back as notifications. Main thread only.
#include <deque>
#include <string>
#include <vector>

#include "AnywhereLocation.h"
#include "TaskAction.h"
#include "orv_msg.h"
#include "orv_thread.h"

class CAnywhereHttpActionHelper;
class IAnywhereCmdParser;

// Notifications (wParam, lParam).
constexpr MSGID ANYWHERE_LOCATION_LIST = 0xA08;      // a list was read (0, 0)
constexpr MSGID ANYWHERE_REQUEST_ERROR = 0xA09;      // a request failed (action type, error type)
constexpr MSGID ANYWHERE_LOCATION_DELETED = 0xA0B;   // the last delete of a batch was answered (0, 0)
constexpr MSGID ANYWHERE_LOCATION_ADDED = 0xA0C;     // an add was answered (0, 0)
constexpr MSGID ANYWHERE_LOCATION_MODIFIED = 0xA0D;  // the last change of a batch was answered (0, 0)
constexpr MSGID ANYWHERE_LOCATION_EXIST = 0xA0E;     // an existence query was answered (1 found, 0)
constexpr MSGID ANYWHERE_LOCATION_DETAIL = 0xA0F;    // a location was read (1 found, 0)

// The kinds of request (the commands' action types).
enum EAnywhereActionType {
    ANYWHERE_ACTION_LIST = 1,
    ANYWHERE_ACTION_DETAIL = 2,
    ANYWHERE_ACTION_DELETE = 3,
    ANYWHERE_ACTION_MODIFY = 4,
    ANYWHERE_ACTION_ADD = 5,
    ANYWHERE_ACTION_EXIST = 6,
};

class CAnywhereModel : public ORV_MsgQueueHelper::chMsgProcesser {
public:
    // The model, created on first use.
    static CAnywhereModel* GetInstance();
    static void DestoryInstance();

    // The account whose XSI settings the requests use.
    void SetLineID(int lineId) { m_nLineID = lineId; }
    int GetLineID() const { return m_nLineID; }

    // Requests; their outcome arrives as a notification. The list request empties the cache and
    // the detail and existence requests the detail when they start.
    bool RequestLocationList();
    void RequestLocationDetail(const std::string& number);
    // A GET of the location, as for the detail.
    void RequestQueryLocationExist(const std::string& number);
    void RequestAddLocation(const SAYWLocation& location);
    void RequestModifyLocation(const std::string& number, const SAYWLocation& location);
    void RequestDeleteLocation(const std::string& number);
    // Deletes every cached location, 20 ms apart; 0xA0B after the last answer.
    void RequestDeleteAllLocation();
    // Changes the location at each index under the number at that index, 2 ms apart; 0xA0D after
    // the last answer. False when there was none to change.
    bool RequestModifyMutilLocations(std::vector<std::string>& numbers, SAYWLocationArray& locations);

    int GetCachedLocationCount() const { return static_cast<int>(m_sCache.size()); }
    void GetAllLocationsQueryResultList(SAYWLocationArray& locations) const { locations = m_sCache; }
    // The first cached location of exactly that number; false when none.
    bool GetCachedLocationInfoByNumber(const std::string& number, SAYWLocation& location) const;
    // The location last read; true when it has a phone number.
    bool GetLocationDetailQueryResult(SAYWLocation& location) const;
    // Whether a cached location's number, without one leading "0", is exactly `number`.
    bool CheckNumberExit(const char* number) const;
    void RemoveCachedLocation(const std::string& number);
    void ClearCachedLocation() { m_sCache.m_locatArr.clear(); }

    // Ending requests silently; the counters stay.
    void CancelLatestRequest();
    void CancelAllRequest();
    void SetHost(const std::string& host);
    void SetTemporalDirPath(const std::string& path);

    // From the request helper: an answer (whether or not it could be read), an error.
    void OnBroadWorksCommandResponse(IAnywhereCmdParser* cmd);
    void OnRequestError(int actionType, NS_TA::TaskActionErrorType error);
    bool OnNetworkException();
    // The network exception broadcast (0x1000C): wParam 0 (lost) fails every pending request with
    // error 41; 1.
    static int OnAnywhereNetworkException(ORV_MsgQueueHelper::msgObject& msg);

private:
    friend struct AnywhereHelperProbe;

    CAnywhereModel();
    ~CAnywhereModel();
    CAnywhereModel(const CAnywhereModel&) = delete;
    CAnywhereModel& operator=(const CAnywhereModel&) = delete;

    // Hands the line's XSI settings to the helper; true.
    bool SetUserIdNPassword();
    bool getUserIdNPassword(std::string& userId, std::string& password);
    bool getHostNPort(std::string& server, unsigned int& port);
    // Starts the command as the action type; logs `failure` unless it started.
    bool Start(IAnywhereCmdParser* cmd, int actionType, const char* failure);
    void requestModifyLocationImpl(const std::string& number, const SAYWLocation& location);
    void requestDeleteLocationImpl(const std::string& number);
    // A batch's requests go out one per pause of the main thread's timer, the first at once.
    struct BatchRequest {
        bool remove;
        std::string number;
        SAYWLocation location;
    };
    void SendBatch(std::deque<BatchRequest> requests, int pauseMs);
    void SendBatchRequest(const BatchRequest& request);
    int OnBatchTimer(ORV_MsgQueueHelper::msgObject& msg);

    void ResponseLocationList(IAnywhereCmdParser* cmd);
    void ResponseLocationDetail(IAnywhereCmdParser* cmd);
    void ResponseDeleteLocation(IAnywhereCmdParser* cmd);
    void ResponseModifyLocation(IAnywhereCmdParser* cmd);
    void ResponseAddLocation(IAnywhereCmdParser* cmd);
    void ResponseQueryLocationExist(IAnywhereCmdParser* cmd);

    SAYWLocationArray m_sCache;
    CAnywhereHttpActionHelper* m_pHelper;
    int m_nPendingDeletes = 0;
    int m_nPendingModifies = 0;
    SAYWLocation m_sDetail;
    int m_nLineID = -1;
    std::deque<BatchRequest> m_batch;  // the requests of the batch still to send
    ORV_MsgQueueHelper::chThreadTimer m_batchTimer;

    static CAnywhereModel* s_pInst;
};
