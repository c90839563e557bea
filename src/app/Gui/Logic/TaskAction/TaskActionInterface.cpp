// The flat interface of the background jobs.
#include "TaskActionInterface.h"

#include "TaskActionThreadManager.h"

extern "C" bool TaskAction_ExecAction(NS_TA::CTaskAction* job) {
    return job && NS_TA::CTaskActionThreadManager::GetInstance()->ExecAction(job);
}
