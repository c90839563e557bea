#pragma once
// Flat functions of the call history for the other libraries.
#include <string>

// Icon types of the call history's default icons.
enum ECallLogDefaultIconType : int {
    CALLLOG_ICON_OUTGOING = 0,
    CALLLOG_ICON_MISSED = 1,
    CALLLOG_ICON_INCOMING = 2,
    CALLLOG_ICON_FORWARDED = 3,
};

// Registers the call-history handler; 1.
int CallLog_RegisterMessage();
// Stores the path of a default icon.
void CallLog_SetDefaultIcon(ECallLogDefaultIconType eType, const std::string& strPath);
