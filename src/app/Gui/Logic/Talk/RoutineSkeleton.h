#pragma once
// The routine operations of a call state whose call handling is not built yet: it handles no
// event, action, key or call-out. A routine class lists them in its body until it has its own.
#include <string>

#include "BaseRoutine.h"

#define TALK_ROUTINE_SKELETON_OPERATIONS                                                          \
    void AfterRoutineCreate(void*) override {}                                                    \
    void OnFocusEvent(bool) override {}                                                           \
    bool OnTimer(TIMER_ID, bool&) override { return false; }                                      \
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject&, bool&) override { return false; }               \
    bool OnActionEvent(DataUI2Logic*, bool&) override { return false; }                           \
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return false; }           \
    bool ProcessNoBindDsskey(CDssKey*, bool&) override { return false; }                          \
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession*, bool&) override { return false; }       \
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession*, bool&) override { return false; }
