// The key-table feature pages in the container's server: what each write tells whom, the audio
// page's restart, the Bluetooth worker's message, the pages' variables and the in-call refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Goes to the Bluetooth worker alone. Its wParam is 1 when the switch is turned on in the cases
// below.
constexpr MSGID kBluetoothEnable = 0xA59;
// The wParam of the configuration change that an audio page write without a restart broadcasts.
constexpr WPARAM kCallWaiting = 11;

// Reads the configuration store and not the page, so a test sees what was kept and not what was
// echoed.
std::string stored(const char* key) { return configParser_GetConfigString(key); }
// Includes both quotes of the attribute, so the label has to match as a whole and not just in
// part.
std::string notice(const std::string& label) { return "data-label=\"" + label + "\""; }

// Watches two queues at once. A message found in both was broadcast, one found in the phone's
// queue alone was posted to it directly, and one found in the Bluetooth queue alone was meant for
// that worker.
class FeaturePagesTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }

    // Returns the whole answer, since the tests need the Location header as well as the notice in
    // the body; load returns just the page.
    std::string write(const std::string& page, const std::string& body) {
        return post("/servlet?p=" + page + "&q=write", body, admin);
    }
    std::string load(const std::string& page) { return body_of(get("/servlet?p=" + page + "&q=load", admin)); }

    // Names both queues, because a case that expects no message proves something only after each
    // queue has taken in what was sent.
    void settle() { ServletServerTest::settle({&phone, &bluetooth}); }
    // (id, wParam) of the configuration changes, reboots and Bluetooth commands a queue received
    // after its first `from` messages.
    static std::vector<std::pair<MSGID, WPARAM>> since(const support::QueueStub& queue, std::size_t from) {
        std::vector<std::pair<MSGID, WPARAM>> found;
        // Works on a copy taken once. When nothing has arrived since, `from` equals its size and
        // the result is empty.
        const std::vector<support::QueueMessage> messages = queue.messages();
        for (std::size_t i = from; i < messages.size(); ++i) {
            const support::QueueMessage& m = messages[i];
            // Other message ids are left out, so the lists can be compared whole: kind, parameter,
            // order and number must all agree.
            if (m.id == kConfigChange || m.id == kReboot || m.id == kBluetoothEnable) found.emplace_back(m.id, m.wparam);
        }
        return found;
    }

    // The administrator's session that write and load send.
    std::string admin;
    // The Bluetooth worker; it also receives every broadcast, never a post to the phone application.
    support::QueueStub bluetooth{root, "bluetooththread"};
};

TEST_F(FeaturePagesTest, EachWriteTellsWhomItsPageTells) {
    using Told = std::vector<std::pair<MSGID, WPARAM>>;
    // Starting from 0 makes the first Bluetooth case a write without a change and the second a
    // real one.
    configParser_SetConfigString("BluetoothSwitch", "0");
    // The cases run in order and build on each other. Repeating a body shows which pages compare
    // with the stored value: the ACD and intercom pages stay silent the second time, while the
    // action URL page broadcasts again. The transfer page speaks up for SemiAttendedTranSwitch but
    // not for the two switches in the case before it.
    const struct {
        const char* page;
        const char* body;
        Told toPhone;
        Told toBluetooth;  // which sees every broadcast
        const char* location;  // "" for the notice
    } cases[] = {
        {"features-acd", "EnableACDAutoAvailable=1&ACDAutoAvailableTime=30", {{kConfigChange, 39}}, {},
         "/servlet?p=features-acd&q=load"},
        {"features-acd", "EnableACDAutoAvailable=1&ACDAutoAvailableTime=30", {}, {}, "/servlet?p=features-acd&q=load"},
        {"features-actionurl", "AULogOn=http://x/on", {{kConfigChange, 38}}, {{kConfigChange, 38}},
         "/servlet?p=features-actionurl&q=load"},
        {"features-actionurl", "AULogOn=http://x/on", {{kConfigChange, 38}}, {{kConfigChange, 38}},
         "/servlet?p=features-actionurl&q=load"},
        {"features-audio", "RingerDevice=1&reboot=false", {{kConfigChange, kCallWaiting}},
         {{kConfigChange, kCallWaiting}}, "/servlet?p=features-audio&q=load"},
        {"features-audio", "RingerDevice=2&reboot=true", {{kReboot, 2}}, {}, ""},
        {"features-bluetooth", "BluetoothSwitch=0", {}, {}, "/servlet?p=features-bluetooth&q=load"},
        {"features-bluetooth", "BluetoothSwitch=1", {}, {{kBluetoothEnable, 1}},
         "/servlet?p=features-bluetooth&q=load"},
        {"features-callpickup", "GPickupCode=*8&CallParkSwitch=1", {}, {}, "/servlet?p=features-callpickup&q=load"},
        {"features-intercom", "IntercomMuteSwitch=1", {{kConfigChange, 29}}, {},
         "/servlet?p=features-intercom&q=load"},
        {"features-intercom", "IntercomMuteSwitch=1", {}, {}, "/servlet?p=features-intercom&q=load"},
        {"features-transfer", "OnhookAttendTranSwitch=1&TransferModeViaDsskey=1", {}, {},
         "/servlet?p=features-transfer&q=load"},
        {"features-transfer", "SemiAttendedTranSwitch=1", {{kConfigChange, 28}}, {{kConfigChange, 28}},
         "/servlet?p=features-transfer&q=load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.body);
        // Both queues keep the messages of earlier cases, so their sizes before the write mark
        // where this case begins.
        const std::size_t phoneFrom = phone.messages().size();
        const std::size_t bluetoothFrom = bluetooth.messages().size();
        const std::string answer = write(c.page, c.body);
        // The write that asks for a restart has no redirect; its answer is a notice page that
        // names the page to return to.
        if (c.location[0] != '\0') {
            EXPECT_EQ(header_value(answer, "Location"), c.location);
        } else {
            EXPECT_THAT(body_of(answer), HasSubstr(notice("setInterval$features-audio$Rebooting , please wait ...")));
        }
        // The answer can arrive before the messages do, so the queues must settle before they are
        // read.
        settle();
        // An empty list is an expectation too: any configuration change, reboot or Bluetooth
        // command then fails the case.
        EXPECT_EQ(since(phone, phoneFrom), c.toPhone);
        EXPECT_EQ(since(bluetooth, bluetoothFrom), c.toBluetooth);
    }
    // Checked after the last case, so a key posted twice shows its later value. RingerDevice is 2,
    // which proves that the write was stored even though it also asked for a restart. The first
    // std::pair fixes the element type for the plain braces after it.
    for (const auto& [key, value] : {std::pair{"ACDAutoAvailableTime", "30"}, {"AULogOn", "http://x/on"},
                                     {"RingerDevice", "2"}, {"BluetoothSwitch", "1"}, {"GPickupCode", "*8"},
                                     {"IntercomMuteSwitch", "1"}, {"TransferModeViaDsskey", "1"},
                                     {"SemiAttendedTranSwitch", "1"}}) {
        EXPECT_EQ(stored(key), value) << key;
    }
}

TEST_F(FeaturePagesTest, PagesShowTheirKeysLevelsAndNothingOutsideTheProtocol) {
    // The angle brackets would open a tag if the page printed the code as it is stored.
    configParser_SetConfigString("GPickupCode", "<*8>");
    configParser_SetConfigString("BSFTActive", "1");
    const std::string pickup = load("features-callpickup");
    EXPECT_EQ(field_value(pickup, "GPickupCode"), "&lt;*8&gt;");
    EXPECT_EQ(field_value(pickup, "BSFTActive"), "1");
    // rfind with position 0 can match at the very start and nowhere else, which makes this a test
    // for the beginning of the text.
    EXPECT_EQ(element_text(pickup, "ShowLevel").rfind("features-callpickup=0&features-forward=0&features-general=0&", 0), 0u);
    // A '$' parts the levels of the pages from those of the sections within the page, which are
    // empty here.
    EXPECT_THAT(element_text(pickup, "ShowLevel"), HasSubstr("features-actionurl=0$FeaturesCallPickup=&FeaturesCallPark="));
    EXPECT_EQ(element_text(pickup, "identity"), "admin");
    EXPECT_THAT(element_text(load("features-intercom"), "ShowLevel"),
                HasSubstr("features-intercom=0&features-general=0&features-audio=0&features-forward=0&features-transfer=0"));

    const std::string bluetooth = load("features-bluetooth");
    // Compared with the store instead of a fixed text, so the check does not depend on the default
    // value.
    EXPECT_EQ(field_value(bluetooth, "BluetoothSwitch"), stored("BluetoothSwitch"));
    // The Bluetooth page yields no text for the levels and the role, unlike the call pickup page
    // above.
    EXPECT_EQ(element_text(bluetooth, "ShowLevel"), "");
    EXPECT_EQ(element_text(bluetooth, "identity"), "");

    // An unknown command and a missing one both get an empty body without a Status header, where
    // the programmable-key page answers a load without a model with 404.
    for (const char* page : {"features-acd", "features-bluetooth", "features-transfer"}) {
        for (const std::string query : {"&q=reset", ""}) {
            const std::string reply = get(std::string("/servlet?p=") + page + query, admin);
            EXPECT_EQ(header_value(reply, "Status"), "(none)") << page << query;
            EXPECT_EQ(body_of(reply), "") << page << query;
        }
    }
}

TEST_F(FeaturePagesTest, DuringACallNothingIsStored) {
    // A work status of 0 puts the phone in a call until it is set to 1 below.
    phone.answer(kWorkStatus, 0);
    const std::size_t bluetoothFrom = bluetooth.messages().size();
    // 77 serves as a marker that no other step of the test writes. The audio body also asks for a
    // restart, which has to be refused together with the value.
    for (const auto& [page, body] : {std::pair{"features-acd", "ACDAutoAvailableTime=77"},
                                     {"features-audio", "ReDialtoneNumber=77&reboot=true"},
                                     {"features-bluetooth", "BluetoothSwitch=77"},
                                     {"features-transfer", "TranAfterConfExitSwitch=77"}}) {
        EXPECT_THAT(body_of(write(page, body)), HasSubstr(notice("setTimeout$notice$Talking, Please wait..."))) << page;
    }
    // Tests for "not 77" and not for a fixed value, because each key may have a default of its
    // own.
    for (const char* key : {"ACDAutoAvailableTime", "ReDialtoneNumber", "BluetoothSwitch", "TranAfterConfExitSwitch"}) {
        EXPECT_NE(stored(key), "77") << key;
    }
    // A lower bound, one line for each refused write, so further lines of the same text do no
    // harm.
    EXPECT_GE(logCount("info Talking,please wait..."), 4);
    phone.answer(kWorkStatus, 1);
    settle();
    // Read after the call has ended and the queues have settled, so a refused write that was
    // merely put off would show here.
    EXPECT_THAT(since(bluetooth, bluetoothFrom), ::testing::IsEmpty());
    EXPECT_EQ(phone.count(kReboot), 0);
}

TEST_F(FeaturePagesTest, EachPagesOwnTabDecidesTheRolesAccess) {
    const std::string user = session_of(login(kUser));
    ASSERT_FALSE(user.empty());
    const std::string jurisdiction = notice("setTimeout$notice$Error:You don't have enough jurisdiction!");
    // The level column is the configuration key that holds the page's access level. The forward
    // body sends ForwardMode=0 so that the target goes to the phone-wide key, which stored can
    // read, and not to an account's section.
    const struct {
        const char* level;
        const char* uri;
        const char* body;
        const char* key;
    } cases[] = {
        {"features-intercom", "/servlet?p=features-intercom&q=write", "IntercomToneSwitch=9", "IntercomToneSwitch"},
        {"features-forward", "/servlet?p=features-forward&q=write", "ForwardMode=0&AlwaysForwardTarget=9",
         "AlwaysForwardTarget"},
        {"features-general", "/servlet?p=features-general&q=write", "HotlineNumber=9", "HotlineNumber"},
    };
    // The same request is sent twice and nothing but the level changes in between, so the level
    // alone explains the refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        configParser_SetConfigString(c.level, "01");  // read-only for "user"
        EXPECT_THAT(body_of(post(c.uri, c.body, user)), HasSubstr(jurisdiction));
        EXPECT_NE(stored(c.key), "9");
        // Level "0" opens the page to the user, and the value that was refused before now has to
        // be stored.
        configParser_SetConfigString(c.level, "0");
        post(c.uri, c.body, user);
        EXPECT_EQ(stored(c.key), "9");
    }
    // The loop left this page open at "0", so it is made read-only again before the delete.
    configParser_SetConfigString("features-general", "01");
    // The file must exist beforehand, or its presence at the end would say nothing about the
    // refused delete.
    root.write("/config/Pics/logo.dob", "xx");
    EXPECT_THAT(body_of(post("/servlet?p=features-general&q=delete", "", user)), HasSubstr(jurisdiction));
    EXPECT_TRUE(root.exists("/config/Pics/logo.dob"));
}

}  // namespace
}  // namespace servlettest
