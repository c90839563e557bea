#pragma once
// The call-park manager: one helper per park, group park or retrieve, deleted when it is done,
// and the reader of the server's park notifications.
#include <list>
#include <memory>

#include "CallParkHelper.h"
#include "ParkSIPMSGHelper.h"

class CCallParkManager {
public:
    static CCallParkManager* GetInstance();

    void CallPark(int localCallId, const std::string& extension, const std::string& remoteParty, int lineId);
    void GroupCallPark(int localCallId, const std::string& remoteParty, int lineId);
    void RetrieveCallPark(const std::string& extension, int lineId);
    void ProcessCallParkMSG(ORV_MsgQueueHelper::msgObject& msg);
    // Deletes the helpers with that id that are done.
    void ClearCmdHelperByID(long helperId);

    std::size_t HelperCount() const { return m_listHelpers.size(); }
    const ParkSIPMSGHelper& GetNotifyHelper() const { return m_parkSIPMsgHelper; }

private:
    CCallParkManager();
    ~CCallParkManager();
    // Deletes the helpers whose lookup stopped.
    void ClearStoppedHelpers();
    void Add(CCallParkHelperBase* helper);

    std::list<std::unique_ptr<CCallParkHelperBase>> m_listHelpers;
    ParkSIPMSGHelper m_parkSIPMsgHelper;
};

CCallParkManager* GetCallParkManager();
