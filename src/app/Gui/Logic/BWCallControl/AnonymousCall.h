#pragma once
// One XSI request of calling-line identity delivery blocking or anonymous call rejection: a GET
// that reads the service's state, or a PUT that sets it. The answer goes into the cache of
// CCLIDManager and out as a notification.
#include "XSIActionCmdBase.h"
#include "orv_msg.h"

// The services, named as their request path, root element and answer key.
extern const char* const kszBroadsoftACServiceName;   // "CallingLineIDDeliveryBlocking"
extern const char* const kszBroadsoftACRServiceName;  // "AnonymousCallRejection"

// Notifications: lParam the line (0 for the error).
constexpr MSGID NETFEATURE_ANONYMOUS_RESULT = 0xA13;   // delivery blocking set; wParam 0
constexpr MSGID NETFEATURE_ANONYMOUS_RESULT2 = 0xA14;  // delivery blocking read; wParam the state
constexpr MSGID NETFEATURE_ANONYMOUS_RESULT3 = 0xA15;  // rejection set; wParam 0
constexpr MSGID NETFEATURE_ANONYMOUS_RESULT4 = 0xA16;  // rejection read; wParam the state
constexpr MSGID NETFEATURE_ANONYMOUS_ERROR = 0xA17;    // a request failed; wParam the error type

class CAnonymousCall : public CXSIActionCmdBase {
public:
    CAnonymousCall();
    ~CAnonymousCall() override;

    // "services/" and the service name.
    String GetURISuffix() const override;
    // PUT: the service's document with "active"; other methods write nothing. True when written.
    bool SaveRequestCmdToFile(const char* path) override;
    void OnRequestError(NS_TA::TaskActionErrorType error) override;
    void OnXSIActionResponse(const char* path) override;
    // Reads "active" of the service's document into the state; false when the document is not
    // the service's or "active" is neither "true" nor "false".
    virtual bool ParseReponseCmdFromFile(const char* path);

    void SetAnonymousCallState(bool state) { m_bAnonymousCallState = state; }
    bool GetAnonymousCallState() const { return m_bAnonymousCallState; }
    void SetLineID(int lineId) { m_nLineID = lineId; }
    int GetLineID() const { return m_nLineID; }

private:
    bool m_bAnonymousCallState = false;
    int m_nLineID = -1;
};
