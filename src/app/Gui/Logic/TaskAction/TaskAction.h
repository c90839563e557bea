#pragma once
// A background job: the request types, the error kinds and the job base class.
#include <atomic>
#include <cstdint>

#include "ChObject.h"

namespace NS_TA {

class CTaskActionCallbackBase;

// What a job does; it selects the worker thread that runs it. 0, negative values and values from
// 13 on name no job and have no worker.
enum TaskActionRequestType : int32_t {
    TA_REQUEST_LOCAL_FILE = 1,
    TA_REQUEST_NETWORK_FILE = 2,
    TA_REQUEST_LDAP = 3,
    TA_REQUEST_RING_FILE = 4,
    TA_REQUEST_LOCAL_CONTACT_SEARCH = 5,
    TA_REQUEST_SUPER_SEARCH = 6,
    TA_REQUEST_SUPER_SEARCH_DATA = 7,
    TA_REQUEST_REMOTE_CONTACT_SEARCH = 8,
    TA_REQUEST_XML_BROWSER = 9,
    TA_REQUEST_LOCAL_CONTACT_SAVE = 10,
    TA_REQUEST_SIP_PICTURE = 11,
    TA_REQUEST_PRESENCE = 12,
};

// How a job ended. The own kinds share their numbers with the transfer library's result codes
// 1 to 501 (in practice HTTP statuses), which jobs pass through unchanged.
enum TaskActionErrorType : int32_t {
    TA_SUCCESS = 0,
    TA_PROTOCOL_NOT_SUPPORTED = 22,
    TA_MEMORY_ERROR = 40,
    TA_FILE_INVALID_PATH = 42,
    TA_FILE_OPEN_FAILED = 43,
    TA_FILE_CONTENT_EMPTY = 44,
    TA_FILE_EMPTY = 45,
    TA_UPLOAD_NOT_SUPPORTED = 46,
    TA_LDAP_NOT_BOUND = 55,
    TA_LDAP_KEY_EMPTY = 56,
    TA_LDAP_SEARCH_FAILED = 57,
    TA_LDAP_RESULT_FAILED = 59,
    TA_LDAP_WRITE_NOT_SUPPORTED = 60,
    TA_SEARCH_FAILED = 70,
    TA_URL_CHECK_FAILED = 73,
    TA_URL_CHECK_NOK = 74,
    TA_URL_CHECK_BAD_ANSWER = 75,
    TA_URL_CHECK_TIMEOUT = 76,
    TA_UNKNOWN_ERROR = 80,
};

// The job base. A job runs once, synchronously on the caller's thread or on a worker thread, and
// an asynchronous one comes back to its callback object's thread. The requester does not change
// a job between handing it over and its callback.
class CTaskAction : public chObject {
public:
    CTaskAction() = default;
    // Also detaches the job from its callback object.
    ~CTaskAction() override;

    // Does the job's work; true when it did.
    virtual bool Exec() = 0;

    int GetRequestType() const { return m_nRequestType; }
    TaskActionErrorType GetTaskActionErrorType() const { return m_eErrorType; }
    void SetTaskActionErrorType(TaskActionErrorType type) { m_eErrorType = type; }
    bool IsOperationSucceed() const { return m_eErrorType == TA_SUCCESS; }
    bool IsRead() const { return m_bRead; }
    void SetRead(bool read) { m_bRead = read; }
    bool IsSync() const { return m_bSync; }
    void SetSync(bool sync) { m_bSync = sync; }
    CTaskActionCallbackBase* GetCallback() const { return m_pCallback.load(); }
    // Not owned. A callback object destroyed before the job comes back detaches it.
    void SetCallback(CTaskActionCallbackBase* callback);

protected:
    int32_t m_nRequestType = 0;

private:
    friend class CTaskActionCallbackBase;

    TaskActionErrorType m_eErrorType = TA_UNKNOWN_ERROR;
    bool m_bRead = true;
    bool m_bSync = true;
    std::atomic<CTaskActionCallbackBase*> m_pCallback{nullptr};  // written under the links' lock
};

}  // namespace NS_TA
