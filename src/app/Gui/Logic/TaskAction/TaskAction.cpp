// The job base class.
#include "TaskAction.h"

#include "TaskActionCallbackBase.h"

namespace NS_TA {

// Binds jobs to callback objects through Link, which updates the job's pointer and the objects'
// job sets together.
CTaskAction::~CTaskAction() { CTaskActionCallbackBase::Link(this, nullptr); }

void CTaskAction::SetCallback(CTaskActionCallbackBase* callback) {
    if (GetCallback() != callback) CTaskActionCallbackBase::Link(this, callback);
}

}  // namespace NS_TA
