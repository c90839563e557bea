// The configuration backup page in headless chromium: the export downloaded by the browser is
// uploaded again through the import form and gives back the configuration it was made of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser_fixture.h"
#include "knobstore.h"
#include "support/files.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;
using ConfigBrowserTest = BrowserTest;

// Runs two browser sessions against one root. The first saves the export in a host folder; the
// stored configuration is then changed in both forms the test uses, a plain file and a knob, and
// the second session uploads the saved archive. Only the import can bring the first values back.
// The reboot message is awaited last.
TEST_F(ConfigBrowserTest, TheDownloadedExportIsImportedAgain) {
    for (const char* entry : {"/phone/factory/user/.keep", "/phone/factory/system/.keep"}) root.write(entry, "");
    root.write("/config/system/system.ini", "[Mark]\nvalue=exported\n");
    configParser_SetConfigString("SyslogServerName", "log.example.org");
    const std::string downloads = root.path("/tmp/browser-downloads");
    fs::create_directories(downloads);
    const std::string archive = downloads + "/config.bin";

    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=settings-config&q=load"}),
        step({"value", "server", "SyslogServerName"}),
        step({"download", "exportConfig", downloads, "config.bin"}),
    });
    EXPECT_EQ(shown(out, "server"), "log.example.org");
    ASSERT_TRUE(fs::exists(archive)) << out;
    // An uncompressed tar keeps its member names as plain text, so a name can be looked for in the
    // raw bytes.
    EXPECT_THAT(support::read_file(archive).value(), ::testing::HasSubstr("factory/system/system.ini"));

    // Both values must differ from the exported ones, or the checks below would pass without an
    // import.
    root.write("/config/system/system.ini", "[Mark]\nvalue=changed\n");
    configParser_SetConfigString("SyslogServerName", "changed.example.org");
    const std::string imported = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=settings-config&q=load"}),
        step({"attach", "ConfigFileName", archive}),
        step({"submit", "importForm"}),
        step({"contains", "notice", "Configuration updating ..."}),
    });
    EXPECT_EQ(shown(imported, "notice"), "yes") << imported << host_output();
    EXPECT_EQ(root.read("/config/system/system.ini"), "[Mark]\nvalue=exported\n");
    EXPECT_EQ(configParser_GetConfigString("SyslogServerName"), "log.example.org");
    const auto reboot = phone.wait_for(0x10101, std::chrono::milliseconds(5000));
    // Stops the test here, because the next line dereferences the message.
    ASSERT_TRUE(reboot);
    EXPECT_EQ(reboot->wparam, 0u);
}

}  // namespace
}  // namespace servlettest
