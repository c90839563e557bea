#pragma once
// The keypad lock: enabled or not, locked or not, and its type (0 locks every key, other types
// leave some keys free). Its calls are recorded in the stand-ins' journal (stubjournal.h,
// component "lockgate"). Main thread only, like its callers.
#include <string>

#include "orv_msg.h"

// The part of the phone a key-lock query is about.
enum KEY_GUARD_MODULE { KEY_GUARD_MODULE_DSSKEY = 1 };

bool keyGuard_IsEnable();
bool keyGuard_IsLock();
// Locks (when the lock is enabled) or unlocks the keypad.
void keyGuard_Lock(bool lock);
int keyGuard_GetKeyGuardType();
// Whether the module may be used now: always while the keypad is not locked, else only for a lock
// type other than 0.
bool keyGuard_IsEnableModuld(int module, void* data);
// A number that may be dialled while the keypad is locked.
bool keyGuard_IsEmergencyNumber(const std::string& number);
// Offers a message to the lock first; nonzero when the lock took it (0 unless a test scripted
// another answer).
int keyGuard_ProcessMsg(ORV_MsgQueueHelper::msgObject& msg);

// Test and driver controls of the stand-in.
void lockgatex_set_state(bool enabled, bool locked, int type);
void lockgatex_set_emergency_numbers(const std::string& comma_separated);
void lockgatex_script_process_msg(int answer);
// Back to disabled, unlocked, type 0, no emergency numbers, answer 0.
void lockgatex_reset();
