#pragma once
// The request helper of the Anywhere locations: runs the model's commands as network file jobs
// towards the account's XSI server and hands their answers and errors to the model. Owned by the
// model; main thread only.
//
// A request's local file is one of the names anywhere_cmd0 to anywhere_cmd20 in the temporary
// directory, taken in turn and skipped while another request holds it: a pending one, one whose
// result is being handed over, or one that ended (cancelled, failed by a network exception) while
// its job was still out. Such a job keeps its name until it comes back; then its file is removed.
#include <string>
#include <vector>

#include "NetworkFileAction.h"
#include "TaskActionCallbackBase.h"

class CAnywhereModel;
class IAnywhereCmdParser;

class CAnywhereHttpActionHelper : public NS_TA::CTaskActionCallbackBase {
public:
    // Results of DoAction.
    enum EResult { ACTION_STARTED = 1, ACTION_REFUSED = 2, ACTION_FAILED = 3 };

    explicit CAnywhereHttpActionHelper(CAnywhereModel& model);
    ~CAnywhereHttpActionHelper() override;
    CAnywhereHttpActionHelper(const CAnywhereHttpActionHelper&) = delete;
    CAnywhereHttpActionHelper& operator=(const CAnywhereHttpActionHelper&) = delete;

    // Starts the command's request; the helper owns `cmd` from here on. For 2 and 3 the model has
    // had the error (action type 0 and 80 for a null command).
    int DoAction(IAnywhereCmdParser* cmd);
    void OnTaskActionCallback(NS_TA::CTaskAction* action) override;
    // Every pending request fails with error 41, in start order; true.
    bool OnNetworkException();
    // Ending requests silently: the newest one, or all of them.
    void CancelLatestRequest();
    void CancelAllRequest();

    void SetUserId(const std::string& userId);
    void SetPassword(const std::string& password);
    // Scheme and host ("http://xsi.example.com"), taken whole.
    void SetHost(const std::string& host);
    void SetPort(unsigned int port);
    void SetTemporalDirPath(const std::string& path);

private:
    friend struct AnywhereHelperProbe;

    // One request: the record owns its command and one reference of its job.
    struct SActionMeta {
        explicit SActionMeta(IAnywhereCmdParser* cmd) : m_pCmd(cmd) {}
        ~SActionMeta();
        SActionMeta(const SActionMeta&) = delete;
        SActionMeta& operator=(const SActionMeta&) = delete;

        IAnywhereCmdParser* m_pCmd;
        NS_TA::CNetworkFileAction* m_pAction = nullptr;
        std::string m_strLocalFile;
    };

    // server ":" port "/com.broadsoft.xsi-actions/v2.0/user/" user id "/", the user id
    // percent-encoded as a path segment.
    void updateCmdURIPrefix();
    std::string genFullURI(IAnywhereCmdParser* cmd) const;
    static void checkAddEndSlash(std::string& text);
    // The next request file name not held by a request, created empty and exclusively; "" when
    // none is free.
    std::string genUniqueTmpFilename();
    std::vector<SActionMeta*>::iterator findAction(NS_TA::CTaskAction* action);
    bool IsFileHeld(const std::string& path) const;
    // The model gets the error, the file the helper made goes and the record is destroyed.
    int FailRequest(SActionMeta* meta, NS_TA::TaskActionErrorType error, int result);
    // Deletes the record's command; its job and file stay until the job comes back.
    void Detach(SActionMeta* meta);
    // A detached job came back: its file goes, its reference too. False when it is none of them.
    bool ReleaseDetached(NS_TA::CTaskAction* action);

    CAnywhereModel& m_model;
    std::string m_strUserId;
    std::string m_strPassword;
    std::string m_strServer;
    unsigned int m_uPort = 80;
    std::string m_strURIPrefix;
    std::string m_strTemporalDir = "/tmp/";
    std::vector<SActionMeta*> m_vecActions;
    // Records whose result is being handed to the model.
    std::vector<SActionMeta*> m_vecFinishing;
    // Records without command whose job is still out.
    std::vector<SActionMeta*> m_vecDetached;
};
