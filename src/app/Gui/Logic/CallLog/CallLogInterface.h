#pragma once
// Flat functions of the call history for the other libraries.
#include <cstdint>
#include <list>
#include <string>

#include "SuperSearchInterface.h"

// A name change from the contacts (their record).
struct CallLogUpdateData;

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

// Every entry whose number equals one of the record's non-empty numbers shows the record's name
// (an empty name forgets it); the history is saved when anything changed. 0 without the history.
int CallLog_UpdateLog(CallLogUpdateData* data);
// Every entry shows its number again as its name; the history is saved.
void CallLog_ResetLogContactName();

namespace NS_CALLLOG {

// The local call history.
class CCallLogModel {
public:
    // The history, created at the first call.
    static CCallLogModel* GetInstance();
    // For each pair, the entries with its number show its name; the history is saved when anything
    // changed.
    void UpdateDispName(const std::list<SuperSearchItemData>& pairs);

private:
    CCallLogModel() = default;
};

}  // namespace NS_CALLLOG
