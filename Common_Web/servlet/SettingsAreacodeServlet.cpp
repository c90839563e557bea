// SettingsAreacodeServlet: the area-code keys.
#include "SettingsAreacodeServlet.h"

namespace {

// Describes the area-code page entirely by tables: the base servlet loads and stores the keys, and
// the page only names its tabs, its items and the message posted after a write.
constexpr WPARAM ST_AREACODE = 18;

// Used for loading and for writing, so the page shows exactly the keys it can store.
const char* const kKeys[] = {"AreaCode", "AreaCodeMinLen", "AreaCodeMaxLen", "AreaCodeAccount"};
// The page's own tab is the fourth here, so its level is looked up by the name "area-code" in
// levelKey and not by position.
const char* const kNavigation[] = {"settings-dialplan", "replace-rule",      "dial-now",          "area-code",
                                   "block-out",         "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",    "settings-config",   "settings-voice",    "settings-ring",
                                   "settings-tones",    "settings-softkey",  "settings-tr069"};
const char* const kItems[] = {"PhoneAreacodeControl"};

}  // namespace

SettingsAreacodeServlet::SettingsAreacodeServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-areacode";
    page.logName = "SettingsAreacodeServlet";
    page.loadKeys = tableOf(kKeys);
    page.writeKeys = tableOf(kKeys);
    page.navigationKeys = tableOf(kNavigation);
    page.itemKeys = tableOf(kItems);
    page.area = ST_AREACODE;
    page.announce = Announce::Post;
    page.tr069 = true;
    return page;
}()) {}

extern "C" HttpServlet* createSettingsAreacodeServlet() { return new SettingsAreacodeServlet(); }
