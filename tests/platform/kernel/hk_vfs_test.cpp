// Character devices and the VFS: the registry, open through a major, the ioctl forms and their
// errors, asynchronous notification, close, and devices left registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hk_reset.h"
#include "hk_vfs.h"
#include "support/kernel_host.h"

namespace {

// Tests the character-device layer with two operation tables: kFops, backed by small fake driver
// functions, and the empty kBare. Most of the fakes append to g_calls, which lets a test check
// both which operations ran and in what order. That log and the notification list g_fasync are
// global, so SetUp clears them before each test. Misuse is checked through the faults the layer
// records.
constexpr int kEBUSY = 16, kEINVAL = 22, kENXIO = 6, kENOTTY = 25, kENOIOCTLCMD = 515;

std::vector<std::string> g_calls;
fasync_struct* g_fasync = nullptr;

int dev_open(inode* node, file* f) {
    // The low 20 bits of the device number are the minor, so opening major 60, minor 3 logs "open
    // 3".
    g_calls.push_back("open " + std::to_string(node->i_rdev & 0xFFFFF));
    f->private_data = node;
    // Minor 9 stands for a device whose driver refuses to open.
    return (node->i_rdev & 0xFFFFF) == 9 ? -kENXIO : 0;
}
int dev_release(inode*, file*) {
    g_calls.push_back("release");
    return 0;
}
int dev_flush(file*, void*) {
    g_calls.push_back("flush");
    return 0;
}
// Commands other than 1 get the kernel-internal "not mine" code, which hk_ioctl is expected to
// turn into -EINVAL for the caller.
long dev_ioctl(file*, unsigned int cmd, unsigned long) { return cmd == 1 ? 7 : -kENOIOCTLCMD; }
int dev_fasync(int fd, file* f, int on) {
    g_calls.push_back(on ? "fasync on" : "fasync off");
    int rc = hk_fasync_helper(fd, f, on, &g_fasync);
    // The helper can give a positive number when the list changed; the driver reports plain
    // success.
    return rc < 0 ? rc : 0;
}

const file_operations kFops = [] {
    file_operations fops{};
    fops.open = dev_open;
    fops.release = dev_release;
    fops.flush = dev_flush;
    fops.unlocked_ioctl = dev_ioctl;
    fops.fasync = dev_fasync;
    return fops;
}();

const file_operations kBare{};

class VfsTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        g_calls.clear();
        g_fasync = nullptr;
    }
};

TEST_F(VfsTest, MajorsAreRegisteredOnce) {
    EXPECT_EQ(hk_register_chrdev(60, "dev", &kFops), 0);
    EXPECT_EQ(hk_register_chrdev(60, "again", &kFops), -kEBUSY);
    // Major 0 asks the registry to pick a free one.
    EXPECT_EQ(hk_register_chrdev(0, "dynamic", &kFops), 254);
    EXPECT_EQ(hk_register_chrdev(300, "range", &kFops), -kEINVAL);
    hk_unregister_chrdev(254, "dynamic");
    hk_unregister_chrdev(60, "dev");
    // This second removal is the one fault expected below.
    hk_unregister_chrdev(60, "dev");
    EXPECT_EQ(support::take_kernel_faults().size(), 1u);
}

TEST_F(VfsTest, FilesGoThroughTheirDriversOperations) {
    ASSERT_EQ(hk_register_chrdev(60, "dev", &kFops), 0);
    file* f = nullptr;
    // Nothing is registered at 61, so this error comes from the layer and logs no call; the next
    // one comes from dev_open.
    EXPECT_EQ(hk_open(61, 0, HK_O_RDONLY, &f), -kENXIO);
    EXPECT_EQ(hk_open(60, 9, HK_O_RDONLY, &f), -kENXIO);
    ASSERT_EQ(hk_open(60, 3, HK_O_RDWR | HK_O_NONBLOCK, &f), 0);
    EXPECT_EQ(f->f_flags & HK_O_NONBLOCK, static_cast<unsigned>(HK_O_NONBLOCK));
    EXPECT_EQ(hk_ioctl(f, 1, 0), 7);
    EXPECT_EQ(hk_ioctl(f, 2, 0), -kEINVAL);
    char buf[4];
    // kFops has no read or poll, so these show the layer's own answers.
    EXPECT_EQ(hk_read(f, buf, sizeof buf), -kEINVAL);
    EXPECT_EQ(hk_poll(f), 0x0145u);
    ASSERT_EQ(hk_fasync(f, 1), 0);
    hk_kill_fasync(&g_fasync, 29, 1);
    EXPECT_EQ(hk_sigio_count(f), 1u);
    EXPECT_EQ(hk_close(f), 0);
    // Closing turns notification off by itself, between flush and release. The failed open of
    // minor 9 gets no release.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"open 9", "open 3", "fasync on", "flush", "fasync off",
                                                 "release"}));
    EXPECT_EQ(g_fasync, nullptr);
    hk_unregister_chrdev(60, "dev");
}

TEST_F(VfsTest, AnOperationTheDriverHasNot) {
    ASSERT_EQ(hk_register_chrdev(61, "bare", &kBare), 0);
    file* f = nullptr;
    ASSERT_EQ(hk_open(61, 0, HK_O_RDONLY, &f), 0);
    // Having no ioctl operation at all gives -ENOTTY, unlike a command the driver does not know.
    EXPECT_EQ(hk_ioctl(f, 1, 0), -kENOTTY);
    EXPECT_EQ(hk_write(f, "x", 1), -kEINVAL);
    EXPECT_EQ(hk_fasync(f, 1), 0);
    EXPECT_EQ(hk_close(f), 0);
    hk_unregister_chrdev(61, "bare");
}

TEST_F(VfsTest, DevicesAndFilesLeftBehindAreFaults) {
    ASSERT_EQ(hk_register_chrdev(62, "left", &kBare), 0);
    file* f = nullptr;
    ASSERT_EQ(hk_open(62, 0, HK_O_RDONLY, &f), 0);
    // The check only reports, so the file and the device still have to be cleaned up below.
    hk_check_quiescent();
    auto faults = support::take_kernel_faults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_NE(faults[0].find("\"left\" still registered"), std::string::npos) << faults[0];
    EXPECT_NE(faults[1].find("still open"), std::string::npos) << faults[1];
    hk_close(f);
    hk_unregister_chrdev(62, "left");
}

}  // namespace
