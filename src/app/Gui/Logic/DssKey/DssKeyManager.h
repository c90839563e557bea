#pragma once
// The key manager: owns the key modules (the line keys and one module per expansion module, by
// primary key = module type x 65536 + expansion index), starts the keys, and turns the messages
// of the library into work on them: the SIP program's key status table and busy-lamp-field list
// bodies, account, cable and configuration changes, expansion-module events and key codes, and
// the expansion query of the web pages. It keeps the phone-wide current do-not-disturb and forward
// keys ("MemoryLightDND", "MemoryLightFWD") and answers the lookups of the call logic. Main thread
// only; the list bodies are parsed on a job worker and come back to it.
//
// Remote status: the last 270-byte table (one BLF_STATUS_CODE per absolute key index: 30 line
// keys, then 40 per expansion module). A table (re)starts the 300 ms timer and, unless it runs,
// the 1000 ms timer; the first to fire applies the table to the keys and stops the other, so a
// burst updates the keys 300 ms after its last table and at the latest 1000 ms after its first.
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "DssKeyInfo.h"
#include "DssKeyLogicData.h"
#include "TaskActionCallbackBase.h"
#include "orv_msg.h"

class CAccount;
class CBLFListParse;
class CDssKey;
class CDssKeyBLA;
class CDssKeyBindSession;
class CDssKeyModule;

// The messages the keys handle besides the SIP program's range and the configuration change.
constexpr MSGID PHONE_MSG_ENUM_EXTENSION = 0x3000E;  // sent by the web pages; reply below
constexpr MSGID PHONE_MSG_EXP_INSERT = 0x40002;      // wParam the module index, lParam its type
constexpr MSGID PHONE_MSG_EXP_REMOVE = 0x40003;
constexpr MSGID PHONE_MSG_EXP_KEY = 0xA8006;  // wParam the key code, lParam 0 pressed, 1 released

// Configuration areas of BROAD_MSG_CONFIG_CHANGE (wParam) for the keys.
constexpr WPARAM ST_DSSKEY = 2;
constexpr WPARAM ST_DSSKEY_RELOAD = 10;
constexpr WPARAM ST_EXPKEY = 25;
constexpr WPARAM ST_ACD = 39;
constexpr WPARAM ST_BLACKLIST_SHOW = 50;
constexpr WPARAM ST_PAGE_TIPS = 91;
constexpr WPARAM ST_AUTO_BLFLIST = 92;

class CDssKeyManager : public NS_TA::CTaskActionCallbackBase {
public:
    // The manager, built on first use (reading "MemoryLightFWD" and "MemoryLightDND") and kept for
    // the process's life with its modules.
    static CDssKeyManager* GetInstance();
    // The type of the first row of the name table whose name equals the text exactly; 0 for none.
    static int GetDssKeyType(const std::string& name);

    // Start-up: the modules, the status query, the INI copy of the line keys, the list parts, the
    // broadcasts of areas 2 and 10, the page tips.
    void Init();
    // (Re)loads the line keys (10 per page) and every present expansion module.
    void InitModuleKeys();

    // ---- Modules ----
    CDssKeyModule* GetDssKeyModule(DSSKEY_MODULE_TYPE type, int expIndex);
    // -1 for an expansion type with a negative expansion index (logged).
    static int GetPrimaryKey(DSSKEY_MODULE_TYPE type, int expIndex);
    static int GetTypeByPrimaryKey(int key) { return key >> 16; }
    // The records of the module; 0 without it.
    int GetAllDsskeyNum(DSSKEY_MODULE_TYPE type, int expIndex);
    // 30 + 40 for each present expansion module.
    int GetAllDsskeyNum();
    // The key file of a module: linekey.xml, memkey.xml, expkey<N>.xml; empty for another type or
    // a negative expansion index.
    static std::string GetConfigFilePath(DSSKEY_MODULE_TYPE type, int expIndex);
    // Creates the module when it is missing and loads its key file.
    void RefeshDssKeyCache(DSSKEY_MODULE_TYPE type, int expIndex);

    // ---- Keys (none is built) ----
    CDssKey* GetDsskeyAction(DSSKEYINFO key);
    // 0-29 the line keys, from 30 the keys of the expansion modules (40 each); null without one.
    CDssKey* GetDsskeyInfoByKeyIndex(int index);
    // The first line key of the account to which no call session is bound: the line keys, then
    // each present expansion module; null without one and for a null account.
    CDssKeyBindSession* GetUnboundLineDsskey(CAccount* account);
    // The press of a line or memory key (expansion identifiers find no module here).
    bool OnDsskeyClick(DSSKEYINFO key);

    // ---- Records ----
    bool GetDssKeyAttrib(DSSKEY_MODULE_TYPE type, int keyIndex, DssKeyLogicData& data, int expIndex);
    // The record completed by its key, with the key's identifier; false without module or key.
    bool GetDataForUI(DSSKEY_MODULE_TYPE type, int keyIndex, DssKeyLogicData& data, int expIndex);
    // The completed records of the positions start to start + count - 1 that have a key; false
    // only without module.
    bool GetDataForUI(DSSKEY_MODULE_TYPE type, int start, int count, std::list<DssKeyLogicData>& data, int expIndex);
    // The answers of the module (type, -1); 0 (or -1 for the queries) without it.
    int GetValidDssKeyNum(DSSKEY_MODULE_TYPE type);
    int GetMaxVaildDsskeyIndex(DSSKEY_MODULE_TYPE type);
    int GetPerPageCount(DSSKEY_MODULE_TYPE type);
    int QueryDsskeyLocalPage(DSSKEY_MODULE_TYPE type, int keyIndex, int* kind);
    int QueryIsFloatDssKey(DSSKEY_MODULE_TYPE type, int keyIndex, int* kind);
    int QueryLockDssKey(DSSKEY_MODULE_TYPE type, int keyIndex, int* kind);
    // On every module of the type.
    void SetPerPageCount(DSSKEY_MODULE_TYPE type, int count);

    // ---- Lights, do-not-disturb and forward ----
    void UpdateDNDLight();
    // Forgets the current forward key when forwarding is off or it is no forward key any more (and
    // hands it to the multiple-target forwarding while that is on), then lights the forward keys.
    void UpdateFWDLight();
    // The key's absolute index (-1 for the empty identifier), stored in "MemoryLightDND" /
    // "MemoryLightFWD" when it changes.
    void SetCurrentDNDKeyIndex(DSSKEYINFO key);
    void SetCurrentFWDKeyIndex(DSSKEYINFO key);
    int GetCurrentDNDKeyIndex() const { return m_iCurrentDNDKey; }
    int GetCurrentFWDKeyIndex() const { return m_iCurrentFWDKey; }
    CDssKey* GetCurrentDNDKey();
    // Every key of the type (-1: every key) of every module goes dark.
    void TurnLightOff(DssKey_Type type);
    void UpdateLinekeyLable(int account);
    void UpdateLinekey(int account);
    // Every line key of the account shows the call-park notice (on or off).
    void ProcessCallParkNotif(int account, bool parked);

    // ---- Shared-line keys, counted over the modules in primary-key order, then key order ----
    // The key's place (from 1) among the keys of its line; 0 when not found.
    int GetBLAIndex(CDssKeyBLA* key);
    // The first free key (status 4) of the line and its place; null (place: the number of keys).
    CDssKeyBLA* GetFreeBLAKey(int line, int& position);
    CDssKeyBLA* GetFreeBLAKey(CAccount* account, int& position);
    // The n-th key (from 1) of the line becomes free.
    void SetFreeBLAKey(int line, int n);

    // ---- Busy-lamp-field status and lists ----
    // Asks the SIP program for its status table again.
    void QueryBLFStatus();
    void ResetBlfListByLineId(int line);
    // Reloads the listed keys of a module: each byte of `keys` is a key index + 1; bytes that name
    // no record are skipped.
    void UpdateKeysInfo(DSSKEY_MODULE_TYPE type, const std::string& keys, int expIndex);
    // Applies a parsed list to the list keys of the account (or hands it to the automatic
    // assignment), then to the pickup menu; nothing while the account is not usable.
    void UpDateBlfListRemoteStatus(int line, CBLFListParse* parse);
    // The values of the list keys of the module (type, -1) into /tmp/tmpBLFListValues.
    void WriteBlfListValuesToTmp(int type, int);

    // ---- Messages ----
    // The SIP program's range 0xA0000 to 0xA0049.
    bool OnSIPMSG(ORV_MsgQueueHelper::msgObject& msg);
    bool ProcessMessage(ORV_MsgQueueHelper::msgObject& msg);
    bool OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);
    bool OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg);
    // The table's timers, then the expansion helper's, then each module's and key's.
    bool OnTimer(uintptr_t id);
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;

    // ---- INI copy for the SIP program ----
    bool SaveConfigToINI(DSSKEY_MODULE_TYPE type, int keyIndex, int expIndex);
    void CopyXMLConfigToINI(DSSKEY_MODULE_TYPE type, int expIndex);

    // The 270 bytes of the remote-status table.
    static constexpr int kRemoteStatusSize = 270;

private:
    CDssKeyManager();

    // The modules in primary-key order.
    template <class Visit>
    void ForEachModule(Visit visit);
    // The existing keys of every module, in primary-key and key order.
    template <class Visit>
    void ForEachKey(Visit visit);

    void ProcessRemoteStatus(const ORV_MsgQueueHelper::msgObject& msg);
    void UpdateRemoteStatus();
    void UpdateRemoteStatusByModule(CDssKeyModule* module, const unsigned char* entries, int count);
    void ReSetRemoteStatus();
    void ResetRemoteStatusByAccount(int account);
    void StartBLFListParse(const ORV_MsgQueueHelper::msgObject& msg);
    // Among the shared-line keys of the line: the n-th (from 1), or the first free one; its place
    // (the number of keys when none).
    CDssKeyBLA* FindBLAKey(int line, int n, bool free, int& position);

    uintptr_t SlowTimer() const { return reinterpret_cast<uintptr_t>(&m_bSlowTimerRunning); }
    uintptr_t QuickTimer() const { return reinterpret_cast<uintptr_t>(&m_bQuickTimerRunning); }

    unsigned char m_RemoteStatus[kRemoteStatusSize] = {};
    std::map<int, CDssKeyModule*> m_mapModules;
    bool m_bSlowTimerRunning = false;
    bool m_bQuickTimerRunning = false;
    bool m_bNetworkConnected = true;
    int32_t m_iCurrentFWDKey = -1;
    int32_t m_iCurrentDNDKey = -1;
};

// The key manager (CDssKeyManager::GetInstance).
CDssKeyManager* GetDsskeyManagerInstance();
