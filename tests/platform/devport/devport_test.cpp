// devport: devices registered in the process or served on a socket of the root, the system's own
// files under the root "/", and devices that are not there.
#include "devport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "rootfs.h"
#include "support/device_server.h"
#include "support/fake_device.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/wait.h"

namespace {

using std::chrono::milliseconds;
using support::FakeDevice;

constexpr unsigned long kVersionRequest = 22;
constexpr unsigned long kPageSwitchRequest = 46;
constexpr unsigned long kModuleCountRequest = 0x40045A31;
// The key's bit number in the bitmap: 89 / 32 is word 2, and 89 % 32 is bit 25 in it.
constexpr int kHookKey = 89;
constexpr std::size_t kRecordSize = 20;

// Each parameterised test runs once for each way, so both have to give the same results except
// where a test says otherwise.
enum class Serving { InProcess, Server };

// A record filled with one character, so that two queued records can be told apart and their order
// checked.
std::string record(char fill) { return std::string(kRecordSize, fill); }

class DevportTest : public ::testing::TestWithParam<Serving> {
protected:
    // Serves the fake device under `path` as the parameter says, for the rest of the test.
    void serve(const std::string& path) {
        // The vectors keep the registration or server alive until the fixture ends. Dropping the
        // object earlier would take the device away from a test that still has it open.
        if (GetParam() == Serving::InProcess) {
            registered_.push_back(std::make_unique<support::RegisteredDevice>(path, device_));
        } else {
            servers_.push_back(std::make_unique<support::DeviceServer>(path, device_));
        }
    }

    int open_served(const std::string& path, int flags) {
        serve(path);
        const int fd = devOpen(path.c_str(), flags);
        EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
        return fd;
    }

    // Declared first and so destroyed last: servers, registrations and the device go before the
    // root they live in.
    support::PhoneRoot root_;
    std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
    std::vector<std::unique_ptr<support::RegisteredDevice>> registered_;
    std::vector<std::unique_ptr<support::DeviceServer>> servers_;
};

TEST_P(DevportTest, VersionRequestWritesTheThirtyTwoByteTextAndNumbersTravelByValue) {
    device_->answer(kVersionRequest, 0, "36.0.0.1");
    device_->answer(kPageSwitchRequest, 0);
    const int fd = open_served("/dev/lcd0", O_RDONLY);
    char text[32];
    // Filled with x, so that the comparison also proves the tail is written: 8 characters of text
    // and 24 zero bytes make up the 32.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(devIoctl(fd, kVersionRequest, text), 0);
    EXPECT_EQ(std::string(text, sizeof text), "36.0.0.1" + std::string(24, '\0'));

    // The number 7 is the pointer's value and not an address, and the device must receive it as 7.
    EXPECT_EQ(devIoctl(fd, kPageSwitchRequest, reinterpret_cast<void*>(intptr_t{7})), 0);
    errno = 0;
    EXPECT_EQ(devIoctl(fd, 40, nullptr), -1) << "an unscripted request";
    EXPECT_EQ(errno, ENOTTY);
    // The unscripted request reached the device too, although it failed. Requests that carry a
    // buffer are recorded with 0 instead of its address.
    EXPECT_EQ(device_->requests(), (std::vector<FakeDevice::Request>{{kVersionRequest, 0}, {kPageSwitchRequest, 7}, {40, 0}}));
    EXPECT_EQ(devClose(fd), 0);
}

TEST_P(DevportTest, HookKeyBitFollowsTheScriptedKeyBitmap) {
    const int fd = open_served("/dev/keypad0", O_RDWR);
    for (const bool pressed : {true, false}) {
        // The answer is replaced in each pass. Key 30 is held in both, so the hook bit must follow
        // its own key and not just any pressed key.
        device_->answer(EVIOCGKEY(256), 96, support::key_bitmap(pressed ? std::initializer_list<int>{kHookKey, 30}
                                                                        : std::initializer_list<int>{30},
                                                                96));
        uint32_t words[64];
        // Preset to ones, so that a released key and the cleared rest can only come from the call.
        // The answer fills 96 bytes, and word 63 lies far behind them.
        std::memset(words, 0xff, sizeof words);
        EXPECT_EQ(devIoctl(fd, EVIOCGKEY(256), words), 96);
        EXPECT_EQ((words[kHookKey / 32] >> (kHookKey % 32)) & 1u, pressed ? 1u : 0u) << "pressed " << pressed;
        EXPECT_EQ(words[63], 0u) << "the rest of the 256 bytes is cleared";
    }
    devClose(fd);
}

TEST_P(DevportTest, BlockingReadReturnsRecordsQueuedByAnotherThreadAndPollSeesThem) {
    const int fd = open_served("/dev/exp0", O_RDWR);
    // The descriptor to wait on comes from devPollFd, so the test does not assume that the opened
    // one can be polled itself.
    pollfd ready{devPollFd(fd), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 0) << "nothing to read yet";

    // The pause lets the read below begin while the device is still empty, so that it really has
    // to wait.
    std::thread driver([this] {
        std::this_thread::sleep_for(milliseconds(50));
        device_->queue_record(record('a'));
        device_->queue_record(record('b'));
    });
    char buffer[kRecordSize];
    EXPECT_EQ(devRead(fd, buffer, sizeof buffer), static_cast<ssize_t>(kRecordSize));
    EXPECT_EQ(std::string(buffer, kRecordSize), record('a'));
    // The second record may not be queued yet when the first read returns, so this waits up to ten
    // seconds instead of asking once.
    EXPECT_EQ(poll(&ready, 1, 10000), 1);
    EXPECT_TRUE(ready.revents & POLLIN);
    EXPECT_EQ(devRead(fd, buffer, sizeof buffer), static_cast<ssize_t>(kRecordSize));
    EXPECT_EQ(std::string(buffer, kRecordSize), record('b'));
    driver.join();

    ASSERT_EQ(devWrite(fd, "key", 3), 3);
    // With a server the bytes travel through a socket, so devWrite may return before the device
    // has noted them.
    EXPECT_TRUE(support::wait_until([this] { return device_->writes() == std::vector<std::string>{"key"}; },
                                    milliseconds(10000)));
    devClose(fd);
}

TEST_P(DevportTest, NonBlockingReadOfAnEmptyDeviceFailsWithEagain) {
    const int fd = open_served("/dev/exp0", O_RDONLY | O_NONBLOCK);
    char buffer[kRecordSize];
    errno = 0;
    EXPECT_EQ(devRead(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    devClose(fd);
}

// The expansion requests carry a record that refers to more data: only a device in the process,
// which receives the caller's pointer, can serve them yet.
TEST_P(DevportTest, ExpansionRecordRequestsReachOnlyADeviceInTheProcess) {
    device_->answer(kModuleCountRequest, 0, std::string(36, '\1'));
    const int fd = open_served("/dev/exp0", O_RDWR);
    char request[36] = {};
    if (GetParam() == Serving::InProcess) {
        EXPECT_EQ(devIoctl(fd, kModuleCountRequest, request), 0);
        // The last of the 36 bytes shows that the record was filled to its end.
        EXPECT_EQ(request[35], '\1');
    } else {
        errno = 0;
        EXPECT_EQ(devIoctl(fd, kModuleCountRequest, request), -1);
        EXPECT_EQ(errno, ENOTTY);
        // The request is refused before it is sent: the device behind the server never sees it,
        // although it has an answer ready.
        EXPECT_TRUE(device_->requests().empty());
    }
    devClose(fd);
}

INSTANTIATE_TEST_SUITE_P(Serving, DevportTest, ::testing::Values(Serving::InProcess, Serving::Server),
                         [](const auto& param) { return param.param == Serving::InProcess ? "InProcess" : "Server"; });

TEST(DevportRoot, PathWithoutDeviceOrServerFailsWithEnoentWhilePassThroughPathsOpen) {
    // The plain file exists at the device's path in the root and still must not be opened in its
    // place.
    support::PhoneRoot root({{"/dev/keypad0", "a plain file is no device"}});
    for (const char* path : {"/dev/lcd0", "/dev/keypad0"}) {
        errno = 0;
        EXPECT_EQ(devOpen(path, O_RDONLY), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
    // Closing a bound socket leaves its file behind, so the path exists but nobody answers. The
    // caller gets the same ENOENT as for a device that was never there.
    const int ended = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(rootfs_bind_unix(ended, "/dev/exp0"), 0);
    close(ended);
    errno = 0;
    EXPECT_EQ(devOpen("/dev/exp0", O_RDONLY), -1) << "the socket of a server that ended";
    EXPECT_EQ(errno, ENOENT);
    // This path is not in the test's root; it opens because it is passed through to the system.
    const int null = devOpen("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    EXPECT_EQ(devWrite(null, "x", 1), 1);
    devClose(null);
}

TEST(DevportRoot, DeviceServerOfARootTooDeepForASocketAddressIsReachedAllTheSame) {
    support::PhoneRoot outer;
    // The two folder names alone take 122 characters with their slashes, more than the 108 bytes
    // Linux has for a socket path.
    const std::string deep = outer.dir() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(deep);
    setenv("PHONE_ROOT", deep.c_str(), 1);
    // The new root counts only after a reload, so each change of the variable is followed by one.
    rootfs_reload();
    {
        auto device = std::make_shared<FakeDevice>();
        device->answer(kVersionRequest, 0, "10.0.0.1");
        // The inner block ends the server while the deep root is still set; only then is the outer
        // root restored.
        support::DeviceServer server("/dev/keypad0", device);
        const int fd = devOpen("/dev/keypad0", O_RDWR);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        char text[32] = {};
        EXPECT_EQ(devIoctl(fd, kVersionRequest, text), 0);
        EXPECT_STREQ(text, "10.0.0.1");
        devClose(fd);
    }
    setenv("PHONE_ROOT", outer.dir().c_str(), 1);
    rootfs_reload();
}

// With the root "/" the calls are the system's: the test's own file in its own directory.
TEST(DevportRoot, UnderTheRootSlashTheCallsAreTheSystemCalls) {
    const char* previous = std::getenv("PHONE_ROOT");
    // Copied, because the text getenv points to may change or vanish once the variable is unset.
    const std::string saved = previous != nullptr ? previous : "";
    unsetenv("PHONE_ROOT");
    rootfs_reload();
    // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
    char directory[] = "/tmp/devport-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string file = std::string(directory) + "/device";
    support::write_file(file, "");

    const int fd = devOpen(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(devWrite(fd, "bytes", 5), 5);
    // Without going back to the start nothing would be left to read: for a regular file FIONREAD
    // counts from the position to the end, which is 5 bytes after the rewind.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    int waiting = -1;
    EXPECT_EQ(devIoctl(fd, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5);
    char back[8] = {};
    EXPECT_EQ(read(fd, back, sizeof back), 5) << "the descriptor is the system's own";
    EXPECT_STREQ(back, "bytes");
    EXPECT_EQ(devPollFd(fd), fd);
    EXPECT_EQ(devClose(fd), 0);

    std::filesystem::remove_all(directory);
    // A variable that was not set before stays unset; setting it to the empty copy would be a
    // different state.
    if (previous != nullptr) setenv("PHONE_ROOT", saved.c_str(), 1);
    rootfs_reload();
}

}  // namespace
