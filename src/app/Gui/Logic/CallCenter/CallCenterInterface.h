#pragma once
// Flat functions of the call centre (ACD) and hoteling for the other libraries and the user
// interface. Each reaches the controller through CallCenterController::GetInstance(), so the first
// call creates it. "The CSTA model" is the ACD model of type 2; the functions that need it do
// nothing and answer 0 (false, -1 or an empty record where stated) with another model. Main thread
// only.
#include <list>
#include <map>
#include <string>

#include "CallCenterData.h"

// Switches the server feature-key synchronisation on ("BroadsoftFeatureKeySync") when it is off,
// broadcasting configuration area 37; its value when it was on already.
int ACD_Sync_On();
// The CSTA model's call-info call id; -1 otherwise.
int ACD_GetCallInfoCallId();
// The CSTA model's processing after the agent logged on (requests the initial state); 0 otherwise.
int ACD_ProcessAfterLogin();
// The model's log-on without credentials; 0 without model.
int ACD_ReqLogin();
// The agent state; 0 without model.
int ACD_GetAcdStatus();
// The model's ACD_TYPE; 0 without model.
int Get_ACDType();
// The model's account; -1 without model.
int ACD_GetAccountId();
int ACD_ReqChangeACDStatus(ACD_ACTION action);
bool CallCenter_IsUnavailReasonCodeOn();
bool CallCenter_IsEnableQueueStatus();
bool CallCenter_IsEnableQueueStatusLightOn();
bool CallCenter_IsCallInfoOn();
int CallCenter_GetCallInfoShowTime();
bool CallCenter_IsEmergencyEscalationOn();
bool CallCenter_IsDispCodeOn();
bool CallCenter_IsTraceOn();
// Hoteling has an account and the phone-wide "BSFTActive" is set.
bool CallCenter_IsHotelingOn();
// Agent mode has an account.
bool CallCenter_IsACDOn();
// The name of the current reason code.
void ACD_GetUnavailCode(std::string& out);
void ACD_SetCurReason(const std::string& code);
// The CSTA model's reason map, read again; otherwise an empty map.
std::map<std::string, std::string>* ACD_GetReasonMap();
void ACD_GetSupervisorList(std::list<Supervisor>& list);
void ACD_GetDispCodeList(std::list<DispCode>& list);
// The CSTA model's queue status; otherwise a record in its reset state (state -1).
CallCenterQueueStatus* ACD_GetQueueStatus();
int ACD_GetInitStatus();
int ACD_SetInitStatus(ACD_STATUS status);
int CallCenter_EmergencyEscalation(const std::string& supervisor, int callId);
int CallCenter_SendDispCode(const std::string& code, int callId);
int CallCenter_OriginatedTrace(int callId);
bool CallCenter_Login(ACDLogin& login);
bool CallCenter_Logout();
// The hoteling state; -1 before any report.
int CallCenter_GetHotelingStatus();
// The hoteling account; -1 without one.
int Hoteling_GetAccountId();
// The guest address the server reported; empty without one.
void Hoteling_GetDisplayName(std::string& out);
// The configured hoteling user id.
void Hoteling_GetUserId(std::string& out);
bool Hoteling_IsAutoLogin();
