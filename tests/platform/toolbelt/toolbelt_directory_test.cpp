// The toolbelt's directory scans: files by suffix, bare names or full paths, subdirectories, the
// subdirectories themselves, and a directory that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>

#include "support/phone_root.h"
#include "toolbelt.h"

namespace {

// Runs the two directory scans over a small tree that SetUp builds anew for each test. The tree
// holds files, a subdirectory, a directory named like a sound file and a link that leads back up.
// Results with several names are sorted before the comparison, because a directory is read in no
// fixed order. Some lists start with a left-over entry to show that a scan empties its output
// first.
std::list<std::string> Sorted(std::list<std::string> files) {
    files.sort();
    return files;
}

class ToolbeltDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // a.WAV differs from the suffix in case only, dwav has its letters but no dot, and
        // sub/e.wav is reached by a recursive scan alone.
        for (const char* name : {"b.wav", "a.WAV", "c.mp3", "dwav", "sub/e.wav"}) root_.write(std::string("/rings/") + name, "x");
        ::mkdir(root_.path("/rings/dir.wav").c_str(), 0755);  // a directory is no file
        ::symlink(root_.path("/rings").c_str(), root_.path("/rings/sub/loop").c_str());
    }
    support::PhoneRoot root_;
};

TEST_F(ToolbeltDirectoryTest, FilesBySuffix) {
    struct Case {
        const char* filter;
        bool fullPath;
        bool recursive;
        std::list<std::string> expected;
    };
    // Full paths are logical ones, without the root's own directory in front. Bare names from a
    // recursive scan keep the part below the start, as in sub/e.wav. An empty filter takes every
    // file, but an empty piece between two commas adds none.
    const Case cases[] = {
        {".wav,.WAV", false, false, {"a.WAV", "b.wav"}},
        {".wav", false, false, {"b.wav"}},
        {"", false, false, {"a.WAV", "b.wav", "c.mp3", "dwav"}},
        {".wav,,.mp3", true, false, {"/rings/b.wav", "/rings/c.mp3"}},
        {".wav", false, true, {"b.wav", "sub/e.wav"}},  // the link back up is not followed
        {".wav", true, true, {"/rings/b.wav", "/rings/sub/e.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.fullPath ? " full" : "") + (c.recursive ? " recursive" : ""));
        std::list<std::string> files = {"left over"};
        EXPECT_TRUE(CommonAPI_FindFilesInDirectory(files, "/rings/", c.filter, c.fullPath, c.recursive));
        EXPECT_EQ(Sorted(files), c.expected);
    }
    std::list<std::string> files;
    EXPECT_TRUE(CommonAPI_FindFilesInDirectory(files, "/rings", ".mp3", true, false));  // without the slash
    EXPECT_EQ(files, std::list<std::string>{"/rings/c.mp3"});
}

TEST_F(ToolbeltDirectoryTest, SubdirectoriesWithoutLinksOrFiles) {
    ::symlink(root_.path("/rings/sub").c_str(), root_.path("/rings/linked").c_str());
    // The link to a directory is left out, while dir.wav counts in spite of its name.
    std::list<std::string> directories = {"left over"};
    EXPECT_TRUE(CommonAPI_FindDirectoryInDirectory(directories, "/rings/", true));
    EXPECT_EQ(Sorted(directories), (std::list<std::string>{"/rings/dir.wav", "/rings/sub"}));
    // The list is passed on uncleared: bare names must replace the full paths, and the failed scan
    // must leave it empty.
    EXPECT_TRUE(CommonAPI_FindDirectoryInDirectory(directories, "/rings", false));
    EXPECT_EQ(Sorted(directories), (std::list<std::string>{"dir.wav", "sub"}));
    EXPECT_FALSE(CommonAPI_FindDirectoryInDirectory(directories, "/missing", true));
    EXPECT_TRUE(directories.empty());
}

TEST_F(ToolbeltDirectoryTest, ADirectoryThatCannotBeReadFails) {
    std::list<std::string> files = {"left over"};
    EXPECT_FALSE(CommonAPI_FindFilesInDirectory(files, "/missing/", "", false, false));
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(CommonAPI_FindFilesInDirectory(files, "/rings/b.wav", "", false, false));
}

}  // namespace
