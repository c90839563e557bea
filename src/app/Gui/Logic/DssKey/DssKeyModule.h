#pragma once
// One set of programmable keys with its key file: the phone's line keys, the memory keys, or the
// keys of one expansion module. The module reads the file into one record per key, repairs bad
// entries in the file, builds one key object per record through the factory, keeps the keys by
// key index (an index whose type builds nothing maps to no key), divides the line keys into pages
// and answers the per-key questions of the key manager and the key panel. Main thread only.
//
// Key file: root element `dsskey`; its first child `item` is key 0 and every following sibling
// element is the next key. The key element's `type` is the DssKey_Type; its child `itemdata`
// holds `value`, `line`, `label` and `extension`.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "DssKeyInfo.h"
#include "DssKeyLogicData.h"
#include "orv_msg.h"

class CAccount;
class CDssKey;
class CDssKeyBindSession;

namespace pugi {
class xml_node;
}

class CDssKeyModule {
public:
    CDssKeyModule() = default;
    CDssKeyModule(DSSKEY_MODULE_TYPE type, int expIndex) : m_eModuleType(type), m_iEXPIndex(expIndex) {}
    // Destroys the keys the module still holds.
    virtual ~CDssKeyModule();
    CDssKeyModule(const CDssKeyModule&) = delete;
    CDssKeyModule& operator=(const CDssKeyModule&) = delete;

    virtual int GetModuleType() const { return m_eModuleType; }
    // Builds the key when needed and returns its press; false without a key.
    virtual bool OnKeyPress(int keyIndex);

    // Loads the module from a key file (null: only the pages are computed again); repaired
    // entries are saved back once after the whole load. 1 when the file was read, 0 otherwise.
    int LoadFromFile(const char* path);
    // Reloads one key from the module's file; whether a key was built and shown.
    bool ReloadDssKeyAttrib(int keyIndex);
    // The key factory: builds the key of the record at the identifier's key index (null when the
    // index has no record or its type builds nothing).
    CDssKey* createDsskey(DSSKEYINFO info);
    // Replaces the record at the key index in memory and rebuilds its key; null for an index
    // outside the records.
    CDssKey* ModifyDsskey(DSSKEYINFO info, DssKeyLogicData& data);
    // The key of the index; built when it has no entry and create is set.
    CDssKey* GetDSSKey(int keyIndex, bool create);
    int DestoryDSSKey(int keyIndex);
    int DestoryDSSKey(CDssKey* key);
    // Forgets the path and the records and destroys every key.
    void Clear();
    // Timers: the long-press timer (its id is the address of m_LongPressKey), then each key's.
    bool OnTimer(uintptr_t id);

    bool GetDssKeyAttrib(int keyIndex, DssKeyLogicData& data) const;
    bool GetDssKeyAttrib(int start, int count, std::list<DssKeyLogicData>& data) const;
    int GetAllDsskeyNum() const { return static_cast<int>(m_vecData.size()); }
    // Records of types 1 to 65.
    int GetValidDssKeyNum() const;
    // Position of the last record whose type is not 0; -1 when there is none, 0 without records.
    int GetMaxVaildDsskeyIndex() const;

    int GetPerPageCount() const { return m_iPerPageCount; }
    // Keys per page: n, or the number of records for a negative n; then the page is computed.
    void SetPerPageCount(int count);
    // The page (from 1) of the record with the key index, and its line-key kind; -1 without one.
    int QueryDsskeyLocalPage(int keyIndex, int* kind) const;
    // The page of the record at the position when it is a floating line key (kind := 1); else -1.
    int QueryIsFloatDssKey(int keyIndex, int* kind) const;
    // The position of a locked line key at the same place of a page as the key's; -1 without one.
    int QueryLockDssKey(int keyIndex, int* kind) const;
    int queryDssKeyLockTypeByIndex(int kind, int position) const;

    // The DND and forward keys lit by the default account's do-not-disturb and forwarding.
    void UpdateDNDLight();
    void UpdateFWDLight();
    // Line keys of the account (-1: all) whose account exists show its line state.
    void UpdateLinekeyLable(int account);
    void UpdateLinekey(int account);
    // An account's line state changed (wParam the account); true.
    bool OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg);
    void ResetBLFListDsskeyByLineId(int line);
    // The first Line key of the account to which no session is bound; null for a null account.
    CDssKeyBindSession* GetUnboundLineDsskey(CAccount* account);
    // Every key (built when needed) of the type (-1: of any type) goes dark.
    void TurnLightOff(DssKey_Type type);
    void ShowDsskey(const DssKeyLogicData& data);

    std::string GetFullPath() const { return m_strConfigFile; }
    int GetEXPModuleIndex() const { return m_iEXPIndex; }
    bool GetEXPLPTimerStatus() const { return m_bEXPLPTimerRunning; }
    void SetEXPLPTimerStatus(bool running) { m_bEXPLPTimerRunning = running; }
    bool IsBlackListShow(int) const { return false; }

    // Whether the type is one of the 42 named key types.
    static bool IsValidDsskeyType(DssKey_Type type);

    // The key whose long press the expansion-module key handling is timing.
    DSSKEYINFO m_LongPressKey;

private:
    // Repairs a key element before it is read; whether anything changed.
    bool CorrectDsskeyType(DSSKEYINFO info, pugi::xml_node& element);
    void parseItemData(const pugi::xml_node& element, DssKeyLogicData& data) const;
    void RecomputePerPage();
    template <class Visit>
    void ForEachKey(Visit visit);

    DSSKEY_MODULE_TYPE m_eModuleType = DMT_NON;
    std::string m_strConfigFile;
    std::vector<DssKeyLogicData> m_vecData;
    std::map<int, CDssKey*> m_mapDsskey;
    int m_iPerPageCount = 0;
    int m_iConfigPerPageCount = 0;
    int m_iEXPIndex = -1;
    bool m_bEXPLPTimerRunning = false;
};
