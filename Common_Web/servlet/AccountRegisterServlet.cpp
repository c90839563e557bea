// AccountRegisterServlet: account keys, server sections, the legacy view and the line state.
#include "AccountRegisterServlet.h"

#include <cstring>
#include <string>
#include <vector>

#include "WebAccountHelpers.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "knobstore.h"
#include "orv_registry.h"
#include "pagelog.h"

namespace {

// The password is missing on purpose from this table, which serves both load and store:
// storeValues writes it separately and the load does not send it. "AccountTransport" is stored
// here as an account key and again in both server sections.
const char* const kAccountKeys[] = {"AccountEnable",       "AccountLabel",          "AccountDisplayName",
                                    "AccountRegisterName", "AccountUserName",       "AccountOutboundSwitch",
                                    "AccountTransport",    "AccountStunSwitch",     "AccountStunServerHost",
                                    "AccountSTUNPort"};
const char* const kNavigation[] = {"account-register", "account-basic", "account-codec", "account-adv"};
const char* const kItems[] = {"SwitchAccount",
                              "RegisterLineActive",
                              "RegisterAccountLabel",
                              "RegisterDisplayName",
                              "RegisterName",
                              "RegisterUserName",
                              "RegisterSipServer",
                              "RegisterAccountPassword",
                              "RegisterEnabledOutboundProxyServer",
                              "RegisterOutboundProxyServer",
                              "RegisterTransportItem",
                              "RegisterBackupOutboundProxyServer",
                              "RegisterNATTraversal",
                              "RegisterSTUNServer"};
// Offered besides loading and writing, and declared as reading only; runOperation carries it out.
constexpr ConfigPageServlet::Operation kOperations[] = {{"askstatus", ConfigPageServlet::Access::Read}};

// The longest time that loading the page waits for the phone thread to tell the account's state.
constexpr int kAccountStateTimeoutMs = 3000;
constexpr std::size_t kShortFieldSize = 16;    // ports and expiry times of the sections
constexpr std::size_t kLegacyFieldSize = 512;  // values of the legacy view
constexpr std::size_t kStateTextLength = 2;    // "-1", "0" ... "99"
constexpr std::size_t kStatusTextSize = 16;

// A value of the account file shown on the page, escaped and cut to a field of `size` bytes.
std::string section_value(_HREGISTRY_* section, const char* key, const char* fallback, std::size_t size = 0) {
    const std::string value = static_cast<const char*>(GetStringAndReplaceChar(section, key, fallback));
    // The default size of 0 means the value is returned whole, as for server names.
    if (size == 0) return value;
    // The size includes the terminating zero, so a 16-byte field shows 15 characters at most.
    std::vector<char> field(size);
    CopyEscapedText(value, field.data(), size);
    return field.data();
}

// The legacy view: server 1 and the outbound proxy kept in account keys.
struct LegacyValue {
    const char* key;
    const char* variable;
};
// Uses the same variable names as the section branch of addPageVariables, so the page's template
// does not depend on where the values come from.
constexpr LegacyValue kLegacyView[] = {
    {"AccountSIPServerHost", "server1"},         {"AccountSIPServerPort", "port1"},
    {"AccountTransport", "AccountTransport"},    {"AccountExpire", "expires1"},
    {"AccountOutboundProxy", "AccountOutboundProxy"}, {"AccountOutboundPort", "AccountOutboundPort"},
};

// A key of a section and the form field it is written from.
struct SectionField {
    const char* key;
    const char* field;
};
const SectionField kOutboundFields[] = {{"server", "AccountOutboundProxy"}, {"port", "AccountOutboundPort"}};
// The transport comes from a field that the second server's table names too: both servers get the
// one transport chosen on the page.
const SectionField kServer1Fields[] = {{"server", "server1"},
                                       {"port", "port1"},
                                       {"expires", "expires1"},
                                       {"transport", "AccountTransport"},
                                       {"RetryCounts", "RetryCounts1"}};
const SectionField kServer2Fields[] = {{"server", "server2"},
                                       {"port", "port2"},
                                       {"expires", "expires2"},
                                       {"transport", "AccountTransport"},
                                       {"RetryCounts", "RetryCounts2"}};

// Writes the posted fields into a section of the account file (made when missing) and flushes
// it. A value with a line break would add lines the SIP program reads: it is not written.
template <std::size_t N>
void write_section(HttpRequest* request, const std::string& file, const char* section, const SectionField (&fields)[N]) {
    // Null when the section does not exist yet. It is then made by the first value that can be
    // stored, so a post without any of the fields creates no empty section.
    _HREGISTRY_* handle = registryOpen(file.c_str(), section);
    for (const SectionField& field : fields) {
        const char* value = request->getParameter(field.field);
        // A field missing from the post leaves its stored value untouched; an empty one is written
        // as empty.
        if (value == nullptr) continue;
        // Only the offending field is skipped and the rest of the section is still written. The
        // log names the key and section but not the value.
        if (std::strpbrk(value, "\r\n") != nullptr) {
            WebDebug::warn("AccountRegisterServlet: %s of [%s] holds a line break, not stored", field.key, section);
            continue;
        }
        if (handle == nullptr) {
            // Writes by file and section name, which needs no handle, then opens the section so
            // that the remaining fields take the other branch. Should the opening fail again, the
            // next field comes back here.
            orvSetRegistryString(file.c_str(), section, field.key, value);
            handle = registryOpen(file.c_str(), section);
        } else {
            registrySetString(handle, field.key, value);
        }
    }
    // One flush after the last field covers the whole section. A null handle means that there is
    // no open section to flush.
    if (handle != nullptr) registryFlush(handle);
}

}  // namespace

// The same ten account keys are loaded and written; server, proxy and password values are added by
// the overrides below. The literal counts must match the tables.
AccountRegisterServlet::AccountRegisterServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "account-register";
    page.keyType = FILETYPE_ACCOUNT;
    page.logName = "AccountRegisterServlet";
    page.loadKeys = {kAccountKeys, 10};
    page.writeKeys = {kAccountKeys, 10};
    page.navigationKeys = {kNavigation, 4};
    page.itemKeys = {kItems, 14};
    page.area = ST_ACCOUNT;
    page.moreOperations = {kOperations, 1};
    return page;
}()) {}

// Combines the line state from the phone thread with values from the account file, or from the
// older account keys when the file names no server.
TMPL_varlist* AccountRegisterServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    const LRESULT state = msgSendMsgToThreadTimeoutEx(msgGetThreadByName(kPhoneThread), PHONE_MSG_GET_ACCOUNT_STATE,
                                                      account, 0, 0, nullptr, kAccountStateTimeoutMs);
    // The mapping is given no size, so each of its texts must fit 16 bytes with the terminating
    // zero.
    char status[kStatusTextSize];
    MapAccountStatusToString(status, static_cast<int>(state));

    const std::string file = AccountFilePath(account);
    WebDebug::info("load sipAccountFile = %s", file.c_str());
    _HREGISTRY_* server1 = registryOpen(file.c_str(), "sipserver1");
    _HREGISTRY_* server2 = registryOpen(file.c_str(), "sipserver2");
    // Either server is enough to leave the legacy view: with only the second one set, the sections
    // are shown and "server1" stays empty.
    const bool legacy = section_value(server1, "server", "").empty() && section_value(server2, "server", "").empty();
    if (legacy) {
        for (const LegacyValue& value : kLegacyView) {
            char text[kConfigValueSize];
            // Starts as an empty text, so a key that yields nothing shows as an empty field
            // instead of leftover stack contents.
            text[0] = '\0';
            readConfigOperate(FILETYPE_ACCOUNT, value.key, text, account);
            std::vector<char> field(kLegacyFieldSize);
            CopyEscapedText(text, field.data(), kLegacyFieldSize);
            list = TMPL_add_var(list, value.variable, field.data(), nullptr);
        }
    } else {
        _HREGISTRY_* outbound = registryOpen(file.c_str(), "outboundProxy1");
        // The fallbacks apply per key: a section holding a server but no port shows 5060, the
        // standard SIP port. The transport is taken from the first server alone, since a save
        // writes the same choice to both.
        list = TMPL_add_var(list, "AccountOutboundProxy", section_value(outbound, "server", "").c_str(),
                            "AccountOutboundPort", section_value(outbound, "port", "5060", kShortFieldSize).c_str(),
                            "server1", section_value(server1, "server", "").c_str(), "port1",
                            section_value(server1, "port", "5060", kShortFieldSize).c_str(), "AccountTransport",
                            section_value(server1, "transport", "0", kShortFieldSize).c_str(), "expires1",
                            section_value(server1, "expires", "3600", kShortFieldSize).c_str(), nullptr);
    }
    // Added in both views because the legacy table has no entry for the second server or the retry
    // counts. In the legacy view "server2" is therefore empty.
    list = TMPL_add_var(list, "RetryCounts1", section_value(server1, "RetryCounts", "3", kShortFieldSize).c_str(),
                        "server2", section_value(server2, "server", "").c_str(), "port2",
                        section_value(server2, "port", "5060", kShortFieldSize).c_str(), "expires2",
                        section_value(server2, "expires", "3600", kShortFieldSize).c_str(), "RetryCounts2",
                        section_value(server2, "RetryCounts", "3", kShortFieldSize).c_str(), "AccountStatus", status,
                        nullptr);
    return list;
}

// Writes the account keys first, then the password, then the three sections of the account file.
int AccountRegisterServlet::storeValues(HttpRequest* request, int account) {
    int changed = writeConfigOperate(FILETYPE_ACCOUNT, kAccountKeys, 10, request, account);
    const char* password = request->getParameter("AccountPassword");
    // The placeholder coming back means that the password was not edited. Without this comparison
    // a save of any other field would overwrite the real password with it.
    if (password != nullptr && std::strcmp(password, kSecretPlaceholder) != 0 &&
        writeConfigOperate(FILETYPE_ACCOUNT, "AccountPassword", password, account) > 0) {
        changed = 1;
    }
    const std::string file = AccountFilePath(account);
    WebDebug::info("write sipAccountFile = %s", file.c_str());
    // The values shown in the legacy view return under these same field names. Saving thus copies
    // them into the sections, and once a server is stored there the next load leaves the legacy
    // view; the old server keys themselves are not written here.
    write_section(request, file, "outboundProxy1", kOutboundFields);
    write_section(request, file, "sipserver1", kServer1Fields);
    write_section(request, file, "sipserver2", kServer2Fields);
    return changed;
}

// Passes the declared operation on to askStatus; an unknown name does nothing and returns 0.
int AccountRegisterServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    return std::strcmp(name, "askstatus") == 0 ? askStatus(request, response) : 0;
}

// Answers with the bare state number as the whole response, not with a page. The status text shown
// on load comes from addPageVariables instead.
int AccountRegisterServlet::askStatus(HttpRequest* request, HttpResponse* response) {
    const char* text = request->getParameter("acc");
    // Refused without an answer, because the conversion would otherwise take a missing parameter
    // for account 0 and report the wrong line.
    if (text == nullptr) {
        WebDebug::warn("AccountRegisterServlet::askStatus() para error");
        return 0;
    }
    const int account = accountNumber(text);
    LRESULT state = 0;  // disabled
    // Only the exact text "1" counts as enabled. For any other value the phone thread is not asked
    // and the answer stays 0.
    if (configParser_GetConfigString(configParser_GetAccountConfigName("AccountEnable", account)) == "1") {
        state = msgSendMsgToThread(msgGetThreadByName(kPhoneThread), PHONE_MSG_GET_ACCOUNT_STATE, account, 0);
    }
    // At most two characters, as the page's state field holds.
    const std::string answer = std::to_string(state).substr(0, kStateTextLength);
    // The cut keeps the leading characters: -1 gives "-1", 7 gives "7", while 123 would give "12".
    // States therefore have to stay between -9 and 99 to arrive whole.
    response->print("%s", answer.c_str());
    return 1;
}

// Hands a new servlet to the caller, who owns it, under an unmangled C name.
extern "C" HttpServlet* createAccountRegisterServlet() { return new AccountRegisterServlet(); }
