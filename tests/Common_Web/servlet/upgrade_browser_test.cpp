// The firmware page behind lighttpd and the web host under spawn-fcgi: chromium follows the
// page's upgrade steps (ask, beforeupgrade, askUpgrade, the form post), and curl posts an image
// as a multipart form; the upgrade library's file equals the image both times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "browser_fixture.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using std::chrono::milliseconds;

// Sends a firmware image through the running web pages and compares the file that arrives,
// /tmp/upgrade/rom.bin, byte for byte with the one sent. The `screen` stub on the smGui queue gets
// its reply to 0xB0001 in the constructor, before a test body can start an upgrade. The browser
// test has to wait for the file and the messages, while the curl test reads the file as soon as
// its post returns.
class UpgradeBrowserTest : public BrowserTest {
protected:
    UpgradeBrowserTest() { screen.answer(0xB0001, 0); }
    static std::string image_of(int size) {
        std::string image;
        // 31 is odd, so 256 successive bytes take every value once, starting 7, 38, 69; NUL, CR
        // and LF are thus among them.
        for (int i = 0; i < size; ++i) image += static_cast<char>((i * 31 + 7) % 256);
        return image;
    }
    support::QueueStub screen{root, "smGui"};
};

TEST_F(UpgradeBrowserTest, ChromiumFollowsThePagesUpgradeSteps) {
    const std::string image = image_of(300000);
    const std::string file = root.path("/tmp/firmware.rom");
    support::write_file(file, image);
    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=settings-upgrade&q=load"}),
        step({"attach", "firmwareFile", file}),
        step({"press", "upgrade"}),
        step({"url", "after"}),
    });
    EXPECT_EQ(shown(out, "after"), "/servlet?p=settings-upgrade&q=upgrade") << out;
    // The size is awaited as well as the file, since a partly written file exists too.
    ASSERT_TRUE(support::wait_until([&] { return root.exists("/tmp/upgrade/rom.bin") &&
                                                 root.read("/tmp/upgrade/rom.bin").size() == image.size(); },
                                    milliseconds(10000)));
    EXPECT_EQ(root.read("/tmp/upgrade/rom.bin"), image);
    EXPECT_GE(phone.count(0x30007), 1);  // "ask"
    EXPECT_TRUE(phone.wait_for(0x10009, milliseconds(5000)));
    // The preparation's 5 s wait ends before the web host is stopped.
    EXPECT_TRUE(screen.wait_for(0xB0001, milliseconds(15000)));
}

TEST_F(UpgradeBrowserTest, CurlPostsAnImageThroughTheFrontServer) {
    SUPPORT_REQUIRE(access(CURL, X_OK) == 0, "curl is not installed");
    // The tail looks like the start of a multipart boundary line but has to be kept as image data.
    const std::string image = image_of(70000) + "\r\n--almost\r\n";
    const std::string file = root.path("/tmp/firmware.rom");
    support::write_file(file, image);
    const std::string jar = root.path("/tmp/cookies.txt");
    const auto curl = [&](std::vector<std::string> args) {
        // Each curl is a process of its own, so the cookie file carries the login over to the
        // upload.
        std::vector<std::string> argv = {CURL, "-s", "--max-time", "20", "-b", jar, "-c", jar};
        argv.insert(argv.end(), args.begin(), args.end());
        support::ChildProcess child({argv, support::environment_with({}), root.path("/tmp/curl.out")});
        const auto status = child.wait(milliseconds(30000));
        // Without -f, curl exits 0 on an HTTP error page too; the file comparison is what proves
        // the upload.
        return status && status->exited() && status->code() == 0;
    };
    ASSERT_TRUE(curl({"-d", std::string("username=") + kAdmin.name + "&pwd=" + kAdmin.password,
                      url("/servlet?p=login&q=login")}));
    ASSERT_TRUE(curl({"-F", "firmware=@" + file + ";type=application/octet-stream",
                      url("/servlet?p=settings-upgrade&q=upgrade")}));
    EXPECT_EQ(root.read("/tmp/upgrade/rom.bin"), image);
}

}  // namespace
}  // namespace servlettest
