#pragma once
// Calling-line identity delivery blocking ("anonymous call") and anonymous call rejection per
// account: the states the server reported last, and the requests that read and set them. Main
// thread only.
#include <map>

#include "ORVLib/_chString.h"
#include "XSIActionCmdBase.h"

class CCLIDManager {
public:
    using String = ORV_StringHelper::chReferenceStringT<char>;

    static CCLIDManager* GetInstance();

    // Start a request; true when it was started. Its outcome arrives as a notification.
    bool QueryAnonymousCallState(int lineId);
    bool SetAnonymousCallState(bool state, int lineId);
    bool QueryAnonymousCallRejectionState(int lineId);
    bool SetAnonymousCallRejectionState(bool state, int lineId);

    // The cached states; false for a line nothing is known of.
    bool GetAnonymousCallState(int lineId);
    bool GetAnonymousCallRejectionState(int lineId);
    bool SaveAnonymousCallState(bool state, int lineId);
    bool SaveAnonymousCallRejectionState(bool state, int lineId);

    // Cancels every pending request of both services, silently.
    void CancelRequest();
    // The common start of the requests: false, without a request or a notification, for an empty
    // service name or no method; else whether the request helper started it.
    bool ExecCmd(String serviceName, EActionMethod method, int lineId, bool state);

private:
    CCLIDManager() = default;

    String m_strGroupName = "clid";
    std::map<int, bool> m_mapAnonymousCallState;
    std::map<int, bool> m_mapAnonymousCallRejectionState;
};
