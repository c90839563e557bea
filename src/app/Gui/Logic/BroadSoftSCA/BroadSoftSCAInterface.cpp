// The flat functions of the shared call appearance.
#include "BroadSoftSCAInterface.h"

#include <string>

#include "SCALog.h"
#include "SCAManager.h"

namespace {

// Passes flat calls on to the one CSCAManager and adapts argument order, strings and results on
// the way. bsSCA_Init has to run first, since it builds the managers of the accounts. Until then
// the queries get only the fallback values for an account without a manager.
CSCAManager* Manager() { return CSCAManager::GetInstance(); }

}  // namespace

void bsSCA_Init() { Manager()->Init(); }

CAccount* bsSCA_NewBSSCACall(CAccount* account) { return account; }

void bsSCA_SeizeLine(void* callInfo, bool seize) { Manager()->SeizeLine(callInfo, seize); }

bool bsSCA_GetLineIndexCallInfo(int accountId, int index, ORV_StringHelper::chReferenceStringT<char>& name,
                                ORV_StringHelper::chReferenceStringT<char>& uri) {
    std::string display;
    std::string target;
    // The caller's strings are written only on success; on false they keep their old contents.
    if (Manager()->GetLineIndexCallInfo(accountId, index, display, target) == 0) return false;
    name = display.c_str();
    uri = target.c_str();
    return true;
}

int bsSCA_GetFirstFreeIndex(int accountId) { return Manager()->GetFirstFreeIndex(accountId); }

void bsSCA_UpdateLightInfo(int accountId) { Manager()->UpdateLightInfo(accountId); }

int bsSCA_GetFirstIndexByStatus(BLF_STATUS_CODE state, int accountId) {
    return Manager()->GetFirstIndexByStatus(state, accountId);
}

bool bsSCA_BeNeedToSeizeLine(int accountId, int index) {
    const BLF_STATUS_CODE state = Manager()->GetStatusByIndex(index, accountId);
    // The statuses from CN_BLA_STATUS_ACTIVE to CN_BLA_STATUS_BRIDGE_HELD, both included, need no
    // seizing. An account without a manager reads as CN_BLA_STATUS_UNKOWN and is judged by the
    // same range.
    const bool need = state < CN_BLA_STATUS_ACTIVE || state > CN_BLA_STATUS_BRIDGE_HELD;
    SCA_LOG("SCA eStatus (%d) Need Seize Line [%d] !\n", state, need ? 1 : 0);
    return need;
}

SCA_CallIn_Info* bsSCA_GetCallInData(int accountId, int index) { return Manager()->GetCallInData(accountId, index); }

bool bsSCA_ShowSCAStatus(int accountId) { return Manager()->ShowSCAStatus(accountId); }
