/*
 * Exercises the file, path, search, tokenizer and tick helpers against a temporary root. Input is
 * laid down with put under logical paths such as /config/data, the helpers open those same logical
 * paths, and read_host then reads the result below root_, so a write is checked without relying on
 * the helper's own reader. The tokenizer and tick tests touch no files and do without the fixture.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "orv_file.h"
#include "orv_misc.h"
#include "root_fixture.h"

namespace {

using ORV_FileHelper::chFileStdio;

class FileHelper : public TempRoot {};

TEST_F(FileHelper, ReadingAMissingFileOpensNothing) {
    chFileStdio file("/config/data/htpasswd", 0);
    EXPECT_FALSE(file.IsFileOpened());
    // Preset to show that a failed read still empties the string.
    std::string line = "x";
    EXPECT_EQ(file.ReadString(line, '\n'), 0);
    EXPECT_EQ(line, "");
}

TEST_F(FileHelper, LinesComeBackOneByOneWithALastLineWithoutEnd) {
    put("/config/data/htpasswd", "admin:abc\n\nuser:xyz");
    chFileStdio file("/config/data/htpasswd", 0);
    ASSERT_TRUE(file.IsFileOpened());
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadString(line, '\n')) lines.push_back(line);
    // An empty line counts as a successful read, so the loop goes on past it, and the last line is
    // delivered although no newline follows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"admin:abc", "", "user:xyz"}));
    EXPECT_EQ(file.ReadString(line, '\n'), 0);
}

TEST_F(FileHelper, ReplaceModeReplacesTheContentAtClose) {
    put("/config/data/htpasswd", "old content that is longer\n");
    chFileStdio file("/config/data/htpasswd", 0x1001);
    ASSERT_TRUE(file.IsFileOpened());
    EXPECT_TRUE(file.WriteString("admin:"));
    EXPECT_TRUE(file.WriteString("abc\n"));
    // Both writes have succeeded, yet the path still shows the old content; only Close puts the
    // new text in place.
    EXPECT_EQ(read_host(root_ + "/config/data/htpasswd"), "old content that is longer\n");
    EXPECT_TRUE(file.Close());
    // The new text is shorter than the old, so any leftover tail would show here.
    EXPECT_EQ(read_host(root_ + "/config/data/htpasswd"), "admin:abc\n");
    EXPECT_FALSE(file.WriteString("late"));

    chFileStdio created("/config/data/new.txt", 0x1001);
    ASSERT_TRUE(created.IsFileOpened());
    created.WriteString("n");
    created.Close();
    EXPECT_EQ(read_host(root_ + "/config/data/new.txt"), "n");

    // The file exists by now, so it is the mode value that is refused.
    chFileStdio bad_mode("/config/data/new.txt", 7);
    EXPECT_FALSE(bad_mode.IsFileOpened());
    chFileStdio no_directory("/config/nosuch/x", 0x1001);
    EXPECT_FALSE(no_directory.IsFileOpened());
}

TEST_F(FileHelper, KilledWriterLeavesTheOldFileWhole) {
    put("/config/data/htpasswd", "admin:old\n");
    // The writer must be a separate process: SIGKILL ends it with neither Close nor the destructor
    // run, which leaves the replacement unfinished.
    pid_t child = ::fork();
    if (child == 0) {
        chFileStdio file("/config/data/htpasswd", 0x1001);
        file.WriteString("admin:new\n");
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    // Waits for the child's death, so the read below cannot run ahead of its write.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(read_host(root_ + "/config/data/htpasswd"), "admin:old\n");
}

TEST_F(FileHelper, BinaryWriteDumpAndCopy) {
    // The explicit length of 6 keeps the bytes after the first zero, which a plain C string would
    // drop.
    std::string binary("a\0b\0\xff\n", 6);
    EXPECT_FALSE(ORV_FileHelper::orvWriteBinFile("/tmp/tmpBLFListValues", "x", 1)) << "no /tmp yet";
    ASSERT_EQ(rootfs_mkdir_p("/tmp", 0755), 0);
    ASSERT_TRUE(ORV_FileHelper::orvWriteBinFile("/tmp/tmpBLFListValues", binary.data(), binary.size()));
    EXPECT_EQ(read_host(root_ + "/tmp/tmpBLFListValues"), binary);
    EXPECT_EQ(ORV_FileHelper::orvDumpTextFileA("/tmp/tmpBLFListValues"), binary);
    EXPECT_EQ(ORV_FileHelper::orvDumpTextFileA("/tmp/missing"), "");

    std::string big(200000, '\0');
    // The cast keeps the low byte, so all 256 values occur in turn: i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    put("/tmp/download.bin", big);
    // The destination comes first, the source second.
    EXPECT_TRUE(ORV_FileHelper::orvCopyFile("/tmp/copy.bin", "/tmp/download.bin"));
    EXPECT_EQ(read_host(root_ + "/tmp/copy.bin"), big);
    EXPECT_FALSE(ORV_FileHelper::orvCopyFile("/tmp/copy2.bin", "/tmp/missing"));
    // A copy whose source is missing must not leave an empty destination behind.
    EXPECT_FALSE(ORV_MiscHelper::pathFileExist("/tmp/copy2.bin"));
}

TEST_F(FileHelper, PathExistAndJoin) {
    put("/data/userdata/sound/ring.wav", "r");
    EXPECT_TRUE(ORV_MiscHelper::pathFileExist("/data/userdata/sound/ring.wav"));
    // An existing directory does not count as a file.
    EXPECT_FALSE(ORV_MiscHelper::pathFileExist("/data/userdata/sound"));
    EXPECT_FALSE(ORV_MiscHelper::pathFileExist("/data/userdata/sound/none.wav"));
    EXPECT_FALSE(ORV_MiscHelper::pathFileExist(""));
    EXPECT_FALSE(ORV_MiscHelper::pathFileExist(nullptr));

    // Exactly one slash joins two non-empty parts, whether neither, one or both bring their own;
    // an empty part adds no slash.
    struct {
        const char *directory, *name, *joined;
    } cases[] = {
        {"/data/userdata/sound/", "ring.wav", "/data/userdata/sound/ring.wav"},
        {"/data/userdata/sound", "ring.wav", "/data/userdata/sound/ring.wav"},
        {"/data/", "/ring.wav", "/data/ring.wav"},
        {"", "ring.wav", "ring.wav"},
        {"/data", "", "/data"},
    };
    for (const auto& c : cases) EXPECT_EQ(ORV_MiscHelper::pathJoin(c.directory, c.name), c.joined);
}

TEST_F(FileHelper, FileSearchGivesTheMatchingFilesSortedAndOnlyFiles) {
    for (const char* name : {"sipAccount2.cfg", "sipAccount10.cfg", "sipAccount01.cfg", "sipAccount.cfg",
                             "sipAccount3.cfg.bak", "other.cfg", "xsipAccount4.cfg"})
        put(std::string("/config/user/voip/") + name, "[account]\n");
    std::filesystem::create_directories(root_ + "/config/user/voip/sipAccount5.cfg");  // a folder
    // A link to a regular file is listed under the link's own name.
    std::filesystem::create_symlink(root_ + "/config/user/voip/other.cfg", root_ + "/config/user/voip/sipAccount6.cfg");
    // This link's target does not exist, so the name matches but is left out.
    std::filesystem::create_symlink(root_ + "/config/nowhere", root_ + "/config/user/voip/sipAccount7.cfg");

    // The old entry shows that a search replaces the list instead of adding to it.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ORV_FileHelper::orvFindFiles("/config/user/voip/", "sipAccount*.cfg", names));
    // The order is by character, not by number: '.' sorts before the digits, and 10 before 2. The
    // star may also match nothing, as in sipAccount.cfg.
    EXPECT_EQ(names, (std::vector<std::string>{"sipAccount.cfg", "sipAccount01.cfg", "sipAccount10.cfg",
                                               "sipAccount2.cfg", "sipAccount6.cfg"}));
    ASSERT_TRUE(ORV_FileHelper::orvFindFiles("/config/user/voip", "other.cfg", names));
    EXPECT_EQ(names, (std::vector<std::string>{"other.cfg"}));
    ASSERT_TRUE(ORV_FileHelper::orvFindFiles("/config/user/voip", "*", names));
    // Seven regular files and the working link make 8; the folder and the dangling link are not
    // counted.
    EXPECT_EQ(names.size(), 8u);

    // A pattern with two stars is refused, and the 8 names from the search before are cleared.
    EXPECT_FALSE(ORV_FileHelper::orvFindFiles("/config/user/voip", "sip*Account*.cfg", names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(ORV_FileHelper::orvFindFiles("/config/none", "*", names));
    EXPECT_FALSE(ORV_FileHelper::orvFindFiles(nullptr, "*", names));
}

TEST(Tokenizer, PeeksPhrasesUpToTheToken) {
    // Each successful call moves the cursor past the token: "admin:abc:" becomes "abc:", then the
    // empty string, where the next call fails and leaves phrase alone.
    const char* cursor = "admin:abc:";
    std::string phrase;
    ASSERT_EQ(ORV_StringHelper::orvPeekPhraseByCharToken(cursor, phrase, ':'), 0);
    EXPECT_EQ(phrase, "admin");
    ASSERT_EQ(ORV_StringHelper::orvPeekPhraseByCharToken(cursor, phrase, ':'), 0);
    EXPECT_EQ(phrase, "abc");
    EXPECT_STREQ(cursor, "");
    EXPECT_NE(ORV_StringHelper::orvPeekPhraseByCharToken(cursor, phrase, ':'), 0);
    EXPECT_EQ(phrase, "abc");

    const char* no_token = "plain";
    // Without a token the rest is not handed out as a phrase, and the cursor stays, so the caller
    // can still take the remainder from it.
    EXPECT_NE(ORV_StringHelper::orvPeekPhraseByCharToken(no_token, phrase, ':'), 0);
    EXPECT_STREQ(no_token, "plain");
    const char* empty_first = ":x";
    ASSERT_EQ(ORV_StringHelper::orvPeekPhraseByCharToken(empty_first, phrase, ':'), 0);
    EXPECT_EQ(phrase, "");
}

TEST(TickCount, AdvancesAcrossASleep) {
    uint64_t before = orvGetTickCount();
    orvSleep(20);
    // Only a lower bound is checked, since a sleep may last longer than asked.
    EXPECT_GE(orvGetTickCount() - before, 20u);
    // Zero and negative times must simply return; there is no result to check.
    orvSleep(0);
    orvSleep(-5);
}

}  // namespace
