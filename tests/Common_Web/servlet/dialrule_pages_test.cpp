// The dial-now and replace-rule pages in the container's server: listings with their blank
// rows, the dial-now limit, add, edit, delete by position, the announcements to the phone
// application and files that are missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "servlet_fixture.h"
#include "support/env.h"
#include "support/outside_checks.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// Drives the dial-now and replace-rule pages through their load, add, edit and del requests and
// compares the pages with the XML files behind them. A test writes a rule file, sends an operation
// with the admin's session, then reads the file, the web log and the phone's messages. Helpers
// build files whose rule texts reveal their position, so the rules left over show which ones were
// touched. Announcements accumulate within a test, so expected counts cover its earlier operations
// as well.
constexpr WPARAM kDialPlanArea = 4;
constexpr WPARAM kDialNowArea = 6;
constexpr const char* kDialNow = "/config/data/DialNow.xml";
constexpr const char* kDialPlan = "/config/data/DialPlan.xml";

std::string DialNowRules(int count) {
    std::string text = "<?xml version=\"1.0\"?>\n<dialnow>\n";
    for (int i = 1; i <= count; ++i)
        text +=
            "\t<Data DialNowRule=\"" + std::to_string(1000 + i) + "\" LineID=\"" + std::to_string(i % 3) + "\" />\n";
    return text + "</dialnow>\n";
}

// Rule 3 has the prefix "3" and the replacement "003".
std::string DialPlanRules(int count) {
    std::string text = "<?xml version=\"1.0\"?>\n<dialrule>\n";
    for (int i = 1; i <= count; ++i)
        text +=
            "\t<Data Prefix=\"" + std::to_string(i) + "\" Replace=\"00" + std::to_string(i) + "\" LineID=\"0\" />\n";
    return text + "</dialrule>\n";
}

class DialRulePagesTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        // A login without a session ends the test here, before its body runs.
        ASSERT_FALSE(admin.empty());
    }

    // Returns the whole answer, headers included, because the redirect in Location is what tells a
    // finished operation from a refused one.
    std::string run(const char* page, const char* operation, const std::string& body = "") {
        return post(std::string("/servlet?p=") + page + "&q=" + operation, body, admin);
    }

    // An attribute of each rule of a file, in order.
    std::vector<std::string> Rules(const char* file, const char* attribute) const {
        pugi::xml_document doc;
        // The result is not checked: a file that is missing or holds no XML gives an empty list.
        doc.load_file(root.path(file).c_str());
        std::vector<std::string> values;
        // pugixml skips the XML declaration by default, so the first child is the root element.
        // "(none)" keeps a missing attribute apart from an empty one, which the add and edit tests
        // rely on.
        for (pugi::xml_node rule : doc.first_child().children())
            values.push_back(rule.attribute(attribute) ? rule.attribute(attribute).value() : "(none)");
        return values;
    }

    // Counts table rows by their class, blank filler rows included.
    static int RowCount(const std::string& page) {
        int rows = 0;
        for (std::size_t at = page.find("class=\"rule color"); at != std::string::npos;
             at = page.find("class=\"rule color", at + 1))
            ++rows;
        return rows;
    }

    // Announcements to the phone application, once `expected` of them have come.
    std::vector<WPARAM> Announced(std::size_t expected) const {
        std::vector<WPARAM> areas;
        // Waits up to five seconds for the count, then returns the areas in the order of arrival,
        // including those from earlier in the test.
        support::wait_until([&] { return static_cast<std::size_t>(phone.count(kConfigChange)) >= expected; },
                            milliseconds(5000));
        for (const auto& message : phone.messages())
            if (message.id == kConfigChange) areas.push_back(message.wparam);
        return areas;
    }

    void ExpectWellFormed(const char* file) const {
        SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
        // pugixml accepts some text that is not well-formed, so a second parser judges the saved
        // file.
        EXPECT_TRUE(support::well_formed_xml(root, root.read(file))) << file;
    }

    std::string admin;
};

TEST_F(DialRulePagesTest, ListingsShowAtMostAHundredRulesAndFillShortOnesToTen) {
    // Filling up depends on the count: 0 and 8 rules give ten rows, but 9 rules give nine. At the
    // other end, 101 rules show 100 rows.
    const struct {
        int rules;
        int rows;
    } cases[] = {{0, 10}, {8, 10}, {9, 9}, {100, 100}, {101, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        root.write(kDialNow, DialNowRules(c.rules));
        root.write(kDialPlan, DialPlanRules(c.rules));
        const std::string now = body_of(get("/servlet?p=settings-dialnow&q=load", admin));
        const std::string plan = body_of(get("/servlet?p=settings-dialplan&q=load", admin));
        EXPECT_EQ(RowCount(now), c.rows);
        EXPECT_EQ(RowCount(plan), c.rows);
        // The dial-now page carries its limit for the script; the replace-rule page has none, as
        // its add is not limited.
        EXPECT_THAT(now, HasSubstr("<p id=\"max\" hidden>100</p>"));
        EXPECT_THAT(plan, ::testing::Not(HasSubstr("id=\"max\"")));
        // With eight rules, rows 9 and 10 are blank but keep the numbering and the alternating
        // colour class, here color1 on the even rows 2 and 10.
        if (c.rules == 8) {
            EXPECT_THAT(now, HasSubstr("<tr id=\"rule_2\" class=\"rule color1\" data-row=\"2\">"));
            EXPECT_EQ(element_text(now, "textRule_8"), "1008");
            EXPECT_EQ(element_text(now, "textRule_9"), "");
            EXPECT_THAT(now, HasSubstr("<tr id=\"rule_10\" class=\"rule color1\""));
            EXPECT_EQ(element_text(plan, "textReplace_3"), "003");
        }
    }
}

TEST_F(DialRulePagesTest, AddStopsAtAHundredDialNowRulesButNotForReplaceRules) {
    root.write(kDialNow, DialNowRules(100));
    root.write(kDialPlan, DialPlanRules(100));
    // The whole file text is kept, so that a refused add is shown to leave even its layout alone.
    const std::string before = root.read(kDialNow);
    const std::string refused = run("settings-dialnow", "add", "editRule=9999&editAccount=1");
    EXPECT_EQ(body_of(refused), "");
    // "(none)" stands for a header that is not there: a refused add neither redirects nor sends a
    // page.
    EXPECT_EQ(header_value(refused, "Location"), "(none)");
    EXPECT_EQ(logCount("SettingsDialnowServlet::Add() too many dialNow Rules"), 1);
    EXPECT_EQ(root.read(kDialNow), before);

    // The prefix is <9> in URL encoding. Reading it back unchanged shows that it was escaped when
    // written to the XML file.
    const std::string added = run("settings-dialplan", "add", "editPrefix=%3C9%3E&editReplace=&editAccount=2");
    EXPECT_EQ(header_value(added, "Location"), "/servlet?p=settings-dialplan&q=load");
    EXPECT_EQ(Rules(kDialPlan, "Prefix").size(), 101u);
    EXPECT_EQ(Rules(kDialPlan, "Prefix").back(), "<9>");
    EXPECT_EQ(Rules(kDialPlan, "Replace").back(), "");
    ExpectWellFormed(kDialPlan);
    // The file now has 101 rules, yet the listing still ends at 100.
    EXPECT_EQ(RowCount(body_of(get("/servlet?p=settings-dialplan&q=load", admin))), 100);

    // Back below the limit, so that the next add is accepted. Its missing account is stored as an
    // empty LineID, not left out.
    root.write(kDialNow, DialNowRules(2));
    run("settings-dialnow", "add", "editRule=1%26x");  // no account posted
    EXPECT_THAT(Rules(kDialNow, "DialNowRule"), ElementsAre("1001", "1002", "1&x"));
    EXPECT_THAT(Rules(kDialNow, "LineID"), ElementsAre("1", "2", ""));
    // One for each accepted add, in the order they were made; the refused one posted nothing.
    EXPECT_THAT(Announced(2), ElementsAre(kDialPlanArea, kDialNowArea));
    EXPECT_THAT(body_of(get("/servlet?p=settings-dialnow&q=load", admin)), HasSubstr(">1&amp;x</td>"));
}

// Positions count from 1 and mean the list as it was before the delete, so "2,4" removes 1002 and
// 1004. They take effect in rising order: with "4,2" the 2 comes too late and 1002 stays. A part
// that is no number ends the work, so "1,x,3" removes just the first rule, and a position past the
// end, as in "5,6", has no effect.
TEST_F(DialRulePagesTest, DeleteByPositionsAsNumberedBefore) {
    const struct {
        const char* list;
        std::vector<std::string> left;
    } cases[] = {
        {"2,4", {"1001", "1003", "1005"}},
        {"4,2", {"1001", "1002", "1003", "1005"}},
        {"1,x,3", {"1002", "1003", "1004", "1005"}},
        {"5,6", {"1001", "1002", "1003", "1004"}},
    };
    for (const auto& c : cases) {
        // Five fresh rules for each case, since the one before has removed some.
        root.write(kDialNow, DialNowRules(5));
        const std::string answer = run("settings-dialnow", "del", std::string("recountNum=") + c.list);
        EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-dialnow&q=load") << c.list;
        EXPECT_EQ(Rules(kDialNow, "DialNowRule"), c.left) << c.list;
    }
    const std::string before = root.read(kDialNow);
    // Both a missing and an empty position list redirect as usual, but the log line below appears
    // for one of the two.
    for (const char* body : {"", "recountNum="}) {
        const std::string answer = run("settings-dialnow", "del", body);
        EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-dialnow&q=load") << body;
    }
    EXPECT_EQ(logCount("pStrRecountNum is empty"), 1);
    EXPECT_EQ(root.read(kDialNow), before);
    EXPECT_EQ(Announced(4).size(), 4u);  // the four deletes, not the empty ones
}

TEST_F(DialRulePagesTest, EditChangesOnlyTheAttributesARuleHas) {
    // The second rule has no LineID, so the posted account 3 has nowhere to go and must not create
    // the attribute.
    root.write(
        kDialPlan,
        "<dialrule><Data Prefix=\"1\" Replace=\"001\" LineID=\"0\"/><Data Prefix=\"2\" Replace=\"002\"/></dialrule>");
    run("settings-dialplan", "edit", "currentIndex=2&editPrefix=22&editReplace=0022&editAccount=3");
    EXPECT_THAT(Rules(kDialPlan, "Prefix"), ElementsAre("1", "22"));
    EXPECT_THAT(Rules(kDialPlan, "Replace"), ElementsAre("001", "0022"));
    EXPECT_THAT(Rules(kDialPlan, "LineID"), ElementsAre("0", "(none)"));

    const std::string before = Rules(kDialPlan, "Prefix")[0] + Rules(kDialPlan, "Prefix")[1];
    // Position 3 is past the end, the second body has none, and 0 lies before the first rule. None
    // of them matches, yet the answer is still the normal redirect.
    for (const char* body : {"currentIndex=3&editPrefix=9", "editPrefix=9", "currentIndex=0&editPrefix=9"}) {
        const std::string answer = run("settings-dialplan", "edit", body);
        EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-dialplan&q=load") << body;
        EXPECT_EQ(Rules(kDialPlan, "Prefix")[0] + Rules(kDialPlan, "Prefix")[1], before) << body;
    }
    // One matching edit and three without a match.
    EXPECT_EQ(Announced(4).size(), 4u);  // every edit posts, matched or not
    ExpectWellFormed(kDialPlan);
}

TEST_F(DialRulePagesTest, AMissingFileGivesEmptyPagesAndIsNotCreated) {
    for (const char* operation : {"load", "add", "edit", "del"}) {
        // One body serves the four operations: editRule for add, currentIndex for edit and
        // recountNum for del.
        const std::string answer = run("settings-dialnow", operation, "editRule=1&currentIndex=1&recountNum=1");
        EXPECT_EQ(body_of(answer), "") << operation;
        EXPECT_EQ(header_value(answer, "Location"), "(none)") << operation;
    }
    EXPECT_FALSE(root.exists(kDialNow));
    // Each operation writes a line of its own, so a count of one per text shows that all four
    // reached their check of the root element.
    EXPECT_EQ(logCount("SettingsDialnowServlet::loadConfig() End error to get root element"), 1);
    EXPECT_EQ(logCount("SettingsDialnowServlet::Add() error to get root element"), 1);
    EXPECT_EQ(logCount("SettingsDialnowServlet::Edit() error to get root element"), 1);
    EXPECT_EQ(logCount("SettingsDialnowServlet::Del() error to get root element"), 1);
    // A file that cannot be parsed is treated like a missing one: an empty page and a log line.
    root.write(kDialPlan, "not xml");
    EXPECT_EQ(body_of(get("/servlet?p=settings-dialplan&q=load", admin)), "");
    EXPECT_EQ(logCount("SettingsDialplanServlet::loadConfig() error to get root element"), 1);
    // An operation that the page does not know is answered with 404.
    EXPECT_EQ(header_value(run("settings-dialplan", "write"), "Status"), "404");
    EXPECT_EQ(phone.count(kConfigChange), 0);

    // The file has to exist here, so that the call in progress is what stops the delete and not a
    // missing root element.
    root.write(kDialNow, DialNowRules(3));
    phone.answer(kWorkStatus, 0);  // in a call
    EXPECT_THAT(body_of(run("settings-dialnow", "del", "recountNum=1")), HasSubstr("Talking, Please wait..."));
    EXPECT_EQ(Rules(kDialNow, "DialNowRule").size(), 3u);
}

}  // namespace
}  // namespace servlettest
