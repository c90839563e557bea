// Distinctive rings: the table of option 9 and its tokens, ring files downloaded into the ring
// folder under generated names with caps on count and size, and table reloads while workers
// download.
#include <atomic>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fetchkit_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/phone_root.h"
#include "support/tftp_server.h"

namespace fetchkit_test {
namespace {

// A ring value is either a token, looked up in a table of ten entries and answered with code 1 and
// a ringer index, or an address, downloaded into the ring folder and answered with code 0 and a
// path. The helpers fill table records and wrap the download call into one result, which the tests
// compare. One phone root and its HTTP and TFTP servers serve the whole suite, while the ring
// folder is removed before each test so that file counts start from nothing. Tests that need a
// server check for it first, since either may be unavailable. The last test runs table reloads and
// downloads at the same time.
constexpr int kPathSize = 500;

// The record starts zeroed and at most the size of its text field is copied, so a shorter text
// ends in zeros and a longer one is cut without a terminator.
dl_ring_record ring_record(int entry, int ringer, const std::string& text) {
    dl_ring_record record{};
    record.entry = static_cast<uint8_t>(entry);
    record.ringer = static_cast<uint8_t>(ringer);
    std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text));
    return record;
}

// The record lives only for the duration of the call. Returns the library's code, so callers can
// check refusals such as entry 10.
int set_ring(int entry, int ringer, const std::string& text) {
    const dl_ring_record record = ring_record(entry, ringer, text);
    return dl_set_option(DL_OPTIONS_RING_CFG, &record);
}

// An index of -1 means the call did not write one, as happens for downloads and for failures.
struct Ring {
    int code = 0;
    int index = -1;
    std::string path;
};

// The buffer is filled with 'x' beforehand, so an empty path in the result means the library ended
// the text itself rather than leaving the buffer as it was.
Ring ring(const std::string& value) {
    Ring result;
    char path[kPathSize];
    std::memset(path, 'x', sizeof path);
    result.code = dl_distinctive_ringtone_download(value.c_str(), "", &result.index, path, kPathSize);
    result.path = path;
    return result;
}

class RingTest : public FetchkitTest {
protected:
    // The root comes first because both servers are built on it. A server that is not available
    // stays null, and the tests that depend on it look at that pointer.
    static void SetUpTestSuite() {
        root_ = std::make_unique<support::PhoneRoot>();
        if (support::Lighttpd::available()) {
            server_ = std::make_unique<support::Lighttpd>(*root_, support::Lighttpd::Options{});
            // Each file's content carries its own name, so a test can tell from the downloaded
            // bytes which file was served.
            for (const char* name : {"classic.wav", "noext", "x.toolong", "tone.Mp3", "odd.w-v"})
                support::write_file(server_->document_root() + "/rings/" + name, std::string("ring ") + name);
            // One byte more than the cap on a ring file, the smallest size that must be refused.
            support::write_file(server_->document_root() + "/rings/big.wav", std::string(DL_RING_FILE_MAX_BYTES + 1, 'b'));
            support::write_file(server_->document_root() + "/rings/2k.wav", std::string(2000, 'k'));
        }
        if (support::TftpServer::available()) {
            tftp_ = std::make_unique<support::TftpServer>(*root_);
            support::write_file(tftp_->files() + "/rings/door.wav", "door bell");
        }
    }
    // The reverse dependency of the set-up: the servers go before the root they were built on.
    static void TearDownTestSuite() {
        server_.reset();
        tftp_.reset();
        root_.reset();
    }

    // The root outlives the single test, so files left by an earlier one would otherwise count
    // towards the caps and folder checks.
    void SetUp() override {
        FetchkitTest::SetUp();
        std::filesystem::remove_all(root_->path(DL_RING_FOLDER));
    }

    // Dereferences the server, so call it only after checking that server_ is not null.
    static std::string url(const std::string& path) { return server_->url(path); }
    // The folder is absent until something creates it after SetUp removed it; that counts as no
    // files instead of an error.
    static std::vector<std::string> ring_files() {
        std::error_code missing;
        if (!std::filesystem::exists(root_->path(DL_RING_FOLDER), missing)) return {};
        return folder_entries(root_->path(DL_RING_FOLDER));
    }

    static std::unique_ptr<support::PhoneRoot> root_;
    static std::unique_ptr<support::Lighttpd> server_;
    static std::unique_ptr<support::TftpServer> tftp_;
};

std::unique_ptr<support::PhoneRoot> RingTest::root_;
std::unique_ptr<support::Lighttpd> RingTest::server_;
std::unique_ptr<support::TftpServer> RingTest::tftp_;

TEST_F(RingTest, TokenEqualToAnEntrysTextGivesItsRinger) {
    // Entry n gets ringer n + 1, so entry 3 answers 4 and a mix-up of the two numbers would show.
    // Entry 4 gets an empty text on purpose of the lookups below.
    for (int entry = 0; entry < 10; ++entry)
        ASSERT_EQ(set_ring(entry, entry + 1, entry == 4 ? "" : "Bellcore-dr" + std::to_string(entry)), 0);
    // Entries run from 0 to 9, so the eleventh is refused and "Bellcore-dr10" finds nothing later.
    EXPECT_EQ(set_ring(10, 1, "Bellcore-dr10"), -1);
    EXPECT_EQ(dl_set_option(DL_OPTIONS_RING_CFG, nullptr), -1);
    const struct {
        const char* value;
        int code;
        int index;
    } cases[] = {
        {"Bellcore-dr0", 1, 1},       {"Bellcore-dr9", 1, 10}, {"  <bellcore-DR3>  ", 1, 4},
        {"Bellcore-dr", DL_ERR_PROTOCOL, -1}, {"Bellcore-dr4", DL_ERR_PROTOCOL, -1},
        {"", DL_ERR_PROTOCOL, -1},    {"Bellcore-dr10", DL_ERR_PROTOCOL, -1},
    };
    // The match ignores case, surrounding spaces and angle brackets, but needs the whole text:
    // "Bellcore-dr" alone fails. An empty value does not match the empty entry 4. Tokens never
    // give a path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Ring result = ring(c.value);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.index, c.index);
        EXPECT_EQ(result.path, "");
    }
    // A reload replaces the entry.
    ASSERT_EQ(set_ring(3, 7, "custom"), 0);
    // The old text must stop matching once its entry has been replaced.
    EXPECT_EQ(ring("Bellcore-dr3").code, DL_ERR_PROTOCOL);
    EXPECT_EQ(ring("custom").index, 7);
    // The text counts up to 125 characters.
    ASSERT_EQ(set_ring(5, 2, std::string(126, 'a')), 0);
    // The 126 characters were stored cut to 125, so a token of 125 matches. The token itself is
    // not cut, which is why 126 characters find nothing.
    EXPECT_EQ(ring(std::string(125, 'a')).index, 2);
    EXPECT_EQ(ring(std::string(126, 'a')).code, DL_ERR_PROTOCOL);
    // Set-up empties the table.
    ASSERT_EQ(dl_config_init(), 0);
    // The entry "custom" was found before the set-up call, so the failure now comes from the
    // emptied table.
    EXPECT_EQ(ring("custom").code, DL_ERR_PROTOCOL);
}

TEST_F(RingTest, RingAddressLandsInTheRingFolderUnderAGeneratedName) {
    SUPPORT_REQUIRE(server_ != nullptr, "lighttpd is not installed");
    // The extension comes from the path alone: the query and fragment after "tone.Mp3" are ignored
    // and its case is kept. ".toolong" and ".w-v" are dropped, and an address with ".." still ends
    // up in the ring folder.
    const struct {
        const char* path;
        const char* extension;
        const char* content;
    } cases[] = {
        {"/rings/classic.wav", ".wav", "ring classic.wav"}, {"/rings/noext", "", "ring noext"},
        {"/rings/x.toolong", "", "ring x.toolong"},         {"/rings/tone.Mp3?x=y.exe#z", ".Mp3", "ring tone.Mp3"},
        {"/rings/odd.w-v", "", "ring odd.w-v"},             {"/a/../../rings/classic.wav", ".wav", "ring classic.wav"},
    };
    const std::string prefix = std::string(DL_RING_FOLDER) + "/ring-";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Ring result = ring(url(c.path));
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.index, -1);
        ASSERT_EQ(result.path.compare(0, prefix.size(), prefix), 0) << result.path;
        const std::string name = result.path.substr(prefix.size());
        // The generated part is always 16 characters here, so "classic.wav" gives 16 + 4 = 20
        // after the prefix.
        EXPECT_EQ(name.size(), 16 + std::strlen(c.extension)) << name;
        EXPECT_EQ(name.substr(16), c.extension);
        EXPECT_EQ(root_->read(result.path), c.content);
        // The name depends on the address, so downloading again reuses the file rather than adding
        // one.
        EXPECT_EQ(ring(url(c.path)).path, result.path) << "the same address, the same file";
    }
    // Nothing was written outside the ring folder.
    EXPECT_EQ(folder_entries(root_->path("/tmp")), std::vector<std::string>{"fetchkit-ring"});
    // Twelve downloads from six addresses leave six files. The first and last address serve the
    // same content yet get separate files.
    EXPECT_EQ(folder_entries(root_->path(DL_RING_FOLDER)).size(), 6u);
}

TEST_F(RingTest, RingFolderKeepsTheNewestFilesWithinTheCaps) {
    SUPPORT_REQUIRE(server_ != nullptr, "lighttpd is not installed");
    std::string newest;
    // The changing query makes each address different, so each download gets its own file and the
    // folder is pushed three past its cap.
    for (int n = 0; n < DL_RING_FILES_KEPT + 3; ++n) newest = ring(url("/rings/classic.wav?n=" + std::to_string(n))).path;
    EXPECT_EQ(ring_files().size(), static_cast<size_t>(DL_RING_FILES_KEPT));
    // The file just downloaded must survive the trimming, since its path was handed to the caller.
    EXPECT_TRUE(root_->exists(newest));

    const Ring big = ring(url("/rings/big.wav"));
    EXPECT_EQ(big.code, DL_ERR_TOO_LARGE);
    EXPECT_EQ(big.path, "");
    // The general size option applies to rings as well: 2000 bytes fail at a limit of 1000 and
    // pass at 4000.
    ASSERT_EQ(set_number(DL_OPTIONS_MAX_FILESIZE, 1000), 0);
    EXPECT_EQ(ring(url("/rings/2k.wav")).code, DL_ERR_TOO_LARGE);
    ASSERT_EQ(set_number(DL_OPTIONS_MAX_FILESIZE, 4000), 0);
    EXPECT_EQ(ring(url("/rings/2k.wav")).code, 0);
}

TEST_F(RingTest, OtherValuesAndFailedDownloadsGiveNoPath) {
    // Other schemes are refused, and so is "http:/x" with its single slash.
    for (const char* value : {"file:///etc/passwd", "sip:ring@127.0.0.1", "javascript:alert(1)", "http:/x", "ldap://x"}) {
        SCOPED_TRACE(value);
        const Ring result = ring(value);
        EXPECT_EQ(result.code, DL_ERR_PROTOCOL);
        EXPECT_EQ(result.path, "");
    }
    if (server_) {
        const Ring missing = ring(url("/rings/absent.wav"));
        // An HTTP error status is passed on as the result code.
        EXPECT_EQ(missing.code, 404);
        EXPECT_EQ(missing.path, "");
        // The generated name alone takes 20 characters, so the full path and its terminator cannot
        // fit.
        char small[20];
        int index = -1;
        EXPECT_EQ(dl_distinctive_ringtone_download(url("/rings/classic.wav").c_str(), "", &index, small, sizeof small),
                  DL_ERR_ARGUMENT);
        EXPECT_STREQ(small, "");
    }
    int index = -1;
    char path[kPathSize];
    EXPECT_EQ(dl_distinctive_ringtone_download(nullptr, "", &index, path, kPathSize), DL_ERR_ARGUMENT);
    EXPECT_EQ(dl_distinctive_ringtone_download("x", "", nullptr, path, kPathSize), DL_ERR_ARGUMENT);
    // Covers the short buffer too: although that address exists, the refused call leaves no file
    // behind.
    EXPECT_TRUE(ring_files().empty());
}

TEST_F(RingTest, TftpRingAddress) {
    SUPPORT_REQUIRE(tftp_ != nullptr, "tftpd-hpa is not installed or the test does not run as root");
    // The server's port is not fixed, so it has to be part of the address.
    const Ring result = ring("tftp://127.0.0.1:" + std::to_string(tftp_->port()) + "/rings/door.wav");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(root_->read(result.path), "door bell");
}

TEST_F(RingTest, TableReloadsWhileWorkersDownload) {
    SUPPORT_REQUIRE(server_ != nullptr, "lighttpd is not installed");
    constexpr int kWorkers = 4;
    constexpr int kRounds = 25;
    // Stored before any thread starts, so a worker's first lookup already finds "alpha".
    ASSERT_EQ(set_ring(0, 5, "alpha"), 0);
    std::atomic<bool> reloading{true};
    std::atomic<int> wrong{0};
    std::thread reloader([&] {
        for (int n = 0; reloading; ++n) {
            // Entry 0 keeps its text while its ringer switches between 5 in even rounds and 6 in
            // odd ones. A lookup must therefore always succeed with one of the two.
            for (int entry = 0; entry < 10; ++entry) set_ring(entry, n % 2 ? 6 : 5, entry == 0 ? "alpha" : "beta");
            set_number(DL_OPTIONS_TIMEOUT, 5 + n % 2);
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // The worker number is captured by value because the loop variable changes while the
        // thread runs; the counters are shared by reference.
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                const Ring token = ring("alpha");
                if (token.code != 1 || (token.index != 5 && token.index != 6)) ++wrong;
                // Each worker repeats its own address, so the four of them work on four different
                // files.
                const Ring file = ring(url("/rings/classic.wav?w=" + std::to_string(w)));
                if (file.code != 0 || file.path.empty()) ++wrong;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    // Cleared only after the workers have finished, which keeps reloads running through all their
    // downloads. Joining the reloader before this would never return.
    reloading = false;
    reloader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(ring_files().size(), static_cast<size_t>(DL_RING_FILES_KEPT));
}

}  // namespace
}  // namespace fetchkit_test
