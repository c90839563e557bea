// The flat interface of the background jobs.
#include "TaskActionInterface.h"

#include "TaskActionThreadManager.h"

namespace {

// A job made by the library: one reference for the caller, deleted by its last release.
template <class Job>
Job* created(Job* job) {
    // Gives the caller the one reference that the matching destroy call takes back.
    job->AddRef();
    job->SetCreatFlag(true);
    return job;
}

// Shared by the destroy calls, whose job types all convert to chObject; the null check lets a
// caller pass on the result of a refused creation.
int release(NS_TA::chObject* job) { return job ? job->Release() : 0; }

}  // namespace

extern "C" bool TaskAction_ExecAction(NS_TA::CTaskAction* job) {
    // A null job ends the expression before GetInstance is called.
    return job && NS_TA::CTaskActionThreadManager::GetInstance()->ExecAction(job);
}

extern "C" NS_TA::CLocalFileAction* TaskAction_CreateLocalFileAction(const char* filePath) {
    return filePath ? created(new NS_TA::CLocalFileAction(filePath)) : nullptr;
}

extern "C" int TaskAction_DestroyLocalFileAction(NS_TA::CLocalFileAction* job) { return release(job); }

extern "C" NS_TA::CLdapAction* TaskAction_CreateLdapAction() { return NS_TA::CreateObject<NS_TA::CLdapAction>(); }

extern "C" int TaskAction_DestroyLdapAction(NS_TA::CLdapAction* job) { return release(job); }

extern "C" NS_TA::CNetworkFileAction* TaskAction_CreateNetworkFileAction(const char* localPath, const char* remoteUrl) {
    // One null text is enough to refuse, and nothing is allocated then.
    return localPath && remoteUrl ? created(new NS_TA::CNetworkFileAction(localPath, remoteUrl)) : nullptr;
}

extern "C" int TaskAction_DestroyNetworkFileAction(NS_TA::CNetworkFileAction* job) { return release(job); }

extern "C" NS_TA::CRingFileAction* TaskAction_CreateRingFileAction(const char* ringUrl) {
    // The constructor takes a std::string, which must not be built from null; an empty URL is
    // accepted and still makes a job.
    return ringUrl ? created(new NS_TA::CRingFileAction(ringUrl)) : nullptr;
}

extern "C" int TaskAction_DestroyRingFileAction(NS_TA::CRingFileAction* job) { return release(job); }
