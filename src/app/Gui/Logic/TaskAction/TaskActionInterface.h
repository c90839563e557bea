#pragma once
// The flat interface of the background jobs that the other libraries call.
#include "TaskAction.h"

// Runs or queues a job (CTaskActionThreadManager::ExecAction); false for a null job.
extern "C" bool TaskAction_ExecAction(NS_TA::CTaskAction* job);
