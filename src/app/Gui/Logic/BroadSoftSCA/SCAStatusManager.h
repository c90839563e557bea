#pragma once
// The appearance picture of one account's shared line: the state of every appearance (indexed by
// appearance, 1 upward), the appearances worth showing, the incoming-call details, and the light
// of the line key that stands for the shared line. Main thread only.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DssKeyTypes.h"

// One listed appearance.
struct SCA_Info {
    int iIndex = 0;
    std::string strDisplay;
    std::string strURI;
    BLF_STATUS_CODE eStatus = CN_BLA_STATUS_UNKOWN;
};
typedef std::list<std::unique_ptr<SCA_Info>> ScaInfoList;

// One incoming-call detail.
struct SCA_CallIn_Info {
    int iIndex = 0;
    std::string strName;
    std::string strNumber;
};
typedef std::list<std::unique_ptr<SCA_CallIn_Info>> ScaCallInList;

class CSCAStatusManager {
public:
    // A new array holds this many appearances; it grows by as many at a time.
    static constexpr int kArrayStep = 25;
    // The highest appearance index kept; a server's higher index is skipped.
    static constexpr int kMaxAppearances = 250;
    // Display name and URI of a remote party are cut to these lengths.
    static constexpr size_t kMaxDisplay = 99;
    static constexpr size_t kMaxURI = 199;

    // Reset for the account: 25 unknown appearances, lists empty.
    void InitBSSCAManager(int account);
    // An appearance text of the SIP program; false when missing or empty. The text is not changed.
    bool ParseSCANotify(const char* text);

    BLF_STATUS_CODE GetStatusByIndex(int index) const;
    void SetStatus2Array(int index, BLF_STATUS_CODE state);
    void SetFreeIndex(int index);
    // The appearance for a new call; 0 before the server's first picture.
    int GetFirstFreeIndex();
    BLF_STATUS_CODE GetHighSCAStatus() const;
    BLF_STATUS_CODE GetHighSCAStatusInPhone() const;
    bool IsSessionExistBySCAAccount() const;
    // The call on the lowest appearance with that state (null: none).
    void* GetSessionBySCAStatus(BLF_STATUS_CODE state) const;

    ScaInfoList& GetList() { return m_listInfo; }
    SCA_Info* GetFirstInfoByStatus(BLF_STATUS_CODE state) const;
    SCA_Info* GetScaInfoByIndex(int index) const;
    bool BeShowSharedCalls() const;
    static bool BeAddStatus2List(BLF_STATUS_CODE state);
    void Add2List(const SCA_Info& info);
    void ClearList() { m_listInfo.clear(); }

    void AddCallInInfo(int index, const std::string& name, const std::string& number);
    // The detail of that appearance; with `take` it leaves the list and the caller owns it.
    SCA_CallIn_Info* GetCallInInfoByIndex(int index, bool take);
    void UpDateCallInList();
    void ClearCallInList() { m_pCallInList.reset(); }

    void UpDateLightInfo();
    void LightCtrlSCADsskey(void* lineKey, BLF_STATUS_CODE state) const;
    BLF_STATUS_CODE GetCurrentSCAStatus() const { return m_eCurrentStatus; }
    void ProcessCallParkNotif(bool on) const;

    int GetAppearanceNum() const { return m_iAppearanceNum; }
    int GetAccount() const { return m_iAccount; }

    // The table's priority (smaller: more important) and light type of a state.
    static int Priority(BLF_STATUS_CODE state);
    int LightType(BLF_STATUS_CODE state) const;
    static BLF_STATUS_CODE StateOfText(const std::string& text);
    // The display name and URI of an "appearance-uri=" value; unchanged for an unknown shape.
    static void ParseRemoteParty(std::string text, std::string& display, std::string& uri);

private:
    void PrintAppearance() const;
    void Grow(int count);

    int m_iAccount = -1;
    int m_iAppearanceNum = 0;
    std::vector<BLF_STATUS_CODE> m_peAppearanceStatus;
    ScaInfoList m_listInfo;
    std::unique_ptr<ScaCallInList> m_pCallInList;
    BLF_STATUS_CODE m_eCurrentStatus = CN_BLA_STATUS_UNKOWN;
};
