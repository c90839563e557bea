#pragma once
// What the shared call appearance asks of the call logic and of the keys. Both link this library,
// so it links neither: each exports one table, found at run time among the program's libraries.
// While one is not there its answers are those of a phone without it (no call record read, no
// call on any appearance, no key to light).
//   extern "C" const sharedlinex_talk_t* sharedlinex_talk(void);
//   extern "C" const sharedlinex_keys_t* sharedlinex_keys(void);
#include <vector>

class CAccount;

// The fields of a call record (CCallInfo) that seizing reads.
struct sca_call_fields_t {
    int call_id = -1;
    CAccount* account = nullptr;
    int index = 0;             // appearance index, 0 when none
    bool uses_line = false;    // the call uses the shared line
    bool seized = false;
};

struct sharedlinex_talk_t {
    // The call record's fields; false for a null record.
    bool (*call_fields)(void* call, sca_call_fields_t& out);
    // Records the requested seized state in the call record.
    void (*set_seized)(void* call, bool seized);
    // CSessionManager::GetSessionByBLAIndex: the account's call on that appearance (null: none).
    void* (*session_by_index)(int account, int index);
    // The appearance indexes of the phone's single calls whose record belongs to the account.
    void (*own_indexes)(int account, std::vector<int>& out);
    // The line key bound to the session (host: to the session's host session); null when there is
    // none or it is not a line key.
    void* (*line_key_of_session)(void* session, bool host);
};

struct sharedlinex_keys_t {
    // CDssKeyManager::GetUnboundLineDsskey when it is a line key; null otherwise.
    void* (*unbound_line_key)(CAccount* account);
    // CDssKeyLine::LightCtrl and SetLightStatus.
    void (*light_ctrl)(void* lineKey, int type, bool flag);
    void (*set_light_status)(void* lineKey, int state, int on);
    // dsskey_ProcessCallParkNotif.
    void (*call_park_notif)(int account, bool parked);
};

constexpr char SHAREDLINEX_TALK[] = "sharedlinex_talk";
constexpr char SHAREDLINEX_KEYS[] = "sharedlinex_keys";
typedef const sharedlinex_talk_t* (*sharedlinex_talk_fn)();
typedef const sharedlinex_keys_t* (*sharedlinex_keys_fn)();

// The tables, looked up until found; null while the program lacks that library.
const sharedlinex_talk_t* sca_talk();
const sharedlinex_keys_t* sca_keys();
