#pragma once
// The flat interface of the background jobs that the other libraries call.
#include "LdapAction.h"
#include "LocalFileAction.h"
#include "NetworkFileAction.h"
#include "RingFileAction.h"
#include "TaskAction.h"

// Runs or queues a job (CTaskActionThreadManager::ExecAction); false for a null job.
extern "C" bool TaskAction_ExecAction(NS_TA::CTaskAction* job);

// New jobs with one reference, owned by the caller, which gives it back with the matching
// TaskAction_Destroy*; that returns the remaining count (0 once deleted, and for a null job).
extern "C" NS_TA::CLocalFileAction* TaskAction_CreateLocalFileAction(const char* filePath);  // null for a null path
extern "C" int TaskAction_DestroyLocalFileAction(NS_TA::CLocalFileAction* job);
extern "C" NS_TA::CLdapAction* TaskAction_CreateLdapAction();
extern "C" int TaskAction_DestroyLdapAction(NS_TA::CLdapAction* job);
// Null for a null text.
extern "C" NS_TA::CNetworkFileAction* TaskAction_CreateNetworkFileAction(const char* localPath, const char* remoteUrl);
extern "C" int TaskAction_DestroyNetworkFileAction(NS_TA::CNetworkFileAction* job);
extern "C" NS_TA::CRingFileAction* TaskAction_CreateRingFileAction(const char* ringUrl);
extern "C" int TaskAction_DestroyRingFileAction(NS_TA::CRingFileAction* job);
