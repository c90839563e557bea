// FTP against pyftpdlib and TFTP against tftpd-hpa: files fetched with and without login,
// refused logins and missing files, the old file kept on failure.
#include <memory>
#include <string>

#include "fetchkit_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/phone_root.h"
#include "support/tftp_server.h"

namespace fetchkit_test {
namespace {

const char* const kTarget = "/config/data/fetched.cfg";
const char* const kOldContent = "old configuration\n";

// One phone root and at most one server of each kind serve the whole suite. A server that is not
// available leaves its pointer null, which the tests that need it check before they use it. The
// target file is rewritten before each test, so the tests do not depend on their order.
class FileServerTest : public FetchkitTest {
protected:
    static void SetUpTestSuite() {
        // The root comes first because both servers are built on it.
        root_ = std::make_unique<support::PhoneRoot>();
        if (support::FtpServer::available()) {
            support::FtpServer::Options options;
            options.user = kUser;
            options.password = kPassword;
            ftp_ = std::make_unique<support::FtpServer>(*root_, options);
            support::write_file(ftp_->files() + "/phone.cfg", "ftp configuration\n");
            // The space and the percent sign are characters that would need escaping in a URL, so
            // this name shows whether the path reaches the server unchanged.
            support::write_file(ftp_->files() + "/dir/with space%.cfg", "in a folder\n");
        }
        if (support::TftpServer::available()) {
            tftp_ = std::make_unique<support::TftpServer>(*root_);
            support::write_file(tftp_->files() + "/phone.cfg", "tftp configuration\n");
            // With TFTP's default blocks of 512 bytes this takes 137 blocks, 136 full ones and a
            // last one of 368 bytes, so the transfer has to go through many acknowledgements.
            support::write_file(tftp_->files() + "/boot/image.bin", std::string(70000, 'i'));
        }
    }
    // Servers go before the root they were given by reference.
    static void TearDownTestSuite() {
        ftp_.reset();
        tftp_.reset();
        root_.reset();
    }

    void SetUp() override {
        FetchkitTest::SetUp();
        root_->write(kTarget, kOldContent);
    }

    static std::string target() { return root_->read(kTarget); }
    static void expect_no_temporary() {
        // The list must match exactly: a leftover temporary file fails the check, and so does a
        // target that has vanished.
        EXPECT_EQ(folder_entries(root_->path("/config/data")), std::vector<std::string>{"fetched.cfg"});
    }

    static std::unique_ptr<support::PhoneRoot> root_;
    static std::unique_ptr<support::FtpServer> ftp_;
    static std::unique_ptr<support::TftpServer> tftp_;
};

std::unique_ptr<support::PhoneRoot> FileServerTest::root_;
std::unique_ptr<support::FtpServer> FileServerTest::ftp_;
std::unique_ptr<support::TftpServer> FileServerTest::tftp_;

TEST_F(FileServerTest, FtpFetchesWithTheLogin) {
    // Has to stand before the first ftp_->port(), since ftp_ is null without the server.
    SUPPORT_REQUIRE(ftp_ != nullptr, "python3-pyftpdlib is not installed");
    // A null stored means that the fetch fails and the old content must still be there.
    const struct {
        const char* name;
        const char* user;
        const char* password;
        const char* path;
        int code;
        const char* stored;
    } cases[] = {
        {"login", kUser, kPassword, "phone.cfg", 0, "ftp configuration\n"},
        {"folder and odd name", kUser, kPassword, "dir/with space%.cfg", 0, "in a folder\n"},
        {"wrong password", kUser, "wrong", "phone.cfg", DL_ERR_FTP_LOGIN, nullptr},
        {"missing file", kUser, kPassword, "absent.cfg", DL_ERR_REMOTE_MISSING, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the old file for each case. Without it the "wrong password" case would find "in
        // a folder\n" from the case before and could not tell an untouched target from a changed
        // one.
        root_->write(kTarget, kOldContent);
        dl_status status{};
        EXPECT_EQ(dl_ftp_recv_to_file("127.0.0.1", ftp_->port(), c.user, c.password, c.path, kTarget, &status), c.code)
            << status.text;
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(target(), c.stored ? c.stored : kOldContent);
        expect_no_temporary();
    }
}

TEST_F(FileServerTest, TftpFetchesFromItsFolder) {
    SUPPORT_REQUIRE(tftp_ != nullptr, "tftpd-hpa is not installed or the test does not run as root");
    dl_status status{};
    EXPECT_EQ(dl_tftp_recv_to_file("127.0.0.1", tftp_->port(), "phone.cfg", kTarget, &status), 0) << status.text;
    EXPECT_EQ(target(), "tftp configuration\n");
    EXPECT_EQ(dl_tftp_recv_to_file("127.0.0.1", tftp_->port(), "boot/image.bin", kTarget, &status), 0) << status.text;
    // The second fetch replaces the shorter file of the first, and the comparison covers all 70000
    // bytes.
    EXPECT_EQ(target(), std::string(70000, 'i'));
    // Puts the old text back, so that the failed fetch below has something to preserve.
    root_->write(kTarget, kOldContent);
    EXPECT_EQ(dl_tftp_recv_to_file("127.0.0.1", tftp_->port(), "absent.cfg", kTarget, &status), DL_ERR_REMOTE_MISSING)
        << status.text;
    EXPECT_EQ(target(), kOldContent);
    expect_no_temporary();
}

// Needs neither server, because the arguments must be refused before any transfer. Each host is
// empty or holds a character that cannot stand in a plain host name: a slash, an at sign, a
// question mark or a space.
TEST_F(FileServerTest, UnusableHostOrPortIsRefused) {
    dl_status status{};
    for (const char* host : {"", "a/b", "user@host", "host?x", "host name"}) {
        EXPECT_EQ(dl_tftp_recv_to_file(host, 69, "phone.cfg", kTarget, &status), DL_ERR_ARGUMENT) << host;
        EXPECT_EQ(dl_ftp_recv_to_file(host, 21, kUser, kPassword, "phone.cfg", kTarget, &status), DL_ERR_ARGUMENT)
            << host;
    }
    // 0 and 65536 are the nearest values outside the valid ports 1 to 65535.
    EXPECT_EQ(dl_tftp_recv_to_file("127.0.0.1", 0, "phone.cfg", kTarget, &status), DL_ERR_ARGUMENT);
    EXPECT_EQ(dl_tftp_recv_to_file("127.0.0.1", 65536, "phone.cfg", kTarget, &status), DL_ERR_ARGUMENT);
    EXPECT_EQ(target(), kOldContent);
}

}  // namespace
}  // namespace fetchkit_test
