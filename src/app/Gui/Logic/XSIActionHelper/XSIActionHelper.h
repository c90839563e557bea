#pragma once
// The XSI request helper: runs the network features' requests as network file jobs towards the
// account's XSI server and hands each command its answer or its error. Main thread only.
//
// A request's local file is one of the names xsiaction_cmd0 to xsiaction_cmd20 in the temporary
// directory, taken in turn and skipped while another request holds it: a pending one, one whose
// result is being handed over, or one that ended (cancelled, failed by a network exception)
// while its job was still out. Such a job keeps its name until it comes back; then its file is
// removed.
#include <vector>

#include "NetworkFileAction.h"
#include "ORVLib/_chList.h"
#include "ORVLib/_chString.h"
#include "TaskActionCallbackBase.h"
#include "XSIActionCmdBase.h"
#include "orv_msg.h"

// Broadcast when the network was lost (wParam 0) or changed.
constexpr MSGID BROAD_MSG_NETWORK_EXCEPTION = 0x1000C;

// Results of DoAction.
enum EXSIActionResult : int {
    XSI_ACTION_STARTED = 1,
    XSI_ACTION_REFUSED = 2,  // no command, or no method
    XSI_ACTION_FAILED = 3,   // failed before it reached the network
};

// Errors the helper gives itself.
constexpr NS_TA::TaskActionErrorType XSI_ERROR_NETWORK = static_cast<NS_TA::TaskActionErrorType>(41);
constexpr NS_TA::TaskActionErrorType XSI_ERROR_PREPARE = NS_TA::TA_UNKNOWN_ERROR;

class CXSIActionHelper : public NS_TA::CTaskActionCallbackBase {
public:
    using String = ORV_StringHelper::chReferenceStringT<char>;

    // The helper, created on first use (on the main thread).
    static CXSIActionHelper* GetInstance();

    // Starts the command's request for the line; the helper owns `cmd` from here on. Results as
    // EXSIActionResult; for 2 and 3 the command has had its OnRequestError. A started request's
    // id (positive, unique among the pending ones) goes into `requestId`.
    int DoAction(CXSIActionCmdBase* cmd, const String& group, int& requestId, int lineId);
    // A finished job: its command gets the answer or the error and is deleted.
    void OnTaskActionCallback(NS_TA::CTaskAction* action) override;

    // Cancelling ends pending requests silently: their commands are deleted without a callback.
    // 1 when a request had that id, else 0.
    int CancelSpecificRequest(int requestId);
    void CancelGroupRequest(String group);
    void CancelAllRequest();
    // Every pending request fails with error 41.
    void OnNetworkException();
    // BROAD_MSG_NETWORK_EXCEPTION: wParam 0 runs OnNetworkException; 1.
    static int OnProcessNetworkMsg(ORV_MsgQueueHelper::msgObject& msg);

    // Reads the line's XSI settings and rebuilds the URL prefix.
    void GetUserInfo(int lineId);
    // The prefix followed by the command's path (the prefix alone for a null command).
    String GetFullURL(CXSIActionCmdBase* cmd) const;
    // server ":" port "/com.broadsoft.xsi-actions/v2.0/user/" user id "/", the user id
    // percent-encoded as a path segment.
    void UpdateCmdURLPrefix();
    void SetUserId(const char* userId);
    void SetPassword(const char* password);
    // Scheme and host ("http://xsi.example.com"), taken whole.
    void SetHost(const char* host);
    void SetPort(unsigned int port);
    void SetTemporalDirPath(const char* path);
    // Appends "/" unless the text is empty or ends with one.
    static void CheckAddEndSlash(String& text);
    // Removes one final "/" or "\".
    static void RemoveEndSlash(String& text);
    // The next request file name not held by a request, created empty and exclusively in the
    // temporary directory (no symbolic link followed); empty when all are held or none could be
    // created.
    String GetUniqueTmpFileName();

private:
    friend struct XSIActionHelperProbe;

    // One request: the record owns its command and one reference of its job.
    struct SActionMeta {
        SActionMeta(int requestId, const String& group, CXSIActionCmdBase* cmd)
            : m_nRequestId(requestId), m_strGroup(group), m_pCmd(cmd) {}
        ~SActionMeta();
        SActionMeta(const SActionMeta&) = delete;
        SActionMeta& operator=(const SActionMeta&) = delete;

        int m_nRequestId;
        String m_strGroup;
        CXSIActionCmdBase* m_pCmd;
        NS_TA::CNetworkFileAction* m_pAction = nullptr;
        String m_strLocalFile;
    };
    using ActionList = ORV_ListHelper::chObjList_dynamic<SActionMeta*, 16>;

    CXSIActionHelper();
    ~CXSIActionHelper() override;
    CXSIActionHelper(const CXSIActionHelper&) = delete;
    CXSIActionHelper& operator=(const CXSIActionHelper&) = delete;

    ActionList::iterator FindAction(NS_TA::CTaskAction* action);
    int NextRequestId();
    bool IsFileHeld(const String& path) const;
    // Hands the error to the record's command, removes its file and destroys the record; the
    // record is held meanwhile, so that a request started by the command takes another file.
    int FailRequest(SActionMeta* meta, NS_TA::TaskActionErrorType error, int result);
    // Removes a pending record (its command deleted, no callback); its job stays out, detached.
    void CancelAt(ActionList::iterator position);
    // Keeps the record's job and file until the job comes back.
    void Detach(SActionMeta* meta);
    // A detached job came back: its file goes, its reference too. False when it is none of them.
    bool ReleaseDetached(NS_TA::CTaskAction* action);

    String m_strUserId;
    String m_strPassword;
    String m_strServer;
    unsigned int m_uPort = 80;
    String m_strURLPrefix;
    String m_strTemporalDir;
    ActionList m_listAction;
    // Records whose command is being handed its result.
    std::vector<SActionMeta*> m_vecFinishing;
    // Records without command whose job is still out.
    std::vector<SActionMeta*> m_vecDetached;
    int m_nNextRequestId = 1;
};
