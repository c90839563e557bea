// The date and time page in headless chromium: the stored zone is the one selected, choosing
// another asks the page's server for its rule and shows its form, and a manual clock posted
// through the form is the board's clock the page then shows.
#include <gtest/gtest.h>

#include <string>

#include "browser_fixture.h"
#include "knobstore.h"

namespace servlettest {
namespace {

using DateTimeBrowserTest = BrowserTest;

TEST_F(DateTimeBrowserTest, AChosenZoneShowsItsRuleAndTheManualClockIsSet) {
    root.write("/config/data/AutoDST.xml",
               "<DSTData>\n"
               "  <DST szTime=\"+1\" szZone=\"Berlin\" iType=\"1\" szStart=\"3/5/7/2\" szEnd=\"10/5/7/3\" szOffset=\"60\"/>\n"
               "  <DST szTime=\"+8\" szZone=\"Beijing\" iType=\"\"/>\n"
               "  <DST szTime=\"+8\" szZone=\"Perth\" iType=\"0\" szStart=\"4/1/2\" szEnd=\"10/1/2\" szOffset=\"60\"/>\n"
               "</DSTData>\n");
    configParser_SetConfigString("CurrentTimeZoneTime", "+8");
    configParser_SetConfigString("CurrentTimeZoneZone", "Perth");
    configParser_SetConfigString("LocalTimeDaylightSaving", "2");

    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=settings-datetime&q=load"}),
        step({"value", "zone", "TimeZoneAndName"}),
        step({"options", "zones", "TimeZoneAndName"}),
        step({"value", "rule before", "DSTTimeType"}),
        step({"value", "start month", "sDateSMonth"}),
        step({"choose", "TimeZoneAndName", "+1 Berlin"}),
        step({"await", "DSTTimeType", "value", "1"}),
        step({"value", "rule after", "DSTTimeType"}),
        step({"choose", "LocalTimeType", "0"}),
        step({"fill", "ManualYear", "2030"}),
        step({"fill", "ManualMonth", "7"}),
        step({"fill", "ManualDay", "14"}),
        step({"submit", "datetimeForm"}),
        step({"url", "after write"}),
        step({"value", "year", "ManualYear"}),
        step({"value", "month", "ManualMonth"}),
        step({"value", "day", "ManualDay"}),
    });
    EXPECT_EQ(shown(out, "zone"), "+8 Perth");
    EXPECT_EQ(shown(out, "zones"), "+1 Berlin,+8 Beijing,+8 Perth");
    EXPECT_EQ(shown(out, "rule before"), "0");
    EXPECT_EQ(shown(out, "start month"), "4");
    EXPECT_EQ(shown(out, "rule after"), "1");
    EXPECT_EQ(shown(out, "after write"), "/servlet?p=settings-datetime&q=load");
    EXPECT_EQ(shown(out, "year"), "2030");
    EXPECT_EQ(shown(out, "month"), "7");
    EXPECT_EQ(shown(out, "day"), "14");
    EXPECT_EQ(configParser_GetConfigString("LocalTimeType"), "0");
}

}  // namespace
}  // namespace servlettest
