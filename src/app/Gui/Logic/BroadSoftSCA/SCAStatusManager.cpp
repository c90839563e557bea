// The appearance picture of one account's shared line.
#include "SCAStatusManager.h"

#include <cerrno>
#include <cstdlib>

#include "AccountManager.h"
#include "SCALog.h"
#include "SCAManager.h"
#include "SCASeam.h"

namespace {

// One row ties a state to its text in a notification, its rank and its light type. A smaller
// priority is more important, so alerting (2) outranks active (7).
struct StateRow {
    BLF_STATUS_CODE state;
    const char* text;  // null: no text names it
    int priority;
    int light;  // -1: held-private, by the phone's calls
};

// The unknown row has to stay last, because RowOf falls back to the last row. Idle and unknown
// share priority 1000 so that neither displaces the other in a strict "less than" search; the
// starting value then decides which of the two is reported.
constexpr StateRow kStates[] = {
    {CN_BLA_STATUS_IDLE, "idle", 1000, 0},
    {CN_BLA_STATUS_SEIZED, "seized", 1, 2},
    {CN_BLA_STATUS_PROGRESSING, "progressing", 8, 2},
    {CN_BLA_STATUS_ALERTING, "alerting", 2, 5},
    {CN_BLA_STATUS_ACTIVE, "active", 7, 2},
    {CN_BLA_STATUS_HELD, "held", 6, 7},
    {CN_BLA_STATUS_HELD_PRIVATE, "held-private", 5, -1},
    {CN_BLA_STATUS_BRIDGE_ACITVE, "bridge-active", 3, 2},
    {CN_BLA_STATUS_BRIDGE_HELD, "bridge-held", 4, 15},
    {CN_BLA_STATUS_UNKOWN, nullptr, 1000, 0},
};

// Never fails: a state without a row of its own gets the unknown row, with priority 1000, light 0
// and no text.
const StateRow& RowOf(BLF_STATUS_CODE state) {
    for (const StateRow& row : kStates)
        if (row.state == state) return row;
    return kStates[sizeof kStates / sizeof kStates[0] - 1];
}

// These arrays include the terminating zero, so ParseSCANotify steps past a key with sizeof minus
// 1.
constexpr char kUriKey[] = "appearance-uri=";
constexpr char kIndexKey[] = "appearance-index=";
constexpr char kStateKey[] = "appearance-state=";

// Empty parts are dropped, so "a,,b," gives "a" and "b", and an empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The decimal number at the start of the text; -1 when there is none or it does not fit an int.
long IndexOf(const char* text) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE from an
    // earlier call would turn a good number into -1.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return -1;
    return value;
}

CAccount* AccountOf(int account) { return CAccountManager::GetInstance()->GetAccountByAccountId(account); }

}  // namespace

int CSCAStatusManager::Priority(BLF_STATUS_CODE state) { return RowOf(state).priority; }

// Held-private has no fixed light. It gives 7 when this phone has a call on a held-private
// appearance; otherwise the light follows the most important state among the phone's own calls.
// With the phone's only call active the result is 2, and with no call of its own it is 0, from the
// unknown row.
int CSCAStatusManager::LightType(BLF_STATUS_CODE state) const {
    const int light = RowOf(state).light;
    if (light >= 0) return light;
    if (GetSessionBySCAStatus(CN_BLA_STATUS_HELD_PRIVATE) != nullptr) return 7;
    const BLF_STATUS_CODE inPhone = GetHighSCAStatusInPhone();
    // The test for held-private keeps that row's -1 from reaching the key as a light type.
    return inPhone == CN_BLA_STATUS_HELD_PRIVATE ? 7 : RowOf(inPhone).light;
}

// The match is exact, including case and blanks: "held" is found, "Held" gives unknown. Rows with
// a null text are skipped because a string must not be compared with a null pointer.
BLF_STATUS_CODE CSCAStatusManager::StateOfText(const std::string& text) {
    for (const StateRow& row : kStates)
        if (row.text != nullptr && text == row.text) return row.state;
    return CN_BLA_STATUS_UNKOWN;
}

// The slots start as unknown, not idle, and GetFirstFreeIndex depends on that: it offers no
// appearance while slot 1 is unknown.
void CSCAStatusManager::InitBSSCAManager(int account) {
    m_iAccount = account;
    m_peAppearanceStatus.assign(kArrayStep, CN_BLA_STATUS_UNKOWN);
    m_iAppearanceNum = kArrayStep;
    ClearList();
    ClearCallInList();
}

// New slots are idle, so they can be handed out at once. The count must follow the vector's size,
// since the other methods use it as their bound.
void CSCAStatusManager::Grow(int count) {
    m_peAppearanceStatus.resize(m_peAppearanceStatus.size() + count, CN_BLA_STATUS_IDLE);
    m_iAppearanceNum = static_cast<int>(m_peAppearanceStatus.size());
}

void CSCAStatusManager::PrintAppearance() const {
    SCA_LOG("CSCAStatusManager::PrintAppearance()\n");
    for (int i = 0; i < m_iAppearanceNum; ++i) SCA_LOG("m_peAppearanceStatus[%d] = [%d]\n", i, m_peAppearanceStatus[i]);
}

// Appearances count from 1 and slots from 0, so index 1 reads slot 0. An index outside the array
// gives unknown.
BLF_STATUS_CODE CSCAStatusManager::GetStatusByIndex(int index) const {
    PrintAppearance();
    SCA_LOG("CSCAStatusManager::GetStatusByIndex(%d) m_iAppearanceNum(%d)\n", index, m_iAppearanceNum);
    return index >= 1 && index <= m_iAppearanceNum ? m_peAppearanceStatus[index - 1] : CN_BLA_STATUS_UNKOWN;
}

// The array grows in whole steps until the index fits: index 60 takes it from 25 to 50 to 75. The
// limit of 250 is a multiple of the step, so the array stops at exactly 250 slots however large an
// index the server sends.
void CSCAStatusManager::SetStatus2Array(int index, BLF_STATUS_CODE state) {
    SCA_LOG("CSCAStatusManager::SetStatus2Array index(%d) m_iAppearanceNum(%d)\n", index, m_iAppearanceNum);
    if (index < 1) return;
    if (index > kMaxAppearances) {
        SCA_LOG("[SCA] Appearance index[%d] above the limit[%d] skipped\n", index, kMaxAppearances);
        return;
    }
    while (m_iAppearanceNum < index) Grow(kArrayStep);
    m_peAppearanceStatus[index - 1] = state;
}

// Unlike SetStatus2Array this never grows the array; an index beyond it is ignored.
void CSCAStatusManager::SetFreeIndex(int index) {
    if (index >= 1 && index <= m_iAppearanceNum) m_peAppearanceStatus[index - 1] = CN_BLA_STATUS_IDLE;
}

// Returns the lowest idle appearance but does not reserve it: a second call gives the same index
// until that slot's state is changed.
int CSCAStatusManager::GetFirstFreeIndex() {
    PrintAppearance();
    if (m_iAppearanceNum == 0 || m_peAppearanceStatus[0] == CN_BLA_STATUS_UNKOWN) return 0;
    for (int i = 0; i < m_iAppearanceNum; ++i)
        if (m_peAppearanceStatus[i] == CN_BLA_STATUS_IDLE) return i + 1;
    // With 25 busy slots the array grows to 50 and 26 is returned; with 250 busy slots 275 would
    // pass the limit, so the answer is 0.
    if (m_iAppearanceNum + kArrayStep > kMaxAppearances) return 0;
    const int first = m_iAppearanceNum + 1;
    Grow(kArrayStep);
    return first;
}

// Starts from idle, so unknown slots never show through and an empty array gives idle. Active (7)
// together with alerting (2) gives alerting.
BLF_STATUS_CODE CSCAStatusManager::GetHighSCAStatus() const {
    BLF_STATUS_CODE high = CN_BLA_STATUS_IDLE;
    for (BLF_STATUS_CODE state : m_peAppearanceStatus)
        if (Priority(state) < Priority(high)) high = state;
    return high;
}

// Looks only at appearances that carry this phone's calls. It starts from unknown, and an idle
// slot does not displace that, so unknown means the phone has no call in a ranked state.
BLF_STATUS_CODE CSCAStatusManager::GetHighSCAStatusInPhone() const {
    BLF_STATUS_CODE high = CN_BLA_STATUS_UNKOWN;
    const sharedlinex_talk_t* talk = sca_talk();
    if (talk == nullptr || AccountOf(m_iAccount) == nullptr) return high;
    std::vector<int> indexes;
    talk->own_indexes(m_iAccount, indexes);
    for (int index : indexes) {
        // The indexes come from call records, not from this array, and a call without an
        // appearance has index 0.
        if (index < 1 || index > m_iAppearanceNum) continue;
        const BLF_STATUS_CODE state = m_peAppearanceStatus[index - 1];
        if (Priority(state) < Priority(high)) high = state;
    }
    return high;
}

// A true result requires the call logic's table, which is why UpDateLightInfo uses that table
// without a null check in this case.
bool CSCAStatusManager::IsSessionExistBySCAAccount() const {
    const sharedlinex_talk_t* talk = sca_talk();
    if (talk == nullptr) return false;
    for (int index = 1; index <= m_iAppearanceNum; ++index)
        if (talk->session_by_index(m_iAccount, index) != nullptr) return true;
    return false;
}

// An appearance can be in the wanted state because of a call on another phone; it then has no
// session here and the search goes on.
void* CSCAStatusManager::GetSessionBySCAStatus(BLF_STATUS_CODE state) const {
    const sharedlinex_talk_t* talk = sca_talk();
    if (talk == nullptr) return nullptr;
    for (int index = 1; index <= m_iAppearanceNum; ++index) {
        if (m_peAppearanceStatus[index - 1] != state) continue;
        if (void* session = talk->session_by_index(m_iAccount, index)) return session;
    }
    return nullptr;
}

// The first match is in list order, which is the order of the notification and not of the indexes.
// The list owns the result, so the pointer dies at the next ClearList or ParseSCANotify.
SCA_Info* CSCAStatusManager::GetFirstInfoByStatus(BLF_STATUS_CODE state) const {
    for (const auto& info : m_listInfo)
        if (info->eStatus == state) return info.get();
    return nullptr;
}

SCA_Info* CSCAStatusManager::GetScaInfoByIndex(int index) const {
    if (index < 1) return nullptr;
    for (const auto& info : m_listInfo)
        if (info->iIndex == index) return info.get();
    return nullptr;
}

bool CSCAStatusManager::BeShowSharedCalls() const {
    for (const auto& info : m_listInfo)
        if (info->eStatus != CN_BLA_STATUS_HELD_PRIVATE) return true;
    return false;
}

// The test relies on the numeric order of BLF_STATUS_CODE: moving a value in that enum changes
// which appearances are listed.
bool CSCAStatusManager::BeAddStatus2List(BLF_STATUS_CODE state) {
    return state >= CN_BLA_STATUS_ALERTING && state <= CN_BLA_STATUS_BRIDGE_HELD;
}

void CSCAStatusManager::Add2List(const SCA_Info& info) {
    m_listInfo.push_back(std::make_unique<SCA_Info>(info));
    SCA_LOG("[SCA] Add ScaInfo: index[%d] status[%d] display[%s] uri[%s]\n", info.iIndex, info.eStatus,
            info.strDisplay.c_str(), info.strURI.c_str());
}

// There is one detail per appearance, so a second call for the same index overwrites name and
// number. An empty name is accepted, an empty number is not. The list is created on demand because
// ClearCallInList leaves a null pointer.
void CSCAStatusManager::AddCallInInfo(int index, const std::string& name, const std::string& number) {
    if (index <= 0 || number.empty()) return;
    if (!m_pCallInList) m_pCallInList = std::make_unique<ScaCallInList>();
    SCA_CallIn_Info* entry = GetCallInInfoByIndex(index, false);
    if (entry == nullptr) {
        m_pCallInList->push_back(std::make_unique<SCA_CallIn_Info>());
        entry = m_pCallInList->back().get();
        entry->iIndex = index;
    }
    entry->strName = name;
    entry->strNumber = number;
}

SCA_CallIn_Info* CSCAStatusManager::GetCallInInfoByIndex(int index, bool take) {
    if (index <= 0 || !m_pCallInList) return nullptr;
    for (auto it = m_pCallInList->begin(); it != m_pCallInList->end(); ++it) {
        if ((*it)->iIndex != index) continue;
        if (!take) return it->get();
        // After the release the node holds a null pointer, so erasing it does not destroy the
        // detail. The caller must delete what it receives.
        SCA_CallIn_Info* taken = it->release();
        m_pCallInList->erase(it);
        return taken;
    }
    return nullptr;
}

// Keeps only details whose appearance is still listed, and puts them in the listed order. With
// details for 1, 2 and 3 and a list of 3 and 1, the result is 3, 1; detail 2 is destroyed with the
// old list.
void CSCAStatusManager::UpDateCallInList() {
    if (!m_pCallInList) return;
    if (m_listInfo.empty()) {
        ClearCallInList();
        return;
    }
    auto kept = std::make_unique<ScaCallInList>();
    for (const auto& info : m_listInfo) {
        for (auto it = m_pCallInList->begin(); it != m_pCallInList->end(); ++it) {
            if ((*it)->iIndex != info->iIndex) continue;
            kept->push_back(std::move(*it));
            // Erasing invalidates the iterator, so the inner loop has to end here.
            m_pCallInList->erase(it);
            break;
        }
    }
    m_pCallInList = std::move(kept);
}

// Four shapes are recognised: three quotes and "<", a name between doubled and single quotes, a
// name between backslash-escaped quotes, and a bare quote before "<". In each, open ends up at the
// "<" and the URI follows it. For the second shape, with the name Bob, the closing quote is at 5,
// the name is characters 2 to 4 and open is 6.
void CSCAStatusManager::ParseRemoteParty(std::string text, std::string& display, std::string& uri) {
    if (!text.empty() && text.back() == '"') text.pop_back();
    size_t open = std::string::npos;  // the position of "<"
    std::string name;
    if (text.compare(0, 4, "\"\"\"<") == 0) {
        open = 3;
    } else if (text.compare(0, 2, "\"\"") == 0) {
        const size_t quote = text.find('"', 2);
        if (quote != std::string::npos && text.compare(quote, 2, "\"<") == 0) {
            name = text.substr(2, quote - 2);
            open = quote + 1;
        }
    }
    if (open == std::string::npos && text.compare(0, 3, "\"\\\"") == 0) {
        const size_t slash = text.find('\\', 3);
        if (slash != std::string::npos && text.compare(slash, 3, "\\\"<") == 0) {
            name = text.substr(3, slash - 3);
            open = slash + 2;
        }
    }
    if (open == std::string::npos && text.compare(0, 2, "\"<") == 0) open = 1;
    // Nothing has been written yet, so the "Unknown" defaults set by ParseSCANotify survive an
    // unrecognised shape.
    if (open == std::string::npos) return;
    // Here open is the position of a "<" that was matched, so open + 1 is at most the length and
    // substr cannot throw.
    std::string target = text.substr(open + 1);
    target = target.substr(0, target.find(' '));
    target = target.substr(0, target.find('>'));
    // A recognised shape without a name sets the display to empty, replacing the caller's default.
    display = name.substr(0, kMaxDisplay);
    uri = target.substr(0, kMaxURI);
}

// Each text is a full picture, not a change to the last one: entries are separated by commas and
// their fields by semicolons. A missing or empty text returns before anything is cleared, so the
// previous picture stands.
bool CSCAStatusManager::ParseSCANotify(const char* text) {
    SCA_LOG("CSCAStatusManager::ParseSCANotify()\n");
    if (text == nullptr || *text == '\0') return false;
    // A copy: the caller's text (the message's extra data) stays as it is for its other readers.
    const std::string copy(text);
    ClearList();
    // Appearances the text does not name become idle. The array keeps its size.
    for (BLF_STATUS_CODE& state : m_peAppearanceStatus) state = CN_BLA_STATUS_IDLE;
    for (const std::string& entry : Split(copy, ',')) {
        SCA_Info info;
        info.strDisplay = "Unknown";
        info.strURI = "Unknown";
        for (const std::string& piece : Split(entry, ';')) {
            size_t at = piece.find(kUriKey);
            if (at != std::string::npos) {
                ParseRemoteParty(piece.substr(at + sizeof kUriKey - 1), info.strDisplay, info.strURI);
            } else if ((at = piece.find(kIndexKey)) != std::string::npos) {
                const long index = IndexOf(piece.c_str() + at + sizeof kIndexKey - 1);
                // Limiting before the cast matters where long is wider than int: 4294967297 would
                // otherwise narrow to 1 and overwrite appearance 1. It becomes 251 and is skipped
                // below.
                info.iIndex = index > kMaxAppearances ? kMaxAppearances + 1 : static_cast<int>(index);
            } else if ((at = piece.find(kStateKey)) != std::string::npos) {
                info.eStatus = StateOfText(piece.substr(at + sizeof kStateKey - 1));
            }
        }
        // An entry without an index keeps the default 0, and one without a number has -1; neither
        // names a slot.
        if (info.iIndex <= 0) continue;
        if (info.iIndex > kMaxAppearances) {
            SCA_LOG("[SCA] Appearance index above the limit[%d] skipped\n", kMaxAppearances);
            continue;
        }
        // If an index occurs twice, the later state stays in the array, while GetScaInfoByIndex
        // finds the earlier listed entry.
        SetStatus2Array(info.iIndex, info.eStatus);
        if (BeAddStatus2List(info.eStatus)) Add2List(info);
    }
    // The lights come after the loop because the choice of light reads the whole array.
    UpDateLightInfo();
    CSCAManager::GetInstance()->FlashShowMenu(m_iAccount);
    SCA_LOG("CSCAStatusManager::ParseSCANotify() end\n");
    return true;
}

// A null key is accepted, so UpDateLightInfo can pass on the unbound key unchecked. The light type
// may be derived from other appearances, but the key still receives the state itself.
void CSCAStatusManager::LightCtrlSCADsskey(void* lineKey, BLF_STATUS_CODE state) const {
    const sharedlinex_keys_t* keys = sca_keys();
    if (lineKey == nullptr || keys == nullptr) return;
    const int light = LightType(state);
    SCA_LOG("[SCA]: LightCtrl [%d]\n", light);
    keys->light_ctrl(lineKey, light, state == CN_BLA_STATUS_ALERTING);
    SCA_LOG("[SCA]: SetLightStatus [%d]\n", state);
    keys->set_light_status(lineKey, state, 1);
}

// With calls on this phone, each call's key shows its own appearance. Without any, the unbound
// line key shows the most important state of the whole line.
void CSCAStatusManager::UpDateLightInfo() {
    SCA_LOG("CSCAStatusManager::UpDateLightInfo ...\n");
    CAccount* account = AccountOf(m_iAccount);
    if (account == nullptr) {
        SCA_LOG("[SCA]: Can't get account object by lineID[%d]\n", m_iAccount);
        return;
    }
    const sharedlinex_keys_t* keys = sca_keys();
    const sharedlinex_talk_t* talk = sca_talk();
    if (IsSessionExistBySCAAccount()) {
        // Unknown gives light 0, so the unbound key does not show a line state beside the keys
        // that carry the calls.
        if (keys != nullptr) LightCtrlSCADsskey(keys->unbound_line_key(account), CN_BLA_STATUS_UNKOWN);
        for (int index = 1; index <= m_iAppearanceNum; ++index) {
            void* session = talk->session_by_index(m_iAccount, index);
            if (session == nullptr) continue;
            void* key = talk->line_key_of_session(session, false);
            if (key == nullptr) {
                SCA_LOG("[SCA] Can't get dsskey by session. Try to get from host session ...\n");
                key = talk->line_key_of_session(session, true);
            }
            const BLF_STATUS_CODE state = m_peAppearanceStatus[index - 1];
            SCA_LOG("[SCA] Update SCA dsskey status when session exist. DssKey[%p] Status[%d]\n", key, state);
            if (key != nullptr) LightCtrlSCADsskey(key, state);
        }
        return;
    }
    void* key = keys != nullptr ? keys->unbound_line_key(account) : nullptr;
    if (key == nullptr) return;
    const BLF_STATUS_CODE high = GetHighSCAStatus();
    SCA_LOG("[SCA]: GetHighSCAStatus [%d]\n", high);
    // Set only on this path, so GetCurrentSCAStatus keeps its last value while the phone has calls
    // on the line.
    m_eCurrentStatus = high;
    LightCtrlSCADsskey(key, high);
}

// Without the account or the keys' table the notification is dropped, not kept for later.
void CSCAStatusManager::ProcessCallParkNotif(bool on) const {
    SCA_PARK_LOG("CSCAStatusManager::ProcessCallParkNotif...bOn[%d]\n", on ? 1 : 0);
    if (AccountOf(m_iAccount) == nullptr) {
        SCA_PARK_LOG("[SCA]: Can't get account object by lineID[%d]\n", m_iAccount);
        return;
    }
    if (const sharedlinex_keys_t* keys = sca_keys()) keys->call_park_notif(m_iAccount, on);
}
