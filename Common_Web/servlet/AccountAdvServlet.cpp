// AccountAdvServlet: the advanced keys, the voice-mail number and the signalling key.
#include "AccountAdvServlet.h"

#include <cstring>
#include <string>

#include "WebAccountHelpers.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// The advanced keys but the signalling key, which never reaches the page.
const char* const kKeys[] = {
    "AccountExpire",           "AccountPrecondition",         "AccountSubsribeRegister",
    "AccountSubsribeMWI",      "AccountSubscribeMWIExpire",   "AccountCIDSource",
    "AccountEnableSessionTimer", "AccountSessionExpires",     "AccountSessionRefresher",
    "AccountEnableUserEqualPhone", "AccountSrtpEncryption",   "AccountPtime",
    "AccountBLFListBargeInCode", "AccountBLAType",            "AccountDialogPickup",
    "AccountBLANumber",        "AccountBLASubscribePeriod",   "AccountRegisterMAC",
    "AccountRegisterLine",     "AccountRegFailRetryInterval", "AccountSignalEncode",
    "AccountConfType",         "AccountConfURI",              "AccountSubscribeACDExpire",
    "Accountearlymedia",       "AccountSIPServerType",        "AccountMusicServerUri",
    "AccountDefaultT1",        "AccountDefaultT2",            "AccountDefaultT4",
    "AccountSubscribePeriod",  "AccountDTMFType",             "AccountDTMFInfoType",
    "AccountDTMFPayload",      "AccountNATEnableUDPUpdate",   "AccountNATUDPUpdateTime",
    "AccountMinRTPPort",       "AccountMaxRTPPort",           "AccountNATRport",
    "AccountBLFListURL",       "AccountSIPListenPort",        "AccountEnable100Rel",
    "AccountSubscribeMWIToVM", "AccountBLFListCode",          "AccountDPickupCode",
    "AccountGPickupCode",      "AccountDisableAlertInfoURL",  "AccountUnRegisterOnReboot",
    "AccountEnableOutDialogBLF"};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];
static_assert(kKeyCount == 49, "the advanced keys besides the signalling key");
// Kept out of kKeys so that the table-driven load and store never touch it; addPageVariables and
// storeValues handle this key by themselves.
constexpr const char* kSignalKey = "AccountSignalEncodeKey";
constexpr const char* kVoiceMailKey = "AccountVoiceMailNumber";
// The variable of the page when it is loaded; for the post the account number is appended, so
// account 2 sends "MessageVoiceNumber2".
constexpr const char* kVoiceMailField = "MessageVoiceNumber";
// Counted in stored characters, before special ones are replaced for the page.
constexpr std::size_t kVoiceMailLength = 255;

const char* const kNavigation[] = {"account-codec", "account-basic", "account-adv"};
const char* const kItems[] = {
    "SwitchAccount",          "AdvUDPKeepAlive",          "AdvLocalSIPPort",         "AdvRport",
    "AdvSipSessionTimer",     "AdvSubscribePeriod",       "AdvDTMFItems",            "AdvReliableRetransmission",
    "AdvEnablePrecondition",  "AdvSubscribeRegister",     "AdvMWIItems",             "AdvCallerIDHeader",
    "AdvUseSessionTimer",     "AdvSessionTimer",          "AdvSessionRefresher",     "AdvUserEqualPhone",
    "AdvVoiceEncryption",     "AdvPtimeItem",             "AdvBLFListURI",           "AdvBlfListCode",
    "AdvDialogInfoCallPickup", "AdvBLASubscriptionPeriod", "AdvShareLine",           "AdvBLANumber",
    "AdvSIPSendMAC",          "AdvSIPSendLine",           "AdvSIPRegRetryTimer",     "AdvEnableSignalEncode",
    "AdvSignalEncodeKey",     "AdvConferenceType",        "AdvConferenceUri",        "AdvACDSubscripPeriod",
    "AdvSIPServerType",       "AdvEarlymedia",            "AdvMusicServerURI",       "AdvBLFListBargeInCode",
    "AdvDirectCallPickupCode", "AdvGroupCallPickupCode",  "AdvDistinctiveRingTones", "AdvUnregisterOnReboot",
    "AdvOutDialogBLF",        "AdvVoiceMail"};
constexpr int kItemCount = sizeof kItems / sizeof kItems[0];
// Fails the build when a name is added or lost without the count being changed on purpose. It also
// catches a forgotten comma, which would silently join two neighbouring names into one.
static_assert(kItemCount == 42, "the advanced page's items");

constexpr const char* kNoSuchAccount = "no such account!";

// Accounts count from 0, so with a maximum of 16 the last one accepted is 15 and 16 is refused.
// Both the load and the write path rely on this test before a key name is built from the number.
bool known_account(int account) { return account >= 0 && account < GetAccountMax(); }

}  // namespace

// The lambda fills the page description in place because the base class needs it before any part
// of this class exists. The tables have static storage, so pointers to them stay valid for as long
// as the servlet lives. Loading and writing share one key table: whatever generic key the page
// shows is also stored from the post.
AccountAdvServlet::AccountAdvServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "account-adv";
    page.keyType = FILETYPE_ACCOUNT;
    page.logName = "AccountAdvServlet";
    page.loadKeys = {kKeys, kKeyCount};
    page.writeKeys = {kKeys, kKeyCount};
    page.navigationKeys = {kNavigation, 3};
    page.itemKeys = {kItems, kItemCount};
    page.area = ST_ACCOUNT;
    return page;
}()) {}

// The base class picks the account first, and its refusal is passed on without a further answer.
// The range test comes after that, so `account` may hold an illegal number when this returns false
// and is usable only after true.
bool AccountAdvServlet::loadAccount(HttpRequest* request, HttpResponse* response, int& account) {
    if (!ConfigPageServlet::loadAccount(request, response, account)) return false;
    if (known_account(account)) return true;
    response->print("%s", kNoSuchAccount);
    WebDebug::warn("AccountAdvServlet::loadConfig(). accountID is illegal");
    return false;
}

// Replaces the base class's choice completely: the account of a write comes from "var_accountID"
// alone. A missing field is only logged, while a number outside the phone's accounts also answers
// the page.
bool AccountAdvServlet::writeAccount(HttpRequest* request, HttpResponse* response, int& account) {
    const char* text = request->getParameter("var_accountID");
    // Must be tested before the conversion: accountNumber is used elsewhere with a missing
    // parameter to mean account 0, so without this a post lacking the field would overwrite the
    // first account.
    if (text == nullptr) {
        WebDebug::warn("AccountAdvServlet::writeConfig() accountID is NULL");
        return false;
    }
    account = accountNumber(text);
    if (known_account(account)) return true;
    response->print("%s", kNoSuchAccount);
    WebDebug::warn("AccountAdvServlet::writeConfig() accountID is illegal");
    return false;
}

// Adds the values that need more than a plain copy from the key table. Each call hands back the
// list to go on with, so its result has to replace `list`.
TMPL_varlist* AccountAdvServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    // Only whether a key is stored is kept, not its text. The page then shows the placeholder for
    // an existing key and an empty field for none.
    const bool keyStored = !configParser_GetConfigString(configParser_GetAccountConfigName(kSignalKey, account)).empty();
    std::string voiceMail = configParser_GetConfigString(configParser_GetAccountConfigName(kVoiceMailKey, account));
    // Cut before the replacement, not after it, since a later cut could end the text in the middle
    // of a replaced character.
    if (voiceMail.size() > kVoiceMailLength) voiceMail.resize(kVoiceMailLength);
    ReplaceSpecailStrs(voiceMail);
    list = TMPL_add_var(list, kSignalKey, keyStored ? kSecretPlaceholder : "", kVoiceMailField, voiceMail.c_str(),
                        nullptr);
    // This one is a setting of the whole phone, hence the other file type and the fixed 0 instead
    // of the account.
    return readConfigOperate(FILETYPE_PHONE, "BSFTActive", list, 0);
}

// Stores the voice-mail number, then the table's keys, then the signalling key, and folds the
// results into 1 for any change and 0 for none. Results of 0 or below count as no change.
int AccountAdvServlet::storeValues(HttpRequest* request, int account) {
    // Unlike the variable filled on load, the posted name carries the account: for account 3
    // "MessageVoiceNumber3" is read.
    const std::string field = kVoiceMailField + std::to_string(account);
    int changed = writeConfigOperate(FILETYPE_ACCOUNT, kVoiceMailKey, request->getParameter(field.c_str()), account) > 0;
    if (writeConfigOperate(FILETYPE_ACCOUNT, kKeys, kKeyCount, request, account) > 0) changed = 1;
    const char* key = request->getParameter(kSignalKey);
    // A user who leaves the field alone posts the placeholder back. Without the comparison that
    // placeholder would replace the real key on every save of the page.
    if (key != nullptr && std::strcmp(key, kSecretPlaceholder) != 0 &&
        writeConfigOperate(FILETYPE_ACCOUNT, kSignalKey, key, account) > 0) {
        changed = 1;
    }
    // The programmable keys show account settings too: they are told first.
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY, 0);
    return changed;
}

// C linkage keeps the name unmangled, so the function can be looked up by its plain name. The
// caller owns the new servlet.
extern "C" HttpServlet* createAccountAdvServlet() { return new AccountAdvServlet(); }
