#pragma once
// Flat functions of the call centre and hoteling for the other libraries.
#include <string>

// Switches the server feature-key synchronisation on ("BroadsoftFeatureKeySync") when it is off.
int ACD_Sync_On();
// Hoteling is on, with the phone-wide "BSFTActive" set.
bool CallCenter_IsHotelingOn();
// The hoteling status of the controller; -1 without one.
int CallCenter_GetHotelingStatus();
// The account of the hoteling model; -1 without one.
int Hoteling_GetAccountId();
// The hoteling model's display name; empty without one.
void Hoteling_GetDisplayName(std::string& name);
