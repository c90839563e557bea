// Account helpers: counts, the account loop, line state texts, SIP servers and calls.
#include "WebAccountHelpers.h"

#include <cstdio>
#include <cstring>

#include "WebPageDefs.h"
#include "boardctl.h"
#include "knobstore.h"
#include "orv_registry.h"
#include "pagelog.h"

namespace {

// Accounts of the phone models by model code: in general and when "AccountNum" is "1".
struct ModelAccounts {
    // Compared with the code GetPhoneType returns; GetAccountMax takes the first row that matches.
    int phoneType;
    int accounts;
    int accountsWhenNumSet;
};
// With "AccountNum" at "1", code 32 goes from 3 accounts to 13 and code 35 from 6 to 16; the other
// rows give the same count either way.
constexpr ModelAccounts kModels[] = {
    {BOARDCTL_PHONE_TYPE_MERLIN, 6, 6},
    {28, 2, 2},
    {29, 3, 3},
    {32, 3, 13},
    {35, 6, 16},
};
constexpr int kOtherModelAccounts = 3;
// Bounds GetSipServerHost only. It is independent of GetAccountMax, which can return up to 16.
constexpr int kAccountFiles = 6;  // sipAccount0.cfg .. sipAccount5.cfg
constexpr int kAccountStateTimeoutMs = 3000;
// The same number as the index of the first "Registered" in kStatusTexts. State 5 shows the same
// text, but GetAccountID does not accept it.
constexpr LRESULT kRegistered = 2;

// The line state is the index, so the order is fixed. The longest text, "Register Failed", has 15
// characters and with its terminator exactly fills the 16 bytes callers provide; a longer one
// would overrun them.
const char* const kStatusTexts[] = {"Disabled",     "Registering", "Registered", "Register Failed",
                                    "Unregistered", "Registered",  "Inexistence"};

// The value, or `fallback` when it is empty.
std::string value_or(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

}  // namespace

std::string AccountFilePath(int account) {
    // The fixed parts take 32 characters and an int at most 11, so the path fits whatever the
    // account number.
    char file[64];
    std::snprintf(file, sizeof file, "%s%d%s", "/config/user/voip/sipAccount", account, ".cfg");
    return file;
}

int GetAccountMax() {
    const int phoneType = GetPhoneType();
    const bool numSet = configParser_GetConfigString("AccountNum") == "1";
    for (const ModelAccounts& model : kModels) {
        if (model.phoneType == phoneType) return numSet ? model.accountsWhenNumSet : model.accounts;
    }
    return kOtherModelAccounts;
}

TMPL_loop* GetAccountLoop(const char* current, bool withAuto) {
    // A null choice becomes the empty text, which equals no index, so no row is selected.
    const std::string selected = current != nullptr ? current : "";
    TMPL_loop* loop = nullptr;
    if (withAuto) {
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "index", "-1", "accountno", "Auto", "selected",
                                                   selected == "-1" ? "1" : "0", nullptr));
    }
    const int accounts = GetAccountMax();
    for (int i = 0; i < accounts; ++i) {
        const std::string index = std::to_string(i);
        // Indexes count from 0 and shown names from 1: index "0" is "Account1".
        const std::string name = "Account" + std::to_string(i + 1);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "index", index.c_str(), "accountno", name.c_str(),
                                                   "selected", selected == index ? "1" : "0", nullptr));
    }
    return loop;
}

void MapAccountStatusToString(char* text, int status) {
    if (text == nullptr) return;
    // The range test keeps the table access in bounds: -1 or 7 gives "Unknown".
    const bool known = status >= 0 && status < static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0]);
    std::strcpy(text, known ? kStatusTexts[status] : "Unknown");
}

int GetSipServerHost(std::string& host, std::string& port, int account) {
    if (account < 0 || account >= kAccountFiles) return 0;
    const std::string file = AccountFilePath(account);
    WebDebug::info("GetSipServerHost : account = %d", account);
    WebDebug::info("sipAccountFile = %s", file.c_str());
    _HREGISTRY_* first = registryOpen(file.c_str(), "sipserver1");
    _HREGISTRY_* second = registryOpen(file.c_str(), "sipserver2");
    const std::string server1 = ORV_SubClass::registryGetString(first, "server", "");
    const std::string server2 = ORV_SubClass::registryGetString(second, "server", "");
    WebDebug::info("server1 = %s, server2 = %s", server1.c_str(), server2.c_str());
    if (!server1.empty()) {
        // Host and port come from the same section, so the port of one server is never paired with
        // the host of the other.
        host = server1;
        port = value_or(ORV_SubClass::registryGetString(first, "port", ""), "5060");
    } else if (!server2.empty()) {
        host = server2;
        port = value_or(ORV_SubClass::registryGetString(second, "port", ""), "5060");
    } else {
        // Reached only when both server sections are empty. The defaults make the result 1 even
        // for an account with no server stored.
        _HREGISTRY_* legacy = registryOpen(file.c_str(), "account");
        host = value_or(ORV_SubClass::registryGetString(legacy, "SIPServerHost", ""), "0.0.0.0");
        port = value_or(ORV_SubClass::registryGetString(legacy, "SIPServerPort", ""), "5060");
    }
    return 1;
}

int GetAccountID(const char* address) {
    if (address == nullptr) return -1;
    const HTHREAD phone = msgGetThreadByName(kPhoneThread);
    if (phone == 0) return -1;
    const int accounts = GetAccountMax();
    for (int i = 0; i < accounts; ++i) {
        // Accounts are asked one after the other, each with its own time limit. Any answer but
        // kRegistered skips the account before its settings are read.
        if (msgSendMsgToThreadTimeoutEx(phone, PHONE_MSG_GET_ACCOUNT_STATE, i, 0, 0, nullptr,
                                        kAccountStateTimeoutMs) != kRegistered) {
            continue;
        }
        std::string host;
        std::string port;
        GetSipServerHost(host, port, i);
        const std::string user = configParser_GetConfigString(configParser_GetAccountConfigName("AccountUserName", i));
        // An exact, case-sensitive comparison without the port: user "101" on server "pbx" matches
        // "101@pbx". The lowest matching index wins.
        if (user + "@" + host == address) return i;
    }
    return -1;
}

bool sendMakeCallMsg(unsigned wParam, int lParam, const char* number, bool wait) {
    if (number == nullptr) {
        WebDebug::warn("sendMakeCallMsg para error");
        return false;
    }
    const HTHREAD phone = msgGetThreadByName(kPhoneThread);
    if (phone == 0) {
        WebDebug::warn("sendMakeCallMsg: no %s", kPhoneThread);
        return false;
    }
    // The size counts the terminator, so "101" travels as 4 bytes and arrives as a complete C
    // string.
    const int size = static_cast<int>(std::strlen(number) + 1);
    if (!wait) {
        // No reply is awaited here, so true says nothing about whether a call was made.
        msgPostMsgToThreadEx(phone, PHONE_MSG_MAKE_CALL, wParam, lParam, size, number);
        return true;
    }
    return msgSendMsgToThreadEx(phone, PHONE_MSG_MAKE_CALL, wParam, lParam, size, number) != 0;
}
