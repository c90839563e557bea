// SettingsTr069Servlet: the TR-069 keys, the masked passwords and the device user name.
#include "SettingsTr069Servlet.h"

#include <string>

#include "NetworkServlet.h"
#include "WebPageHelpers.h"
#include "boardctl.h"
#include "knobstore.h"

namespace {

// Shows and stores the TR-069 settings, handling three values apart from the plain ones. The base
// servlet loads the keys in kLoad and stores those in kWrite. addPageVariables supplies the user
// name, which may first have to be expanded, and storeValues puts the two passwords through
// StorePostedSecret before the base class stores the rest.
constexpr WPARAM ST_TR069 = 23;
constexpr std::size_t kUserNameLength = 127;
constexpr const char* kDeviceUserName = "$ManufactureOUI-$ProductClass-$MAC";

const char* const kLoad[] = {"TR069ServerURL", "TR069PeriodicInformSwitch", "TR069PeriodicInformInterval",
                             "TR069ConnectionRequestUsername", "TR069ServerTR069Switch"};
// Has one key more than kLoad: "TR069ServerUsername" is stored like the others but shown by
// addPageVariables. The passwords are in neither table, so the plain load cannot show them.
const char* const kWrite[] = {"TR069ServerUsername",         "TR069ServerURL",
                              "TR069PeriodicInformSwitch",   "TR069PeriodicInformInterval",
                              "TR069ConnectionRequestUsername", "TR069ServerTR069Switch"};
const char* const kPasswords[] = {"TR069ServerPassword", "TR069ConnectionRequestPassword"};
const char* const kNavigation[] = {"settings-tr069", "settings-voice",  "settings-preference", "settings-datetime",
                                   "settings-upgrade", "settings-autop", "settings-config",   "settings-dialplan",
                                   "settings-ring",  "settings-tones",  "settings-softkey"};

}  // namespace

SettingsTr069Servlet::SettingsTr069Servlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-tr069";
    page.logName = "SettingsTr069Servlet";
    page.loadKeys = tableOf(kLoad);
    page.writeKeys = tableOf(kWrite);
    page.navigationKeys = tableOf(kNavigation);
    page.area = ST_TR069;
    page.announceOnlyChanges = true;
    page.tr069 = true;
    return page;
}()) {}

TMPL_varlist* SettingsTr069Servlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    std::string name = std::string(configParser_GetConfigString("TR069ServerUsername")).substr(0, kUserNameLength);
    // Expanded only when the whole stored value equals the pattern. With OUI "001122", class
    // "Phone" and MAC "AABBCCDDEEFF" the page shows "001122-Phone-AABBCCDDEEFF"; without a MAC the
    // text ends in "-".
    if (name == kDeviceUserName) {
        const char* mac = netGetMACText(0, 0);
        name = std::string(configParser_GetConfigString("TR069DeviceManufacturerOUI")) + "-" +
               std::string(configParser_GetConfigString("TR069DeviceProductClass")) + "-" + (mac != nullptr ? mac : "");
    }
    // Escaping comes last, so that the parts put in by the expansion are escaped too.
    ReplaceSpecailStrs(name);
    return TMPL_add_var(list, "TR069ServerUsername", name.c_str(), nullptr);
}

int SettingsTr069Servlet::storeValues(HttpRequest* request, int account) {
    bool changed = false;
    // The call stands left of "||" so that it runs for each password. With "changed" first, a
    // change of the first password would skip storing the second.
    for (const char* key : kPasswords) changed = StorePostedSecret(request, key) > 0 || changed;
    // Same order for the same reason: the remaining keys must be stored even when a password has
    // already changed.
    changed = ConfigPageServlet::storeValues(request, account) > 0 || changed;
    return changed ? 1 : 0;
}

extern "C" HttpServlet* createSettingTr069Servlet() { return new SettingsTr069Servlet(); }
