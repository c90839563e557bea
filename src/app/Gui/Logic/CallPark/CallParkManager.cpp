// The call-park manager and the flat functions of call park.
#include "CallParkManager.h"

#include "CallParkInterface.h"
#include "CallParkLog.h"
#include "orvmsghandler.h"

namespace {

// Runs call park through one manager, which keeps a list of helpers, one for each park, group park
// or retrieve request. A request first sweeps out stopped helpers, then stores its new helper and
// starts it. Messages come back through the handlers below: a finished command carries the
// helper's id in wParam and removes it, while server notifications and their delivery go to the
// notification reader. The flat functions at the end turn the phone's strings into std::string and
// forward to the manager.
int callParkProcessMSG(ORV_MsgQueueHelper::msgObject& msg) {
    GetCallParkManager()->ProcessCallParkMSG(msg);
    return 1;
}

// The phone application's own CALLPARK_NOTIFY: the posted records before it may go.
int callParkNotifyDelivered(ORV_MsgQueueHelper::msgObject& msg) {
    GetCallParkManager()->ProcessCallParkMSG(msg);
    return 0;
}

struct Handler {
    MSGID id;
    OrvMsgHandleFunc handler;
};

// The constructor and the destructor both walk this table, so a message added here is registered
// and unregistered alike. ProcessCallParkMSG needs a matching case, or the message falls into its
// empty default.
constexpr Handler kHandlers[] = {
    {CALLPARK_CMD_FINISHED, callParkProcessMSG},
    {PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY, callParkProcessMSG},
    {CALLPARK_NOTIFY, callParkNotifyDelivered},
};

// Copies through a C string, so the result ends at the first NUL and no longer depends on the
// storage of the reference string.
std::string Text(const ORV_StringHelper::chReferenceStringT<char>& text) { return static_cast<const char*>(text); }

}  // namespace

CCallParkManager* GetCallParkManager() { return CCallParkManager::GetInstance(); }

CCallParkManager* CCallParkManager::GetInstance() {
    // Built on the first call, which is also the moment the message handlers are registered.
    static CCallParkManager manager;
    return &manager;
}

CCallParkManager::CCallParkManager() {
    for (const Handler& entry : kHandlers) OrvMsgHandler_RegisterMsgHandle(entry.id, entry.id, entry.handler);
}

CCallParkManager::~CCallParkManager() {
    for (const Handler& entry : kHandlers) OrvMsgHandler_UnregisterMsgHandle(entry.id, entry.id, entry.handler);
}

// The list takes ownership; removing the entry deletes the helper.
void CCallParkManager::Add(CCallParkHelperBase* helper) { m_listHelpers.emplace_back(helper); }

void CCallParkManager::CallPark(int localCallId, const std::string& extension, const std::string& remoteParty,
                                int lineId) {
    ClearStoppedHelpers();
    auto* helper = new CCallParkCmdHelper;
    // The list owns the helper before its work starts, so a finish message can find it by id. The
    // same order holds for group park and retrieve.
    Add(helper);
    helper->DoCallPark(localCallId, extension, remoteParty, lineId);
}

void CCallParkManager::GroupCallPark(int localCallId, const std::string& remoteParty, int lineId) {
    ClearStoppedHelpers();
    auto* helper = new CGroupCallParkCmdHelper;
    Add(helper);
    helper->DoGroupCallPark(localCallId, remoteParty, lineId);
}

void CCallParkManager::RetrieveCallPark(const std::string& extension, int lineId) {
    ClearStoppedHelpers();
    auto* helper = new CRetrieveParkCmdHelper;
    Add(helper);
    helper->DoRetrieveParkPark(extension, lineId);
}

void CCallParkManager::ProcessCallParkMSG(ORV_MsgQueueHelper::msgObject& msg) {
    switch (msg.message) {
        case CALLPARK_CMD_FINISHED:
            ClearCmdHelperByID(static_cast<long>(msg.wParam));
            // The finish message names one helper only; this sweep also takes those whose lookup
            // stopped.
            ClearStoppedHelpers();
            break;
        case PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY:
            m_parkSIPMsgHelper.ProcessParkSIPMsg(msg);
            break;
        case CALLPARK_NOTIFY:
            m_parkSIPMsgHelper.OnNotifyDelivered(msg);
            break;
        default:
            break;
    }
}

void CCallParkManager::ClearCmdHelperByID(long helperId) {
    // An id that is no longer listed removes nothing, so a repeated finish message has no effect.
    m_listHelpers.remove_if([helperId](const std::unique_ptr<CCallParkHelperBase>& helper) {
        return helper->GetHelperID() == helperId;
    });
}

void CCallParkManager::ClearStoppedHelpers() {
    m_listHelpers.remove_if([](const std::unique_ptr<CCallParkHelperBase>& helper) { return helper->IsStopped(); });
}

// Fetching the manager is the whole start-up: its constructor registers the handlers, so park
// notifications are read even before the user's first park request.
void callPark_Init() { GetCallParkManager(); }

void callPark_CallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& number,
                       const ORV_StringHelper::chReferenceStringT<char>& remoteNumber, int accountId) {
    GetCallParkManager()->CallPark(callId, Text(number), Text(remoteNumber), accountId);
}

void callPark_GroupCallPark(int callId, const ORV_StringHelper::chReferenceStringT<char>& remoteNumber,
                            int accountId) {
    GetCallParkManager()->GroupCallPark(callId, Text(remoteNumber), accountId);
}

void callPark_RetrieveCallPark(const ORV_StringHelper::chReferenceStringT<char>& extension, int accountId) {
    // An empty extension is passed on as an empty std::string without going through Text, because
    // a std::string must not be built from a null pointer.
    GetCallParkManager()->RetrieveCallPark(extension.IsEmpty() ? std::string() : Text(extension), accountId);
}
