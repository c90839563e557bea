// SettingsDateTimeServlet: the zone list, the manual clock, the daylight-saving rule and its check,
// the write with its announcements and the rule of a zone for the page's script.
#include "SettingsDateTimeServlet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "WebXmlFile.h"
#include "boardctl.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

constexpr const char* kZoneFile = "/config/data/AutoDST.xml";
constexpr const char* kFactoryZoneFile = "/phone/factory/data/AutoDST.xml";
// The cap counts usable zones only: zone_list skips other nodes and incomplete entries before
// counting, so they take no place in the list.
constexpr std::size_t kZoneEntriesMax = 300;
constexpr std::size_t kStoredTimeMax = 15;
constexpr std::size_t kStoredZoneMax = 63;
// A queried zone may be longer than a stored one (127 against 63), because it is only compared
// with the zone file and never written to the configuration.
constexpr std::size_t kQueriedZoneMax = 127;
constexpr int kShiftLimit = 300;
// The two rule kinds, as found in both the stored "DSTTimeType" and the zone file's "iType". By
// date, a rule is month/day/hour; by week, it is month/week/day/hour.
constexpr const char* kByDate = "0";
constexpr const char* kByWeek = "1";

// "DSTTimeType" and "DSTOffSetTime" are left out because add_daylight_rule sets them itself: the
// type becomes "byDate" or "byWeek" instead of the stored digit, and the shift is range-checked
// first.
const char* const kLoadKeys[] = {"LocalTimeDhcpTimeSwitch", "LocalTimeType",     "LocalTimeTimeFormatType",
                                 "LocalTimeDateFormatType", "LocalTimeServer1",  "LocalTimeServer2",
                                 "TimeInterval",            "EmergencyNumberList", "LocalTimeDaylightSaving"};
const char* const kWriteKeys[] = {"DSTTimeType",   "LocalTimeDhcpTimeSwitch", "LocalTimeDaylightSaving",
                                  "LocalTimeType", "LocalTimeTimeFormatType", "LocalTimeDateFormatType"};
// Kept apart from kWriteKeys because writeConfig stores these only when "LocalTimeType" is "1"; a
// save with the manual clock leaves the servers and the interval as they were.
const char* const kServerKeys[] = {"LocalTimeServer1", "LocalTimeServer2", "TimeInterval"};
const char* const kNavigation[] = {"settings-datetime", "settings-preference", "settings-upgrade", "settings-autop",
                                   "settings-config",   "settings-dialplan",   "settings-voice",   "settings-ring",
                                   "settings-tones",    "settings-softkey",    "settings-tr069"};
const char* const kItems[] = {"SettingsTimeZone",       "SettingsDHCPTime",     "SettingsPrimServer",
                              "SettingsSecServer",      "SettingsUpdateInterval", "SettingsDaylightTime",
                              "SettingsManualTime",     "SettingsTimeFormatSetting", "SettingsDateFormatSetting"};
constexpr ConfigPageServlet::Operation kOperations[] = {{"TimeZoneChanged", ConfigPageServlet::Access::Read}};

// The posted fields of a rule, in the order of its text.
const char* const kDateStart[] = {"sDateSMonth", "sDateSDay", "sDateSHour"};
const char* const kDateEnd[] = {"sDateEMonth", "sDateEDay", "sDateEHour"};
// The order here is the order of the stored text, since joined() walks the array.
// ValidDaylightRule and kWeekVariables count on the same order, so a change has to be made in all
// of them.
const char* const kWeekStart[] = {"sWeekSMonth", "sWeekSWeek", "sWeekSDay", "sWeekSHour"};
const char* const kWeekEnd[] = {"sWeekEMonth", "sWeekEWeek", "sWeekEDay", "sWeekEHour"};
// The manual clock's fields, in the template and in the request.
const char* const kClockFields[] = {"ManualYear", "ManualMonth", "ManualDay", "ManualHour", "ManualMinute", "ManualSecond"};
// The template variables of a rule's parts.
const char* const kDateVariables[] = {"sSMonth", "sSDay", "sSHour", "sEMonth", "sEDay", "sEHour"};
// The start names come first, then the end names at the same distance: add_daylight_rule pairs
// names[i] with names[parts + i]. The month, day and hour names are shared with kDateVariables, so
// one page carries one kind of rule.
const char* const kWeekVariables[] = {"sSMonth", "sSWeek", "sSDay", "sSHour", "sEMonth", "sEWeek", "sEDay", "sEHour"};

// Takes the array by reference so that N is deduced and the count cannot drift from the contents.
// The table keeps a pointer to the array, which therefore has to have static lifetime.
template <std::size_t N>
ConfigPageServlet::KeyTable table(const char* const (&keys)[N]) {
    return {keys, static_cast<int>(N)};
}

// A missing parameter arrives as null and equals no word, so callers can test a posted value
// without checking for its presence first.
bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }
std::string text_of(const char* text) { return text != nullptr ? text : ""; }
std::string stored(const char* key) { return configParser_GetConfigString(key); }

// The text is taken by value because ReplaceSpecailStrs changes its argument in place; the
// caller's string stays raw and can still be compared.
std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

// The text split at every "/" (a text without "/" is one field).
std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t slash; (slash = text.find('/', at)) != std::string::npos; at = slash + 1)
        fields.push_back(text.substr(at, slash - at));
    // The rest after the last "/" is added even when empty, so the result always has one field
    // more than the text has slashes: "3/2/7/2" gives four, "//" gives three empty ones and ""
    // gives one. substr accepts a start equal to the length, which covers a trailing "/".
    fields.push_back(text.substr(at));
    return fields;
}

// The field `index` of a rule text, "" when the text has fewer.
std::string field(const std::vector<std::string>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

// A field of one to four digits, within [low, high].
bool decimal_in(const std::string& text, int low, int high) {
    // Four digits at most keep atoi far from overflow. Signs and blanks are refused as non-digits,
    // while leading zeros pass: "08" counts as 8, "-5" and "" fail.
    if (text.empty() || text.size() > 4) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

// The month must already be known to lie within 1 to 12, as it indexes the table unchecked; both
// callers run decimal_in first. February has 29 days in 2000 and 2024, but 28 in 1900 and 2023.
int days_in_month(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "<time> <zone>" split at the first blank; both empty without one.
void split_zone(const std::string& text, std::string& time, std::string& zone) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        time.clear();
        zone.clear();
        return;
    }
    time = text.substr(0, blank);
    // Only the first blank divides, so a zone name may contain further blanks: "+1 New Town" gives
    // "+1" and "New Town".
    zone = text.substr(blank + 1);
}

// pugixml returns an empty value for a missing attribute and for nodes that carry none, such as
// comments, so callers need no null check and see "" in both cases.
std::string attribute(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

// The zone file's first element: the configuration's file, or the factory's while that one
// is missing or does not parse.
pugi::xml_node zone_root(pugi::xml_document& doc, bool factoryFallback) {
    // The returned node is only a handle into `doc`, so the caller has to keep the document alive
    // as long as it uses the node. When no file loads, the result is a null node, which tests
    // false.
    if (!LoadXmlFile(kZoneFile, doc)) {
        WebDebug::warn("Can't load timezone from config [%s] !", kZoneFile);
        if (factoryFallback && !LoadXmlFile(kFactoryZoneFile, doc))
            WebDebug::warn("Can't load timezone from factory config [%s] !", kFactoryZoneFile);
    }
    const pugi::xml_node root = FirstElement(doc);
    if (!root) WebDebug::warn("SettingsDateTimeServlet::getTimeZoneAndName End error to get root element");
    return root;
}

// Compares the zone name alone, not its time, and the first match wins. Without a match the null
// node returned tests false.
pugi::xml_node zone_named(const pugi::xml_node& root, const std::string& zone) {
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && attribute(child, "szZone") == zone) return child;
    return {};
}

// Whether the run of zones of time `time` that starts at the first one holds zone `zone`.
bool exact_zone(const pugi::xml_node& root, const std::string& time, const std::string& zone) {
    // Finds the first element with this time, then checks zones only while the time stays the
    // same. With "+8 A", "+8 B", "+9 C", "+8 D" in the file, "+8" with "B" is found, but "+8" with
    // "D" is not, because the run ends at "+9"; zone_list then selects "+8 A".
    pugi::xml_node child = root.first_child();
    while (child && !(child.type() == pugi::node_element && attribute(child, "szTime") == time))
        child = child.next_sibling();
    for (; child && attribute(child, "szTime") == time; child = child.next_sibling())
        if (attribute(child, "szZone") == zone) return true;
    return false;
}

// The loop "timezoneLoop": "<time> <zone>" of every usable zone (at most 300), the stored one
// selected, else the first of the stored time.
TMPL_loop* zone_list(const std::string& time, const std::string& zone) {
    pugi::xml_document doc;
    const pugi::xml_node root = zone_root(doc, true);
    if (!root) return nullptr;
    const bool exact = exact_zone(root, time, zone);
    const std::string wanted = time + " " + zone;
    bool selected = false;
    std::size_t entries = 0;
    TMPL_loop* loop = nullptr;
    for (pugi::xml_node child = root.first_child(); child && entries < kZoneEntriesMax; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string childTime = attribute(child, "szTime");
        const std::string childZone = attribute(child, "szZone");
        if (childTime.empty() || childZone.empty()) continue;
        const std::string label = childTime + " " + childZone;
        // At most one entry is selected, even when labels repeat. The comparison uses the raw
        // label; escaping comes afterwards, as an escaped text might no longer equal the stored
        // one.
        const bool choose = !selected && (exact ? label == wanted : childTime == time);
        selected = selected || choose;
        const std::string shown = escaped(label);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", shown.c_str(), "selName", shown.c_str(),
                                                   "selected", choose ? "selected" : "", nullptr));
        ++entries;
    }
    return loop;
}

// Adds the present local time as the starting values of the manual fields. If the time cannot be
// converted, the list goes back unchanged, without these six variables.
TMPL_varlist* add_manual_clock(TMPL_varlist* list) {
    const std::time_t now = netGetLocalTime();
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return list;
    // The order must match kClockFields, which is walked with the same index. struct tm counts
    // years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    const int values[] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     local.tm_sec};
    WebDebug::info("time: %d-%d-%d %d:%d:%d", values[0], values[1], values[2], values[3], values[4], values[5]);
    for (int i = 0; i < 6; ++i) list = TMPL_add_var(list, kClockFields[i], std::to_string(values[i]).c_str(), nullptr);
    return list;
}

// A shift as shown: its value when it lies within -300 to 300, else "".
std::string shown_shift(const std::string& shift) {
    // Only the leading number is tested, and the text is returned whole, so both callers escape
    // the result for their kind of output. "60" stays "60", "301" becomes "", and a number too
    // large for long is clamped by strtol and so falls outside the range as well.
    const long value = std::strtol(shift.c_str(), nullptr, 10);
    return value >= -kShiftLimit && value <= kShiftLimit ? shift : std::string();
}

// The rule of the stored zone (or the stored rule) as the page's variables.
TMPL_varlist* add_daylight_rule(TMPL_varlist* list, const std::string& zone) {
    std::string shift = stored("DSTOffSetTime");
    std::string start = stored("DSTStartTime");
    std::string end = stored("DSTEndTime");
    std::string type = stored("DSTTimeType");
    // With "2" the rule comes from the zone file and replaces the stored one for display only;
    // nothing is written back. If the file or the zone is not found, the stored values read above
    // remain in use.
    if (stored("LocalTimeDaylightSaving") == "2") {
        pugi::xml_document doc;
        const pugi::xml_node root = LoadXmlFile(kZoneFile, doc) ? FirstElement(doc) : pugi::xml_node();
        const pugi::xml_node entry = root ? zone_named(root, zone) : pugi::xml_node();
        if (entry) {
            shift = attribute(entry, "szOffset");
            const std::string entryType = attribute(entry, "iType");
            if (entryType == kByDate || entryType == kByWeek) {
                start = attribute(entry, "szStart");
                end = attribute(entry, "szEnd");
                type = entryType;
            } else {
                // An entry with neither kind of rule is shown as a by-date rule with empty fields
                // and no shift, so a rule stored earlier does not appear to belong to this zone.
                type = kByDate;
                shift.clear();
                start = end = "//";
            }
            WebDebug::info("GetDaylightTimeByZone : TimeType = %s", type.c_str());
        }
    }
    const char* empty = type == kByDate ? "//" : "0/0/0/";
    if (!ValidDaylightRule(type, start)) start = empty;
    if (!ValidDaylightRule(type, end)) end = empty;
    const bool byDate = type == kByDate;
    if (byDate || type == kByWeek) {
        const std::size_t parts = byDate ? 3 : 4;
        const char* const* names = byDate ? kDateVariables : kWeekVariables;
        const std::vector<std::string> startFields = fields_of(start);
        const std::vector<std::string> endFields = fields_of(end);
        list = TMPL_add_var(list, "DSTTimeType", byDate ? "byDate" : "byWeek", nullptr);
        // By date, i = 1 sets "sSDay" from the start and names[3 + 1], "sEDay", from the end. A
        // stored type that is neither kind skips this block, and only the shift is added.
        for (std::size_t i = 0; i < parts; ++i) {
            list = TMPL_add_var(list, names[i], field(startFields, i).c_str(), names[parts + i],
                                field(endFields, i).c_str(), nullptr);
        }
    }
    return TMPL_add_var(list, "DSTOffSetTime", escaped(shown_shift(shift)).c_str(), nullptr);
}

// The posted fields joined with "/" (a missing one counts as empty).
std::string joined(HttpRequest* request, const char* const* names, std::size_t count) {
    // The separator is written even for a missing field, so later parts keep their place: "3",
    // nothing and "2" give "3//2".
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += '/';
        text += text_of(request->getParameter(names[i]));
    }
    return text;
}

void store_time_zone(HttpRequest* request) {
    const char* posted = request->getParameter("TimeZoneAndName");
    // Without the parameter the stored zone stays. A posted text without a blank is different:
    // split_zone empties both parts, and both keys are stored empty.
    if (posted == nullptr) return;
    std::string time;
    std::string zone;
    split_zone(posted, time, zone);
    CutUtf8(time, kStoredTimeMax);
    CutUtf8(zone, kStoredZoneMax);
    WebDebug::info("pStrTimeAndZone = %s, strTime = %s, strZone = %s", posted, time.c_str(), zone.c_str());
    writeConfigOperate(FILETYPE_PHONE, "CurrentTimeZoneTime", time.c_str(), 0);
    writeConfigOperate(FILETYPE_PHONE, "CurrentTimeZoneZone", zone.c_str(), 0);
}

void store_daylight_rule(HttpRequest* request) {
    // Only "1" carries a rule of the user's own. For any other value the stored start, end and
    // shift are left alone; with "2" the page takes them from the zone file instead.
    if (!is(request->getParameter("LocalTimeDaylightSaving"), "1")) return;
    const char* type = request->getParameter("DSTTimeType");
    if (is(type, kByDate)) {
        writeConfigOperate(FILETYPE_PHONE, "DSTStartTime", joined(request, kDateStart, 3).c_str(), 0);
        writeConfigOperate(FILETYPE_PHONE, "DSTEndTime", joined(request, kDateEnd, 3).c_str(), 0);
    } else if (is(type, kByWeek)) {
        writeConfigOperate(FILETYPE_PHONE, "DSTStartTime", joined(request, kWeekStart, 4).c_str(), 0);
        writeConfigOperate(FILETYPE_PHONE, "DSTEndTime", joined(request, kWeekEnd, 4).c_str(), 0);
    }
    // The shift belongs to both kinds of rule and is therefore written outside the branches, even
    // when the posted type is neither of them and start and end stay as stored.
    writeConfigOperate(FILETYPE_PHONE, "DSTOffSetTime", request, 0);
}

// Sets the clock from the six posted fields; false (nothing set) unless all are present and form a
// real date and time.
bool set_manual_clock(HttpRequest* request) {
    const char* const* names = kClockFields;
    // Both bounds follow the order of kClockFields. The day is first held to 31 here, and its real
    // limit is checked below, once year and month are known.
    const int high[] = {9999, 12, 31, 23, 59, 59};
    const int low[] = {1970, 1, 1, 0, 0, 0};
    int values[6];
    for (int i = 0; i < 6; ++i) {
        const std::string text = text_of(request->getParameter(names[i]));
        if (!decimal_in(text, low[i], high[i])) {
            WebDebug::warn("Set DateTime: %s missing or out of range; the clock is not set", names[i]);
            return false;
        }
        values[i] = std::atoi(text.c_str());
    }
    // The loop has to finish first, since it guarantees a month that days_in_month can index.
    // 2023-2-29 passes the loop but fails here, as 29 is more than 28; 2024-2-29 is accepted.
    if (values[2] > days_in_month(values[0], values[1])) {
        WebDebug::warn("Set DateTime: no day %d in month %d; the clock is not set", values[2], values[1]);
        return false;
    }
    WebDebug::info("Set DateTime: %d-%d-%d %d:%d:%d", values[0], values[1], values[2], values[3], values[4], values[5]);
    if (netSetLocalTime(values[0], values[1], values[2], values[3], values[4], values[5]) != 0) {
        WebDebug::warn("Set DateTime: the board refused the time; the clock is not set");
        return false;
    }
    return true;
}

// A text between single quotes of the script's answer: quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& text) {
    std::string out;
    // The bytes must be unsigned: as signed char, the bytes of a multi-byte UTF-8 character would
    // be negative, count as below 0x20 and be escaped. This way they pass unchanged, while a line
    // feed becomes the four characters \x0a.
    for (unsigned char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// Checks the number of fields, then each range. By week "10/5/7/3" holds and "10/6/7/3" fails on
// the week; by date "2/29/2" holds and "4/31/2" fails on the length of April. A type of neither
// kind makes any rule invalid.
bool ValidDaylightRule(const std::string& type, const std::string& rule) {
    const std::vector<std::string> fields = fields_of(rule);
    if (type == kByWeek) {
        return fields.size() == 4 && decimal_in(fields[0], 1, 12) && decimal_in(fields[1], 1, 5) &&
               decimal_in(fields[2], 1, 7) && decimal_in(fields[3], 0, 23);
    }
    if (type != kByDate || fields.size() != 3) return false;
    if (!decimal_in(fields[0], 1, 12) || !decimal_in(fields[1], 1, 31) || !decimal_in(fields[2], 0, 23)) return false;
    const int month = std::atoi(fields[0].c_str());
    const int day = std::atoi(fields[1].c_str());
    // The year 2001 only serves to look up the other months, whose length never changes; February
    // is set to 29 apart, so that a rule for a leap day is accepted.
    const int longest = month == 2 ? 29 : days_in_month(2001, month);  // a rule holds for every year
    return day <= longest;
}

// The lambda builds the page description before the base constructor runs, when no member of this
// class can be used yet. The count beside kOperations is written by hand and has to follow the
// array.
SettingsDateTimeServlet::SettingsDateTimeServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-datetime";
    page.logName = "SettingsDateTimeServlet";
    page.loadKeys = table(kLoadKeys);
    page.writeKeys = table(kWriteKeys);
    page.navigationKeys = table(kNavigation);
    page.itemKeys = table(kItems);
    page.area = ST_DATETIME;
    page.tr069 = true;
    page.moreOperations = {kOperations, 1};
    return page;
}()) {}

TMPL_varlist* SettingsDateTimeServlet::addPageVariables(TMPL_varlist* list, HttpRequest*, int) {
    const std::string time = stored("CurrentTimeZoneTime");
    const std::string zone = stored("CurrentTimeZoneZone");
    TMPL_loop* zones = zone_list(time, zone);
    list = add_manual_clock(list);
    list = add_daylight_rule(list, zone);
    return TMPL_add_loop(list, "timezoneLoop", zones);
}

// Nothing is stored or announced while IsInTalking reports true. Otherwise the values are saved,
// then the source of the time decides between servers, zone and rule on one side and the manual
// clock on the other; the announcements and the redirect close every such save.
int SettingsDateTimeServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // The old formats have to be read before storeValues, because both keys are in kWriteKeys;
    // read afterwards, they could not show a change.
    const std::string timeFormat = stored("LocalTimeTimeFormatType");
    const std::string dateFormat = stored("LocalTimeDateFormatType");
    storeValues(request, 0);
    const char* source = request->getParameter("LocalTimeType");
    bool clockSet = false;
    if (is(source, "1")) {
        writeConfigOperate(FILETYPE_PHONE, kServerKeys, 3, request, 0);
        store_time_zone(request);
        store_daylight_rule(request);
        // Announced after the servers, the zone and the rule have been written, so that a reader
        // reacting to it does not find half of the old settings.
        announceChange(ST_DATETIME, 0);
    } else if (is(source, "0")) {
        clockSet = set_manual_clock(request);
    }
    const char* postedDate = request->getParameter("LocalTimeDateFormatType");
    const char* postedTime = request->getParameter("LocalTimeTimeFormatType");
    // Both formats must be posted for a change to count; if one is missing, no format change is
    // announced, even when the other differs.
    if (postedDate != nullptr && postedTime != nullptr && (dateFormat != postedDate || timeFormat != postedTime)) {
        WebDebug::info("Message : DateTime format changed");
        announceChange(ST_TIME_FORMAT, 2);
    }
    // A manual clock that was refused takes the else branch too, just like time from servers:
    // clockSet is true only after set_manual_clock has really set the time.
    if (clockSet) {
        WebDebug::info("Message : ManualTime set time by ourself");
        announceChange(ST_TIME_FORMAT, 0);
    } else {
        WebDebug::info("Message : ManualTime auto set time");
        announceChange(ST_TIME_FORMAT, 1);
    }
    redirectToLoad(response, 0);
    return 1;
}

// The name is ignored because kOperations lists a single operation; a second entry there would
// need a choice by name here.
int SettingsDateTimeServlet::runOperation(const char*, HttpRequest* request, HttpResponse* response) {
    return answerTimeZoneRule(request, response);
}

// Looks up the zone posted as "z" and prints its rule as an object literal for the script. Returns
// 0 with nothing printed when the zone file or the zone is not found, else 1. The factory's file
// is not tried, unlike in zone_list.
int SettingsDateTimeServlet::answerTimeZoneRule(HttpRequest* request, HttpResponse* response) {
    const std::string value = text_of(request->getParameter("z"));
    std::string time;
    std::string zone;
    split_zone(value, time, zone);
    CutUtf8(time, kStoredTimeMax);
    CutUtf8(zone, kQueriedZoneMax);
    WebDebug::info("pValue = %s, strTimeZoneTime = %s, strTimeZoneZone = %s", value.c_str(), time.c_str(), zone.c_str());
    pugi::xml_document doc;
    const pugi::xml_node root = zone_root(doc, false);
    if (!root) return 0;
    const pugi::xml_node entry = zone_named(root, zone);
    if (!entry) return 0;
    const std::string type = attribute(entry, "iType");
    const std::vector<std::string> start = fields_of(attribute(entry, "szStart"));
    const std::vector<std::string> end = fields_of(attribute(entry, "szEnd"));
    const std::string shift = quoted(shown_shift(attribute(entry, "szOffset")));
    // Combines the two protections each part needs: a rule with too few fields yields "" instead
    // of reading past the end, and quoting keeps the file's text inside its quotes.
    auto part = [](const std::vector<std::string>& fields, std::size_t index) { return quoted(field(fields, index)); };
    // An entry without "iType" has no rule to send, so the script gets the type 3 alone, without
    // month, hour or offset.
    if (type.empty()) {
        response->print("{Type:3}");
    } else if (type == kByDate) {
        // The strings made by part() are temporaries that live until the end of the whole call
        // expression, so their c_str() pointers stay valid while print runs; they must not be
        // saved in variables beforehand.
        response->print("{Type:'%s',sMonth:'%s',sDay:'%s',sHour:'%s',eMonth:'%s',eDay:'%s',eHour:'%s',offset:'%s'}",
                        type.c_str(), part(start, 0).c_str(), part(start, 1).c_str(), part(start, 2).c_str(),
                        part(end, 0).c_str(), part(end, 1).c_str(), part(end, 2).c_str(), shift.c_str());
        WebDebug::info("SettingsDateTimeServlet::onTimeZoneChanged() end of by Data");
    } else if (type == kByWeek) {
        response->print("{Type:'%s',sMonth:'%s',sWeek:'%s',sDay:'%s',sHour:'%s',eMonth:'%s',eWeek:'%s',eDay:'%s',"
                        "eHour:'%s',offset:'%s'}",
                        type.c_str(), part(start, 0).c_str(), part(start, 1).c_str(), part(start, 2).c_str(),
                        part(start, 3).c_str(), part(end, 0).c_str(), part(end, 1).c_str(), part(end, 2).c_str(),
                        part(end, 3).c_str(), shift.c_str());
        WebDebug::info("SettingsDateTimeServlet::onTimeZoneChanged() end of by Week");
    }
    return 1;
}

// The C linkage keeps the function's name unmangled, so it can be found by that name. The servlet
// is created with new and handed over as a plain pointer; nothing here deletes it.
extern "C" HttpServlet* createSettingsDateTimeServlet() { return new SettingsDateTimeServlet(); }
