#pragma once
// The answers of URL-record requests: a talk routine fetches a recording server's URL with a
// network-file job whose callback is this helper; the finished job comes back here and its outcome
// goes to the session of the call it was started for. Main thread only.
#include <map>

#include "TaskActionCallbackBase.h"

namespace NS_TA {
class CNetworkFileAction;
}

class CHelperURLRecord : public NS_TA::CTaskActionCallbackBase {
public:
    // Remembers the job's call; nothing for a null job or call id -1.
    void SetRecordCallID(NS_TA::CNetworkFileAction* job, int callId);
    // A finished network-file job: its outcome goes to the session of its call when that still
    // exists (CBaseSession::OnURLRecrdMsg), then the job is given back. Other jobs are ignored.
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;

private:
    friend CHelperURLRecord* GetHelperURLRecordInstance();
    CHelperURLRecord() = default;

    std::map<NS_TA::CNetworkFileAction*, int> m_mapRecordCallID;
};

// The one helper, created on first use on the main thread; it lives until the process ends.
CHelperURLRecord* GetHelperURLRecordInstance();
