// The date and time page in the container's server: the zone list from the zone file (selection,
// fallback, limit, escaping), the daylight-saving rule and its check, the write's announcements
// and the manual clock, and the rule query of the page's script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "SettingsDateTimeServlet.h"
#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Drives the date and time page through its HTTP requests and compares the answers with the zone
// file, the stored settings and the messages posted to the phone. DateTimePageTest logs in once
// per test and keeps the session that its request helpers send along. A test prepares the zone
// file or the settings first, then loads, writes or queries, because the expected page follows
// from what is stored at that moment. Announcements add up over a test, so expected lists and
// counts include those of earlier writes. The daylight rule check is called directly, without the
// server.
constexpr const char* kZoneFile = "/config/data/AutoDST.xml";
constexpr WPARAM kDateTime = 22;
// In these tests the second number tells the cases apart: 0 after a manual clock was set, 1 when
// none was set, 2 when a display format changed.
constexpr WPARAM kTimeFormat = 27;
constexpr const char* kTalking = "setTimeout$notice$Talking, Please wait...";

// Reads the setting itself, so a write is checked without relying on how the page shows it.
std::string stored(const char* key) { return configParser_GetConfigString(key); }

// A zone file of the given <DST .../> attribute texts.
std::string zone_file(const std::vector<std::string>& zones) {
    // The attribute texts go in unescaped, so a caller must write & and < as XML entities, as the
    // "Tom &amp; &lt;Jerry&gt;" zone does.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DSTData>\n";
    for (const std::string& zone : zones) text += "  <DST " + zone + "/>\n";
    return text + "</DSTData>\n";
}

// Must match the page's markup to the character: an unselected option still has the blank before
// its closing bracket. The label serves as value and as text, so pass it already escaped for HTML.
std::string option(const std::string& label, bool selected) {
    return "<option value=\"" + label + "\" " + (selected ? "selected" : "") + ">" + label + "</option>";
}

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Requests of this fixture carry the admin's session. load and rule_of return just the body, while
// write returns the whole answer so that a test can also read the Location header.
class DateTimePageTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // session.
        ASSERT_FALSE(admin.empty());
    }

    std::string load() { return body_of(get("/servlet?p=settings-datetime&q=load", admin)); }
    std::string write(const std::string& body) { return post("/servlet?p=settings-datetime&q=write", body, admin); }
    // The zone must arrive URL-encoded: the plus sign as %2B and the blank as %20, since a bare
    // plus in a query is commonly read as a blank.
    std::string rule_of(const std::string& encodedZone) {
        return body_of(get("/servlet?p=settings-datetime&q=TimeZoneChanged&z=" + encodedZone, admin));
    }
    // The time-setting announcements so far, once `count` have arrived.
    std::vector<std::pair<WPARAM, LPARAM>> announcements(std::size_t count) {
        std::vector<std::pair<WPARAM, LPARAM>> seen;
        // Returns as soon as enough have arrived, or after two seconds with what there is. A
        // missing announcement then shows up as a failed comparison and not as a hang.
        support::wait_until(
            [&] {
                // Each poll reads the full message list again, so without the clear the earlier
                // announcements would be counted twice.
                seen.clear();
                for (const support::QueueMessage& message : phone.messages())
                    if (message.id == kConfigChange) seen.emplace_back(message.wparam, message.lparam);
                return seen.size() >= count;
            },
            milliseconds(2000));
        return seen;
    }

    std::string admin;
};

TEST_F(DateTimePageTest, TheZoneListSelectsTheStoredZoneOrTheFirstOfItsTime) {
    // Six entries, of which four may be listed: the one with an empty name and the one with an
    // empty time are left out.
    root.write(kZoneFile, zone_file({"szTime=\"+1\" szZone=\"Berlin\"", "szTime=\"+8\" szZone=\"Beijing\"",
                                     "szTime=\"+8\" szZone=\"Perth\"", "szTime=\"+8\" szZone=\"\"",
                                     "szTime=\"\" szZone=\"Nowhere\"", "szTime=\"+9\" szZone=\"Tom &amp; &lt;Jerry&gt;\""}));
    const struct {
        const char* zone;
        const char* selected;
    } cases[] = {
        {"Perth", "+8 Perth"},      // the second of its time
        {"Unknown", "+8 Beijing"},  // no such zone: the first of the time
        {"Beijing", "+8 Beijing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // The stored time stays +8 for the three cases, so the name alone decides between Beijing
        // and Perth.
        configParser_SetConfigString("CurrentTimeZoneTime", "+8");
        configParser_SetConfigString("CurrentTimeZoneZone", c.zone);
        const std::string page = load();
        EXPECT_THAT(page, HasSubstr(option(c.selected, true)));
        // Two zones share +8. Exactly one mark shows that the fallback by time does not also mark
        // a zone when the name has matched.
        EXPECT_EQ(occurrences(page, "\" selected>"), 1);
        EXPECT_THAT(page, HasSubstr(option("+1 Berlin", false)));
        EXPECT_THAT(page, HasSubstr(option("+9 Tom &amp; &lt;Jerry&gt;", false)));
        // An entry without a time would not begin with a plus sign, so the count of four below
        // could not notice it.
        EXPECT_THAT(page, Not(HasSubstr("Nowhere")));
        EXPECT_EQ(occurrences(page, "<option value=\"+"), 4);
    }

    // Damaged or missing: the factory's file; more than 300 zones: the first 300.
    std::vector<std::string> many;
    // Numbered from 0, so the first 300 are Zone0 to Zone299 and Zone300 is the first one cut off.
    for (int i = 0; i < 320; ++i) many.push_back("szTime=\"+5\" szZone=\"Zone" + std::to_string(i) + "\"");
    root.write("/phone/factory/data/AutoDST.xml", zone_file(many));
    // The first round leaves a file that breaks off inside a tag, the second has no file at all;
    // the null pointer stands for removal.
    for (const char* damaged : {static_cast<const char*>("<DSTData><DST szTime="), static_cast<const char*>(nullptr)}) {
        if (damaged != nullptr) {
            root.write(kZoneFile, damaged);
        } else {
            std::remove(root.path(kZoneFile).c_str());
        }
        const std::string page = load();
        EXPECT_EQ(occurrences(page, "<option value=\"+5 Zone"), 300);
        EXPECT_THAT(page, HasSubstr(option("+5 Zone299", false)));
        EXPECT_THAT(page, Not(HasSubstr("Zone300")));
    }
}

// Type "0" takes month/day/hour and type "1" month/week/weekday/hour, with exactly that many
// fields. Days follow the month, and 2/29 passes because a rule names no year. Hours end at 23,
// weeks at 5, and weekdays run from 1 to 7. The last case has the zero month and empty hour that
// the page shows for a week rule failing the check.
TEST(DaylightRuleCheck, FieldsMustFormARealRuleOfTheType) {
    const struct {
        const char* type;
        const char* rule;
        bool valid;
    } cases[] = {
        {"0", "2/29/2", true},  {"0", "2/30/2", false},   {"0", "4/31/1", false},  {"0", "6/31/1", false},
        {"0", "9/31/1", false}, {"0", "11/31/1", false},  {"0", "12/31/23", true}, {"0", "4/30/0", true},
        {"0", "3/2/7/2", false}, {"0", "3/2/", false},    {"0", "13/1/1", false},  {"0", "1/1/24", false},
        {"0", "1/x/1", false},  {"0", "", false},         {"1", "3/2/7/2", true},  {"1", "3/6/7/2", false},
        {"1", "3/2/8/2", false}, {"1", "3/2/0/2", false}, {"1", "3/2/7", false},   {"1", "3/2/7/2/1", false},
        {"2", "1/1/1", false},  {"", "1/1/1", false},     {"1", "0/0/0/", false},
    };
    // The type and rule are printed on failure, since the cases share one expectation.
    for (const auto& c : cases) EXPECT_EQ(ValidDaylightRule(c.type, c.rule), c.valid) << c.type << " " << c.rule;
}

// Saving "1" shows the stored rule and "2" the rule of the stored zone. Start, end and shift are
// checked apart, so a bad start such as 4/31/2 empties its own fields while the end month 10
// stays.
TEST_F(DateTimePageTest, TheLoadShowsTheStoredOrTheZonesRuleAndEmptiesWhatFailsTheCheck) {
    root.write(kZoneFile, zone_file({"szTime=\"+1\" szZone=\"Berlin\" iType=\"1\" szStart=\"3/5/7/2\" szEnd=\"10/5/7/3\" szOffset=\"60\"",
                                     "szTime=\"+2\" szZone=\"Far\" iType=\"0\" szStart=\"2/30/1\" szEnd=\"9/1/1\" szOffset=\"400\"",
                                     "szTime=\"+3\" szZone=\"Plain\" iType=\"\" szOffset=\"30\""}));
    // The shift cases sit at the limit: -300 is shown, 301 and the zone's 400 are emptied. Zone
    // "Plain" has no rule type, so even its valid offset of 30 is not shown. The unknown zone
    // falls back to the stored rule, 4/1/2/2 with shift 5.
    const struct {
        const char* saving;
        const char* zone;
        const char* type;
        const char* start;
        const char* shift;
        const char* shownType;
        // Names of form fields with the values expected in them. A failed date rule leaves its
        // month empty, a failed week rule shows month 0.
        std::vector<std::pair<const char*, const char*>> fields;
        const char* shownShift;
    } cases[] = {
        {"1", "Berlin", "0", "4/1/2", "-300", "byDate", {{"sDateSMonth", "4"}, {"sDateSDay", "1"}, {"sDateEMonth", "10"}}, "-300"},
        {"1", "Berlin", "0", "4/31/2", "301", "byDate", {{"sDateSMonth", ""}, {"sDateSHour", ""}, {"sDateEMonth", "10"}}, ""},
        {"1", "Berlin", "1", "4/1/2", "5", "byWeek", {{"sWeekSMonth", "0"}, {"sWeekSHour", ""}, {"sWeekEMonth", "10"}}, "5"},
        {"2", "Berlin", "0", "4/1/2", "5", "byWeek", {{"sWeekSMonth", "3"}, {"sWeekSWeek", "5"}, {"sWeekEHour", "3"}}, "60"},
        {"2", "Far", "1", "4/1/2/2", "5", "byDate", {{"sDateSMonth", ""}, {"sDateEMonth", "9"}}, ""},
        {"2", "Plain", "1", "4/1/2/2", "5", "byDate", {{"sDateSMonth", ""}, {"sDateEMonth", ""}}, ""},
        {"2", "Unknown", "1", "4/1/2/2", "5", "byWeek", {{"sWeekSMonth", "4"}}, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.saving) + " " + c.zone + " " + c.start);
        configParser_SetConfigString("LocalTimeDaylightSaving", c.saving);
        configParser_SetConfigString("CurrentTimeZoneZone", c.zone);
        configParser_SetConfigString("DSTTimeType", c.type);
        configParser_SetConfigString("DSTStartTime", c.start);
        // The end rule has to fit the stored type, or it would fail the check too and hide whether
        // start and end are judged apart. The std::string makes this a comparison of text, not of
        // pointers.
        configParser_SetConfigString("DSTEndTime", c.type == std::string("0") ? "10/31/3" : "10/5/7/3");
        configParser_SetConfigString("DSTOffSetTime", c.shift);
        const std::string page = load();
        EXPECT_THAT(page, HasSubstr(std::string("data-rule=\"") + c.shownType + "\""));
        for (const auto& f : c.fields) EXPECT_EQ(field_value(page, f.first), f.second) << f.first;
        EXPECT_EQ(field_value(page, "DSTOffSetTime"), c.shownShift);
    }
}

TEST_F(DateTimePageTest, WritesAnnounceTheTimeSourceTheFormatsAndTheManualClock) {
    // The first write posts these same two formats, so it must not announce a format change.
    configParser_SetConfigString("LocalTimeTimeFormatType", "1");
    configParser_SetConfigString("LocalTimeDateFormatType", "0");
    // Starts with an ampersand so that it can be appended to the other form fields.
    const std::string clock = "&ManualYear=2031&ManualMonth=2&ManualDay=28&ManualHour=23&ManualMinute=59&ManualSecond=30";

    EXPECT_EQ(header_value(write("LocalTimeType=0&LocalTimeTimeFormatType=1&LocalTimeDateFormatType=0" + clock), "Location"),
              "/servlet?p=settings-datetime&q=load");
    const std::string page = load();
    EXPECT_EQ(field_value(page, "ManualYear"), "2031");
    EXPECT_EQ(field_value(page, "ManualMonth"), "2");
    // The formats are unchanged and the clock was set, which leaves a single announcement with 0.
    EXPECT_THAT(announcements(1), (std::vector<std::pair<WPARAM, LPARAM>>{{kTimeFormat, 0}}));

    // The time format goes from 1 to 0, so a 2 for the format comes before the 0 for the clock.
    // The first entry of the list is still that of the previous write.
    write("LocalTimeType=0&LocalTimeTimeFormatType=0&LocalTimeDateFormatType=0" + clock);
    EXPECT_THAT(announcements(3), (std::vector<std::pair<WPARAM, LPARAM>>{{kTimeFormat, 0}, {kTimeFormat, 2}, {kTimeFormat, 0}}));

    // The zone text is split at its first blank, so the later blanks stay in the name: "+8" and
    // "Western Australia (Perth)".
    write("LocalTimeType=1&LocalTimeServer1=ntp.example.org&LocalTimeServer2=&TimeInterval=600"
          "&TimeZoneAndName=%2B8%20Western%20Australia%20(Perth)&LocalTimeDaylightSaving=1&DSTTimeType=0"
          "&sDateSMonth=3&sDateSDay=30&sDateSHour=2&sDateEMonth=10&sDateEDay=26&DSTOffSetTime=30" + clock);
    // With time source 1 the posted clock fields do not count: the write adds one kDateTime
    // message and a kTimeFormat with 1 in place of 0.
    EXPECT_THAT(announcements(5), (std::vector<std::pair<WPARAM, LPARAM>>{
                                      {kTimeFormat, 0}, {kTimeFormat, 2}, {kTimeFormat, 0}, {kDateTime, 0}, {kTimeFormat, 1}}));
    EXPECT_EQ(stored("LocalTimeType"), "1");
    EXPECT_EQ(stored("LocalTimeServer1"), "ntp.example.org");
    EXPECT_EQ(stored("TimeInterval"), "600");
    EXPECT_EQ(stored("CurrentTimeZoneTime"), "+8");
    EXPECT_EQ(stored("CurrentTimeZoneZone"), "Western Australia (Perth)");
    EXPECT_EQ(stored("DSTStartTime"), "3/30/2");
    EXPECT_EQ(stored("DSTEndTime"), "10/26/");  // stored unchecked, as posted
    EXPECT_EQ(stored("DSTOffSetTime"), "30");
    EXPECT_EQ(field_value(load(), "ManualYear"), "2031");  // the clock of the first write stays

    // A week rule, a zone text without a blank, and long parts cut to what the keys hold.
    write("LocalTimeType=1&LocalTimeDaylightSaving=1&DSTTimeType=1&sWeekSMonth=3&sWeekSWeek=5&sWeekSDay=7"
          "&sWeekSHour=2&sWeekEMonth=10&sWeekEWeek=5&sWeekEDay=7&sWeekEHour=3&TimeZoneAndName=UTC");
    EXPECT_EQ(stored("DSTStartTime"), "3/5/7/2");
    EXPECT_EQ(stored("DSTEndTime"), "10/5/7/3");
    // Without a blank there is neither a time nor a name, and the values of the previous write are
    // replaced by empty ones.
    EXPECT_EQ(stored("CurrentTimeZoneTime"), "");
    EXPECT_EQ(stored("CurrentTimeZoneZone"), "");
    // 20 and 70 characters are posted; 15 and 63 are kept.
    write("LocalTimeType=1&TimeZoneAndName=" + std::string(20, 't') + "%20" + std::string(70, 'z'));
    EXPECT_EQ(stored("CurrentTimeZoneTime"), std::string(15, 't'));
    EXPECT_EQ(stored("CurrentTimeZoneZone"), std::string(63, 'z'));
    // Five so far, and two more from each of the last two writes.
    EXPECT_EQ(announcements(9).size(), 9u);
}

TEST_F(DateTimePageTest, AManualClockOfMissingOrImpossibleFieldsIsNotSet) {
    // Each body spoils one field: 30 February, 29 February in the common year 2029, a year before
    // 1970, hour 24, minute 60, or a field that is missing, empty or no number.
    const char* const bodies[] = {
        "ManualYear=2030&ManualMonth=1&ManualDay=1&ManualHour=1&ManualMinute=1",  // no second
        "ManualYear=2030&ManualMonth=2&ManualDay=30&ManualHour=1&ManualMinute=1&ManualSecond=1",
        "ManualYear=2029&ManualMonth=2&ManualDay=29&ManualHour=1&ManualMinute=1&ManualSecond=1",
        "ManualYear=1969&ManualMonth=1&ManualDay=1&ManualHour=1&ManualMinute=1&ManualSecond=1",
        "ManualYear=2030&ManualMonth=1&ManualDay=1&ManualHour=24&ManualMinute=1&ManualSecond=1",
        "ManualYear=2030&ManualMonth=1&ManualDay=1&ManualHour=1&ManualMinute=60&ManualSecond=1",
        "ManualYear=2030&ManualMonth=x&ManualDay=1&ManualHour=1&ManualMinute=1&ManualSecond=1",
        "ManualYear=&ManualMonth=1&ManualDay=1&ManualHour=1&ManualMinute=1&ManualSecond=1",
    };
    // Taken from the page before the first write, as the value that the refused clocks must leave
    // in place.
    const std::string before = field_value(load(), "ManualYear");
    std::size_t writes = 0;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        write(std::string("LocalTimeType=0&") + body);
        ++writes;
        const auto seen = announcements(writes);
        // A refused clock still brings one announcement. The check is fatal because back() needs a
        // list that is not empty.
        ASSERT_EQ(seen.size(), writes);
        EXPECT_EQ(seen.back(), (std::pair<WPARAM, LPARAM>{kTimeFormat, 1}));  // not "set by hand"
        EXPECT_EQ(field_value(load(), "ManualYear"), before);
    }
    // 2032 is a leap year: its 29 February is set.
    write("LocalTimeType=0&ManualYear=2032&ManualMonth=2&ManualDay=29&ManualHour=1&ManualMinute=1&ManualSecond=1");
    EXPECT_EQ(announcements(writes + 1).back(), (std::pair<WPARAM, LPARAM>{kTimeFormat, 0}));
    EXPECT_EQ(field_value(load(), "ManualYear"), "2032");

    // During a call nothing is stored or announced.
    phone.answer(kWorkStatus, 0);
    EXPECT_THAT(body_of(write("LocalTimeType=1&LocalTimeServer1=in-call.example.org")), HasSubstr(kTalking));
    EXPECT_NE(stored("LocalTimeServer1"), "in-call.example.org");
    // The total is the same as before the call: one for each refused clock and one for the leap
    // day.
    EXPECT_EQ(announcements(writes + 1).size(), writes + 1);
}

// The answer is an object literal with single-quoted texts, so quotes and backslashes get a
// backslash and the DEL character becomes \x7f. Unlike the load, the query passes on the parts of
// a rule that fails the check, such as the day "it's". An end with a single part leaves the day
// and hour empty, and an offset of 400 is still dropped.
TEST_F(DateTimePageTest, TheRuleQueryAnswersTheZonesRuleWithItsTextsQuoted) {
    root.write(kZoneFile,
               zone_file({"szTime=\"+1\" szZone=\"Berlin\" iType=\"1\" szStart=\"3/5/7/2\" szEnd=\"10/5/7/3\" szOffset=\"60\"",
                          "szTime=\"+2\" szZone=\"Far\" iType=\"0\" szStart=\"2/it's/1\" szEnd=\"9\\1&#127;x\" szOffset=\"400\"",
                          "szTime=\"+3\" szZone=\"Plain\" iType=\"\"", "szTime=\"+4\" szZone=\"Odd\" iType=\"7\""}));
    // An empty rule type answers {Type:3}, while type 7 or a zone not in the file gives an empty
    // body.
    const struct {
        const char* z;
        const char* answer;
    } cases[] = {
        {"%2B1%20Berlin", "{Type:'1',sMonth:'3',sWeek:'5',sDay:'7',sHour:'2',eMonth:'10',eWeek:'5',eDay:'7',eHour:'3',offset:'60'}"},
        {"%2B2%20Far", "{Type:'0',sMonth:'2',sDay:'it\\'s',sHour:'1',eMonth:'9\\\\1\\x7fx',eDay:'',eHour:'',offset:''}"},
        {"%2B3%20Plain", "{Type:3}"},
        {"%2B4%20Odd", ""},
        {"%2B1%20Nowhere", ""},
        {"Berlin", ""},  // no blank: no zone part
    };
    for (const auto& c : cases) EXPECT_EQ(rule_of(c.z), c.answer) << c.z;
    std::remove(root.path(kZoneFile).c_str());
    EXPECT_EQ(rule_of("%2B1%20Berlin"), "");
}

}  // namespace
}  // namespace servlettest
