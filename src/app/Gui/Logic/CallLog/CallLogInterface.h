#pragma once
// Flat functions of the call history for the other libraries.
#include <cstdint>
#include <string>

// Icon types of the call history's default icons.
enum ECallLogDefaultIconType : int {
    CALLLOG_ICON_OUTGOING = 0,
    CALLLOG_ICON_MISSED = 1,
    CALLLOG_ICON_INCOMING = 2,
    CALLLOG_ICON_FORWARDED = 3,
};

// One call for the call history, as the call logic hands it over.
struct CallLogAddItemData {
    CallLogAddItemData() { Reset(); }
    // The three integers 0, the eight texts empty.
    void Reset() {
        iType = 0;
        iTime = 0;
        iDuration = 0;
        strLocalUserName.clear();
        strLocalServer.clear();
        strRemoteNumber.clear();
        strRemoteServer.clear();
        strRemoteDisplayName.clear();
        strForwardNumber.clear();
        strForwardServer.clear();
        strForwardName.clear();
    }

    int32_t iType;      // 1 dialled, 2 received, 3 missed, 4 forwarded
    int32_t iTime;      // the call's start time
    int32_t iDuration;  // seconds
    std::string strLocalUserName;
    std::string strLocalServer;
    std::string strRemoteNumber;  // user part
    std::string strRemoteServer;
    std::string strRemoteDisplayName;
    std::string strForwardNumber;
    std::string strForwardServer;
    std::string strForwardName;
};

// Adds the call to the history; the insertion's result, -1 when it is not kept.
int CallLog_AddLog(CallLogAddItemData* item);

// Registers the call-history handler; 1.
int CallLog_RegisterMessage();
// Stores the path of a default icon.
void CallLog_SetDefaultIcon(ECallLogDefaultIconType eType, const std::string& strPath);
