/*
 * Builds temporary phone roots and checks their whole life: the tree and files they start with,
 * the environment they set, the paths they refuse and what remains afterwards. While a PhoneRoot
 * lives, PHONE_ROOT names its directory; roots nest, and each one puts back the previous value
 * when it is destroyed, so they have to end in reverse order. A root disappears after a passing
 * test but is kept and logged after a failing one, which is tested by running this same binary
 * again as a child.
 */
#include "support/phone_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "rootfs.h"

namespace support {
namespace {

namespace fs = std::filesystem;

TEST(PhoneRoot, HoldsTheStandardTreeAndTheGivenFiles) {
    std::string dir;
    {
        // The explicit length keeps the bytes after the NUL: five in all, where a plain literal
        // would end at "7.0".
        PhoneRoot root({{"/config/system/system.ini", "[REGSURGE]\nwait=1\n"},
                        {"/phone/version", std::string("7.0\0x", 5)}});
        // Copied out of the block, since the check for removal comes after the root is gone.
        dir = root.dir();
        EXPECT_EQ(dir.rfind("/tmp/phone-", 0), 0u) << dir;
        for (const char* sub : {"config", "phone", "tmp", "data", "dev", "proc", "boot", "trelvik",
                                "run", "config/user/voip", "run/journal", "run/orv", "boot/bin"}) {
            EXPECT_TRUE(fs::is_directory(fs::path(dir) / sub)) << sub;
        }
        EXPECT_EQ(fs::status(root.path("/run/orv")).permissions(), fs::perms::owner_all);
        EXPECT_EQ(root.read("/config/system/system.ini"), "[REGSURGE]\nwait=1\n");
        EXPECT_EQ(root.read("/phone/version"), std::string("7.0\0x", 5));
        root.write("/config/user/voip/sipAccount0.cfg", "[account]\n");
        EXPECT_TRUE(fs::is_regular_file(dir + "/config/user/voip/sipAccount0.cfg"));
    }
    EXPECT_FALSE(fs::exists(dir)) << "a passing test leaves no root behind";
}

TEST(PhoneRoot, IsTheTestProcesssRootWhileItLives) {
    const char* before = std::getenv("PHONE_ROOT");
    // A copy, because later changes to the environment may invalidate the pointer from getenv.
    // From here on, before is only compared with null.
    const std::string outer_value = before != nullptr ? before : "";
    {
        PhoneRoot outer;
        EXPECT_STREQ(rootfs_root(), outer.dir().c_str());
        {
            PhoneRoot inner;
            EXPECT_STREQ(rootfs_root(), inner.dir().c_str());
            EXPECT_EQ(rootfs::map("/config/x"), inner.dir() + "/config/x");
        }
        EXPECT_STREQ(rootfs_root(), outer.dir().c_str());
    }
    const char* after = std::getenv("PHONE_ROOT");
    // A variable that was unset has to be unset again, not left as an empty string; the next check
    // alone could not tell the two apart.
    EXPECT_EQ(after != nullptr, before != nullptr);
    EXPECT_EQ(after != nullptr ? after : "", outer_value);
}

TEST(PhoneRoot, RefusesPathsOutsideTheRoot) {
    PhoneRoot root;
    EXPECT_THROW(root.path("relative/file"), std::invalid_argument);
    // The two ".." steps lead from /config to one level above the root.
    EXPECT_THROW(root.path("/config/../../etc/passwd"), std::invalid_argument);
    EXPECT_EQ(root.path("/tmp/x"), root.dir() + "/tmp/x");
}

// Run only by the next test, in a child process: fails with a root alive.
TEST(PhoneRoot, DISABLED_FailsWithARoot) {
    PhoneRoot root({{"/tmp/evidence", "kept"}});
    // The failure is recorded while the root is still alive, so its destructor runs in a test that
    // has already failed.
    ADD_FAILURE() << "failing on purpose";
}

TEST(PhoneRoot, IsKeptAndLoggedAfterAFailingTest) {
    // popen reads only standard output, so 2>&1 brings in whatever the child logs to standard
    // error.
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=PhoneRoot.DISABLED_FailsWithARoot 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose, so the child can't block on a full pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    EXPECT_NE(pclose(child), 0) << output;

    const std::string marker = "PhoneRoot kept: ";
    const auto at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    // Takes the text between the marker and the end of its line. With the 16-character marker at
    // 100 and the newline at 135, the path is 135 - 100 - 16 = 19 characters long.
    const std::string dir = output.substr(at + marker.size(), output.find('\n', at) - at - marker.size());
    EXPECT_TRUE(fs::is_regular_file(dir + "/tmp/evidence")) << dir;
    // The kept root belongs to no object in this process, so it is removed by hand.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace support
