// Frames the driver sends, as a real decoder reads them off the wire: the 802.1Q tag the stack
// gave them and the padding, with the switch's own tag gone.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "netport_module_fixture.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/pcap_file.h"

namespace netport_test {
namespace {

using WireTest = ModuleTest;

// Sends one frame already tagged by the stack and one plain frame, saves what wire(1) returns as a
// capture file and matches tcpdump's text, so a decoder outside the driver judges the layout. The
// expected lengths, 64 and 60, differ by the four bytes of the 802.1Q tag, which comes on top of
// the padded minimum.
TEST_F(WireTest, TcpdumpReadsTheTagAndThePadding) {
    SUPPORT_REQUIRE(*NETPORT_TCPDUMP_PROGRAM != '\0', "tcpdump is needed to decode the wire frames");
    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(load(), 0);
    open();
    send(tagged_frame(broadcast, 5, 100, 0x88b5, 42));
    send(ethernet_frame(kPeerMac, 0x88b5, 42));
    auto frames = wire(1);
    ASSERT_EQ(frames.size(), 2u);
    hk_netdev_close(eth(0));

    // mkdtemp replaces the six X characters in place, hence the writable pointer; paths built from
    // dir must come after it.
    std::string dir = testing::TempDir() + "netport_wireXXXXXX";
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    std::string capture = dir + "/port1.pcap", decoded = dir + "/decoded.txt";
    support::write_pcap(capture, frames);
    support::ChildProcess tcpdump({{NETPORT_TCPDUMP_PROGRAM, "-r", capture, "-e", "-nn"},
                                   support::environment_with({}), decoded});
    auto status = tcpdump.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code(), 0);
    // An unreadable file becomes empty text, so both searches fail as ordinary expectations.
    std::string text = support::read_file(decoded).value_or("");
    EXPECT_NE(text.find("02:00:00:1a:2b:3c > ff:ff:ff:ff:ff:ff, ethertype 802.1Q (0x8100), length 64: "
                        "vlan 100, p 5, ethertype Unknown (0x88b5)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("02:00:00:1a:2b:3c > 00:11:22:33:44:55, ethertype Unknown (0x88b5), length 60"),
              std::string::npos)
        << text;
    // rmdir removes only an empty directory, so both files go first.
    unlink(capture.c_str());
    unlink(decoded.c_str());
    rmdir(dir.c_str());
}

}  // namespace
}  // namespace netport_test
