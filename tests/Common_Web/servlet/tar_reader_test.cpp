// The tar reader over archives of GNU tar: the formats it reads, hostile members, damaged and
// cut archives; and the folder replacement the uploads use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "WebFileTree.h"
#include "WebTarReader.h"
#include "rootfs.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "tar_fixture.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;

// Unpacks archives into a folder of a PhoneRoot and checks the files, the return value and the
// report against what went in. GoogleTest builds a new fixture for each test, so tests don't share
// a root, but the loop rounds within a test do: unpack() therefore readies the target folder
// before each archive. Host paths, used by tar and std::filesystem, and logical ones such as
// "/config/unpack", used by the code under test, name the same files; root.path() and
// rootfs::to_logical() convert between them.
class TarReaderTest : public ::testing::Test {
protected:
    // Unpacks a host archive into a fresh logical folder.
    bool unpack(const std::string& archive, TarUnpackReport& report, const std::string& folder = "/config/unpack") {
        EXPECT_TRUE(MakeEmptyFolder(folder));
        return UnpackTarArchive(rootfs::to_logical(archive), folder, report);
    }

    support::PhoneRoot root;
};

TEST_F(TarReaderTest, UnpacksFilesAndFoldersOfEachFormatWithModesAndTimes) {
    const std::string src = root.path("/tmp/src");
    // A name beyond 100 characters.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(50, 'f') + ".txt";
    support::write_file(src + "/vpn.cnf", "remote vpn.example.org 1194\n");
    support::write_file(src + "/keys/client.key", "secret key\n");
    // The name has 60+1+60+1+50+4 = 176 characters. ustar still holds it by splitting at a slash:
    // the two folders fit its 155-byte prefix, the 54-character file name its 100-byte name field.
    support::write_file(src + "/" + deep, "deep\n");
    fs::create_directories(src + "/empty");
    fs::permissions(src + "/keys/client.key", fs::perms::owner_read | fs::perms::owner_write);
    // Set two days back, so that a file stamped with the time of unpacking can't pass the check
    // below.
    fs::last_write_time(src + "/vpn.cnf", fs::file_time_type::clock::now() - std::chrono::hours(48));
    for (const char* format : {"gnu", "ustar", "pax", "oldgnu"}) {
        SCOPED_TRACE(format);
        const std::string archive = make_tar(root.path("/tmp/") + format + ".tar", src, {std::string("--format=") + format});
        TarUnpackReport report;
        ASSERT_TRUE(unpack(archive, report)) << report.error;
        EXPECT_EQ(report.files, 3);
        EXPECT_EQ(report.skipped, 0);
        EXPECT_EQ(root.read("/config/unpack/vpn.cnf"), "remote vpn.example.org 1194\n");
        EXPECT_EQ(root.read("/config/unpack/keys/client.key"), "secret key\n");
        EXPECT_EQ(root.read("/config/unpack/" + deep), "deep\n");
        EXPECT_TRUE(fs::is_directory(root.path("/config/unpack/empty")));
        EXPECT_EQ(fs::status(root.path("/config/unpack/keys/client.key")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // The cast drops fractions of a second, which some formats don't store: a source time of
        // 10.7 s unpacked as 10 s differs by -0.7 s and counts as 0.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(root.path("/config/unpack/vpn.cnf")) -
                                                                   fs::last_write_time(src + "/vpn.cnf"))
                      .count(),
                  0);
    }
}

TEST_F(TarReaderTest, HostileMembersWriteNothingOutsideTheFolder) {
    root.write("/config/victim/victim.txt", "kept\n");
    const std::string victim = root.path("/config/victim/victim.txt");
    // From /config/unpack the climbing name goes up to /config and down into victim, so it aims at
    // the same file as the absolute one.
    for (const HostileArchive& hostile : make_hostile_archives(root.path("/tmp"), victim, "../victim/victim.txt")) {
        SCOPED_TRACE(hostile.what);
        TarUnpackReport report;
        EXPECT_EQ(unpack(hostile.archive, report), !hostile.refused) << report.error;
        EXPECT_EQ(root.read("/config/victim/victim.txt"), "kept\n");
        if (hostile.refused) {
            EXPECT_THAT(report.error, ::testing::HasSubstr("refused member name"));
            // The good file comes first in the archive, so whether it was unpacked before the
            // refusal is left open.
            continue;
        }
        EXPECT_EQ(root.read("/config/unpack/good.txt"), "good\n");
        EXPECT_GE(report.skipped, 1);
        // No link and no FIFO was made: everything below the folder is a plain file or folder.
        for (const auto& entry : fs::recursive_directory_iterator(root.path("/config/unpack"))) {
            EXPECT_TRUE(entry.is_regular_file() || (entry.is_directory() && !entry.is_symlink())) << entry.path();
        }
    }
    // The link's file landed in a real folder of its own; the hard link's file is a new file.
    EXPECT_FALSE(root.exists("/config/unpack/fifo"));
}

TEST_F(TarReaderTest, DamagedCutOrMissingArchivesFail) {
    const std::string src = root.path("/tmp/src");
    support::write_file(src + "/big.bin", std::string(5000, 'x'));
    const std::string archive = make_tar(root.path("/tmp/good.tar"), src);
    const std::string bytes = support::read_file(archive).value();
    std::string damaged = bytes;
    // The name "./big.bin" takes bytes 0 to 8, so byte 10 is padding after its end: the name still
    // reads the same, and only the header's checksum, now off by 32, gives the damage away.
    damaged[512 + 10] ^= 0x20;  // a name byte of the second header (the first is "./")
    // The two headers end at byte 1024, so the cut at 2048 leaves 1024 of the 5000 data bytes.
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"cut inside the data", bytes.substr(0, 512 * 4)},
        {"a damaged header", damaged},
        {"not an archive", std::string(600, 'z')},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        support::write_file(root.path("/tmp/bad.tar"), c.content);
        TarUnpackReport report;
        EXPECT_FALSE(unpack(root.path("/tmp/bad.tar"), report)) << c.what;
        EXPECT_FALSE(report.error.empty()) << c.what;
    }
    TarUnpackReport report;
    EXPECT_FALSE(UnpackTarArchive("/tmp/missing.tar", "/config/unpack", report));
    // The archive is good here, so the missing folder alone has to cause the failure: the reader
    // must not create its target.
    EXPECT_FALSE(UnpackTarArchive(rootfs::to_logical(archive), "/config/missing", report));
}

TEST_F(TarReaderTest, AReplacedFolderIsSwappedWhole) {
    root.write("/config/openvpn/old.cnf", "old\n");
    root.write("/config/staged/new.cnf", "new\n");
    // The first folder is moved, not copied, which is why the next case has to write
    // /config/staged again.
    ASSERT_TRUE(ReplaceFolder("/config/staged", "/config/openvpn"));
    EXPECT_EQ(root.read("/config/openvpn/new.cnf"), "new\n");
    EXPECT_FALSE(root.exists("/config/openvpn/old.cnf"));
    EXPECT_FALSE(root.exists("/config/staged"));

    root.write("/config/staged/again.cnf", "again\n");
    EXPECT_TRUE(ReplaceFolder("/config/staged", "/config/absent"));  // nothing to replace: a rename
    EXPECT_EQ(root.read("/config/absent/again.cnf"), "again\n");
    // A missing source has to fail with the target left as it was, which the next check confirms.
    EXPECT_FALSE(ReplaceFolder("/config/missing", "/config/openvpn"));
    EXPECT_EQ(root.read("/config/openvpn/new.cnf"), "new\n");

    // Removing a tree removes a link in it, not what the link names.
    fs::create_symlink(root.path("/config/absent"), root.path("/config/openvpn/link"));
    EXPECT_TRUE(RemoveTree("/config/openvpn"));
    EXPECT_FALSE(root.exists("/config/openvpn"));
    EXPECT_EQ(root.read("/config/absent/again.cnf"), "again\n");
}

}  // namespace
}  // namespace servlettest
