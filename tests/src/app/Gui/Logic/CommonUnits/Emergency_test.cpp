// The emergency numbers: the outgoing list with its default, exact and prefix matching, the DND
// list behind its switch, and the reload of each list when its key's text changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "knobstore.h"
#include "logsink.h"
#include "support/phone_root.h"

namespace {

// Sets the emergency number lists in the configuration, queries them, and checks both the answers
// and how often a list was reloaded. Reloads are seen through the log: the fixture installs `keep`
// as the capture function, which stores the lines of one module, and `count` looks for an exact
// reload line among them. The stored lines are static and shared by the tests, so a test calls
// `clear` just before the part whose reloads it counts.
constexpr int kCommonUnitsModule = 22;
constexpr char kReloadLine[] = "[Emergency] Reload emergency number list.\n";
constexpr char kReloadDndLine[] = "[Emergency] Reload DND emergency number list.\n";

class EmergencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        logsinkx_set_capture(&keep);
        // Comes after the capture is installed, so a test starts with no lines left from an
        // earlier one.
        clear();
    }
    void TearDown() override {
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    static NS_CU::CEmergencyManager* manager() { return NS_CU::CEmergencyManager::GetInstance(); }
    static int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        int n = 0;
        // Adds 1 for each line equal to the whole text, including its newline.
        for (const std::string& line : lines()) n += line == text;
        return n;
    }
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

    support::PhoneRoot root_;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    // Static because it is handed over as a plain function without an object, which is why the
    // lines and their mutex are static too.
    static void keep(int module, int, const char* text) {
        if (module != kCommonUnitsModule) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
};

// Prefix mode asks whether a list entry begins the number, not the reverse: 1190 matches through
// 119, but 11 is shorter than the entries and fails in both modes.
TEST_F(EmergencyTest, NumbersMatchExactlyOrByPrefix) {
    struct Case {
        const char* list;  // "EmergencyNumberList"
        const char* number;
        bool exact;
        bool prefix;
    };
    const Case cases[] = {
        {"", "119", true, true},  // the default list "110,119,120,999"
        {"", "1190", false, true},
        {"", "999", true, true},
        {"", "11", false, false},
        {"", "", false, false},
        {"112,,911", "911", true, true},
        {"112,,911", "", false, false},  // the empty entry matches nothing, in either mode
        {"112,,911", "5", false, false},
        {"112,,911", "119", false, false},
        {"112", "1120", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.number);
        configParser_SetConfigString("EmergencyNumberList", c.list);
        EXPECT_EQ(manager()->IsEmergencyNumber(c.number, false), c.exact);
        EXPECT_EQ(manager()->IsEmergencyNumber(c.number, true), c.prefix);
    }
}

TEST_F(EmergencyTest, AChangedListTakesEffectAtTheNextQueryAndReloadsOnce) {
    configParser_SetConfigString("EmergencyNumberList", "");
    EXPECT_TRUE(manager()->IsEmergencyNumber("119", false));
    // Makes the manager take up the first list before `clear`, so the count below covers only the
    // change to "112".
    clear();
    configParser_SetConfigString("EmergencyNumberList", "112");
    EXPECT_TRUE(manager()->IsEmergencyNumber("112", false));
    EXPECT_FALSE(manager()->IsEmergencyNumber("119", false));
    EXPECT_FALSE(manager()->IsEmergencyNumber("110", true));
    // Three queries followed the change, but only the first had to reload.
    EXPECT_EQ(count(kReloadLine), 1);
    EXPECT_EQ(count(kReloadDndLine), 0);
}

TEST_F(EmergencyTest, TheDndListCountsOnlyWhileSwitchedOnAndMatchesExactly) {
    // Obtains the manager before `clear`, so lines logged while it is created are not counted.
    manager();
    clear();
    configParser_SetConfigString("DNDEmergencyNumberList", "911,12345");
    configParser_SetConfigInt("DNDEmergencySwitch", 0);
    EXPECT_FALSE(CommonUnits_IsIncomingEmergency("911"));
    EXPECT_EQ(count(kReloadDndLine), 0) << "the list is not loaded while switched off";

    configParser_SetConfigInt("DNDEmergencySwitch", 1);
    struct Case {
        const char* number;
        bool passes;
    };
    // 1234 is only the start of 12345, and 9110 only begins with 911; both fail because this list
    // has no prefix matching.
    const Case cases[] = {{"911", true}, {"12345", true}, {"1234", false}, {"9110", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(CommonUnits_IsIncomingEmergency(c.number), c.passes);
    }
    // Five queries with the switch on share one load; the changed text below brings the second.
    EXPECT_EQ(count(kReloadDndLine), 1);
    configParser_SetConfigString("DNDEmergencyNumberList", "911,1234");
    EXPECT_TRUE(CommonUnits_IsIncomingEmergency("1234"));
    EXPECT_EQ(count(kReloadDndLine), 2);
    EXPECT_FALSE(manager()->IsEmergencyNumber("1234", true)) << "the two lists are apart";
}

}  // namespace
