// Version readers and the phone-type table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/phone_root.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_version.h"

namespace {

// Driver answers of the replaceable ioctl table: device -> version text, absent = failure.
std::vector<std::pair<std::string, std::string>> g_devices;
// Devices in the order they were asked, which lets a test prove both the fallback order and that
// no further driver was tried after an answer.
std::vector<std::string> g_asked;

// Notes the device before checking the request, so refused calls are recorded too. The text is
// copied without a terminator and limited to 32 bytes, as raw driver data; the reader has to end
// the string itself.
int fake_ioctl(const char* device, unsigned long request, char* buffer) {
    g_asked.emplace_back(device);
    if (request != 22) return -1;
    for (const auto& entry : g_devices)
        if (entry.first == device) {
            std::memcpy(buffer, entry.second.data(), std::min<size_t>(entry.second.size(), 32));
            return 0;
        }
    return -1;
}

// Each test gets empty driver answers and its own PhoneRoot, under which the version files are
// written. The fake ioctl is installed in SetUp and removed in TearDown so that it does not stay
// in place for later tests.
class VersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_devices.clear();
        g_asked.clear();
        sipua_ver_set_device_ioctl(fake_ioctl);
    }
    void TearDown() override { sipua_ver_set_device_ioctl(nullptr); }

    support::PhoneRoot root_;
};

TEST_F(VersionTest, PhoneTypeFromTheHardwareMajorNumber) {
    const struct {
        const char* hw;
        int type;
    } cases[] = {{"1.0.0.0", 0},   {"9.1.0.0", 0},  {"12.0.0.1", 0}, {"15.0.0.1", 0}, {"17.0.0.1", 0}, {"16.0.0.1", 4},
                 {"21.0.0.1", 1},  {"22.0.0.1", 1}, {"27.0.0.1", 1}, {"10.0.0.1", 2}, {"11.2.3.4", 2}, {"25.0.0.1", 5},
                 {"28.0.0.1", 6},  {"29.0.0.1", 6}, {"36.0.0.1", 6}, {"31.0.0.1", 7}, {"34.0.0.1", 8}, {"99.0.0.1", 4},
                 {"garbage", 4}};
    for (const auto& c : cases) {
        // The file is replaced in every round, so the type must be derived afresh on each call.
        root_.write("/proc/hwversion", std::string(c.hw) + "\n");
        EXPECT_EQ(sipua_ver_get_phone_type(), c.type) << c.hw;
    }
}

TEST_F(VersionTest, Type23DependsOnTheFirmwareVersion) {
    root_.write("/proc/hwversion", "23.0.0.1\n");
    const struct {
        const char* firmware;  // null: no version file
        int type;
    } cases[] = {{"23.50.0.1", 4}, {"23.51.1.1", 4}, {"23.49.0.9", 3}, {"22.80.0.1", 3}, {nullptr, 3}};
    // The switch lies at 23.50: 23.50 and 23.51 give 4, 23.49 gives 3. The case 22.80 shows that
    // the second number is not judged alone, since 80 is above 50 and the type is still 3. Without
    // a version file the answer is 3.
    for (const auto& c : cases) {
        if (c.firmware != nullptr)
            root_.write("/phone/version", std::string("[version]\nFIRMWARE_VERSION = ") + c.firmware + "\r\n");
        else
            std::remove(root_.path("/phone/version").c_str());
        testing::internal::CaptureStdout();  // "file open error:" of the missing file
        EXPECT_EQ(sipua_ver_get_phone_type(), c.type) << (c.firmware ? c.firmware : "(none)");
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(VersionTest, HardwareVersionFallsBackToTheDisplayThenTheKeypadDriver) {
    char text[64];
    // A version starting with 0 counts as absent, which sends the reader on to the drivers.
    root_.write("/proc/hwversion", "0.0.0.0\n");
    g_devices = {{"/dev/lcd0", "28.1.0.3"}, {"/dev/keypad0", "31.0.0.2"}};
    ASSERT_EQ(sipua_ver_get_hw_version(text, sizeof text), 0);
    EXPECT_STREQ(text, "28.1.0.3");
    // The display driver answered, so the keypad driver must not be asked.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"/dev/lcd0"}));

    g_asked.clear();
    g_devices = {{"/dev/keypad0", "31.0.0.2"}};
    EXPECT_EQ(sipua_ver_get_phone_type(), 7);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"/dev/lcd0", "/dev/keypad0"}));

    g_devices = {{"/dev/lcd0", "0.0.0.0"}};
    EXPECT_EQ(sipua_ver_get_hw_version(text, sizeof text), -1) << "a driver answering 0... gives no version";
    EXPECT_EQ(sipua_ver_get_hw_major(), -1);
    EXPECT_EQ(sipua_ver_get_phone_type(), 4);

    std::remove(root_.path("/proc/hwversion").c_str());
    g_devices = {{"/dev/lcd0", "10.0.0.1"}};
    EXPECT_EQ(sipua_ver_get_phone_type(), 2) << "no /proc/hwversion at all";

    root_.write("/proc/hwversion", "23.4.5.6");
    // Size 3 leaves room for two characters and the terminator; the shortened text is still a
    // success.
    ASSERT_EQ(sipua_ver_get_hw_version(text, 3), 0);
    EXPECT_STREQ(text, "23") << "cut to size - 1";
}

TEST_F(VersionTest, IniValueReader) {
    // The first two lines look like section headers but are comments, so KEY lies before the real
    // section and must not be found. The firmware line carries spaces, tabs and a carriage return
    // that the reader has to trim.
    root_.write("/phone/version",
                "# [version] in a comment\n"
                "#[version]\n"
                "KEY=before\n"
                "[version]\n"
                "other=1\n"
                "[next]\n"
                "  FIRMWARE_VERSION =\t 23.50.0.1 \t\r\n"
                "LONG=abcdefghij\n");
    char value[64];
    ASSERT_EQ(sipua_ver_read_ini_value("/phone/version", "version", "FIRMWARE_VERSION", value, sizeof value), 0);
    EXPECT_STREQ(value, "23.50.0.1") << "the search goes on past the next section";
    ASSERT_EQ(sipua_ver_read_ini_value("/phone/version", "version", "LONG", value, 5), 0);
    EXPECT_STREQ(value, "abcd");
    EXPECT_EQ(sipua_ver_read_ini_value("/phone/version", "version", "KEY", value, sizeof value), -1);
    // The key other exists, but a missing section is a failure all the same.
    EXPECT_EQ(sipua_ver_read_ini_value("/phone/version", "missing", "other", value, sizeof value), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sipua_ver_read_ini_value("/phone/none", "version", "KEY", value, sizeof value), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("file open error:"), std::string::npos);
}

TEST(SipuaUtil, StrCaseStr) {
    const char* text = "Syslog,STDOUT";
    // The result points into the searched text: Syslog and its comma take 7 characters, so the
    // match starts at offset 7.
    EXPECT_EQ(sipua_util_strcasestr(text, "stdout"), text + 7);
    EXPECT_EQ(sipua_util_strcasestr(text, "SYSLOG"), text);
    EXPECT_EQ(sipua_util_strcasestr(text, ""), text);
    EXPECT_EQ(sipua_util_strcasestr(text, "time"), nullptr);
    // The search text is one character longer than what is left, so the comparison must stop at
    // the end of the string.
    EXPECT_EQ(sipua_util_strcasestr(text, "STDOUTX"), nullptr);
    EXPECT_EQ(sipua_util_strcasestr(nullptr, "x"), nullptr);
}

}  // namespace
