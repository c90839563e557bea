#pragma once
// One set of forward settings (phone-wide or of one account): the three kinds, each with its on
// state, target, codes and (no answer) ring count; which kinds changed since the last snapshot,
// and which synchronisation is still owed. Main thread only.
#include <string>

#include "FWD_DNDCommon.h"
#include "FeatureCodeInfo.h"
#include "modFWD_DND.h"

// The on and off codes handed to SetForwardElem.
struct Code_Info_s {
    std::string strOnCode;
    std::string strOffCode;
};

// One forward kind.
struct FWDElem {
    unsigned bOn = 0;
    std::string strTarget;
    CCodeInfo codes;
    int iRingCount = -1;  // no answer only: rings before forwarding, one ring counting 6 seconds
};

class CFWDData {
public:
    virtual ~CFWDData() = default;

    // The mask of the kinds that are on.
    int GetForwardType() const;
    static int IsValidFWDType(int t) { return t == FWD_TYPE_ALWAYS || t == FWD_TYPE_BUSY || t == FWD_TYPE_NO_ANSWER; }
    // The element of the kind; null, logged, for any other value.
    FWDElem* GetForwardElem(int t);
    FWDElem* GetForwardElemW(int t) { return GetForwardElem(t); }
    // The snapshot the action URLs compare with; forgets the changed kinds. 1.
    int RemainFwdType();
    int GetChangedType() const { return m_iChangedTypes; }
    int GetRemainedType() const { return m_iRemainedType; }
    int GetSyncSendTypes() const { return m_iSyncSendTypes; }
    void AddSyncSendTypes(int mask) { m_iSyncSendTypes |= mask; }
    void RemoveSyncSendTypes(int mask) { m_iSyncSendTypes &= ~mask; }
    // Changes one kind (null arguments leave their part); 1 when anything changed. A kind is not
    // turned on without any target.
    int SetForwardElem(int t, int bOn, const char* target, const Code_Info_s* codes, const int* ringCount);

    // The synchronisation for one account: the requested kinds that are pending (or all requested
    // with bForce): feature sync, then codes, then action URLs; with bRemoveTypes each kind sent
    // stops being pending. 0 when nothing was requested, else 1.
    int SendSyncStatus(int iSendTypes, int iLineId, int bForce, int bRemoveTypes);
    // The server synchronisation of each changed kind.
    int SendFeatureSync(int iLineId);
    // The on code with the target of each kind on, the off code of each kind off.
    int SendFeatureCode(int iLineId);
    // The action URL of each kind whose state differs from the snapshot.
    int SendActionURL(int iLineId);

private:
    int m_iChangedTypes = 0;
    int m_iRemainedType = 0;
    int m_iSyncSendTypes = 0;
    FWDElem m_always;
    FWDElem m_busy;
    FWDElem m_noAnswer;
};
