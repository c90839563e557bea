// The transfer peers of the harness (lighttpd, the FTP and the TFTP server) on free loopback
// ports: started from their generated set-up, refused set-ups reported, nothing left running.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/lighttpd.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/tftp_server.h"

namespace support {
namespace {

class TransferPeers : public ::testing::Test {
protected:
    PhoneRoot root_;
};

TEST_F(TransferPeers, LighttpdServesItsDocumentRootAndIsReapedWhenStopped) {
    SUPPORT_REQUIRE(Lighttpd::available({"mod_cgi"}), "lighttpd is not installed");
    // Availability covers the modules asked for, not just the program.
    EXPECT_FALSE(Lighttpd::available({"mod_no_such_module"}));
    {
        Lighttpd::Options options;
        options.modules = {"mod_cgi"};
        // @PORT@ is replaced by the server's own port in the written configuration, so two servers
        // can share the same options.
        options.config = "server.tag = \"peer-@PORT@\"\n";
        Lighttpd first(root_, options);
        Lighttpd second(root_, options);
        EXPECT_NE(first.port(), second.port());
        EXPECT_TRUE(accepts_tcp("127.0.0.1", first.port()));
        EXPECT_EQ(first.url("/x"), "http://127.0.0.1:" + std::to_string(first.port()) + "/x");
        EXPECT_NE(read_file(first.dir() + "/lighttpd.conf").value().find("peer-" + std::to_string(first.port())),
                  std::string::npos);
        // The first server is stopped by hand and the second by the end of the scope, so the check
        // for children covers both ways.
        first.stop();
        EXPECT_EQ(first.pid(), -1);
        // port() still gives the number after the stop, and nothing may answer there.
        EXPECT_FALSE(accepts_tcp("127.0.0.1", first.port()));
    }
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(TransferPeers, LighttpdReportsARefusedConfigurationOrPort) {
    SUPPORT_REQUIRE(Lighttpd::available(), "lighttpd is not installed");
    Lighttpd::Options refused;
    // Both the unknown option and the line that is no setting must make the constructor throw
    // instead of leaving a server that does not answer.
    refused.config = "no.such-option = \"x\"\nthis is not configuration\n";
    EXPECT_THROW(Lighttpd(root_, refused), std::runtime_error);
    Lighttpd holder(root_, Lighttpd::Options{});
    Lighttpd::Options taken;
    // The port is held by a running server, so binding it again must fail and be reported.
    taken.port = holder.port();
    EXPECT_THROW(Lighttpd(root_, taken), std::runtime_error);
    holder.stop();
    // The two refused servers count here as well: a constructor that throws has to reap the
    // process it started.
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(TransferPeers, FtpAndTftpServersStartAndStop) {
    SUPPORT_REQUIRE(FtpServer::available(), "python3-pyftpdlib is not installed");
    SUPPORT_REQUIRE(TftpServer::available(), "tftpd-hpa is not installed or the test does not run as root");
    {
        FtpServer ftp(root_);
        TftpServer tftp(root_);
        // FTP runs over TCP, so a connection can be tried. TFTP runs over UDP, which has no
        // connection to accept, so its port is checked for being taken.
        EXPECT_TRUE(accepts_tcp("127.0.0.1", ftp.port()));
        EXPECT_FALSE(port_is_free("127.0.0.1", tftp.port()));
    }
    EXPECT_TRUE(children_of_this_process().empty());
}

}  // namespace
}  // namespace support
