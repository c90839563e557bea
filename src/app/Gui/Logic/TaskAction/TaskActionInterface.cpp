// The flat interface of the background jobs.
#include "TaskActionInterface.h"

#include "TaskActionThreadManager.h"

namespace {

// A job made by the library: one reference for the caller, deleted by its last release.
template <class Job>
Job* created(Job* job) {
    job->AddRef();
    job->SetCreatFlag(true);
    return job;
}

int released(NS_TA::CTaskAction* job) { return job ? job->Release() : 0; }

}  // namespace

extern "C" bool TaskAction_ExecAction(NS_TA::CTaskAction* job) {
    return job && NS_TA::CTaskActionThreadManager::GetInstance()->ExecAction(job);
}

extern "C" NS_TA::CNetworkFileAction* TaskAction_CreateNetworkFileAction(const char* localPath, const char* remoteUrl) {
    return localPath && remoteUrl ? created(new NS_TA::CNetworkFileAction(localPath, remoteUrl)) : nullptr;
}

extern "C" int TaskAction_DestroyNetworkFileAction(NS_TA::CNetworkFileAction* job) { return released(job); }

extern "C" NS_TA::CRingFileAction* TaskAction_CreateRingFileAction(const char* ringUrl) {
    return ringUrl ? created(new NS_TA::CRingFileAction(ringUrl)) : nullptr;
}

extern "C" int TaskAction_DestroyRingFileAction(NS_TA::CRingFileAction* job) { return released(job); }
