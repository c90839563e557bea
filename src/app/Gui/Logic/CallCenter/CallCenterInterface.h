#pragma once
// Flat functions of the call centre and hoteling for the other libraries.
#include <cstdint>
#include <string>

// The queue-status record of the call centre; its third field is the queue's status.
struct ACD_QUEUE_STATUS {
    int32_t aiOther[2];  // not read by the other libraries
    int32_t iStatus;     // 2: the state shown with lamp event 35
};

// Call-centre agent mode is on.
bool CallCenter_IsACDOn();
// The agent state; 0 without one.
int ACD_GetAcdStatus();
// The call-centre type; 2 is the type with a queue-status lamp.
int Get_ACDType();
// The queue-status lamp is enabled.
bool CallCenter_IsEnableQueueStatusLightOn();
ACD_QUEUE_STATUS ACD_GetQueueStatus();
// Call-centre call information is shown on incoming calls.
bool CallCenter_IsCallInfoOn();

// Switches the server feature-key synchronisation on ("BroadsoftFeatureKeySync") when it is off.
int ACD_Sync_On();
// The call-centre model's processing after the agent logged on (ACD type 2 only); 0 without it.
int ACD_ProcessAfterLogin();
// Hoteling is on, with the phone-wide "BSFTActive" set.
bool CallCenter_IsHotelingOn();
// The hoteling status of the controller; -1 without one.
int CallCenter_GetHotelingStatus();
// The account of the hoteling model; -1 without one.
int Hoteling_GetAccountId();
// The hoteling model's display name; empty without one.
void Hoteling_GetDisplayName(std::string& name);
