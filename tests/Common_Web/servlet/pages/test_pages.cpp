// Test pages over the page protocol: "test-keys" over the area-code keys, broadcasting every
// write, and a stand-in of the status page over one key that posts to the phone application
// only when a value changed.
#include "ConfigPageServlet.h"

namespace {

const char* const kAreaKeys[] = {"AreaCode", "AreaCodeMinLen", "AreaCodeMaxLen", "AreaCodeAccount"};
const char* const kStatusKeys[] = {"AreaCode"};
const char* const kNavigation[] = {"settings-voice", "settings-tr069"};
const char* const kItems[] = {"PhoneAreacodeControl"};
constexpr WPARAM kAreaCodeArea = 18;

}  // namespace

extern "C" {

HttpServlet* createTestKeysServlet() {
    return new ConfigPageServlet({"test-keys", {kAreaKeys, 4}, {kAreaKeys, 4}, {kNavigation, 2}, {kItems, 1},
                                  kAreaCodeArea, ConfigPageServlet::Announce::Broadcast, false, true});
}

HttpServlet* createTestStatusServlet() {
    return new ConfigPageServlet({"status", {kStatusKeys, 1}, {kStatusKeys, 1}, {kNavigation, 2}, {}, kAreaCodeArea,
                                  ConfigPageServlet::Announce::Post, true, false});
}

}  // extern "C"
