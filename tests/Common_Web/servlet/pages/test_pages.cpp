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

ConfigPageServlet::Page area_code_page(const char* id, const char* const* keys, int count) {
    ConfigPageServlet::Page page;
    page.id = id;
    page.loadKeys = {keys, count};
    page.writeKeys = {keys, count};
    page.navigationKeys = {kNavigation, 2};
    page.area = kAreaCodeArea;
    return page;
}

}  // namespace

extern "C" {

HttpServlet* createTestKeysServlet() {
    ConfigPageServlet::Page page = area_code_page("test-keys", kAreaKeys, 4);
    page.itemKeys = {kItems, 1};
    page.tr069 = true;
    return new ConfigPageServlet(page);
}

HttpServlet* createTestStatusServlet() {
    ConfigPageServlet::Page page = area_code_page("status", kStatusKeys, 1);
    page.announce = ConfigPageServlet::Announce::Post;
    page.announceOnlyChanges = true;
    return new ConfigPageServlet(page);
}

}  // extern "C"
