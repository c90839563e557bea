// FeaturesForwardServlet: phone-wide and per-account forwarding and do-not-disturb.
#include "FeaturesForward.h"

#include <cstdlib>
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

// Forwarding and do-not-disturb have separate codes, so writeConfig can announce one without the
// other. This one is also the page's area.
constexpr WPARAM ST_FORWARD = 1;
constexpr WPARAM ST_DND = 30;
constexpr const char* kUserFile = "/config/user/user.ini";
// The count includes 0, so the loop over it ends at 20.
constexpr int kDelays = 21;  // rings 0 to 20
// Turns a ring count into the seconds shown: 2 rings are 12, 20 rings 120.
constexpr int kSecondsPerRing = 6;

// A page field and its key in the account's section, with what a load shows for an empty value.
struct SectionField {
    const char* field;
    const char* key;
    const char* fallback;
};
// Used when the mode is per account. `field` is the name on the page, `key` the name in the file,
// and they differ: "AlwaysForwardSwitch" is stored as AF_Enable.
constexpr SectionField kForwardFields[] = {
    {"AlwaysForwardSwitch", "AF_Enable", "0"},      {"AlwaysForwardTarget", "AF_Target", ""},
    {"AlwaysForwardOnCode", "AF_On_Code", ""},      {"AlwaysForwardOffCode", "AF_Off_Code", ""},
    {"BusyForwardSwitch", "BF_Enable", "0"},        {"BusyForwardTarget", "BF_Target", ""},
    {"BusyForwardOnCode", "BF_On_Code", ""},        {"BusyForwardOffCode", "BF_Off_Code", ""},
    {"NoAnswerForwardSwitch", "TF_Enable", "0"},    {"NoAnswerForwardTarget", "TF_Target", ""},
    {"NoAnswerForwardOnCode", "TF_On_Code", ""},    {"NoAnswerForwardOffCode", "TF_Off_Code", ""},
    {"NoAnswerForwardDelayTime", "Timeout", "2"}};
constexpr SectionField kDndFields[] = {
    {"DndStatus", "DND", "0"}, {"DndOnCode", "DND_On_Code", ""}, {"DndOffCode", "DND_Off_Code", ""}};

// The phone-wide counterpart of kForwardFields. One fieldCount, 13, bounds both tables, so a
// setting has to be added to both and the count raised.
const char* const kForwardKeys[] = {"AlwaysForwardSwitch",   "AlwaysForwardTarget",   "AlwaysForwardOnCode",
                                    "AlwaysForwardOffCode",  "BusyForwardSwitch",     "BusyForwardTarget",
                                    "BusyForwardOnCode",     "BusyForwardOffCode",    "NoAnswerForwardSwitch",
                                    "NoAnswerForwardTarget", "NoAnswerForwardOnCode", "NoAnswerForwardOffCode",
                                    "NoAnswerForwardDelayTime"};
const char* const kDndKeys[] = {"DndStatus", "DndOnCode", "DndOffCode"};
// Loaded and stored in either mode, since these two do not belong to an account.
const char* const kEmergencyKeys[] = {"DNDEmergencySwitch", "DNDEmergencyNumberList"};
const char* const kItems[] = {
    "FeaturesHeadForward",          "FeaturesAlwaysForward",        "FeaturesForwardMode",
    "FeaturesForwardAccount",       "FeaturesAlwaysForwardEnabled", "FeaturesAlwaysForwardTarget",
    "FeaturesAlwaysForwardOffCode", "FeaturesBusyForward",          "FeaturesBusyForwardEnabled",
    "FeaturesBusyForwardTarget",    "FeaturesBusyForwardOnCode",    "FeaturesBusyForwardOffCode",
    "FeaturesNoAnswerForward",      "FeaturesNoAnswerForwardEnabled", "FeaturesNoAnswerForwardRingtimes",
    "FeaturesNoAnswerForwardTarget", "FeaturesNoAnswerForwardOnCode", "FeaturesNoAnswerForwardOffCode",
    "FeaturesDNDOnCode",            "FeaturesDNDOffCode",           "FeaturesDNDMode",
    "FeaturesDNDAccount",           "FeaturesDNDStatus"};

// One of the two features: its phone-wide keys, its section and fields, and its page names.
struct Feature {
    const char* modeKey;       // "ForwardMode"
    const char* accountField;  // written: "ForwardAccount"
    const char* shownField;    // loaded: "fwd"
    // section_of() appends the account index, counted from 0: "Account0" for forwarding,
    // "DNDAccount0" for do-not-disturb.
    const char* section;       // "Account" + index
    const SectionField* fields;
    // The length of `fields` and of `keys` alike; loops and config calls trust it.
    int fieldCount;
    const char* const* keys;
    const char* noAccount;     // "FWDNoAccount"
    const char* index;         // "FWDIndex"
    const char* indexLog;      // "strAccountIndex"
};
constexpr Feature kForward = {"ForwardMode", "ForwardAccount", "fwd",       "Account",   kForwardFields, 13,
                              kForwardKeys,  "FWDNoAccount",   "FWDIndex", "strAccountIndex"};
// "DNDAccount" stands here twice with different uses: as the posted parameter naming the account
// and as the start of the section name.
constexpr Feature kDnd = {"DndMode", "DNDAccount", "dnd",       "DNDAccount", kDndFields, 3,
                          kDndKeys,  "DNDNoAccount", "DNDIndex", "strDNDAccountIndex"};

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }
bool filled(const char* text) { return text != nullptr && *text != '\0'; }

std::string section_of(const Feature& feature, int account) { return feature.section + std::to_string(account); }

// A decimal account number from 0 to GetAccountMax() - 1, else -1.
int account_of(const char* text) {
    // Stricter than accountNumber because the result picks the section that is written. "1x" fails
    // on the rest after the digit, "-1" on the lower bound, and a number too large for long is
    // clamped by strtol and fails on the upper bound.
    if (!filled(text)) return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 && value < GetAccountMax() ? static_cast<int>(value) : -1;
}

// The shown account: the request's when given and not -1, else the first enabled one (-1 for none).
int shown_account(HttpRequest* request, const Feature& feature, const std::vector<int>& enabled) {
    // "-1" is what this page itself sends out when no account is shown, so it counts as no choice.
    const char* given = request->getParameter(feature.shownField);
    if (given != nullptr && std::strcmp(given, "-1") != 0) return ConfigPageServlet::accountNumber(given);
    return enabled.empty() ? -1 : enabled.front();
}

// The enabled accounts: "selValue" the index, "selName" the user name.
TMPL_loop* account_loop(std::vector<int>& enabled) {
    TMPL_loop* loop = nullptr;
    for (int account = 0; account < GetAccountMax(); ++account) {
        // An account whose setting is anything but "1", empty included, is left out. The loop runs
        // upwards, so enabled.front() is the lowest enabled account.
        if (configParser_GetConfigString(configParser_GetAccountConfigName("AccountEnable", account)) != "1") continue;
        enabled.push_back(account);
        std::string name = configParser_GetConfigString(configParser_GetAccountConfigName("AccountUserName", account));
        ReplaceSpecailStrs(name);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", std::to_string(account).c_str(), "selName",
                                                   name.c_str(), nullptr));
    }
    return loop;
}

TMPL_varlist* add_fields(TMPL_varlist* list, HttpRequest* request, const Feature& feature, const std::string& mode,
                         const std::vector<int>& enabled) {
    // Just "0" means phone-wide; another mode, an empty one too, takes the account path below.
    if (mode == "0") return readConfigOperate(FILETYPE_PHONE, feature.keys, feature.fieldCount, list, 0);
    // With no enabled account the request's choice is not even looked at, so the page gets the "no
    // account" flag and no fields.
    const int account = enabled.empty() ? -1 : shown_account(request, feature, enabled);
    const std::string index = std::to_string(account);
    WebDebug::info("%s = %s", feature.indexLog, index.c_str());
    list = TMPL_add_var(list, feature.index, index.c_str(), nullptr);
    if (account == -1) return TMPL_add_var(list, feature.noAccount, "true", nullptr);
    _HREGISTRY_* section = registryOpen(kUserFile, section_of(feature, account).c_str());
    for (int i = 0; i < feature.fieldCount; ++i) {
        const SectionField& field = feature.fields[i];
        // If the section cannot be opened, each field still gets its variable, filled with the
        // fallback, so the template finds the same set of names.
        std::string value = section != nullptr ? static_cast<const char*>(GetStringAndReplaceChar(section, field.key, field.fallback))
                                               : field.fallback;
        list = TMPL_add_var(list, field.field, value.c_str(), nullptr);
    }
    return list;
}

// Sets the posted page fields in the account's section; whether a value changed.
bool store_section(HttpRequest* request, const Feature& feature, int account) {
    const std::string name = section_of(feature, account);
    // Unlike the load, which can show fallbacks without a section, a store cannot go on without
    // the handle.
    _HREGISTRY_* section = registryCreate(kUserFile, name.c_str());
    if (section == nullptr) {
        WebDebug::warn("FeaturesForwardServlet: [%s] of %s cannot be opened", name.c_str(), kUserFile);
        return false;
    }
    bool changed = false;
    for (int i = 0; i < feature.fieldCount; ++i) {
        const SectionField& field = feature.fields[i];
        const char* value = request->getParameter(field.field);
        // A field that was not posted keeps its stored value; one posted empty is stored as empty.
        if (value == nullptr) continue;
        // The file is read line by line, so a line break inside a value would begin a new entry.
        // Just that field is skipped and the rest are still stored.
        if (std::strpbrk(value, "\r\n") != nullptr) {
            WebDebug::warn("FeaturesForwardServlet: %s of [%s] holds a line break, not stored", field.key, name.c_str());
            continue;
        }
        // A nonzero result counts as a change. One changed field is enough, and later unchanged
        // ones do not clear it.
        if (registrySetString(section, field.key, value) != 0) changed = true;
    }
    // Flushed once after the loop rather than for each field.
    if (registryFlush(section) == 0) WebDebug::warn("FeaturesForwardServlet: %s cannot be written", kUserFile);
    return changed;
}

// Stores the feature by its posted mode; whether it changed; `account` the account edited or -1.
bool store_feature(HttpRequest* request, const Feature& feature, int& account) {
    // Set before the first return, so phone-wide mode or a refused request leaves no account for
    // writeConfig to put into the redirect.
    account = -1;
    const char* mode = request->getParameter(feature.modeKey);
    if (is(mode, "0")) return writeConfigOperate(FILETYPE_PHONE, feature.keys, feature.fieldCount, request, 0) > 0;
    // A missing or unknown mode, or mode "1" without an account, stores no fields and reports no
    // change.
    if (!is(mode, "1") || !filled(request->getParameter(feature.accountField))) return false;
    account = account_of(request->getParameter(feature.accountField));
    if (account < 0) {
        WebDebug::warn("FeaturesForwardServlet: %s is no account number, nothing stored", feature.accountField);
        return false;
    }
    return store_section(request, feature, account);
}

}  // namespace

FeaturesForwardServlet::FeaturesForwardServlet()
    : FeaturesPageServlet([] {
          // Static because navigationKeys is built from the address of its data, which must stay
          // valid after this function returns.
          static const FeatureTabs tabs = FeatureNavigation("features-forward");
          Page page;
          page.id = "features-forward";
          page.logName = "FeaturesForwardServlet";
          page.navigationKeys = {tabs.data(), static_cast<int>(tabs.size())};
          page.itemKeys = tableOf(kItems);
          page.area = ST_FORWARD;
          return page;
      }(),
                          Notice::OnChange) {}

TMPL_varlist* FeaturesForwardServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    std::string forwardMode = configParser_GetConfigString("ForwardMode");
    std::string dndMode = configParser_GetConfigString("DndMode");
    // Modes in the request win just when both are given and filled; this shows the fields of
    // another mode before it is stored. One alone is ignored and both stored modes are used.
    if (filled(request->getParameter("ForwardMode")) && filled(request->getParameter("DndMode"))) {
        forwardMode = request->getParameter("ForwardMode");
        dndMode = request->getParameter("DndMode");
    }
    std::vector<int> enabled;
    // Fills `enabled` as well, so it has to run before shown_account and add_fields, which pick
    // their default account from it.
    TMPL_loop* accounts = account_loop(enabled);
    std::string delay;
    if (forwardMode == "0") {
        delay = configParser_GetConfigString("NoAnswerForwardDelayTime");
    } else if (!forwardMode.empty()) {
        const int shown = shown_account(request, kForward, enabled);
        delay = ORV_SubClass::orvGetRegistryString(kUserFile, section_of(kForward, shown).c_str(), "Timeout", "2");
        // The "2" passed above is the default for the read; this line covers a result that is
        // still empty. Without it no entry of the list would be selected.
        if (delay.empty()) delay = "2";
    }
    TMPL_loop* delays = nullptr;
    // The value is the ring count and the name the seconds: entry 3 has value "3" and shows "18".
    // The match compares text, so a stored "02" selects nothing.
    for (int i = 0; i < kDelays; ++i) {
        const std::string value = std::to_string(i);
        delays = TMPL_add_varlist(delays, TMPL_add_var(nullptr, "selValue", value.c_str(), "selName",
                                                       std::to_string(kSecondsPerRing * i).c_str(), "selected",
                                                       value == delay ? "1" : "0", nullptr));
    }
    list = add_fields(list, request, kForward, forwardMode, enabled);
    list = add_fields(list, request, kDnd, dndMode, enabled);
    list = TMPL_add_loop(list, "delayTimeLoop", delays);
    list = TMPL_add_loop(list, "AccountLoop", accounts);
    // Done last, because the modes may come from the request and go into the page, while the
    // comparisons with "0" above need the unescaped text.
    ReplaceSpecailStrs(forwardMode);
    ReplaceSpecailStrs(dndMode);
    list = TMPL_add_var(list, "ForwardMode", forwardMode.c_str(), "DndMode", dndMode.c_str(), nullptr);
    return readConfigOperate(FILETYPE_PHONE, kEmergencyKeys, 2, list, 0);
}

int FeaturesForwardServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    // Comes before the first store, so a request during a call changes nothing.
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    writeConfigOperate(FILETYPE_PHONE, kEmergencyKeys, 2, request, 0);
    // The result is kept, because a switch of mode must be announced even if no field of the
    // feature changed.
    bool forwardChanged = writeConfigOperate(FILETYPE_PHONE, "ForwardMode", request->getParameter("ForwardMode"), 0) > 0;
    bool dndChanged = writeConfigOperate(FILETYPE_PHONE, "DndMode", request->getParameter("DndMode"), 0) > 0;
    int forwardAccount = -1;
    int dndAccount = -1;
    // store_feature has to stand on the left of ||. The other way round, a changed mode would end
    // the evaluation and the fields would not be stored.
    forwardChanged = store_feature(request, kForward, forwardAccount) || forwardChanged;
    dndChanged = store_feature(request, kDnd, dndAccount) || dndChanged;
    // Sent after both features are stored, and once each however many fields changed.
    if (forwardChanged) {
        WebDebug::info("Send FWD message...");
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_FORWARD, 0);
    }
    if (dndChanged) {
        WebDebug::info("Send DND message...");
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_DND, 0);
    }
    std::string target = "/servlet?p=features-forward&q=load";
    // "fwd" and "dnd" are the names shown_account reads, so the reload opens on the accounts just
    // edited. After a phone-wide store both stay -1 and the address has neither.
    if (forwardAccount >= 0) target += "&fwd=" + std::to_string(forwardAccount);
    if (dndAccount >= 0) target += "&dnd=" + std::to_string(dndAccount);
    response->sendRedirect(target.c_str());
    return 1;
}

extern "C" HttpServlet* createFeaturesForwardServlet() { return new FeaturesForwardServlet(); }
