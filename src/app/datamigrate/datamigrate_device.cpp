// The device part: its guard, the backlight unit conversion, the rules and the data conversions.
#include "datamigrate_device.h"

#include <climits>

#include "datamigrate_log.h"
#include "datamigrate_rules.h"
#include "datamigrate_xmlTranslator.h"
#include "orv_registry.h"

namespace {

constexpr char kVersionFile[] = "/config/version.ini";
constexpr char kGuardSection[] = "SyncConfig";
constexpr char kGuardKey[] = "bEnableFromOld";
constexpr char kUserFile[] = "/config/user/user.ini";

// The earlier firmware kept the backlight time in minutes, the current one in seconds; times of
// a minute or more were already written in seconds.
constexpr int kSecondsPerMinute = 60;

void ConvertBacklightTime() {
    int time = orvGetRegistryInt(kUserFile, "Backlight", "nBacklightTime", kSecondsPerMinute);
    if (time >= kSecondsPerMinute) return;
    long long seconds = static_cast<long long>(time) * kSecondsPerMinute;
    orvSetRegistryInt(kUserFile, "Backlight", "nBacklightTime", seconds < INT_MIN ? INT_MIN : static_cast<int>(seconds));
}

}  // namespace

void RunDevicePart() {
    if (orvGetRegistryInt(kVersionFile, kGuardSection, kGuardKey, 1) == 0) return;
    ConvertBacklightTime();
    CConfigRuleRunner::Run();
    xmlTranslator::TranslateAll();
    // Done once: the tool runs at every start, and a second pass would carry the earlier files
    // over again, on top of what the phone has changed since.
    if (orvSetRegistryInt(kVersionFile, kGuardSection, kGuardKey, 0) != 0)
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_NORMAL, "Device data migrated, [%s] %s cleared\n", kGuardSection, kGuardKey);
    else
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "Can't clear [%s] %s of %s!\n", kGuardSection, kGuardKey,
                kVersionFile);
}
