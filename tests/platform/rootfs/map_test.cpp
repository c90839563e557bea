/*
 * Tests the mapping of the phone's absolute paths onto a host directory, the file, socket and
 * process calls built on it, and the settings read from /etc/platform.ini under the same root.
 * Apart from the first test, which runs without PHONE_ROOT, the tests use a fixture that makes an
 * empty root, points PHONE_ROOT at it and removes it afterwards. They place files with put(),
 * which also reloads the mapping, and mostly check the outcome through host paths built from
 * root_, so an error in the mapping does not hide itself.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_settings.h"
#include "root_fixture.h"
#include "rootfs.h"

namespace {

TEST(RootfsMapWithoutRoot, IsTheIdentityAfterNormalisation) {
    ::unsetenv("PHONE_ROOT");
    // The mapping is told to take up the changed environment; the fixture does the same after each
    // change.
    rootfs_reload();
    EXPECT_STREQ(rootfs_root(), "/");
    EXPECT_EQ(rootfs::map("/config/user/user.ini"), "/config/user/user.ini");
    EXPECT_EQ(rootfs::map("/config//certs/./x"), "/config/certs/x");
    // Climbing above the top is refused even without a root, where the host itself would resolve
    // the path to /etc/passwd.
    EXPECT_EQ(rootfs::map("/config/../../etc/passwd"), "");
}

struct MapCase {
    const char* logical;
    const char* expected;  // relative to the root when it starts with "@", else a host path
};

class RootfsMap : public TempRoot {};

TEST_F(RootfsMap, MapsUnderTheRootAndPassesDevicesThrough) {
    // Device names are compared whole: /dev/urandom passes through, but /dev/urandomx goes under
    // the root. In /proc just some parts pass through, so /proc/hwversion can be supplied by a
    // file in the root. A trailing slash is kept, and relative paths are not touched, not even
    // "../up".
    const MapCase cases[] = {
        {"/config/user/user.ini", "@/config/user/user.ini"},
        {"/config//certs/x", "@/config/certs/x"},
        {"/config/./a/../b", "@/config/b"},
        {"/config/", "@/config/"},
        {"/", "@/"},
        {"/dev/urandom", "/dev/urandom"},
        {"/dev/null", "/dev/null"},
        {"/dev/lcd0", "@/dev/lcd0"},
        {"/dev/urandomx", "@/dev/urandomx"},
        {"/proc/net/dev", "/proc/net/dev"},
        {"/proc/net", "/proc/net"},
        {"/proc/self/fd/3", "/proc/self/fd/3"},
        {"/proc/hwversion", "@/proc/hwversion"},
        {"relative/path", "relative/path"},
        {"../up", "../up"},
    };
    for (const MapCase& c : cases) {
        // Replaces the "@" by the root: "@/config/b" becomes the root followed by "/config/b".
        std::string expected = c.expected[0] == '@' ? root_ + (c.expected + 1) : c.expected;
        EXPECT_EQ(rootfs::map(c.logical), expected) << c.logical;
    }
}

TEST_F(RootfsMap, RefusesPathsClimbingAboveTheTop) {
    // The third path goes down one level and up two, so it leaves the top halfway although it ends
    // in a normal name.
    for (const char* path : {"/config/../../etc/passwd", "/..", "/a/../../b"}) {
        // Cleared first, so that the EACCES below comes from this call and not from the round
        // before.
        errno = 0;
        EXPECT_EQ(rootfs::map(path), "") << path;
        EXPECT_EQ(errno, EACCES);
        char buf[256];
        EXPECT_EQ(rootfs_map(path, buf, sizeof buf), -1);
        EXPECT_EQ(rootfs_fopen(path, "r"), nullptr);
        EXPECT_EQ(errno, EACCES);
    }
}

TEST_F(RootfsMap, CBufferTooSmallFails) {
    char small[8];
    // A path that does not fit is an error and is not cut, since a shortened path could name
    // another file.
    EXPECT_EQ(rootfs_map("/config/user/user.ini", small, sizeof small), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    char enough[512];
    ASSERT_EQ(rootfs_map("/config/user/user.ini", enough, sizeof enough), 0);
    EXPECT_EQ(std::string(enough), root_ + "/config/user/user.ini");
}

TEST_F(RootfsMap, PathOverridesWinByLongestPrefix) {
    // The right-hand sides are host paths and do not go under the root. /config/user/ wins over
    // /config/ for user.ini because it is longer, though it stands later in the file. The target
    // without a final slash still gets one before the rest of the path.
    put("/etc/platform.ini",
        "[paths]\n/proc/net/ = /fixtures/procnet/\n/config/ = /elsewhere/cfg\n"
        "/config/user/ = /special/user/\n");
    EXPECT_EQ(rootfs::map("/proc/net/dev"), "/fixtures/procnet/dev");
    // The prefix ends in a slash but covers the folder itself as well.
    EXPECT_EQ(rootfs::map("/proc/net"), "/fixtures/procnet");
    EXPECT_EQ(rootfs::map("/config/system/system.ini"), "/elsewhere/cfg/system/system.ini");
    EXPECT_EQ(rootfs::map("/config/user/user.ini"), "/special/user/user.ini");
    EXPECT_EQ(rootfs::map("/proc/self/status"), "/proc/self/status");
    EXPECT_EQ(rootfs::map("/phone/x"), root_ + "/phone/x");
}

TEST_F(RootfsMap, LogicalFormOfHostPaths) {
    EXPECT_EQ(rootfs::to_logical(root_ + "/config/a"), "/config/a");
    EXPECT_EQ(rootfs::to_logical(root_), "/");
    EXPECT_EQ(rootfs::to_logical("/proc/self/fd"), "/proc/self/fd");
    // This is a neighbour whose name merely begins like the root's. Cutting off the root as plain
    // text would wrongly turn it into a logical path.
    EXPECT_EQ(rootfs::to_logical(root_ + "x/y"), root_ + "x/y");
}

class RootfsFiles : public TempRoot {};

TEST_F(RootfsFiles, WrappersWorkOnLogicalPaths) {
    ASSERT_EQ(rootfs_mkdir_p("/config/user/voip", 0755), 0);
    // A folder that exists already, here also with a trailing slash, counts as success.
    ASSERT_EQ(rootfs_mkdir_p("/config/user/voip/", 0755), 0);
    FILE* file = rootfs_fopen("/config/user/voip/a.cfg", "w");
    ASSERT_NE(file, nullptr);
    std::fputs("x=1\n", file);
    std::fclose(file);
    EXPECT_EQ(read_host(root_ + "/config/user/voip/a.cfg"), "x=1\n");

    struct stat st;
    EXPECT_EQ(rootfs_stat("/config/user/voip/a.cfg", &st), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(rootfs_access("/config/user/voip/a.cfg", R_OK), 0);
    EXPECT_EQ(rootfs_rename("/config/user/voip/a.cfg", "/config/user/b.cfg"), 0);
    EXPECT_EQ(rootfs_access("/config/user/b.cfg", F_OK), 0);

    char resolved[PATH_MAX];
    ASSERT_NE(rootfs_realpath("/config/user/voip/../b.cfg", resolved), nullptr);
    // The resolved path comes back in logical form, without the root in front, so it can be passed
    // to the other wrappers.
    EXPECT_STREQ(resolved, "/config/user/b.cfg");

    char temp[] = "/config/tmpXXXXXX";
    int fd = rootfs_mkstemp(temp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The caller's template is filled in with the logical name, which is why the root is put
    // before it to find the file.
    EXPECT_NE(std::string(temp), "/config/tmpXXXXXX");
    EXPECT_TRUE(std::filesystem::exists(root_ + temp));

    DIR* dir = rootfs_opendir("/config/user");
    ASSERT_NE(dir, nullptr);
    ::closedir(dir);
    EXPECT_EQ(rootfs_unlink("/config/user/b.cfg"), 0);
    EXPECT_NE(rootfs_access("/config/user/b.cfg", F_OK), 0);
    EXPECT_EQ(rootfs_mkdir_p("/config/user/voip/x", 0755), 0);
    EXPECT_EQ(rootfs_rmdir("/config/user/voip/x"), 0);
}

TEST_F(RootfsFiles, UnixSocketBindsEvenWhenTheHostPathIsTooLong) {
    // The folder is 5 + 60 + 1 + 60 = 126 characters long and "/sock" makes it 131, even before
    // the root is added. A Unix socket address on Linux holds 108 bytes, so the mapped path cannot
    // be passed to bind() as it is.
    std::string deep = "/run/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    ASSERT_EQ(rootfs_mkdir_p(deep.c_str(), 0700), 0);
    std::string path = deep + "/sock";
    ASSERT_GT(rootfs::map(path).size(), 108u);

    int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int client = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(rootfs_bind_unix(server, path.c_str()), 0) << std::strerror(errno);
    EXPECT_TRUE(std::filesystem::exists(rootfs::map(path)));
    ASSERT_EQ(rootfs_connect_unix(client, path.c_str()), 0) << std::strerror(errno);
    // A datagram that arrives shows that both calls reached the same socket, not just that each
    // returned 0.
    ASSERT_EQ(::send(client, "hi", 2, 0), 2);
    char buf[4] = {};
    EXPECT_EQ(::recv(server, buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "hi");
    ::close(server);
    ::close(client);
}

TEST_F(RootfsFiles, ReplaceFileKeepsTheOldContentUntilCommit) {
    put("/config/data/htpasswd", "old\n");
    {
        rootfs::ReplaceFile file("/config/data/htpasswd");
        ASSERT_TRUE(file.is_open());
        ASSERT_TRUE(file.write("new", 3));
        // What has been written must not be visible under the target's name before the commit.
        EXPECT_EQ(read_host(root_ + "/config/data/htpasswd"), "old\n");
    }  // destroyed without commit: abandoned
    EXPECT_EQ(read_host(root_ + "/config/data/htpasswd"), "old\n");
    ASSERT_EQ(rootfs_replace_file("/config/data/htpasswd", "new\n", 4, 0600), 0);
    EXPECT_EQ(read_host(root_ + "/config/data/htpasswd"), "new\n");
    size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(root_ + "/config/data")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
    // The folder of the target is not created on the way; a missing one is a failure.
    EXPECT_EQ(rootfs_replace_file("/missing/dir/file", "x", 1, 0600), -1);
}

TEST_F(RootfsFiles, KilledWriterLeavesTheOldFileWhole) {
    std::string old_content(100000, 'o');
    put("/config/user/user.ini", old_content);
    // The child writes 10 * 4096 = 40960 bytes of its 100000-byte target's replacement and then
    // kills itself. SIGKILL lets no destructor run, so the old file survives only if the writing
    // went elsewhere.
    pid_t child = ::fork();
    if (child == 0) {
        rootfs::ReplaceFile file("/config/user/user.ini");
        std::string chunk(4096, 'n');
        for (int i = 0; i < 10; ++i) file.write(chunk.data(), chunk.size());
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Makes sure the child died by the signal and did not get as far as _exit().
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_host(root_ + "/config/user/user.ini"), old_content);
}

// Writers killed after their temporary is written, several times over: the next replacement
// removes what they left, so the folder holds the target alone.
TEST_F(RootfsFiles, NextReplacementRemovesTheTemporariesOfKilledWriters) {
    put("/config/user/user.ini", "old\n");
    for (int kill = 0; kill < 5; ++kill) {
        // The first pipe tells the parent that the temporary has been written. Nothing is ever
        // sent through the second, so the child waits there with its ReplaceFile still open until
        // it is killed.
        int written[2];
        int hold[2];
        ASSERT_EQ(::pipe(written), 0);
        ASSERT_EQ(::pipe(hold), 0);
        pid_t child = ::fork();
        if (child == 0) {
            rootfs::ReplaceFile file("/config/user/user.ini");
            std::string chunk(4096, 'n');
            bool ok = file.is_open() && file.write(chunk.data(), chunk.size());
            char byte = ok ? 'w' : 'f';
            (void)::write(written[1], &byte, 1);
            (void)::read(hold[0], &byte, 1);  // killed here
            ::_exit(0);
        }
        char byte = 0;
        // Blocks until the child reports, which fixes the moment of the kill without any sleeping.
        ASSERT_EQ(::read(written[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'w');
        ::kill(child, SIGKILL);
        int status = 0;
        // The child is reaped before the next round, so the next writer meets a predecessor that
        // is surely gone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        for (int fd : {written[0], written[1], hold[0], hold[1]}) ::close(fd);
    }
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(root_ + "/config/user"))
        names.push_back(entry.path().filename().string());
    // Each writer removed its dead predecessor's temporary: the last one's is still there.
    EXPECT_EQ(names.size(), 2u);

    ASSERT_EQ(rootfs_replace_file("/config/user/user.ini", "new\n", 4, 0600), 0);
    names.clear();
    for (auto& entry : std::filesystem::directory_iterator(root_ + "/config/user"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"user.ini"});
    EXPECT_EQ(read_host(root_ + "/config/user/user.ini"), "new\n");
}

class RootfsSpawn : public TempRoot {};

TEST_F(RootfsSpawn, ChildSeesTheSameRootAndNoShellRuns) {
    ASSERT_EQ(rootfs_mkdir_p("/sbin", 0755), 0);
    // The link puts the helper program inside the root, so that the logical path /sbin/child leads
    // to it.
    std::filesystem::create_symlink(SPAWN_CHILD, root_ + "/sbin/child");
    // A shell would run these texts and create x or y. They have to reach the child as plain
    // arguments, which it writes to spawned.txt, one on each line.
    char arg0[] = "child", arg1[] = "; touch x", arg2[] = "$(touch y)";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    pid_t pid = rootfs_spawn("/sbin/child", argv);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file lies under the root, which shows that the child maps its paths in the same way as
    // the parent.
    EXPECT_EQ(read_host(root_ + "/spawned.txt"), "; touch x\n$(touch y)\n");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/x"));
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(std::filesystem::exists("y"));
    // A program that is missing is reported to the caller at once, not through the exit status of
    // a child.
    EXPECT_EQ(rootfs_spawn("/sbin/missing", argv), -1);
}

class PlatformSettings : public TempRoot {
protected:
    // Variables left set would override the file and the defaults in later tests. The base class
    // goes last, to restore PHONE_ROOT and delete the folder.
    void TearDown() override {
        ::unsetenv("PHONE_ORV_IDLE_MS");
        ::unsetenv("PHONE_CIPHER_KEY");
        TempRoot::TearDown();
    }
};

TEST_F(PlatformSettings, DefaultsHoldWithoutTheFile) {
    EXPECT_EQ(platform_settings::get_int("orv", "idle_ms", 20), 20);
    EXPECT_EQ(platform_settings::get("cipher", "key", "dflt"), "dflt");
    EXPECT_TRUE(platform_settings::section("paths").empty());
}

TEST_F(PlatformSettings, FileValuesAndEnvironmentOverrides) {
    put("/etc/platform.ini",
        "; stand-in settings\n[orv]\nidle_ms = 35\nlaunch_wait_ms=0x10\nbad=12x\n[cipher]\nkey=fromfile\n");
    EXPECT_EQ(platform_settings::get_int("orv", "idle_ms", 20), 35);
    // Hexadecimal is accepted, so 0x10 is 16. A value with anything after the number, like 12x, is
    // not read as 12 but gives the caller's default.
    EXPECT_EQ(platform_settings::get_int("orv", "launch_wait_ms", 1), 16);
    EXPECT_EQ(platform_settings::get_int("orv", "bad", 7), 7);
    EXPECT_EQ(platform_settings::get("cipher", "key", "dflt"), "fromfile");
    EXPECT_EQ(platform_settings::variable_name("orv", "idle_ms"), "PHONE_ORV_IDLE_MS");
    ::setenv("PHONE_ORV_IDLE_MS", "5", 1);
    ::setenv("PHONE_CIPHER_KEY", "fromenv", 1);
    // There was no reload after the variables were set, so the environment is looked at on each
    // call, and it wins over the file.
    EXPECT_EQ(platform_settings::get_int("orv", "idle_ms", 20), 5);
    EXPECT_EQ(platform_settings::get("cipher", "key", "dflt"), "fromenv");
    auto orv = platform_settings::section("orv");
    ASSERT_EQ(orv.size(), 3u);
    // The override shows in the whole section too: idle_ms keeps its first place from the file but
    // has the value 5, not 35.
    EXPECT_EQ(orv[0], (std::pair<std::string, std::string>("idle_ms", "5")));
}

}  // namespace
