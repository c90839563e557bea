// The key manager (see DssKeyManager.h).
#include "DssKeyManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AccountManager.h"
#include "DssKeyACD.h"
#include "DssKeyAutoBLFList.h"
#include "DssKeyBLA.h"
#include "DssKeyBLFList.h"
#include "DssKeyBLFListParse.h"
#include "DssKeyEXPHelper.h"
#include "DssKeyIniCopy.h"
#include "DssKeyLine.h"
#include "DssKeyLog.h"
#include "DssKeyModule.h"
#include "DssKeyTalkSeam.h"
#include "TaskActionInterface.h"
#include "knobstore.h"
#include "modFWD_DND.h"
#include "orv_profile.h"
#include "rootfs.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/core/sipua_msg_ids.h"
#include "uistub_screens.h"

namespace {

constexpr char kSipServer[] = "app_sipServer";
// The module type sits above bit 16 of a primary key and the expansion index below it, so an index
// must stay under 65536 to leave the type intact.
constexpr int kModuleShift = 16;
constexpr int kLineKeys = 30;
// Together with kLineKeys this fixes the absolute numbering and the status table layout: line keys
// take 0 to 29, and expansion module i starts at 30 + 40 * i, so module 2 covers 110 to 149.
constexpr int kExpKeys = 40;
constexpr int kExpModulesMax = 6;
constexpr int kLineKeysPerPage = 10;
constexpr int kQuickUpdateMs = 300;
constexpr int kSlowUpdateMs = 1000;
constexpr int kLogStatusCount = 16;
// What the cable's loss leaves in the table and in the remote-controlled keys.
constexpr unsigned char kNoInformation = CN_BLF_STATUS_UNKOWN;
// The list values file the web pages read.
constexpr char kListValuesFile[] = "/tmp/tmpBLFListValues";
constexpr int kListEntryMax = 44;
// Room for 40 entries of full length: 40 * 44 = 1760 characters.
constexpr std::size_t kListValuesMax = 1760;
// The list bodies the SIP program writes to files: /tmp/BlfListBody<account>-<number>.txt.
constexpr char kBodyFilePrefix[] = "/tmp/BlfListBody";
constexpr char kBodyFileSuffix[] = ".txt";

void PostToSipServer(MSGID id) {
    // When no thread of that name is found the message is dropped without a log line, and callers
    // are not told.
    if (const HTHREAD server = msgGetThreadByName(kSipServer)) msgPostMsgToThread(server, id, 0, 0);
}

bool SessionExists() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    return talk != nullptr && talk->session_exist(false);
}

bool AutoListEnabled() { return configParser_GetConfigInt("AutoBlfListEnable") != 0; }

// Moves the caller's pointer past a run of decimal digits. At least one digit is required, so an
// empty number fails and leaves the pointer where it was.
bool Digits(const char*& text) {
    const char* start = text;
    while (*text >= '0' && *text <= '9') ++text;
    return text != start;
}

// Whether the path is a body file of the SIP program's form.
bool IsBodyFile(const std::string& path) {
    if (path.compare(0, sizeof kBodyFilePrefix - 1, kBodyFilePrefix) != 0) return false;
    const char* rest = path.c_str() + sizeof kBodyFilePrefix - 1;
    // The order of the tests matters, because each one moves the pointer on for the next: digits,
    // one dash, digits. The final comparison then needs the suffix to end the string.
    // "/tmp/BlfListBody2-15.txt" passes, while "/tmp/BlfListBody2-.txt" and any path with more
    // text after ".txt" do not.
    if (!Digits(rest) || *rest++ != '-' || !Digits(rest)) return false;
    return std::strcmp(rest, kBodyFileSuffix) == 0;
}

// The text of a regular file opened without following a link, at most the largest body the SIP
// program hands over; false when it cannot be read or is larger.
bool ReadBodyFile(const std::string& path, std::string& text) {
    const int fd = rootfs_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat status {};
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // is read below. A directory or device fails S_ISREG.
    bool read_all = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= SIPUA_BLF_BODY_MAX;
    char buffer[4096];
    while (read_all) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            // Zero bytes mean the end of the file and count as success; a negative result is a
            // read error. An empty file therefore gives true with empty text.
            read_all = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // The size is tested again on what was really read, since the file can grow after fstat.
        // The text passes the limit by at most one buffer before the loop ends.
        read_all = text.size() <= static_cast<std::size_t>(SIPUA_BLF_BODY_MAX);
    }
    close(fd);
    return read_all;
}

// The extra data as text: its bytes up to the first NUL.
std::string ExtraText(const ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    if (data == nullptr || msg.GetExtraSize() <= 0) return std::string();
    const std::size_t size = static_cast<std::size_t>(msg.GetExtraSize());
    // strnlen stops at the given size, so the data needs no closing NUL. Bytes after the first NUL
    // are ignored.
    return std::string(data, strnlen(data, size));
}

void DumpBytes(const char* title, const unsigned char* bytes, std::size_t count) {
    std::printf("%s", title);
    for (std::size_t i = 0; i < count; ++i) std::printf(" %d", bytes[i]);
    std::printf("\n");
}

// Gives the name under which a module type's list values are stored. A null result tells
// WriteBlfListValuesToTmp to write nothing for that type.
const char* ListValuesKey(int type) {
    switch (type) {
        case DMT_LINEKEY_MODULE: return "LineKey";
        case DMT_MEMKEY_MODULE: return "MemKey";
        case 2: return "ExtKey";
        default: return nullptr;
    }
}

}  // namespace

CDssKeyManager* CDssKeyManager::GetInstance() {
    // Created on the first call and never deleted, so the manager stays usable by code that still
    // runs while static objects are being destroyed at exit.
    static CDssKeyManager* manager = new CDssKeyManager;
    return manager;
}

CDssKeyManager* GetDsskeyManagerInstance() { return CDssKeyManager::GetInstance(); }

CDssKeyManager::CDssKeyManager()
    : m_iCurrentFWDKey(configParser_GetConfigInt("MemoryLightFWD")),
      m_iCurrentDNDKey(configParser_GetConfigInt("MemoryLightDND")) {}

int CDssKeyManager::GetDssKeyType(const std::string& name) {
    // The table ends with a row whose name is null. The comparison is exact and case-sensitive,
    // the first matching row wins, and an unknown name gives DT_NA.
    for (const DssKeyTypeName* row = kDssKeyTypeNames; row->name != nullptr; ++row)
        if (name == row->name) return row->type;
    return DT_NA;
}

template <class Visit>
void CDssKeyManager::ForEachModule(Visit visit) {
    // Each module is dereferenced without a null test. This relies on RefeshDssKeyCache, which
    // puts a module into a map slot as soon as it creates the slot.
    for (auto& [key, module] : m_mapModules) visit(key, *module);
}

template <class Visit>
void CDssKeyManager::ForEachKey(Visit visit) {
    ForEachModule([&visit](int, CDssKeyModule& module) {
        // Positions without a key are skipped, so visitors get a valid reference. The walk cannot
        // be stopped early; visitors that look for one key have to ignore the rest themselves, as
        // FindBLAKey does.
        for (int i = 0; i < module.GetAllDsskeyNum(); ++i)
            if (CDssKey* key = module.GetDSSKey(i, false)) visit(*key);
    });
}

// ---- Start-up and modules ----

void CDssKeyManager::Init() {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager::Init()\n");
    // The modules must exist before the steps below: the INI copy walks the module map, and with
    // an empty map it would copy nothing.
    InitModuleKeys();
    QueryBLFStatus();
    RegisterAcdMSGHandler();
    std::vector<int> keys;
    for (const auto& [key, module] : m_mapModules) keys.push_back(key);
    for (int key : keys) CopyXMLConfigToINI(static_cast<DSSKEY_MODULE_TYPE>(GetTypeByPrimaryKey(key)), -1);
    AutoBLFList_Init();
    BLFList_RegisterMSGHandler();
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY, 0);
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY_RELOAD, 0);
    dsskey_SwitchPageTip(configParser_GetConfigInt("EnablePageTips") != 0);
}

void CDssKeyManager::InitModuleKeys() {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager::InitModuleKeys\n");
    RefeshDssKeyCache(DMT_LINEKEY_MODULE, -1);
    // Has to follow the line-key load above, because SetPerPageCount reaches only modules that are
    // already in the map.
    SetPerPageCount(DMT_LINEKEY_MODULE, kLineKeysPerPage);
    const int modules = GetEXPHelperInstance()->GetEXPModuleNum();
    for (int i = 0; i < modules; ++i) RefeshDssKeyCache(CEXPHelper::GetCurrentEXPType(), i);
}

// Builds the map key of a module. Type 2 with index 1 gives (2 << 16) + 1 = 131073. An expansion
// type without an index has no key and gives -1, which the callers treat as "no module".
int CDssKeyManager::GetPrimaryKey(DSSKEY_MODULE_TYPE type, int expIndex) {
    if (DSSKEYINFO::IsEXPModule(type) && expIndex < 0) {
        DSSKEY_LOG(LOGSINK_NORMAL, "GetPrimaryKey return -1[%d][%d]\n", type, expIndex);
        return -1;
    }
    // A negative index counts as 0 here, so for the line keys -1 and 0 name the same module.
    return (static_cast<int>(type) << kModuleShift) + std::max(expIndex, 0);
}

CDssKeyModule* CDssKeyManager::GetDssKeyModule(DSSKEY_MODULE_TYPE type, int expIndex) {
    const int key = GetPrimaryKey(type, expIndex);
    if (key < 0) return nullptr;
    // Uses find rather than operator[], so asking for an absent module does not leave a null entry
    // behind for the walks to trip over.
    const auto found = m_mapModules.find(key);
    return found != m_mapModules.end() ? found->second : nullptr;
}

int CDssKeyManager::GetAllDsskeyNum(DSSKEY_MODULE_TYPE type, int expIndex) {
    CDssKeyModule* module = GetDssKeyModule(type, expIndex);
    return module != nullptr ? module->GetAllDsskeyNum() : 0;
}

// Computed from the fixed module sizes, not from what the modules report. With two expansion
// modules it gives 30 + 40 * 2 = 110.
int CDssKeyManager::GetAllDsskeyNum() { return kLineKeys + kExpKeys * GetEXPHelperInstance()->GetEXPModuleNum(); }

std::string CDssKeyManager::GetConfigFilePath(DSSKEY_MODULE_TYPE type, int expIndex) {
    if (type == DMT_LINEKEY_MODULE) return "/config/data/linekey.xml";
    if (type == DMT_MEMKEY_MODULE) return "/config/data/memkey.xml";
    // An empty path means there is no file for this module, and RefeshDssKeyCache then leaves out
    // the load. Index 1 of an expansion type gives "/config/data/expkey1.xml".
    if (!DSSKEYINFO::IsEXPModule(type) || expIndex < 0) return std::string();
    char path[64];
    std::snprintf(path, sizeof path, "%s%d.xml", "/config/data/expkey", expIndex);
    return path;
}

void CDssKeyManager::RefeshDssKeyCache(DSSKEY_MODULE_TYPE type, int expIndex) {
    const int key = GetPrimaryKey(type, expIndex);
    if (key < 0) return;
    DSSKEY_LOG(LOGSINK_NORMAL, "RefeshDssKeyCache: primary key [%d]\n", key);
    // The reference names the map slot itself, so a new module is stored by the assignment below.
    // A module that already exists is loaded again in place, which keeps pointers to it valid.
    CDssKeyModule*& module = m_mapModules[key];
    if (module == nullptr) module = new CDssKeyModule(type, expIndex);
    const std::string path = GetConfigFilePath(type, expIndex);
    if (!path.empty()) module->LoadFromFile(path.c_str());
}

// ---- Keys ----

CDssKey* CDssKeyManager::GetDsskeyAction(DSSKEYINFO key) {
    CDssKeyModule* module = GetDssKeyModule(static_cast<DSSKEY_MODULE_TYPE>(key.ModuleType()), key.ExpIndex());
    return module != nullptr ? module->GetDSSKey(key.KeyIndex(), false) : nullptr;
}

// Turns an absolute key index into a key. Index 75 is past the line keys: 75 - 30 = 45, so it is
// key 45 % 40 = 5 of expansion module 45 / 40 = 1.
CDssKey* CDssKeyManager::GetDsskeyInfoByKeyIndex(int index) {
    // The remembered forward and do-not-disturb indexes are -1 when no key is set, so this test
    // makes those lookups give null.
    if (index < 0) return nullptr;
    CDssKeyModule* module = nullptr;
    int keyIndex = index;
    if (index < kLineKeys) {
        module = GetDssKeyModule(DMT_LINEKEY_MODULE, -1);
    } else {
        module = GetDssKeyModule(CEXPHelper::GetCurrentEXPType(), (index - kLineKeys) / kExpKeys);
        keyIndex = (index - kLineKeys) % kExpKeys;
    }
    return module != nullptr ? module->GetDSSKey(keyIndex, false) : nullptr;
}

CDssKeyBindSession* CDssKeyManager::GetUnboundLineDsskey(CAccount* account) {
    if (account == nullptr) return nullptr;
    // The line keys are asked first and the expansion modules after them in index order, so a free
    // line key is preferred to one on an expansion module.
    if (CDssKeyModule* lines = GetDssKeyModule(DMT_LINEKEY_MODULE, -1))
        if (CDssKeyBindSession* key = lines->GetUnboundLineDsskey(account)) return key;
    const int modules = GetEXPHelperInstance()->GetEXPModuleNum();
    for (int i = 0; i < modules; ++i)
        if (CDssKeyModule* module = GetDssKeyModule(CEXPHelper::GetCurrentEXPType(), i))
            if (CDssKeyBindSession* key = module->GetUnboundLineDsskey(account)) return key;
    return nullptr;
}

bool CDssKeyManager::OnDsskeyClick(DSSKEYINFO key) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager::OnDsskeyClick:%d, ModuleType:%d\n", static_cast<int>(key),
               key.ModuleType());
    CDssKeyModule* module = GetDssKeyModule(static_cast<DSSKEY_MODULE_TYPE>(key.ModuleType()), -1);
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager::OnDsskeyClick: pModule:%p\n", static_cast<void*>(module));
    return module != nullptr && module->OnKeyPress(key.KeyIndex());
}

// ---- Records ----

bool CDssKeyManager::GetDssKeyAttrib(DSSKEY_MODULE_TYPE type, int keyIndex, DssKeyLogicData& data, int expIndex) {
    CDssKeyModule* module = GetDssKeyModule(type, expIndex);
    return module != nullptr && module->GetDssKeyAttrib(keyIndex, data);
}

bool CDssKeyManager::GetDataForUI(DSSKEY_MODULE_TYPE type, int keyIndex, DssKeyLogicData& data, int expIndex) {
    CDssKeyModule* module = GetDssKeyModule(type, expIndex);
    CDssKey* key = module != nullptr ? module->GetDSSKey(keyIndex, false) : nullptr;
    if (key == nullptr) return false;
    // The configured record goes in first and the key then writes its own view over it. In the
    // other order the configured values would replace what the key reports. The identifier is set
    // last for the same reason.
    module->GetDssKeyAttrib(keyIndex, data);
    key->GetDataForUI(&data, true);
    data.dsskeyID = key->GetKeyInfo();
    return true;
}

bool CDssKeyManager::GetDataForUI(DSSKEY_MODULE_TYPE type, int start, int count, std::list<DssKeyLogicData>& data,
                                  int expIndex) {
    if (GetDssKeyModule(type, expIndex) == nullptr) return false;
    // Positions without a key are left out, so the list can grow by fewer than count records.
    // Records are appended to what the list already holds, and the result is true even when
    // nothing was added.
    for (int p = start; p < start + count; ++p) {
        DssKeyLogicData record;
        if (GetDataForUI(type, p, record, expIndex)) data.push_back(record);
    }
    return true;
}

int CDssKeyManager::GetValidDssKeyNum(DSSKEY_MODULE_TYPE type) {
    CDssKeyModule* module = GetDssKeyModule(type, -1);
    // The lookup passes no expansion index, so an expansion type finds no module and gives 0. The
    // same holds for the queries below, some of which answer -1 instead.
    return module != nullptr ? module->GetValidDssKeyNum() : 0;
}

int CDssKeyManager::GetMaxVaildDsskeyIndex(DSSKEY_MODULE_TYPE type) {
    CDssKeyModule* module = GetDssKeyModule(type, -1);
    return module != nullptr ? module->GetMaxVaildDsskeyIndex() : 0;
}

int CDssKeyManager::GetPerPageCount(DSSKEY_MODULE_TYPE type) {
    CDssKeyModule* module = GetDssKeyModule(type, -1);
    return module != nullptr ? module->GetPerPageCount() : 0;
}

int CDssKeyManager::QueryDsskeyLocalPage(DSSKEY_MODULE_TYPE type, int keyIndex, int* kind) {
    CDssKeyModule* module = GetDssKeyModule(type, -1);
    // When the module is missing the answer is -1 and kind is left unwritten, so a caller must
    // check the result before it reads kind.
    return module != nullptr ? module->QueryDsskeyLocalPage(keyIndex, kind) : -1;
}

int CDssKeyManager::QueryIsFloatDssKey(DSSKEY_MODULE_TYPE type, int keyIndex, int* kind) {
    CDssKeyModule* module = GetDssKeyModule(type, -1);
    return module != nullptr ? module->QueryIsFloatDssKey(keyIndex, kind) : -1;
}

int CDssKeyManager::QueryLockDssKey(DSSKEY_MODULE_TYPE type, int keyIndex, int* kind) {
    CDssKeyModule* module = GetDssKeyModule(type, -1);
    return module != nullptr ? module->QueryLockDssKey(keyIndex, kind) : -1;
}

void CDssKeyManager::SetPerPageCount(DSSKEY_MODULE_TYPE type, int count) {
    ForEachModule([type, count](int key, CDssKeyModule& module) {
        // The type is taken from the primary key, so one call sets the count on every loaded
        // module of that type, including several expansion modules.
        if (GetTypeByPrimaryKey(key) == type) module.SetPerPageCount(count);
    });
}

// ---- Lights, do-not-disturb and forward ----

void CDssKeyManager::UpdateDNDLight() {
    ForEachModule([](int, CDssKeyModule& module) { module.UpdateDNDLight(); });
}

void CDssKeyManager::UpdateFWDLight() {
    // Settles the remembered forward key before any light is drawn. It is forgotten when
    // forwarding is off or when the key has since been given another type. If no key is found at
    // that index, the index is kept as it is.
    if (CDssKey* key = GetDsskeyInfoByKeyIndex(m_iCurrentFWDKey)) {
        if (key->GetDsskeyType() == DT_FORWARD) {
            if (fwd_IsMultiFWDOn()) fwd_UpdateMultiFWD(m_iCurrentFWDKey, key->GetValue().c_str());
            if (!fwd_IsForwardOn(-1, 0)) SetCurrentFWDKeyIndex(DSSKEYINFO());
        } else {
            SetCurrentFWDKeyIndex(DSSKEYINFO());
        }
    }
    // Comes last so that the modules draw their lights after the remembered key has been
    // corrected.
    ForEachModule([](int, CDssKeyModule& module) { module.UpdateFWDLight(); });
}

void CDssKeyManager::SetCurrentDNDKeyIndex(DSSKEYINFO key) {
    int index = -1;
    if (!key.valid()) {
        DSSKEY_LOG(LOGSINK_NORMAL, "SetCurrentDNDKeyIndex->-1\n");
    } else {
        DSSKEY_LOG(LOGSINK_NORMAL, "SetCurrentDNDKeyIndex2->%d\n", m_iCurrentDNDKey);
        index = key.GetAbsoluteIndex();
    }
    // An unchanged index returns before the configuration is written, so repeated calls cost no
    // write.
    if (index == m_iCurrentDNDKey) return;
    m_iCurrentDNDKey = index;
    configParser_SetConfigInt("MemoryLightDND", index);
}

void CDssKeyManager::SetCurrentFWDKeyIndex(DSSKEYINFO key) {
    // An invalid key stands for "none" and is stored as -1, which is how UpdateFWDLight clears the
    // setting.
    const int index = key.valid() ? key.GetAbsoluteIndex() : -1;
    if (index == m_iCurrentFWDKey) return;
    m_iCurrentFWDKey = index;
    configParser_SetConfigInt("MemoryLightFWD", index);
}

CDssKey* CDssKeyManager::GetCurrentDNDKey() { return GetDsskeyInfoByKeyIndex(m_iCurrentDNDKey); }

void CDssKeyManager::TurnLightOff(DssKey_Type type) {
    ForEachModule([type](int, CDssKeyModule& module) { module.TurnLightOff(type); });
}

void CDssKeyManager::UpdateLinekeyLable(int account) {
    if (CDssKeyModule* lines = GetDssKeyModule(DMT_LINEKEY_MODULE, -1)) lines->UpdateLinekeyLable(account);
}

void CDssKeyManager::UpdateLinekey(int account) {
    // Goes through all modules, since line keys can also sit on expansion modules, whereas
    // UpdateLinekeyLable above touches the line-key module alone.
    ForEachModule([account](int, CDssKeyModule& module) { module.UpdateLinekey(account); });
}

void CDssKeyManager::ProcessCallParkNotif(int account, bool parked) {
    ForEachKey([account, parked](CDssKey& key) {
        auto* line = dynamic_cast<CDssKeyLine*>(&key);
        // Compares the account the key really serves, so automatic line keys that resolve to this
        // account take part too. Every matching key is updated, not just the first.
        if (line == nullptr || line->GetRealAccount() != account) return;
        // The status has to be stored before ProcessSCALight, which lights the key from the stored
        // status and flag.
        line->SetLightStatus(CN_BLF_STATUS_PARKED, parked ? 1 : 0);
        line->ProcessSCALight();
    });
}

// ---- Shared-line keys ----

CDssKeyBLA* CDssKeyManager::FindBLAKey(int line, int n, bool free, int& position) {
    // Counts the shared-line keys of one line from 1 in walking order. With free set it stops at
    // the first idle key and ignores n; otherwise it takes the n-th key. If a line has three keys
    // and the second is idle, a free search gives position 2.
    position = 0;
    CDssKeyBLA* found = nullptr;
    ForEachKey([&](CDssKey& key) {
        auto* bla = dynamic_cast<CDssKeyBLA*>(&key);
        // Once a key is found the rest of the walk does nothing, which freezes position at that
        // key. When none is found, position ends as the number of keys on the line, so callers
        // must test the pointer and not the position.
        if (found != nullptr || bla == nullptr || bla->GetLineID() != line) return;
        ++position;
        if (free ? bla->GetRemoteStatus() == CN_BLA_STATUS_IDLE : position == n) found = bla;
    });
    return found;
}

int CDssKeyManager::GetBLAIndex(CDssKeyBLA* key) {
    if (key == nullptr) return 0;
    int position = 0;
    bool found = false;
    // Counts in the same order as FindBLAKey, so the number returned here can be passed to
    // SetFreeBLAKey to reach the same key.
    ForEachKey([&](CDssKey& each) {
        auto* bla = dynamic_cast<CDssKeyBLA*>(&each);
        if (found || bla == nullptr || bla->GetLineID() != key->GetLineID()) return;
        ++position;
        found = bla == key;
    });
    return found ? position : 0;
}

CDssKeyBLA* CDssKeyManager::GetFreeBLAKey(int line, int& position) { return FindBLAKey(line, 0, true, position); }

CDssKeyBLA* CDssKeyManager::GetFreeBLAKey(CAccount* account, int& position) {
    // Here position is left untouched, unlike a search that finds nothing, which does write it.
    if (account == nullptr) return nullptr;
    return GetFreeBLAKey(account->GetAccountId(), position);
}

void CDssKeyManager::SetFreeBLAKey(int line, int n) {
    int position = 0;
    // Positions start at 1, so n = 0 or an n beyond the line's keys finds nothing and the call has
    // no effect.
    if (CDssKeyBLA* key = FindBLAKey(line, n, false, position)) key->UpdateRemoteStatus(CN_BLA_STATUS_IDLE);
}

// ---- Remote status ----

void CDssKeyManager::QueryBLFStatus() { PostToSipServer(SIP_MSG_QUERY_BLF_STATUS); }

void CDssKeyManager::ProcessRemoteStatus(const ORV_MsgQueueHelper::msgObject& msg) {
    // A table shorter than the fixed size is refused whole, because the copy below reads exactly
    // kRemoteStatusSize bytes. In a longer one the extra bytes are ignored.
    if (msg.GetExtraSize() < kRemoteStatusSize || msg.GetExtraData() == nullptr) {
        DSSKEY_LOG(LOGSINK_WARNING, "ProcessRemoteStatus: data size[%d] < [%d]\n", msg.GetExtraSize(),
                   kRemoteStatusSize);
        return;
    }
    std::memcpy(m_RemoteStatus, msg.GetExtraData(), kRemoteStatusSize);
    // Tables are only stored here; the keys are updated when a timer fires, so several tables in
    // quick succession can be shown by one update.
    m_bQuickTimerRunning = true;
    timerSetThreadTimer(QuickTimer(), kQuickUpdateMs);
    // The slow timer is set by the first table of a burst and left alone by later ones, while the
    // quick timer is set for each. The slow one thus falls due 1000 ms after that first table
    // however many follow, unless the quick one fires first and cancels it.
    if (!m_bSlowTimerRunning) {
        m_bSlowTimerRunning = true;
        timerSetThreadTimer(SlowTimer(), kSlowUpdateMs);
    }
}

void CDssKeyManager::UpdateRemoteStatus() {
    char text[128] = "DSSKEY: RemoteStatus:{";
    for (int i = 0; i < kLogStatusCount; ++i) {
        const std::size_t used = std::strlen(text);
        // Each value is appended at the current end. The longest line is 22 characters of title, 3
        // for the first value and 15 * 4 for the rest, 85 in all, which fits the 128 bytes.
        std::snprintf(text + used, sizeof text - used, i == 0 ? "%d" : ",%d", m_RemoteStatus[i]);
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "%s}\n", text);
    DumpBytes("line keys:", m_RemoteStatus, kLineKeys);
    const int modules = std::min(GetEXPHelperInstance()->GetEXPModuleNum(), kExpModulesMax);
    for (int i = 0; i < modules; ++i) DumpBytes("expansion module:", m_RemoteStatus + kLineKeys + kExpKeys * i, kExpKeys);

    if (CDssKeyModule* lines = GetDssKeyModule(DMT_LINEKEY_MODULE, -1)) {
        int count = lines->GetAllDsskeyNum();
        // A module may hold more keys than the table has entries; cutting the count keeps the
        // update from reading past the end of the table.
        if (count > kRemoteStatusSize) {
            DSSKEY_LOG(LOGSINK_ERROR, "UpdateRemoteStatus: LinekeyModle Num error!\n");
            count = kRemoteStatusSize;
        }
        UpdateRemoteStatusByModule(lines, m_RemoteStatus, count);
    }
    for (int i = 0; i < modules; ++i) {
        CDssKeyModule* module = GetDssKeyModule(CEXPHelper::GetCurrentEXPType(), i);
        if (module == nullptr) break;
        // The entries left from this module's first one to the end of the table. It shrinks by 40
        // with each module and bounds the count below.
        const int room = kRemoteStatusSize - kLineKeys - kExpKeys * i;
        int count = module->GetAllDsskeyNum();
        if (count > room) {
            DSSKEY_LOG(LOGSINK_ERROR, "UpdateRemoteStatus: ExpModle Num error[%d][%d]!\n", i, count);
            count = room;
        }
        UpdateRemoteStatusByModule(module, m_RemoteStatus + kLineKeys + kExpKeys * i, count);
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "UpdateRemoteStatus end\n");
}

void CDssKeyManager::UpdateRemoteStatusByModule(CDssKeyModule* module, const unsigned char* entries, int count) {
    for (int p = 0; p < count; ++p) {
        auto* key = dynamic_cast<CDssKeyBindSession*>(module->GetDSSKey(p, true));
        // The cast gives null both for a missing key and for a key that takes no bound session.
        // List keys are passed over because their status comes from the list bodies, in
        // UpDateBlfListRemoteStatus.
        if (key != nullptr && key->GetDsskeyType() != DT_BLFLIST) key->UpdateRemoteStatus(static_cast<char>(entries[p]));
    }
}

void CDssKeyManager::ReSetRemoteStatus() {
    // The stored table is blanked along with the keys. Otherwise a timer still pending would put
    // the old statuses back on them.
    std::memset(m_RemoteStatus, kNoInformation, sizeof m_RemoteStatus);
    ForEachKey([](CDssKey& key) {
        if (!key.IsStatusCtrlByRemote()) return;
        // A list key loses its whole entry, since its label and value also came from the remote
        // side; other remotely controlled keys lose only their status.
        if (auto* list = dynamic_cast<CDssKeyBLFList*>(&key))
            list->ResetDsskeyInfo();
        else
            key.UpdateRemoteStatus(static_cast<char>(kNoInformation));
    });
}

void CDssKeyManager::ResetRemoteStatusByAccount(int account) {
    if (account < 0 || account >= CAccountManager::GetInstance()->GetAccountNum(true)) return;
    ForEachKey([account](CDssKey& key) {
        auto* bla = dynamic_cast<CDssKeyBLA*>(&key);
        // Matches on the account the key really serves, and touches only shared-line keys whose
        // status is controlled remotely.
        if (bla != nullptr && bla->GetRealAccount() == account && bla->IsStatusCtrlByRemote())
            bla->UpdateRemoteStatus(static_cast<char>(CN_BLA_STATUS_UNKOWN));
    });
}

bool CDssKeyManager::OnTimer(uintptr_t id) {
    if (id == QuickTimer() || id == SlowTimer()) {
        const bool quick = id == QuickTimer();
        bool& fired = quick ? m_bQuickTimerRunning : m_bSlowTimerRunning;
        bool& other = quick ? m_bSlowTimerRunning : m_bQuickTimerRunning;
        // Both flags are cleared and both timers stopped, because one update shows the newest
        // table. If the quick timer fires at 300 ms, the slow one due at 1000 ms is cancelled, and
        // the next table starts both again.
        fired = false;
        timerKillThreadTimer(id);
        UpdateRemoteStatus();
        if (other) {
            other = false;
            timerKillThreadTimer(quick ? SlowTimer() : QuickTimer());
        }
        return true;
    }
    // Other timer ids are offered to the expansion helper and then to the modules; the first one
    // to accept the id ends the search.
    if (GetEXPHelperInstance()->OnTimer(id)) return true;
    for (auto& [key, module] : m_mapModules)
        if (module->OnTimer(id)) return true;
    return false;
}

// ---- Accounts ----

bool CDssKeyManager::OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg) {
    DSSKEY_LOG(LOGSINK_NORMAL, " msg.wParam=%d msg.lParam=%d\n", static_cast<int>(msg.wParam),
               static_cast<int>(msg.lParam));
    const int id = static_cast<int>(msg.wParam);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(id);
    if (account == nullptr) return false;
    const int present = account->GetAccountState();
    const int other = static_cast<int>(msg.lParam);
    // A change between these two states, in either direction, is not passed on to the keys, and no
    // status query is sent for it.
    if ((present == LS_SYSTEM_DEFAULT_ACCOUNT && other == LS_REGISTERED) ||
        (present == LS_REGISTERED && other == LS_SYSTEM_DEFAULT_ACCOUNT))
        return false;
    // What the unusable account left on list and shared-line keys is cleared before the modules
    // react to the new state.
    if (!account->IsAccountUsable()) {
        ResetBlfListByLineId(id);
        ResetRemoteStatusByAccount(id);
    }
    // Without a network the query is left out; the cable-connected message sends one of its own
    // once the link is back.
    if (m_bNetworkConnected) QueryBLFStatus();
    ForEachModule([&msg](int, CDssKeyModule& module) { module.OnLineStateChange(msg); });
    return true;
}

// ---- Busy-lamp-field lists ----

void CDssKeyManager::ResetBlfListByLineId(int line) {
    if (AutoListEnabled()) {
        const bool inCall = SessionExists();
        // During a call the automatic list is only marked for a later update, and control falls
        // through to the plain reset of the modules. Without a call the list is unbound, cleared
        // for this line and laid out again at once.
        AutoBLFList_SetUpdateLaterFlag(inCall ? 1 : 0);
        if (!inCall) {
            AutoBLFList_UnboundBLFlist(0);
            AutoBLFList_Clear(line);
            AutoBLFList_UpdateBlfListDsskey();
            return;
        }
    }
    ForEachModule([line](int, CDssKeyModule& module) { module.ResetBLFListDsskeyByLineId(line); });
}

void CDssKeyManager::StartBLFListParse(const ORV_MsgQueueHelper::msgObject& msg) {
    std::string body = ExtraText(msg);
    if (body.empty()) return;
    // With lParam 0 the message carries the list body itself; otherwise it carries the path of a
    // file that holds the body.
    if (msg.lParam != 0) {
        const std::string path = body;
        // The path is checked before anything touches it, since with lParam 1 the file is also
        // deleted further down.
        if (!IsBodyFile(path)) {
            DSSKEY_LOG(LOGSINK_WARNING, "dsskey: not a list body file: %s\n", path.c_str());
            return;
        }
        body.clear();
        const bool read = ReadBodyFile(path, body);
        if (read)
            DSSKEY_LOG(LOGSINK_NORMAL, "dsskey: Load xml from %s\n", path.c_str());
        else
            DSSKEY_LOG(LOGSINK_WARNING, "dsskey: list body file not read: %s\n", path.c_str());
        // Runs whether or not the read succeeded, so an unreadable body file does not stay behind
        // in /tmp.
        if (msg.lParam == 1) rootfs_unlink(path.c_str());
        if (!read) return;
        // Cuts the text at its first NUL, the same form ExtraText gives to a body sent within the
        // message.
        body.resize(strnlen(body.c_str(), body.size()));
        if (body.empty()) return;
    }
    auto* job = new CLocalFileOperation(body, true);
    // The callback receives only the job, so the line the list belongs to has to travel with it.
    job->SetBLFListLine(static_cast<int>(msg.wParam));
    // Takes a reference for the time the job runs. It is given back in OnTaskActionCallback, or
    // just below when the job is not accepted and no callback will do it.
    job->AddRef();
    job->SetRead(true);
    job->SetSync(false);
    job->SetCallback(this);
    if (!TaskAction_ExecAction(job)) {
        job->SetCreatFlag(true);
        job->Release();
    }
}

void CDssKeyManager::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager::OnTaskActionCallback begin\n");
    auto* list = dynamic_cast<CLocalFileOperation*>(job);
    // A job of another kind is left alone and not released, since StartBLFListParse took no
    // reference on it.
    if (list == nullptr) return;
    UpDateBlfListRemoteStatus(list->GetBLfListLine(), list->GetBLFListParse());
    for (int type = DMT_LINEKEY_MODULE; type <= 2; ++type) WriteBlfListValuesToTmp(type, 0);
    list->SetCreatFlag(true);
    // The release comes last, because the parse result used above is obtained from the job and may
    // go with it.
    list->Release();
}

void CDssKeyManager::UpDateBlfListRemoteStatus(int line, CBLFListParse* parse) {
    DSSKEY_LOG(LOGSINK_NORMAL, "UpDateBlfListRemoteStatus, line id = %d\n", line);
    if (parse == nullptr) return;
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(line);
    // Only an account that exists and is unusable stops the update; an id without an account goes
    // on.
    if (account != nullptr && !account->IsAccountUsable()) {
        DSSKEY_LOG(LOGSINK_NORMAL, "account is not usable\n");
        return;
    }
    const bool automatic = AutoListEnabled();
    const bool inCall = SessionExists();
    if (automatic) AutoBLFList_SetUpdateLaterFlag(inCall ? 1 : 0);
    // The automatic layout runs only outside a call. In a call, or with the feature off, the keys
    // already set as list keys are filled by the walk below.
    if (automatic && !inCall) {
        AutoBLFList_AutoSetBLFList(line, parse);
        if (parse->IfFullList()) AutoBLFList_UnboundBLFlist(0);
        AutoBLFList_UpdateBlfListDsskey();
    } else {
        const bool full = parse->IfFullList() != 0;
        // Index of the next list entry to hand out. It moves on only when a key takes an entry, so
        // entries are dealt out in key order.
        int e = 0;
        ForEachKey([&](CDssKey& key) {
            auto* list = dynamic_cast<CDssKeyBLFList*>(&key);
            if (list == nullptr || list->GetLineID() != line) return;
            DSSKEY_LOG(LOGSINK_DETAIL, "BLF List index = %d\n", list->GetDsskeyID());
            const BLF_DATE* entry = parse->GetInfo(e);
            if (entry == nullptr) {
                // Keys left over after a full list are emptied, because the list no longer names
                // them. After a partial list they keep what they show.
                if (full) list->ResetDsskeyInfo();
                return;
            }
            // A partial list updates only a key that already has the entry's value. With keys A,
            // B, C and entries B, C, key A is passed over, B takes entry 0 and C entry 1. An entry
            // is therefore matched only when the entries follow the order of the keys.
            if (!full && entry->strValue != list->GetValue()) return;
            DSSKEY_LOG(LOGSINK_NORMAL, "BLF List: label = %s, value = %s, extension = %s, status = %d\n",
                       entry->strLabel.c_str(), entry->strValue.c_str(), entry->strExt.c_str(), entry->status);
            list->SetLabel(entry->strLabel);
            list->SetValue(entry->strValue);
            list->SetExt(entry->strExt);
            list->SetRemoteName(ORV_StringHelper::chReferenceStringT<char>(entry->strRemoteName.c_str()));
            const ORV_StringHelper::chReferenceStringT<char> value(entry->strValue.c_str());
            // The status shown is looked up in the parse by value; the entry's own status field is
            // used only in the log line above.
            list->UpdateRemoteStatus(static_cast<char>(parse->GetStatus(value)));
            ++e;
        });
    }
    // Sent after either branch, when the keys already hold the new entries.
    BLFList_PostKeyStatusUpdateMsg(line, parse);
}

void CDssKeyManager::WriteBlfListValuesToTmp(int type, int) {
    const char* key = ListValuesKey(type);
    CDssKeyModule* module = key != nullptr ? GetDssKeyModule(static_cast<DSSKEY_MODULE_TYPE>(type), -1) : nullptr;
    if (module == nullptr) return;
    std::string text;
    for (int i = 0; i < module->GetAllDsskeyNum(); ++i) {
        CDssKey* list = module->GetDSSKey(i, false);
        if (list == nullptr || list->GetDsskeyType() != DT_BLFLIST || list->GetValue().empty()) continue;
        std::string value = list->GetValue();
        // Line breaks become spaces, as the whole text is stored as one value on a single line of
        // the file.
        std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        char entry[kListEntryMax + 1];
        // Keys are numbered from 1 here, so the third key with value 1001 gives "3=1001$". An
        // entry is cut at 44 characters, counting the number and the signs.
        std::snprintf(entry, sizeof entry, "%d=%s$", i + 1, value.c_str());
        // Appends no more than the space left. The text can thus never exceed the maximum, which
        // keeps the unsigned subtraction from wrapping round.
        text.append(entry, std::min(std::strlen(entry), kListValuesMax - text.size()));
        if (text.size() == kListValuesMax) break;
    }
    // Written even when no list key has a value, so that values from an earlier list do not remain
    // in the file.
    orvSetProfileString(kListValuesFile, "BLFListValue", key, text.c_str());
}

// ---- Messages ----

bool CDssKeyManager::OnSIPMSG(ORV_MsgQueueHelper::msgObject& msg) {
    switch (msg.message) {
        case PHONE_MSG_BLF_STATUS_UPDATE: ProcessRemoteStatus(msg); return true;
        case PHONE_MSG_GET_PAVOSN: PostToSipServer(SIP_MSG_EXT_KEY_CHANGED); return true;
        case PHONE_MSG_BLF_LIST_UPDATE:
            DSSKEY_LOG(LOGSINK_NORMAL, "[DSSKEY]: PHONE_MSG_BLF_LIST_UPDATE\n");
            // This form carries no body: it asks for the line's list keys to be reset. It answers
            // false, unlike the parse request below.
            if (msg.lParam == 2) {
                DSSKEY_LOG(LOGSINK_NORMAL, "Unbound ALL BLFList\n");
                ResetBlfListByLineId(static_cast<int>(msg.wParam));
                return false;
            }
            StartBLFListParse(msg);
            return true;
        default: return true;
    }
}

bool CDssKeyManager::ProcessMessage(ORV_MsgQueueHelper::msgObject& msg) {
    switch (msg.message) {
        case ACCOUNT_STATUS_CHANGED: return OnLineStateChange(msg);
        case SYS_MSG_CABLE_CONNECTED:
            m_bNetworkConnected = true;
            QueryBLFStatus();
            return true;
        case SYS_MSG_CABLE_DISCONNECTED:
            m_bNetworkConnected = false;
            ReSetRemoteStatus();
            return true;
        case 7: return true;
        case BROAD_MSG_CONFIG_CHANGE: return OnConfigChange(msg);
        case PHONE_MSG_ENUM_EXTENSION: {
            DSSKEY_LOG(LOGSINK_NORMAL, "TalkLogic: PHONE_MSG_ENUM_EXTENSION \n");
            const int ehs = dsskey_ehs_index();
            // Packs three facts into one number: the expansion type times 16, the module count in
            // the low four bits, and 1024 when an EHS index exists. Type 2 with 3 modules and an
            // EHS gives 32 + 3 + 1024 = 1059. The count must stay below 16 or it would run into
            // the type.
            const int reply = CEXPHelper::GetCurrentEXPType() * 16 + GetEXPHelperInstance()->GetEXPModuleNum() +
                              (ehs != -1 ? 1024 : 0);
            msg.ReplyMessage(reply);
            DSSKEY_LOG(LOGSINK_NORMAL, "EXPNum:%d, EHS index:%d\n", reply, ehs);
            return reply != 0;
        }
        case PHONE_MSG_EXP_INSERT:
            GetEXPHelperInstance()->OnExpInsert(static_cast<int>(msg.wParam), static_cast<DSSKEY_MODULE_TYPE>(msg.lParam));
            return true;
        case PHONE_MSG_EXP_REMOVE:
            GetEXPHelperInstance()->OnExpRemove(static_cast<int>(msg.wParam), static_cast<DSSKEY_MODULE_TYPE>(msg.lParam));
            return true;
        case PHONE_MSG_EXP_KEY:
            DSSKEY_LOG(LOGSINK_NORMAL, "Desktop: PHONE_MSG_EXP_KEY [0x%x][%d]\n", static_cast<unsigned>(msg.wParam),
                       static_cast<int>(msg.lParam));
            inputHook_SendKey(static_cast<int>(msg.wParam), msg.lParam == 0);
            return true;
        default: return false;
    }
}

bool CDssKeyManager::OnConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager::OnConfigChange msg.wParam=%d lParam=%d\n", static_cast<int>(msg.wParam),
               static_cast<int>(msg.lParam));
    switch (msg.wParam) {
        case ST_DSSKEY: {
            UpdateDNDLight();
            UpdateFWDLight();
            // Here lParam -1 reloads all modules from their files; otherwise lParam is the module
            // type and the extra data lists the changed keys.
            if (msg.lParam == -1) {
                InitModuleKeys();
            } else {
                const std::string keys = ExtraText(msg);
                // Both lights have already been refreshed at this point, so a message without keys
                // still has that effect although it answers false.
                if (keys.empty()) {
                    DSSKEY_LOG(LOGSINK_WARNING, "pKeys == NULL\n");
                    return false;
                }
                DumpBytes("changed keys:", reinterpret_cast<const unsigned char*>(keys.data()), keys.size());
                if (msg.lParam != DMT_LINEKEY_MODULE && msg.lParam != DMT_MEMKEY_MODULE) return false;
                UpdateKeysInfo(static_cast<DSSKEY_MODULE_TYPE>(msg.lParam), keys, -1);
            }
            // Reached only after keys were reloaded: the reload may have changed which keys are
            // list keys, so the automatic list is unbound and laid out again.
            AutoBLFList_UnboundBLFlist(0);
            AutoBLFList_UpdateBlfListDsskey();
            return true;
        }
        case ST_EXPKEY: {
            const std::string keys = ExtraText(msg);
            if (keys.empty()) {
                DSSKEY_LOG(LOGSINK_WARNING, "pKeys == NULL\n");
                return false;
            }
            DSSKEY_LOG(LOGSINK_NORMAL, "pKeys == (%s)\n", keys.c_str());
            // For this message lParam is the expansion module's index, not a module type.
            UpdateKeysInfo(CEXPHelper::GetCurrentEXPType(), keys, static_cast<int>(msg.lParam));
            // The lights are refreshed after the reload, so that they are drawn on the keys as now
            // configured.
            UpdateFWDLight();
            UpdateDNDLight();
            return true;
        }
        case ST_ACD: SetAutoACDAvailTimer(); return true;
        case ST_BLACKLIST_SHOW: return true;
        case ST_PAGE_TIPS: dsskey_SwitchPageTip(configParser_GetConfigInt("EnablePageTips") != 0); return true;
        case ST_AUTO_BLFLIST:
            AutoBLFList_UnboundBLFlist(1);
            AutoBLFList_UpdateBlfListDsskey();
            return true;
        default: return false;
    }
}

void CDssKeyManager::UpdateKeysInfo(DSSKEY_MODULE_TYPE type, const std::string& keys, int expIndex) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyManager: UpdateKeysInfo [%s]\n", keys.c_str());
    CDssKeyModule* module = GetDssKeyModule(type, expIndex);
    if (module == nullptr) {
        DSSKEY_LOG(LOGSINK_WARNING, "Not found DssKeyModule: %d\n", type);
        return;
    }
    // Each byte is a key number counted from 1, so byte 5 reloads key index 4. Zero cannot occur,
    // as ExtraText ends at the first NUL. Reading the bytes as unsigned keeps numbers above 127
    // from turning negative.
    for (unsigned char byte : keys) {
        const int keyIndex = byte - 1;
        // Numbers beyond the module's last key are skipped, and the remaining ones are still
        // handled.
        if (keyIndex < module->GetAllDsskeyNum()) module->ReloadDssKeyAttrib(keyIndex);
    }
}

// ---- INI copy ----

bool CDssKeyManager::SaveConfigToINI(DSSKEY_MODULE_TYPE type, int keyIndex, int expIndex) {
    DssKeyLogicData record;
    CDssKeyModule* module = GetDssKeyModule(type, expIndex);
    // Takes the configured record and not the one from GetDataForUI, so the key's live label and
    // status do not reach the INI copy.
    if (module == nullptr || !module->GetDssKeyAttrib(keyIndex, record)) return false;
    return DssKeyIni_WriteRecord(type, expIndex, record);
}

void CDssKeyManager::CopyXMLConfigToINI(DSSKEY_MODULE_TYPE type, int expIndex) {
    CDssKeyModule* module = GetDssKeyModule(type, expIndex);
    if (module == nullptr) return;
    // A key whose record cannot be read or written is passed over, and the copy goes on with the
    // next one.
    for (int i = 0; i < module->GetAllDsskeyNum(); ++i) SaveConfigToINI(type, i, expIndex);
}
