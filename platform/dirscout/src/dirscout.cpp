// The LDAP directory logic: start, end and asynchronous searches.
#include "dirscout.h"

#include <atomic>

#include "TaskActionCallbackBase.h"
#include "TaskActionInterface.h"
#include "knobstore.h"
#include "logsink.h"
#include "stubjournal.h"

namespace {

// Gates and queues directory searches: a process-wide flag is raised at start and lowered at the
// end, and a search asked for while it is down is refused with a log line. An accepted search
// becomes a job filled with the key, the sort flag and the callback, and is queued to run later,
// so its outcome reaches the caller through the callback. The return value tells only whether the
// queuing worked.
constexpr int kLogModule = 58;  // with the background jobs, which run the searches

std::atomic<bool> g_started{false};

}  // namespace

void Ldap_Init() {
    g_started.store(true);
    stubjournal::record("dirscout", "Ldap_Init");
}

void Ldap_Final() {
    g_started.store(false);
    stubjournal::record("dirscout", "Ldap_Final");
}

bool Ldap_IsOn() { return configParser_GetConfigInt("LDAPSwitch") == 1; }

bool Ldap_SearchAsync(const char* key, int start, int count, NS_TA::CTaskActionCallbackBase* callback,
                      ORV_MsgQueueHelper::chThreadLocal* thread) {
    if (!g_started.load()) {
        app_log(kLogModule, LOGSINK_WARNING, "dirscout: search refused, the LDAP directory is not started\n");
        return false;
    }
    if (!key || !callback || start < 0 || count < 0) {
        app_log(kLogModule, LOGSINK_WARNING, "dirscout: search refused, bad arguments\n");
        return false;
    }
    NS_TA::CLdapAction* job = TaskAction_CreateLdapAction();
    job->SetNumber(key);
    // Asked for anew with each search; a value other than 1 clears the flag.
    job->SetSortFlag(configParser_GetConfigInt("LDAPSort") == 1);
    job->SetRead(true);
    job->SetSync(false);
    // Without a thread the callback keeps whatever it was set up with.
    if (thread) callback->SetCallBackThread(thread);
    job->SetCallback(callback);
    const bool queued = TaskAction_ExecAction(job);
    // From here the worker and the hand-back hold the job.
    TaskAction_DestroyLdapAction(job);
    if (!queued) app_log(kLogModule, LOGSINK_WARNING, "dirscout: the search for %s was not queued\n", key);
    return queued;
}
