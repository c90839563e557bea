// The flat interface of the background jobs.
#include "TaskActionInterface.h"

#include "TaskActionThreadManager.h"

namespace {

int release(NS_TA::chObject* job) { return job ? job->Release() : 0; }

}  // namespace

extern "C" bool TaskAction_ExecAction(NS_TA::CTaskAction* job) {
    return job && NS_TA::CTaskActionThreadManager::GetInstance()->ExecAction(job);
}

extern "C" NS_TA::CLocalFileAction* TaskAction_CreateLocalFileAction(const char* filePath) {
    if (!filePath) return nullptr;
    auto* job = new NS_TA::CLocalFileAction(filePath);
    job->AddRef();
    job->SetCreatFlag(true);
    return job;
}

extern "C" int TaskAction_DestroyLocalFileAction(NS_TA::CLocalFileAction* job) { return release(job); }

extern "C" NS_TA::CLdapAction* TaskAction_CreateLdapAction() { return NS_TA::CreateObject<NS_TA::CLdapAction>(); }

extern "C" int TaskAction_DestroyLdapAction(NS_TA::CLdapAction* job) { return release(job); }
