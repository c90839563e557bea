// One set of programmable keys with its key file (see DssKeyModule.h).
#include "DssKeyModule.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

#include <pugixml.hpp>

#include "AccountManager.h"
#include "DssKeyBLFList.h"
#include "DssKeyFactory.h"
#include "DssKeyLine.h"
#include "DssKeyLog.h"
#include "DssKeyTalkSeam.h"
#include "FWD_DNDStubs.h"
#include "knobstore.h"
#include "rootfs.h"
#include "uistub_screens.h"

namespace {

constexpr const char* kRootNode = "dsskey";
constexpr const char* kKeyNode = "item";
constexpr const char* kItemData = "itemdata";
// Both kinds are values of the `value` attribute of a line key, which parseItemData keeps in
// iLineKeyKind.
constexpr int kLockedLineKey = 2;
constexpr int kFloatingLineKey = 1;
// Line keys 0 to 8 of the phone may stay locked.
constexpr int kLastLockableLineKey = 8;

// A leading decimal integer after optional white space and sign, clamped to the int range; 0 for
// text that starts otherwise and for a missing attribute.
int ReadNumber(const pugi::xml_attribute& attribute) {
    if (!attribute) return 0;
    const long value = std::strtol(attribute.value(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// The attribute, appended when the element has none of that name.
pugi::xml_attribute Attribute(pugi::xml_node& element, const char* name) {
    pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? attribute : element.append_attribute(name);
}

// Types outside 1 to DT_LAST do not count as set, so the counts and the page size ignore them.
bool IsSetType(int type) { return type >= 1 && type <= DT_LAST; }

// The key elements: the first `item`, then every following sibling element.
pugi::xml_node FirstKey(const pugi::xml_node& root) { return root.child(kKeyNode); }
// The element name is not compared again, so a key's index is its place among the siblings. The
// full load and the reload of one key both step with this function, which keeps their indexes
// equal.
pugi::xml_node NextKey(const pugi::xml_node& key) { return key.next_sibling(); }

bool LoadDocument(const std::string& path, pugi::xml_document& document, pugi::xml_parse_result& result) {
    const std::string host = rootfs::map(path);
    // An unmapped path is reported like a missing file, so callers have one failure path and a
    // status to log.
    if (host.empty()) {
        result.status = pugi::status_file_not_found;
        return false;
    }
    result = document.load_file(host.c_str(), pugi::parse_default, pugi::encoding_auto);
    return static_cast<bool>(result);
}

// Writes the document back through a temporary file and a rename, one tab per level.
bool SaveDocument(const std::string& path, const pugi::xml_document& document) {
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string bytes = text.str();
    rootfs::ReplaceFile file(path);
    // The order matters: the commit is reached only after the file opened and took all the bytes,
    // so a failed write is not committed over the old key file.
    if (!file.is_open() || !file.write(bytes.data(), bytes.size()) || !file.commit()) {
        DSSKEY_LOG(LOGSINK_WARNING, "CDssKeyModule: save %s failed\n", path.c_str());
        return false;
    }
    return true;
}

CAccount* AccountOf(int id) { return CAccountManager::GetInstance()->GetAccountByAccountId(id); }

}  // namespace

// The module owns its keys; pointers handed out by GetDSSKey or GetUnboundLineDsskey end with it.
CDssKeyModule::~CDssKeyModule() { Clear(); }

template <class Visit>
void CDssKeyModule::ForEachKey(Visit visit) {
    // A visit may not add or remove keys: the map is walked as it stands.
    for (auto& [index, key] : m_mapDsskey)
        if (key != nullptr) visit(*key);
}

bool CDssKeyModule::OnKeyPress(int keyIndex) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyModule::OnKeyPress\n");
    // A missing key is built from its record on the press; null remains for an index without a
    // record or a type the factory does not build.
    CDssKey* key = GetDSSKey(keyIndex, true);
    if (key == nullptr) return false;
    DSSKEY_LOG(LOGSINK_NORMAL, "[Dsskey]CDssKeyModule::OnKeyPress Type[%d] ID[%d]\n", key->GetDsskeyType(),
               key->GetDsskeyID());
    return key->OnKeyPress();
}

// Returns 0 for a null path or an unreadable file and 1 otherwise, even when the document has no
// root and the module stays empty. A null path keeps the present keys and records; any other path
// drops them before reading.
int CDssKeyModule::LoadFromFile(const char* path) {
    if (path == nullptr) {
        RecomputePerPage();
        return 0;
    }
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyModule::LoadFromFile %s\n", path);
    // Clear also empties m_strConfigFile, so the path has to be stored after it.
    Clear();
    m_strConfigFile = path;
    pugi::xml_document document;
    pugi::xml_parse_result result;
    if (!LoadDocument(m_strConfigFile, document, result)) {
        DSSKEY_LOG(LOGSINK_WARNING, "Load: %d failed\n", static_cast<int>(result.status));
        return 0;
    }
    pugi::xml_node root = document.child(kRootNode);
    if (!root) {
        RecomputePerPage();
        return 1;
    }
    bool repaired = false;
    int index = 0;
    for (pugi::xml_node element = FirstKey(root); element; element = NextKey(element), ++index) {
        const DSSKEYINFO info(m_eModuleType, index, m_iEXPIndex);
        // The repair comes before the record is read, so the record holds the corrected type. The
        // |= evaluates the call for every element, also once a repair has been noted.
        repaired |= CorrectDsskeyType(info, element);
        DssKeyLogicData record;
        record.iKeyIndex = index;
        record.eDKType = static_cast<DssKey_Type>(ReadNumber(element.attribute("type")));
        record.iModuleType = m_eModuleType;
        DSSKEY_LOG(LOGSINK_DETAIL, "eDKType:%d\n", record.eDKType);
        parseItemData(element, record);
        // The record must be in the vector before createDsskey, which fetches it from there by
        // index.
        m_vecData.push_back(record);
        createDsskey(info);
    }
    // Repairs are collected and written once after the walk, so a load writes the file at most
    // once.
    if (repaired) SaveDocument(m_strConfigFile, document);
    RecomputePerPage();
    return 1;
}

// Repairs one key element in the document and tells whether it changed; saving is left to the
// caller. The checks build on each other: a shared-line key first becomes a line key and then
// passes the lock check as one.
bool CDssKeyModule::CorrectDsskeyType(DSSKEYINFO info, pugi::xml_node& element) {
    int type = ReadNumber(element.attribute("type"));
    DSSKEY_LOG(LOGSINK_DETAIL, "CDssKeyModule::CorrectDsskeyType:%d\n", type);
    pugi::xml_node data = element.child(kItemData);
    if (!data) data = element.append_child(kItemData);  // not a change on its own
    int newLine = -1;
    bool changed = false;
    // With the service off these types are turned into DT_NA in the document itself, so once saved
    // they do not return when the service is switched on again.
    if (configParser_GetConfigInt("BSFTActive") == 0 && (type == 44 || type == DT_BSGROUP)) {
        type = DT_NA;
        changed = true;
    }
    if (type == DT_BLA) {
        type = DT_LINE;
        newLine = ReadNumber(data.attribute("line")) + 1;
        changed = true;
    }
    // Only the first nine keys of the line-key module may keep the locked kind: index 8 keeps
    // value 2, while index 9, or any key of another module, is set back to 0.
    const bool mayLock = info.ModuleType() == DMT_LINEKEY_MODULE && info.KeyIndex() <= kLastLockableLineKey;
    if (type == DT_LINE && ReadNumber(data.attribute("value")) == kLockedLineKey && !mayLock) {
        Attribute(data, "value").set_value(0);
        changed = true;
    }
    if (type < 0 || type > DT_LAST || type == DT_REDIAL) {
        type = DT_NA;
        changed = true;
    }
    // Every repair writes both attributes: the line becomes -1 unless a DT_BLA key was converted.
    if (changed) {
        Attribute(element, "type").set_value(type);
        Attribute(data, "line").set_value(newLine);
    }
    return changed;
}

// Fills the record from the `itemdata` child. The caller must have set eDKType, which decides how
// `value` is read; for DT_NA nothing but the kind is set, so the other fields keep what the caller
// passed.
void CDssKeyModule::parseItemData(const pugi::xml_node& element, DssKeyLogicData& data) const {
    const pugi::xml_node item = element.child(kItemData);
    if (!item) return;
    data.iLineKeyKind = 0;
    if (data.eDKType == DT_NA) return;
    if (data.eDKType == DT_LINE) {
        // For a line key `value` is a number, the kind, and the text is rebuilt from it: an empty
        // value gives kind 0 and the text "0".
        data.iLineKeyKind = ReadNumber(item.attribute("value"));
        data.strValue = std::to_string(data.iLineKeyKind);
    } else {
        data.strValue = item.attribute("value").value();
    }
    data.iLineID = ReadNumber(item.attribute("line"));
    DSSKEY_LOG(LOGSINK_DETAIL, "parseItemData:DssKeyID:%d, EXPIndex:%d, iLineID:%d\n", data.iKeyIndex, m_iEXPIndex,
               data.iLineID);
    data.strLabel = item.attribute("label").value();
    data.strExtension = item.attribute("extension").value();
    data.iSecondLineID = data.iLineID;
}

// Rereads one key from the file, replaces its record and key object, and redraws it. False can
// also come after the record was replaced, when no key could be built for the new type.
bool CDssKeyModule::ReloadDssKeyAttrib(int keyIndex) {
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyModule::ReloadDssKeyAttrib...\n");
    if (m_strConfigFile.empty() || keyIndex < 0) return false;
    DSSKEY_LOG(LOGSINK_NORMAL, "CDssKeyModule::ReloadDssKeyAttrib m_strConfigFile:%s\n", m_strConfigFile.c_str());
    pugi::xml_document document;
    pugi::xml_parse_result result;
    if (!LoadDocument(m_strConfigFile, document, result)) {
        DSSKEY_LOG(LOGSINK_WARNING, "CDssKeyModule::ReloadDssKeyAttrib Load file failed\n");
        return false;
    }
    pugi::xml_node root = document.child(kRootNode);
    if (!root) {
        DSSKEY_LOG(LOGSINK_WARNING, "CDssKeyModule::ReloadDssKeyAttrib NODE_DSSKEY==NULL\n");
        return false;
    }
    pugi::xml_node element = FirstKey(root);
    // Walks to the element at that position; a file with fewer elements ends the walk on a null
    // node.
    for (int index = 0; element && index < keyIndex; ++index) element = NextKey(element);
    if (!element) {
        RecomputePerPage();
        return false;
    }
    const DSSKEYINFO info(m_eModuleType, keyIndex, m_iEXPIndex);
    if (CorrectDsskeyType(info, element)) SaveDocument(m_strConfigFile, document);
    // The file may hold more elements than were loaded; a reload replaces an existing record and
    // does not append one.
    if (keyIndex >= GetAllDsskeyNum()) {
        RecomputePerPage();
        return false;
    }
    DssKeyLogicData& record = m_vecData[keyIndex];
    // The old contents must go first, because parseItemData leaves most fields alone for DT_NA and
    // a removed key would keep its former value and label.
    record.clear();
    record.iKeyIndex = keyIndex;
    record.dsskeyID = info;
    record.iModuleType = m_eModuleType;
    record.eDKType = static_cast<DssKey_Type>(ReadNumber(element.attribute("type")));
    DSSKEY_LOG(LOGSINK_NORMAL, "new type=%d\n", record.eDKType);
    parseItemData(element, record);
    RecomputePerPage();
    // The old object is deleted here, so a CDssKey pointer fetched earlier must not be used after
    // a reload.
    DestoryDSSKey(keyIndex);
    CDssKey* key = createDsskey(info);
    if (key == nullptr) return false;
    // The key completes a copy, so the defaults meant for display do not get into the stored
    // record.
    DssKeyLogicData shown = m_vecData[keyIndex];
    key->GetDataForUI(&shown, true);
    shown.iModuleType = m_eModuleType;
    shown.iEXPIndex = m_iEXPIndex;
    ShowDsskey(shown);
    return true;
}

// Builds the key for a record, replacing one already there. Without a record at that index it
// returns null and adds no map entry.
CDssKey* CDssKeyModule::createDsskey(DSSKEYINFO info) {
    const int index = info.KeyIndex();
    DSSKEY_LOG(LOGSINK_DETAIL, "createDsskey:currenttype:%d, module type: %d, keyindex:%d, expIndex:%d\n",
               m_eModuleType, info.ModuleType(), index, info.ExpIndex());
    const auto found = m_mapDsskey.find(index);
    if (found != m_mapDsskey.end() && found->second != nullptr) {
        CDssKey* old = found->second;
        // The entry is removed before the delete, so a lookup made during destruction cannot find
        // the dying key.
        m_mapDsskey.erase(found);
        delete old;
    }
    DssKeyLogicData record;
    if (!GetDssKeyAttrib(index, record)) return nullptr;
    CDssKey* key = CDssKeyFactory::Create(record.eDKType);
    if (key == nullptr)
        DSSKEY_LOG(LOGSINK_WARNING, "[DSSKEY][***Warning:CreateDsskey()***] Invalid Dsskey Type [%d]\n",
                   record.eDKType);
    // A null from the factory is stored too: GetDSSKey then finds the entry and returns null
    // without trying again, until the record is reloaded or modified. The key is entered before
    // InitDssKey, so a lookup during its initialisation finds it.
    m_mapDsskey[index] = key;
    if (key != nullptr) key->InitDssKey(index, this);
    return key;
}

// Changes the record in memory and rebuilds the key; the key file is not written, so the next load
// or reload brings back the file's settings.
CDssKey* CDssKeyModule::ModifyDsskey(DSSKEYINFO info, DssKeyLogicData& data) {
    const int index = info.KeyIndex();
    if (index >= GetAllDsskeyNum()) {
        DSSKEY_LOG(LOGSINK_WARNING, "ModifyDsskey dsskey EXP:[%d] Key:[%d]failed!\n", m_iEXPIndex, index);
        return nullptr;
    }
    m_vecData[index] = data;
    return createDsskey(info);
}

CDssKey* CDssKeyModule::GetDSSKey(int keyIndex, bool create) {
    const auto found = m_mapDsskey.find(keyIndex);
    if (found != m_mapDsskey.end()) return found->second;
    if (!create || keyIndex < 0) return nullptr;
    return createDsskey(DSSKEYINFO(m_eModuleType, keyIndex, m_iEXPIndex));
}

// Returns 1 when an entry was removed, even one holding null; the record stays, so GetDSSKey can
// build the key again.
int CDssKeyModule::DestoryDSSKey(int keyIndex) {
    const auto found = m_mapDsskey.find(keyIndex);
    if (found == m_mapDsskey.end()) return 0;
    CDssKey* key = found->second;
    m_mapDsskey.erase(found);
    delete key;
    return 1;
}

int CDssKeyModule::DestoryDSSKey(CDssKey* key) { return key != nullptr ? DestoryDSSKey(key->GetDsskeyID()) : 0; }

void CDssKeyModule::Clear() {
    m_strConfigFile.clear();
    m_vecData.clear();
    std::map<int, CDssKey*> keys;
    // The map is emptied by the swap before any key is deleted, so destructors that look into the
    // module find no half-deleted neighbours.
    keys.swap(m_mapDsskey);
    for (auto& [index, key] : keys) delete key;
}

bool CDssKeyModule::OnTimer(uintptr_t id) {
    // The address of m_LongPressKey serves as the timer id, which makes it distinct for each
    // module.
    if (id == reinterpret_cast<uintptr_t>(&m_LongPressKey)) {
        timerKillThreadTimer(id);
        m_bEXPLPTimerRunning = false;
        const dsskeyx_talk_t* talk = dsskey_talk();
        const bool inCall = talk != nullptr && talk->session_exist(false);
        // During a call the long press is dropped, not postponed: the remembered key is cleared
        // below in either case.
        if (m_LongPressKey.valid() && !inCall)
            dsskeyUI_EnterDssKeyConfigPage(m_LongPressKey.ModuleType(), m_LongPressKey.KeyIndex(),
                                           m_LongPressKey.ExpIndex());
        m_LongPressKey = DSSKEYINFO();
        return true;
    }
    // The walk ends at the first key that claims the timer. A key that answers false must have
    // left the map as it was, since the walk goes on from it.
    for (auto& [index, key] : m_mapDsskey)
        if (key != nullptr && key->OnTimer(id)) return true;
    return false;
}

bool CDssKeyModule::GetDssKeyAttrib(int keyIndex, DssKeyLogicData& data) const {
    if (keyIndex < 0 || keyIndex >= GetAllDsskeyNum()) return false;
    data = m_vecData[keyIndex];
    return true;
}

// Copies up to `count` records from `start`: with 10 records, start 8 and count 5 give records 8
// and 9. A start out of range leaves the list untouched; a count of 0 empties it and returns
// false.
bool CDssKeyModule::GetDssKeyAttrib(int start, int count, std::list<DssKeyLogicData>& data) const {
    if (start < 0 || start >= GetAllDsskeyNum()) return false;
    data.clear();
    for (int i = start; i < GetAllDsskeyNum() && static_cast<int>(data.size()) < count; ++i) data.push_back(m_vecData[i]);
    return !data.empty();
}

int CDssKeyModule::GetValidDssKeyNum() const {
    return static_cast<int>(std::count_if(m_vecData.begin(), m_vecData.end(),
                                          [](const DssKeyLogicData& record) { return IsSetType(record.eDKType); }));
}

// Returns 0 for a module without records but -1 when there are records and all are DT_NA, so 0
// alone does not prove that key 0 is set.
int CDssKeyModule::GetMaxVaildDsskeyIndex() const {
    if (m_vecData.empty()) return 0;
    for (int i = GetAllDsskeyNum() - 1; i >= 0; --i)
        if (m_vecData[i].eDKType != DT_NA) return i;
    return -1;
}

void CDssKeyModule::SetPerPageCount(int count) {
    // A negative count puts all present records on one page. The configured count is kept beside
    // the effective one, which RecomputePerPage may lower.
    m_iPerPageCount = count < 0 ? GetAllDsskeyNum() : count;
    m_iConfigPerPageCount = m_iPerPageCount;
    RecomputePerPage();
}

// Line keys lose one place per page as soon as a set key lies beyond the first page. With 10
// configured, a set key at index 12 gives 9; with set keys only at 0 to 9 it stays 10. It starts
// from the configured count, so repeated calls do not lower it further.
void CDssKeyModule::RecomputePerPage() {
    if (m_eModuleType != DMT_LINEKEY_MODULE) return;
    bool beyondFirstPage = false;
    for (int i = std::max(m_iConfigPerPageCount, 0); i < GetAllDsskeyNum(); ++i)
        beyondFirstPage |= IsSetType(m_vecData[i].eDKType);
    m_iPerPageCount = beyondFirstPage ? m_iConfigPerPageCount - 1 : m_iConfigPerPageCount;
}

// Pages count from 1 and use the effective size: position 12 with 9 keys per page is on page 12 /
// 9 + 1 = 2. The result is -1 for an unknown key or a page size below 1.
int CDssKeyModule::QueryDsskeyLocalPage(int keyIndex, int* kind) const {
    if (m_iPerPageCount < 1) return -1;
    for (int i = 0; i < GetAllDsskeyNum(); ++i) {
        if (m_vecData[i].iKeyIndex != keyIndex) continue;
        if (kind != nullptr) *kind = m_vecData[i].iLineKeyKind;
        return i / m_iPerPageCount + 1;
    }
    return -1;
}

// Answers the page of a floating line key; for any other key it returns -1 and leaves `kind`
// unwritten.
int CDssKeyModule::QueryIsFloatDssKey(int keyIndex, int* kind) const {
    if (keyIndex < 0 || keyIndex >= GetAllDsskeyNum() || m_vecData[keyIndex].iLineKeyKind != kFloatingLineKey)
        return -1;
    if (kind != nullptr) *kind = kFloatingLineKey;
    return QueryDsskeyLocalPage(m_vecData[keyIndex].iKeyIndex, nullptr);
}

// Unlike the floating query, this returns a record position and fills `kind` for every key found,
// even when no locked key shares its place.
int CDssKeyModule::QueryLockDssKey(int keyIndex, int* kind) const {
    for (int i = 0; i < GetAllDsskeyNum(); ++i) {
        if (m_vecData[i].iKeyIndex != keyIndex) continue;
        if (kind != nullptr) *kind = m_vecData[i].iLineKeyKind;
        return queryDssKeyLockTypeByIndex(kLockedLineKey, i);
    }
    return -1;
}

// Looks for a key of the kind at the same place on every page, first at the position and
// backwards, then forwards. With 9 per page, position 12 tries 12, 3, 21 and so on. A page size
// below 1 is refused, as the steps would not advance.
int CDssKeyModule::queryDssKeyLockTypeByIndex(int kind, int position) const {
    if (m_iPerPageCount < 1 || position < 0) return -1;
    for (int p = position; p >= 0; p -= m_iPerPageCount)
        if (p < GetAllDsskeyNum() && m_vecData[p].iLineKeyKind == kind) return p;
    for (int p = position + m_iPerPageCount; p < GetAllDsskeyNum(); p += m_iPerPageCount)
        if (m_vecData[p].iLineKeyKind == kind) return p;
    return -1;
}

void CDssKeyModule::UpdateDNDLight() {
    // The state is asked once before the walk, so all keys of the module show the same one.
    const int code = dnd_IsDNDOn(-1) ? 1 : 0;
    ForEachKey([code](CDssKey& key) {
        if (key.GetDsskeyType() == DT_DND) key.LightCtrl(code, false);
    });
}

void CDssKeyModule::UpdateFWDLight() {
    const int code = fwd_IsForwardOn(-1, 0) ? 1 : 0;
    ForEachKey([code](CDssKey& key) {
        if (key.GetDsskeyType() == DT_FORWARD) key.LightCtrl(code, false);
    });
}

void CDssKeyModule::UpdateLinekeyLable(int account) {
    ForEachKey([account](CDssKey& key) {
        auto* line = dynamic_cast<CDssKeyLine*>(&key);
        // Account -1 selects every line key here; a key whose account is not found keeps its
        // display.
        if (line == nullptr || (account != -1 && line->GetRealAccount() != account)) return;
        if (CAccount* found = AccountOf(line->GetRealAccount())) line->UpdateLineStatus(found->GetAccountState());
    });
}

void CDssKeyModule::UpdateLinekey(int account) {
    ForEachKey([account](CDssKey& key) {
        auto* line = dynamic_cast<CDssKeyLine*>(&key);
        // There is no wildcard here: -1 matches only line keys whose own account is -1.
        if (line != nullptr && line->GetRealAccount() == account) line->UpdateLineInfo();
    });
}

bool CDssKeyModule::OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg) {
    const int changed = static_cast<int>(msg.wParam);
    ForEachKey([changed](CDssKey& key) {
        auto* line = dynamic_cast<CDssKeyLine*>(&key);
        if (line == nullptr) return;
        const int account = line->GetRealAccount();
        // A line key without an account is refreshed on a change of any account; one with an
        // account reacts only to its own.
        if (account < 0) {
            line->UpdateLineInfo();
        } else if (account == changed) {
            if (CAccount* found = AccountOf(account)) line->UpdateLineStatus(found->GetAccountState());
        }
    });
    return true;
}

void CDssKeyModule::ResetBLFListDsskeyByLineId(int line) {
    ForEachKey([line](CDssKey& key) {
        auto* list = dynamic_cast<CDssKeyBLFList*>(&key);
        if (list != nullptr && list->GetRealAccount() == line) list->ResetDsskeyInfo();
    });
}

CDssKeyBindSession* CDssKeyModule::GetUnboundLineDsskey(CAccount* account) {
    if (account == nullptr) return nullptr;
    const dsskeyx_talk_t* talk = dsskey_talk();
    // The map is ordered by index, so the lowest free key wins. Null entries fail the cast and are
    // skipped, and without the talk interface every key counts as unbound.
    for (auto& [index, key] : m_mapDsskey) {
        auto* line = dynamic_cast<CDssKeyLine*>(key);
        if (line == nullptr || line->GetRealAccount() != account->GetAccountId()) continue;
        if (talk == nullptr || talk->session_by_key(line) == nullptr) return line;
    }
    return nullptr;
}

void CDssKeyModule::TurnLightOff(DssKey_Type type) {
    // Runs over the records instead of using ForEachKey, because GetDSSKey may add missing keys to
    // the map on the way.
    for (int i = 0; i < GetAllDsskeyNum(); ++i) {
        CDssKey* key = GetDSSKey(i, true);
        if (key != nullptr && (type == -1 || type == key->GetDsskeyType())) key->LightCtrl(0, false);
    }
}

void CDssKeyModule::ShowDsskey(const DssKeyLogicData& data) {
    DSSKEY_LOG(LOGSINK_DETAIL, "CDssKeyModule::ShowDsskey...\n");
    dsskeyUI_RefreshDsskey(data);
}

bool CDssKeyModule::IsValidDsskeyType(DssKey_Type type) {
    // The name table ends with a row whose name is null.
    for (const DssKeyTypeName* row = kDssKeyTypeNames; row->name != nullptr; ++row)
        if (row->type == type) return true;
    return false;
}
