#pragma once
// The phone application's side of the shared call appearance: one appearance picture per account,
// the seize and release requests of a call, the shared line key's light and the appearance menu
// of the talk screens. Main thread only.
#include <map>
#include <memory>
#include <string>

#include "SCAStatusManager.h"
#include "orv_msg.h"

class CAccount;

// What the talk screens' appearance menu shows.
struct ScaMenuData {
    ScaInfoList* pListInfo = nullptr;
    CAccount* pAccount = nullptr;
    int iShowTime = 10000;  // milliseconds
};

class CSCAManager {
public:
    static CSCAManager* GetInstance();

    // Managers for the accounts that exist now, and the message handlers.
    void Init();
    void ReleaseScaMap() { m_mapManagers.clear(); }
    CSCAStatusManager* GetManagerByAccount(int account);

    BLF_STATUS_CODE GetCurrentSCAStatus(int account);
    void UpdateLightInfo(int account);
    SCA_CallIn_Info* GetCallInData(int account, int index);
    void* GetSessionBySCAStatus(BLF_STATUS_CODE state, int account);
    BLF_STATUS_CODE GetStatusByIndex(int index, int account);
    int GetFirstIndexByStatus(BLF_STATUS_CODE state, int account);
    void ParseSCANotify(const char* text, int account);
    int GetFirstFreeIndex(int account);
    void SetFreeIndex(int index, int account);
    // 1 with the appearance's name and URI (those of its incoming call when known), else 0.
    int GetLineIndexCallInfo(int account, int index, std::string& name, std::string& uri);

    void SeizeLine(void* call, bool seize);
    bool ShowSCAStatus(int account);
    void FlashShowMenu(int account);
    const ScaMenuData& GetMenuData() const { return m_menuData; }

    int OnStatusInfo(ORV_MsgQueueHelper::msgObject& msg);
    int OnAccountChange(ORV_MsgQueueHelper::msgObject& msg);

private:
    CSCAManager() = default;

    std::map<int, std::unique_ptr<CSCAStatusManager>> m_mapManagers;
    ScaMenuData m_menuData;
};
