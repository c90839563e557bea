// The forward and do-not-disturb page in the container's server: the modes, the phone-wide keys,
// the accounts' sections of user.ini, the broadcasts and the redirect back to the edited accounts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "knobstore.h"
#include "orv_registry.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// The wParam of the broadcast after a forwarding change; kDnd is its counterpart for
// do-not-disturb.
constexpr WPARAM kForward = 1;
constexpr WPARAM kDnd = 30;
constexpr const char* kUserFile = "/config/user/user.ini";

std::string stored(const char* key) { return configParser_GetConfigString(key); }
// The default "(none)" keeps a key that was never stored apart from one stored empty.
std::string in_section(const char* section, const char* key) {
    return ORV_SubClass::orvGetRegistryString(kUserFile, section, key, "(none)");
}
// An account needs the switch to be offered by the page, and the user name becomes the text of its
// option.
void enable(int account, const char* name) {
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountEnable", account), "1");
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountUserName", account), name);
}

// Listens for broadcasts on a queue of its own and remembers how far it has read, so each write
// can be matched with what it caused.
class ForwardPageTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
        // Both modes start phone-wide, so a test has to choose the per-account mode itself.
        configParser_SetConfigString("ForwardMode", "0");
        configParser_SetConfigString("DndMode", "0");
    }

    std::string write(const std::string& body) { return post("/servlet?p=features-forward&q=write", body, admin); }
    std::string load(const std::string& query = "") {
        return body_of(get("/servlet?p=features-forward&q=load" + query, admin));
    }
    // The broadcasts since the last call, up to a marker that follows them.
    std::vector<WPARAM> broadcasts() {
        // Waits until the queue has taken in what was sent; otherwise an empty result could just
        // mean that it was read too soon.
        settle({&recorder});
        std::vector<WPARAM> found;
        const std::vector<support::QueueMessage> messages = recorder.messages();
        for (std::size_t i = seen; i < messages.size(); ++i) {
            if (messages[i].id == kConfigChange) found.push_back(messages[i].wparam);
        }
        // Moves past messages of other kinds too. Each call uses up what it returns, so a second
        // call right after it gives an empty list.
        seen = messages.size();
        return found;
    }
    // The delay rows: (value, label, selected).
    static std::vector<std::string> delays(const std::string& page) {
        std::vector<std::string> rows;
        for (std::size_t at = page.find("class=\"delay\""); at != std::string::npos; at = page.find("class=\"delay\"", at + 1)) {
            // The added numbers are the lengths of the searched texts, 7 for value=" and 15 for
            // data-selected=", so each position lands just behind the opening quote.
            const std::size_t value = page.find("value=\"", at) + 7;
            const std::size_t mark = page.find("data-selected=\"", at) + 15;
            const std::size_t label = page.find('>', at) + 1;
            // An option with value="5" data-selected="1" and the text 30 becomes "5/30/1".
            rows.push_back(page.substr(value, page.find('"', value) - value) + "/" +
                           page.substr(label, page.find('<', label) - label) + "/" + page.substr(mark, 1));
        }
        return rows;
    }

    std::string admin;
    support::QueueStub recorder{root, "app_broadcastRecorder"};
    // The number of recorder messages that broadcasts has already looked at.
    std::size_t seen = 0;
};

TEST_F(ForwardPageTest, PhoneWideWritesBroadcastOnlyWhatChanged) {
    // The cases run in order on the same store. Repeating the first body changes nothing and stays
    // silent. The emergency numbers are stored without a broadcast. When both halves change,
    // forwarding is told before do-not-disturb.
    const struct {
        const char* body;
        std::vector<WPARAM> told;
    } cases[] = {
        {"ForwardMode=0&DndMode=0&NoAnswerForwardDelayTime=4", {kForward}},
        {"ForwardMode=0&DndMode=0&NoAnswerForwardDelayTime=4", {}},
        {"ForwardMode=0&DndMode=0&DNDEmergencyNumberList=112,911&DNDEmergencySwitch=1", {}},
        {"ForwardMode=0&DndMode=0&DndStatus=1&AlwaysForwardTarget=200", {kForward, kDnd}},
        {"ForwardMode=1&DndMode=0", {kForward}},  // the mode alone, no account
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Phone-wide writes name no account, so the redirect carries neither fwd nor dnd.
        EXPECT_EQ(header_value(write(c.body), "Location"), "/servlet?p=features-forward&q=load");
        EXPECT_EQ(broadcasts(), c.told);
    }
    // The delay comes from the first two bodies and is absent from the later ones, so a field that
    // is not posted keeps its stored value.
    EXPECT_EQ(stored("NoAnswerForwardDelayTime"), "4");
    EXPECT_EQ(stored("DNDEmergencyNumberList"), "112,911");
    EXPECT_EQ(stored("AlwaysForwardTarget"), "200");
    EXPECT_EQ(stored("ForwardMode"), "1");
}

TEST_F(ForwardPageTest, PerAccountWritesGoToTheAccountsSectionsByNumber) {
    // The page accepts the numbers of enabled accounts, so account 2 must be enabled before the
    // write.
    enable(2, "two");
    // One body edits both halves: forwarding goes to [Account2] and do-not-disturb to
    // [DNDAccount2], each chosen by its own account field.
    const std::string answer = write(
        "ForwardMode=1&ForwardAccount=2&AlwaysForwardSwitch=1&AlwaysForwardTarget=300&NoAnswerForwardDelayTime=5"
        "&DndMode=1&DNDAccount=2&DndStatus=1&DndOnCode=*78");
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=features-forward&q=load&fwd=2&dnd=2");
    EXPECT_EQ(in_section("Account2", "AF_Enable"), "1");
    EXPECT_EQ(in_section("Account2", "AF_Target"), "300");
    EXPECT_EQ(in_section("Account2", "Timeout"), "5");
    EXPECT_EQ(in_section("Account2", "BF_Target"), "(none)");  // not posted, not stored
    EXPECT_EQ(in_section("DNDAccount2", "DND"), "1");
    EXPECT_EQ(in_section("DNDAccount2", "DND_On_Code"), "*78");
    // A single write that touches both halves sends two broadcasts, one for each.
    EXPECT_THAT(broadcasts(), ElementsAre(kForward, kDnd));

    // Account numbers the page does not offer, and values with a line break, store nothing.
    for (const char* account : {"6", "-1", "2x", "../x", "1]\n[y"}) {
        SCOPED_TRACE(account);
        // "2x" has to be refused as a whole: read as 2, it would overwrite the 300 of account 2
        // with 777. "1]\n[y" would otherwise put a section header of its own into the file.
        const std::string location =
            header_value(write(std::string("ForwardMode=1&DndMode=1&AlwaysForwardTarget=777&ForwardAccount=") + account),
                         "Location");
        // The refused number does not come back in the redirect either.
        EXPECT_EQ(location, "/servlet?p=features-forward&q=load");
    }
    // %0D%0A is a line break, after which "[Account3]" would begin a new section in the file. Just
    // that field is dropped; the busy target in the same body is stored.
    write("ForwardMode=1&ForwardAccount=2&AlwaysForwardTarget=4%0D%0A[Account3]&BusyForwardTarget=400");
    EXPECT_EQ(in_section("Account2", "AF_Target"), "300");
    EXPECT_EQ(in_section("Account2", "BF_Target"), "400");
    EXPECT_GE(logCount("warn FeaturesForwardServlet: AF_Target of [Account2] holds a line break, not stored"), 1);
    // Searches the whole file, so the value is found in whatever section it might have landed.
    EXPECT_THAT(root.read(kUserFile), ::testing::Not(HasSubstr("777")));
    EXPECT_THAT(root.read(kUserFile), ::testing::Not(HasSubstr("[Account6]")));

    // The load shows the account's stored values, escaped, and its delay.
    orvSetRegistryString(kUserFile, "Account2", "TF_Target", "<x&y>");
    const std::string page = load("&fwd=2&dnd=2");
    EXPECT_EQ(field_value(page, "AlwaysForwardTarget"), "300");
    EXPECT_EQ(field_value(page, "NoAnswerForwardTarget"), "&lt;x&amp;y&gt;");
    // This switch was never posted for the account, and the page shows the missing key as 0.
    EXPECT_THAT(page, HasSubstr("id=\"BusyForwardSwitch\" name=\"BusyForwardSwitch\" data-value=\"0\""));
    EXPECT_EQ(field_value(page, "DndOnCode"), "*78");
    // The stored delay is a step and not seconds: the label is six times the value, so 5 reads 30.
    EXPECT_THAT(page, HasSubstr("<option class=\"delay\" value=\"5\" data-selected=\"1\">30</option>"));
    EXPECT_THAT(page, HasSubstr("<option value=\"2\">two</option>"));
}

TEST_F(ForwardPageTest, LoadsShowModesAccountsAndTheDelayList) {
    configParser_SetConfigString("ForwardMode", "1");
    configParser_SetConfigString("DndMode", "1");
    // Per account without enabled accounts.
    std::string page = load();
    // Mode 1 without an enabled account leaves nothing to edit. The page flags this for each half
    // and gives -1 as the account.
    EXPECT_EQ(element_text(page, "FWDNoAccount"), "true");
    EXPECT_EQ(element_text(page, "DNDNoAccount"), "true");
    EXPECT_THAT(page, HasSubstr("data-value=\"-1\""));
    // A request with only one mode shows both stored ones.
    page = load("&ForwardMode=0");
    // One mode alone in the request is ignored, and the stored 1 is shown; the next load names
    // both, and then the requested 0 is shown.
    EXPECT_THAT(page, HasSubstr("id=\"ForwardMode\" name=\"ForwardMode\" data-value=\"1\""));
    page = load("&ForwardMode=0&DndMode=0");
    EXPECT_THAT(page, HasSubstr("id=\"ForwardMode\" name=\"ForwardMode\" data-value=\"0\""));

    // The list has rows 0 to 20, so 20 is the last that can be selected. 21, -1 and a text that is
    // no number select no row, and the page still lists all of them.
    const struct {
        const char* delay;
        int selected;  // the row, -1 for none
    } cases[] = {{"0", 0}, {"20", 20}, {"7", 7}, {"21", -1}, {"x", -1}, {"-1", -1}};
    configParser_SetConfigString("ForwardMode", "0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        configParser_SetConfigString("NoAnswerForwardDelayTime", c.delay);
        const std::vector<std::string> rows = delays(load());
        // Fatal because the loop below indexes 21 rows.
        ASSERT_EQ(rows.size(), 21u);
        // Row 7, for example, has to read "7/42/1" when 7 is stored and "7/42/0" otherwise.
        for (int i = 0; i < 21; ++i) {
            EXPECT_EQ(rows[static_cast<std::size_t>(i)],
                      std::to_string(i) + "/" + std::to_string(6 * i) + "/" + (i == c.selected ? "1" : "0"));
        }
    }
    // The first enabled account is shown when the request names none.
    configParser_SetConfigString("ForwardMode", "1");
    // Accounts 1 and 3 are enabled with a gap between them. Without fwd in the request the page
    // has to pick 1 and load its values from [Account1].
    enable(1, "one");
    enable(3, "three");
    orvSetRegistryString(kUserFile, "Account1", "AF_Target", "from-one");
    page = load();
    EXPECT_EQ(field_value(page, "AlwaysForwardTarget"), "from-one");
    EXPECT_THAT(page, HasSubstr("id=\"ForwardAccount\" name=\"ForwardAccount\" data-value=\"1\""));
}

}  // namespace
}  // namespace servlettest
