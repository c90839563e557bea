#pragma once
// What the call centre asks of the accounts and of the call logic. Both libraries link the call
// centre, so it links neither: each exports one table, found at run time among the program's
// libraries.
//   extern "C" const agentdeskx_accounts_t* agentdeskx_accounts(void);   (libAccount)
//   extern "C" const agentdeskx_talk_t* agentdeskx_talk(void);           (libTalk)
#include <string>

struct CallOut_Param;

struct agentdeskx_accounts_t {
    // The account manager knows the account.
    bool (*exists)(int account);
    // The first usable account with the ACD switch on, or with the hoteling switch on; else -1.
    int (*acd_account_id)();
    int (*hoteling_account_id)();
    // The account's switches ("AccountEnableACD", "AccountEnableHoteling"); false when unknown.
    bool (*acd_switch)(int account);
    bool (*hoteling_switch)(int account);
    // The account's SIP server name; empty when unknown.
    std::string (*server_name)(int account);
    // CAccount::PostSIPClientThreadMsgEx of the account; false when unknown.
    bool (*post)(int account, int id, unsigned wParam, int lParam, int size, const void* data);
};

struct agentdeskx_talk_t {
    // talkLogic_CallOut.
    bool (*call_out)(const std::string& number, const std::string& name, int account, CallOut_Param* param);
};

constexpr char AGENTDESKX_ACCOUNTS[] = "agentdeskx_accounts";
constexpr char AGENTDESKX_TALK[] = "agentdeskx_talk";
typedef const agentdeskx_accounts_t* (*agentdeskx_accounts_fn)();
typedef const agentdeskx_talk_t* (*agentdeskx_talk_fn)();

// The tables, looked up once found; null while the program lacks the library.
const agentdeskx_accounts_t* callcenter_accounts();
const agentdeskx_talk_t* callcenter_talk();

// The account manager knows the account (-1 and unknown ids: false).
bool callcenter_account_exists(int account);
// Posts to the account's worker through the accounts' table; false for an unknown account.
bool callcenter_post(int account, int id, unsigned wParam, int lParam, int size = 0, const void* data = nullptr);
