#pragma once
// What forwarding and do-not-disturb ask of the libraries above them. The accounts, the common
// units, the programmable keys and the call logic link this library, so it does not link them:
// each exports one table of entries, found at run time among the program's libraries.
//   extern "C" const divertquietx_accounts_t* divertquietx_accounts(void);  (libAccount)
//   extern "C" const divertquietx_units_t* divertquietx_units(void);        (sundries)
//   extern "C" const divertquietx_keys_t* divertquietx_keys(void);          (funckeys)
//   extern "C" const divertquietx_talk_t* divertquietx_talk(void);          (libTalk)
// While a library is not there its answers are: no default account (-1), no line state (-1), no
// account address; nothing sent (0) and no status entry; no key relit; no call session.
#include <string>

class CCodeInfo;

struct divertquietx_accounts_t {
    // acc_GetDefaultAccountID() and acc_GetState(account).
    int (*default_account_id)();
    int (*state)(int account);
    // The user name and server name of the account that CAccountManager::GetAccountByAccountId
    // gives; false, both untouched, without one.
    bool (*address)(int account, std::string& user, std::string& server);
};

struct divertquietx_units_t {
    // CFeatureCode::SendOnCode, SendOffCode, SendForwardOnCode and IsSkipCodeSend.
    bool (*send_on_code)(int account, CCodeInfo& codes);
    bool (*send_off_code)(int account, CCodeInfo& codes);
    bool (*send_forward_on_code)(int account, CCodeInfo& codes, const std::string& target);
    bool (*is_skip_code_send)(int kind, int account);
    // CommonUnits_SyncToServer(kind, account, data), CommonUnits_AddStatus and _RemoveStatus.
    bool (*sync_to_server)(int kind, int account, void* data);
    void (*add_status)(int status, const std::string& text);
    void (*remove_status)(int status);
};

struct divertquietx_keys_t {
    // dsskey_UpdateDNDLight(), dsskey_UpdateStatusByDNDOrFWDChanged(account),
    // dsskey_UpdateFWDLight() and dsskey_UpDataCustomFWDLight().
    void (*update_dnd_light)();
    bool (*update_status_by_dnd_or_fwd_changed)(int account);
    void (*update_fwd_light)();
    void (*update_custom_fwd_light)();
};

struct divertquietx_talk_t {
    // talkLogic_SessionExist(ignoreAutoRedial).
    bool (*session_exist)(bool ignoreAutoRedial);
};

constexpr char DIVERTQUIETX_ACCOUNTS[] = "divertquietx_accounts";
constexpr char DIVERTQUIETX_UNITS[] = "divertquietx_units";
constexpr char DIVERTQUIETX_KEYS[] = "divertquietx_keys";
constexpr char DIVERTQUIETX_TALK[] = "divertquietx_talk";

// The tables, each looked up until it is found; null while the program has no such library.
const divertquietx_accounts_t* divertquiet_accounts();
const divertquietx_units_t* divertquiet_units();
const divertquietx_keys_t* divertquiet_keys();
const divertquietx_talk_t* divertquiet_talk();
