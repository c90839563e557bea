// The park helpers.
#include "CallParkHelper.h"

#include "CallParkActionCmd.h"
#include "CallParkInterface.h"
#include "CallParkLog.h"
#include "GetCallIDHelper.h"
#include "XSIActionHelperInterface.h"
#include "orvmsghandler.h"

namespace {

// Helper ids: unique among the live helpers (a counter from 1 going round past the positive range).
long NextHelperID() {
    static long next = 0;
    // The limit is tested before adding, so a 32-bit long cannot overflow: after 0x7fffffff comes
    // 1. The first id is 1, and 0 is not handed out.
    next = next >= 0x7fffffffL ? 1 : next + 1;
    return next;
}

void Start(CXSIActionCmdBase* cmd, int lineId) {
    // The request number is dropped after the start, so the helper keeps no handle on its request;
    // later results reach the command's own handlers.
    int requestId = 0;
    XSIActionHelper_DoAction(cmd, "", requestId, lineId);
}

}  // namespace

CCallParkHelperBase::CCallParkHelperBase() : m_lHelperID(NextHelperID()) {}

void CCallParkHelperBase::OnProcessCmdFinish() {
    // Posting lets the helper return from its running method before the manager deletes it. The
    // message carries the id rather than a pointer, so nothing in it can dangle if the helper is
    // already gone.
    msgPostMsgToThread(msgGetThreadByName(ORVX_APP_QUEUE), CALLPARK_CMD_FINISHED, static_cast<WPARAM>(m_lHelperID), 0);
}

CLookupParkHelperBase::~CLookupParkHelperBase() {
    // Released rather than deleted, because lookup commands still under way may be using the
    // object. The pointer is null when no lookup was started.
    if (m_pGetCallIDHelper != nullptr) m_pGetCallIDHelper->Release();
}

void CLookupParkHelperBase::StartLookup(int localCallId, const std::string& remoteParty, int lineId) {
    m_nLocalCallID = localCallId;
    m_nLineID = lineId;
    m_pGetCallIDHelper = new GetCallIDHelper;
    m_pGetCallIDHelper->SetLocalCallerId(localCallId);
    // Comes last, because the answer returns through ProcessCallIDCallBack, which reads the call
    // and line numbers stored above.
    m_pGetCallIDHelper->GetCallID(this, remoteParty, lineId);
}

void CCallParkCmdHelper::DoCallPark(int localCallId, const std::string& extension, const std::string& remoteParty,
                                    int lineId) {
    CALLPARK_LOG("CCallParkCmdHelper::DoCallPark\n");
    // Stored before the lookup starts, since the park request is built from it only when the
    // server's call id arrives.
    m_strParkExtension = extension;
    StartLookup(localCallId, remoteParty, lineId);
}

void CCallParkCmdHelper::ProcessCallIDCallBack(const ORV_StringHelper::chReferenceStringT<char>& serverCallId) {
    CALLPARK_LOG("CCallParkCmdHelper::ProcessCallIDCallBack\n");
    // An empty id means the call was not found on the server. The helper is only marked as
    // stopped: no park request goes out and no finish message is posted.
    if (serverCallId.IsEmpty()) {
        OnLookupStopped();
        return;
    }
    const std::string callId = static_cast<const char*>(serverCallId);
    Start(new CCallParkActionCmd(callId, m_nLocalCallID, m_strParkExtension), m_nLineID);
    CALLPARK_LOG("CCallParkCmdHelper Do Call Park CallID=%s, Extension=%s, AccountID=%d\n", callId.c_str(),
                 m_strParkExtension.c_str(), m_nLineID);
    // Finished means the request was handed over, not that the call is parked. The command holds
    // its own copies of the ids and extension, so it can still report a failure after this helper
    // is deleted.
    OnProcessCmdFinish();
}

void CGroupCallParkCmdHelper::DoGroupCallPark(int localCallId, const std::string& remoteParty, int lineId) {
    CALLPARK_LOG("CGroupCallParkCmdHelper::DoGroupCallPark\n");
    StartLookup(localCallId, remoteParty, lineId);
}

void CGroupCallParkCmdHelper::ProcessCallIDCallBack(const ORV_StringHelper::chReferenceStringT<char>& serverCallId) {
    CALLPARK_LOG("CGroupCallParkCmdHelper::ProcessCallIDCallBack\n");
    if (serverCallId.IsEmpty()) {
        OnLookupStopped();
        return;
    }
    const std::string callId = static_cast<const char*>(serverCallId);
    // Takes no local call id, unlike the park command, because a failed group park is not
    // notified.
    Start(new CGroupCallParkActionCmd(callId), m_nLineID);
    CALLPARK_LOG("CGroupCallParkCmdHelper Do Call Park CallID=%s, AccountID=%d\n", callId.c_str(), m_nLineID);
    OnProcessCmdFinish();
}

// Needs no lookup, as the request names the parked call by its extension, so this helper starts
// its request and finishes in one call.
void CRetrieveParkCmdHelper::DoRetrieveParkPark(const std::string& extension, int lineId) {
    Start(new CRetrieveParkActionCmd(extension), lineId);
    CALLPARK_LOG("CRetrieveParkCmdHelper Do Retrieve Park Extension=%s, AccountID=%d\n", extension.c_str(), lineId);
    OnProcessCmdFinish();
}
