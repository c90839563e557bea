#pragma once
// The manager of the worker threads: one per process, created on first use with the workers
// "ThreadPostLDAP", "ThreadLocalContactSearch" and the general "RandThread_1" to "RandThread_3";
// it chooses a worker by request type and reloads the distinctive rings on a configuration change.
#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

#include "TaskAction.h"
#include "TaskActionThread.h"
#include "orv_msg.h"

namespace NS_TA {

class CTaskActionThreadManager {
public:
    // The instance, created (with its workers and the transfer library's set-up) on the first call
    // of the process, once whichever threads call; a call made by that set-up itself gets the
    // instance under construction.
    static CTaskActionThreadManager* GetInstance();
    // Shuts the workers down and destroys the instance; the next GetInstance makes a new one.
    // Not while jobs are being handed over.
    static void RemoveInstance();

    // Creates and launches "ThreadPostLDAP" and "ThreadLocalContactSearch"; true.
    bool CreateSpecialThread();
    // Creates and launches `count` general workers (0 or less: 3; at most 20), "RandThread_"
    // followed by their number from 1; false when a launch failed (the worker stays in the list
    // and is never chosen).
    bool InitThreadList(int count);
    // The worker of a request type: LDAP and the two searches have their own; the other jobs take
    // the first idle general worker, else one drawn by the current second. Workers that do not run
    // are never chosen; null when there is none.
    CTaskActionThread* GetIdleTaskThread(int requestType);
    // Runs a synchronous job on the calling thread (Exec()'s result), or posts an asynchronous one
    // to its worker (false for a request type without a worker or a refused post); false for null.
    bool ExecAction(CTaskAction* job);
    // Shuts every worker down and deletes it; true.
    bool ClearThreadList();

    // Set-up of the transfer library for the process, from the configuration: its log, the
    // certificate folder and server certificate given, the certificate choice and checks, IPv6
    // (read once per process), redirects, time-out, size limit, user agent and the distinctive
    // rings. A refused option is logged and the others are still set.
    void InitDownloadLib(const char* certDir, const char* serverCert);
    // Sets the user agent: "HttpUserAgent" with the first "$FW_VER", "$HW_VER", "$MAC_NO_COLON"
    // and "$MAC" replaced by the firmware, the hardware version, the MAC address without and
    // with its colons.
    void SetDownloadLibUserAgent();
    // Sends the ten distinctive-ring entries ("AlertInfo0" to "AlertInfo9" of the user settings)
    // to the transfer library.
    void reload_distinct_ring();

    // BROAD_MSG_CONFIG_CHANGE on the main thread: reloads the distinctive rings for ST_RING; 1.
    static int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);

    // Where the choice of a busy general worker reads the current second (time(nullptr) by
    // default); tests put a fixed clock there, nullptr puts the default back.
    using SecondsSource = time_t (*)();
    static void SetSecondsSource(SecondsSource source);

private:
    CTaskActionThreadManager();
    ~CTaskActionThreadManager();
    CTaskActionThreadManager(const CTaskActionThreadManager&) = delete;
    CTaskActionThreadManager& operator=(const CTaskActionThreadManager&) = delete;

    // Appends a worker of this name and launches it; whether the launch succeeded.
    bool AddWorker(const char* name);
    // The worker at `index` when it runs, else null.
    CTaskActionThread* RunningWorker(size_t index) const;
    CTaskActionThread* ChooseGeneralWorker() const;

    // Index 0 the LDAP worker, 1 the local-search worker, then the general workers.
    std::vector<std::unique_ptr<CTaskActionThread>> m_threadList;

    static std::atomic<CTaskActionThreadManager*> m_pTaskActionThreadManager;
};

}  // namespace NS_TA
