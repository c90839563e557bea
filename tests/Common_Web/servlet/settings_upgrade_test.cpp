// The firmware page in the container's server: the upgrade preparation (messages, shared texts,
// the waits asked of the sleep hook, the processes recorded for signal 9), the image upload into
// the upgrade library's file and its failures, reboot and reset, the packet capture and the
// crash handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include "SettingsUpgradeServlet.h"
#include "WebSharedState.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "orv_misc.h"
#include "servlet_fixture.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/fcgi_client.h"
#include "support/files.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// The sleep hook is a plain function and cannot reach the fixture, so the waits it records live at
// namespace scope. The mutex guards the list because the hook may run on another thread while a
// test reads or clears it.
std::mutex g_sleepMutex;
std::vector<int> g_sleeps;

// Stands in for a real sleep: it notes the milliseconds asked for and returns at once, so a
// preparation that asks for 3000 and then 5000 does not hold up the test.
bool record_sleep(int ms) {
    std::lock_guard<std::mutex> hold(g_sleepMutex);
    g_sleeps.push_back(ms);
    return true;
}

std::vector<int> sleeps() {
    std::lock_guard<std::mutex> hold(g_sleepMutex);
    return g_sleeps;
}

// The pids recorded for signal 9 since the journal held `from` entries of that call.
std::vector<long long> signalled(std::size_t from) {
    // The index counts only entries of boardx_signal_process, not positions in the whole journal.
    // With ten such entries and `from` at 5, the first five are skipped and the last five pids are
    // returned in the order they were recorded.
    std::vector<long long> pids;
    std::size_t seen = 0;
    for (const boardx::JournalEntry& entry : boardx::journal()) {
        if (entry.call != "boardx_signal_process") continue;
        if (seen++ < from) continue;
        EXPECT_EQ(entry.field("signal"), "9");
        pids.push_back(std::stoll(entry.field("pid")));
    }
    return pids;
}

// Serves as the baseline to take before an operation and hand to signalled() afterwards. It walks
// the journal from the start, so each call also checks the signal number of every recorded entry
// again.
std::size_t signal_count() { return signalled(0).size(); }

// The journal and the message stubs keep counting through a whole test. A test that runs an
// operation more than once therefore compares against a baseline or against the number of runs so
// far.
class SettingsUpgradeTest : public ServletServerTest {
protected:
    SettingsUpgradeTest() {
        // The phone's programs as the preparation finds them under /proc.
        const auto process = [this](long pid, const std::string& name, const std::string& cmdline) {
            // Follows the start of the kernel's stat line: pid, name in parentheses, state, parent
            // and process group. Pid 500 becomes "500 (SipApp.sh) S 1 1".
            root.write("/proc/" + std::to_string(pid) + "/stat", std::to_string(pid) + " (" + name + ") S 1 1");
            root.write("/proc/" + std::to_string(pid) + "/cmdline", cmdline);
        };
        // The explicit length of 5 keeps the terminating zero byte in the text, which the plain
        // literal would lose.
        process(1, "init", std::string("init\0", 5));
        process(getpid(), "webhost", "webhost");
        process(getppid(), "spawn-fcgi", "spawn-fcgi");
        process(500, "SipApp.sh", "/phone/bin/SipApp.sh");
        process(501, "guiapp", "/phone/bin/guiapp");
        process(502, "lighttpd", "lighttpd");
        // Shares its name with the page's process but has another pid, so it is spared only if the
        // program name itself is on the kept side. The same holds for lighttpd and sh; only 500
        // and 501 may be signalled.
        process(503, "webhost", "webhost");
        process(504, "kworker/0:1", "");
        process(505, "sh", "sh");
        root.write("/proc/keypad/watchdog", "0");
    }
    void SetUp() override {
        {
            std::lock_guard<std::mutex> hold(g_sleepMutex);
            g_sleeps.clear();
        }
        // Installed before the base class sets up the server, so no request can reach the page
        // while real waits are still in force. The list is cleared first because it outlives each
        // test.
        orvx_set_sleep_hook(record_sleep);
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
        // With the answer 0 the preparation goes ahead; the test of an upgrade under way replaces
        // it with 1. The 7 given for 0x200003 is the value the capture test later looks for in the
        // loaded page.
        screen.answer(0xB0001, 0);
        capture.answer(0x200003, 7);
    }
    void TearDown() override {
        ServletServerTest::TearDown();
        // The hook is removed only after the base class has finished its teardown, so a wait asked
        // for during that time still goes to record_sleep.
        orvx_set_sleep_hook(nullptr);
    }
    std::string run(const std::string& operation) {
        return get("/servlet?p=settings-upgrade&q=" + operation, admin);
    }
    // Posts a body of the given content type to "upgrade".
    std::string post_upgrade(const std::string& type, const std::string& body) {
        // The request is put together by hand because the failure cases need a content type
        // without a boundary and bodies that are cut short. The session cookie and the address go
        // in as the parameters a web server would pass on.
        support::FcgiParams more = {{"HTTP_COOKIE", "JSESSIONID=" + admin},
                                    {"REQUEST_URI", "/servlet?p=settings-upgrade&q=upgrade"},
                                    {"REMOTE_ADDR", kLocalAddress}};
        const support::FcgiParams params = ContainerTest::post("p=settings-upgrade&q=upgrade", type, body.size(), more);
        return support::fcgi_request(listener.address(), params, body).out;
    }

    std::string admin;
    // Members are destroyed in reverse order, so the stubs are gone before the counter their
    // scripts write to.
    std::atomic<int> toldFirst{0};  // before the stubs whose scripts use it
    support::QueueStub screen{root, "smGui"};
    support::QueueStub capture{root, "app_pcapServer"};
};

TEST_F(SettingsUpgradeTest, ThePreparationTellsWaitsAndStopsOnlyThePhonesPrograms) {
    // The upgrade screen is asked only after the phone application heard of the upgrade.
    screen.answer(0xB0001, [this](const support::QueueMessage&, int nth) -> LRESULT {
        // On the nth question the phone must already hold exactly n messages 0x10009. If the
        // screen were asked first, the third question would find only two, and toldFirst would
        // fall behind the number of runs.
        if (phone.count(0x10009) == nth) ++toldFirst;
        return 0;
    });
    EXPECT_EQ(body_of(run("askUpgrade")), "false");
    struct Case {
        const char* unregister;
        std::vector<int> waits;
        int reboots;
    };
    // An empty value and "0" both leave just the 5000 ms wait and send no 0x1000A. The value "3"
    // puts a wait of 3 * 1000 ms in front and sends that message once.
    const Case cases[] = {{"", {5000}, 0}, {"0", {5000}, 0}, {"3", {3000, 5000}, 1}};
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unregister);
        configParser_SetConfigString("SipUnregisterOnReboot", c.unregister);
        {
            std::lock_guard<std::mutex> hold(g_sleepMutex);
            g_sleeps.clear();
        }
        const int broadcasts = phone.count(0x1000A);
        const std::size_t before = signal_count();
        run("beforeupgrade");
        EXPECT_EQ(body_of(run("askUpgrade")), "true");
        // The signals may be recorded after the request has been answered, so the count is polled
        // until the five expected for this run have arrived.
        ASSERT_TRUE(support::wait_until([&] { return signal_count() >= before + 5; }, milliseconds(10000)));
        ++runs;
        // The stop list first, then twice everything not kept: never pid 1, the page's process,
        // its parent, a kernel thread, or a kept program.
        EXPECT_EQ(signalled(before), std::vector<long long>({500, 500, 501, 500, 501}));
        EXPECT_EQ(sleeps(), c.waits);
        EXPECT_EQ(phone.count(0x1000A) - broadcasts, c.reboots);
        // These counts run over all the cases, so they must equal the number of runs: each
        // preparation tells the phone once and asks the screen once.
        EXPECT_EQ(phone.count(0x10009), runs);
        EXPECT_EQ(screen.count(0xB0001), runs);
        EXPECT_EQ(toldFirst.load(), runs);
        EXPECT_EQ(std::string(readShareText("romTranStat")), "preparing");
        EXPECT_EQ(std::string(readShareText("romRecvSize")), "0");
        EXPECT_TRUE(phone.wait_for(0xB0003, milliseconds(2000)));
    }
}

TEST_F(SettingsUpgradeTest, AnUpgradeUnderWayStopsNothing) {
    screen.answer(0xB0001, 1);
    const std::size_t before = signal_count();
    run("beforeupgrade");
    // The log line shows that the page has made its decision. Without waiting for it, the
    // unchanged counts below could simply mean that the preparation had not got that far.
    ASSERT_TRUE(support::wait_until([&] { return logCount("Firmware Upgrading, can't launch once more !") == 1; },
                                    milliseconds(10000)));
    EXPECT_EQ(signal_count(), before);
    EXPECT_EQ(phone.count(0xB0003), 0);
}

TEST_F(SettingsUpgradeTest, TheImageReachesTheUpgradeLibraryByteForByte) {
    std::string image;
    // Since 7 and 256 share no factor, every byte value appears once in each 256 bytes, zero, CR
    // and LF included. An upload path that treats the image as text would damage it.
    for (int i = 0; i < 20000; ++i) image += static_cast<char>(i * 7 % 256);
    // A line break followed by two dashes looks like the start of a multipart delimiter. It has to
    // stay part of the image, which ends up 20022 bytes long.
    image += "\r\n--not the boundary\r\n";
    const std::string answer =
        upload("/servlet?p=settings-upgrade&q=upgrade", {{"firmware", image, "rom.bin"}}, admin);
    EXPECT_EQ(root.read("/tmp/upgrade/rom.bin"), image);
    EXPECT_EQ(boardx::userenv_get("NeedSync"), "1");
    EXPECT_EQ(root.read("/tmp/upgade"), "2");
    EXPECT_EQ(std::string(readShareText("romRecvSize")), std::to_string(image.size()));
    EXPECT_EQ(body_of(answer), "");
    EXPECT_FALSE(root.exists("/run/reboot.log"));
}

TEST_F(SettingsUpgradeTest, AFailedUploadSavesTheLogsAndRestartsThePhone) {
    const std::string boundary = "XyZ";
    struct Case {
        const char* what;
        std::string type, body;
    };
    // The cases fail at three different points: before any part can be found, while a part header
    // is read, and after image data has begun to arrive. All must end in the same recovery.
    const Case cases[] = {
        {"no boundary", "application/octet-stream", "--XyZ\r\nimage"},
        {"a part header longer than 1023 bytes", "multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"firmware\"; filename=\"" + std::string(1100, 'a') +
             "\"\r\n\r\nimage\r\n--XyZ--\r\n"},
        {"a body that ends inside the image", "multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"firmware\"\r\n\r\nimage without its end"},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log, the old saved file and the watchdog are put back before each case, so that what
        // an earlier case left behind cannot satisfy the checks of a later one.
        root.write("/tmp/log/web-copy.txt", c.what);
        root.write("/config/data/log/old.txt", "old");
        root.write("/proc/keypad/watchdog", "0");
        post_upgrade(c.type, c.body);
        ++runs;
        // Each restart adds one "reboot \n" of 8 characters, so the log must hold exactly 8, 16
        // and then 24. A second restart for the same failure would overshoot the size and fail the
        // wait.
        ASSERT_TRUE(support::wait_until(
            [&] { return root.exists("/run/reboot.log") && root.read("/run/reboot.log").size() == std::string("reboot \n").size() * runs; },
            milliseconds(10000)));
        EXPECT_EQ(root.read("/config/data/log/web-copy.txt"), c.what);
        EXPECT_FALSE(root.exists("/config/data/log/old.txt"));
        EXPECT_EQ(root.read("/proc/keypad/watchdog"), "1");
    }
    std::vector<int> expected;
    for (int i = 0; i < runs; ++i) expected.insert(expected.end(), {3000, 10000});
    EXPECT_EQ(sleeps(), expected);
}

TEST_F(SettingsUpgradeTest, RebootResetAndTheBootMode) {
    EXPECT_THAT(body_of(run("reboot")), HasSubstr("setInterval$settings-upgrade$Rebooting , please wait ..."));
    const auto reboot = phone.wait_for(0x10101, milliseconds(2000));
    ASSERT_TRUE(reboot);
    EXPECT_EQ(reboot->wparam, 2u);
    EXPECT_EQ(configParser_GetConfigString("UpdateStatus"), "reboot");
    EXPECT_THAT(body_of(run("reset")), HasSubstr("setInterval$settings-upgrade$Resetting , please wait ..."));
    EXPECT_TRUE(phone.wait_for(0x10103, milliseconds(2000)));
    EXPECT_EQ(configParser_GetConfigString("UpdateStatus"), "RESETFACTORY");
    run("rebootbeforeupgrade");
    EXPECT_EQ(boardx::userenv_get("bWebUpgrade"), "1");
    EXPECT_EQ(boardx::userenv_get("BOOTMODE"), "safemode");
    // The count of 2 is made up of the earlier plain reboot and this one; the reset in between
    // used 0x10103 and does not add to it.
    EXPECT_TRUE(support::wait_until([&] { return phone.count(0x10101) == 2; }, milliseconds(2000)));
    EXPECT_EQ(body_of(run("askRebootOK")), "false");
    EXPECT_EQ(body_of(run("progress")), "<p>done</p>");
    EXPECT_EQ(body_of(run("ask")), "false");
    phone.answer(kWorkStatus, 0);
    EXPECT_EQ(body_of(run("ask")), "true");
    EXPECT_THAT(run("nothing"), HasSubstr("Status: 404"));
}

TEST_F(SettingsUpgradeTest, PacketCaptureStartStopAndExport) {
    for (const char* operation : {"startcapture", "stopcapture"}) {
        EXPECT_EQ(header_value(run(operation), "Location"), "/servlet?p=settings-upgrade&q=load");
    }
    std::vector<MSGID> ids;
    for (const support::QueueMessage& message : capture.messages()) ids.push_back(message.id);
    // Starting sends 0x200001 and stopping sends 0x200002, and each is followed by one 0x200003.
    EXPECT_THAT(ids, ElementsAre(0x200001u, 0x200003u, 0x200002u, 0x200003u));

    // The slash, the space and both angle brackets each become an underscore in the file name, and
    // one more follows the firmware text, which gives the prefix "36.1_0__x__".
    configParser_SetConfigString("PhoneFirmware", "36.1/0 <x>");
    capture.answer(0x200005, [this](const support::QueueMessage& message, int) -> LRESULT {
        // The message carries the path the page wants the export written to. The stub creates the
        // file before it answers, and only when the name has the cleaned prefix, so a wrong name
        // would leave the body without "EXPORT".
        const std::string path(message.extra.c_str());
        if (path.rfind("/tmp/36.1_0__x__", 0) == 0) root.write(path, "EXPORT");
        return 0;
    });
    root.write("/tmp/pcap/clip-0.pcap", "C0");
    root.write("/tmp/pcap/clip-2.pcap", "C2");
    struct Case {
        const char* count;
        const char* body;
    };
    // With a count of 3 the clips 0, 1 and 2 are looked for; clip 1 does not exist and is passed
    // over, giving C0 and then C2 behind the export. A count of "0" or an empty one adds no clip.
    for (const Case& c : {Case{"3", "EXPORTC0C2"}, Case{"0", "EXPORT"}, Case{"", "EXPORT"}}) {
        SCOPED_TRACE(c.count);
        configParser_SetConfigString("PacketCapFileCount", c.count);
        const std::string answer = run("exportcapture");
        EXPECT_EQ(body_of(answer), c.body);
        EXPECT_EQ(header_value(answer, "Content-Type"), "application/octet-stream");
        EXPECT_THAT(header_value(answer, "Content-disposition"), HasSubstr("attachment; filename=36.1_0__x__"));
    }
    // The answer now comes without a file being written. The clips are removed and the firmware
    // name changed as well, so nothing from the earlier exports can be served in its place.
    capture.answer(0x200005, 0);
    std::filesystem::remove_all(root.path("/tmp/pcap"));
    configParser_SetConfigString("PhoneFirmware", "other");
    configParser_SetConfigString("PacketCapFileCount", "1");
    EXPECT_EQ(body_of(run("exportcapture")), "Invalid file name.");
    EXPECT_THAT(body_of(run("load")), HasSubstr("7"));
}

TEST(SignalHandlerTest, ACrashIsLoggedAndStillEndsTheProcess) {
    support::PhoneRoot root;
    for (const int number : {SIGSEGV, SIGTERM}) {
        SCOPED_TRACE(number);
        const std::string output = root.path("/tmp/signal-" + std::to_string(number) + ".out");
        // The signal is raised in a process of its own, since SIGSEGV would otherwise end the test
        // program. The number travels as text in the child's argument, and the child's output goes
        // to a file that can still be read after it has died.
        support::ChildProcess child({{SIGNAL_CHILD, std::to_string(number)}, support::environment_with({}), output});
        const auto status = child.wait(milliseconds(20000));
        ASSERT_TRUE(status);
        EXPECT_EQ(support::read_file(output).value_or(""), "Signal_process handle [" + std::to_string(number) + "]!\n");
        // A crash still ends the process by its signal; any other signal returns.
        EXPECT_EQ(status->code(), number == SIGSEGV ? 128 + SIGSEGV : 3);
    }
}

}  // namespace
}  // namespace servlettest
