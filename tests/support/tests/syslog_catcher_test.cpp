/*
 * Checks that the catcher receives what is logged to the /dev/log socket of a test root. Each test
 * builds its own root and catcher, sends datagrams through a plain Unix socket and takes them
 * back, one at a time with next() or by their text with wait_for().
 */
#include "support/syslog_catcher.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/phone_root.h"

namespace support {
namespace {

using std::chrono::milliseconds;

// Sends one datagram to the socket at `path`, as the phone's logger does.
void send_datagram(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST(SyslogCatcher, ReadsDatagramsAtTheRootsDevLogByteExact) {
    PhoneRoot root;
    SyslogCatcher catcher(root);
    EXPECT_EQ(catcher.path(), root.dir() + "/dev/log");

    // The explicit length keeps the bytes behind the embedded NUL; 19 takes in the literal's
    // closing NUL as well.
    const std::string binary("SIP [000]\0\xff\x01 line\n", 19);
    const std::string large(100000, 'x');
    for (const std::string& sent : {binary, std::string(), large}) {
        send_datagram(catcher.path(), sent);
        const auto got = catcher.next(milliseconds(2000));
        // An empty datagram is a value holding an empty string, unlike the time-out below, which
        // gives no value.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, sent);
    }
    EXPECT_FALSE(catcher.next(milliseconds(20)).has_value());
}

TEST(SyslogCatcher, WaitsForALineContainingAText) {
    PhoneRoot root;
    SyslogCatcher catcher(root);
    send_datagram(catcher.path(), "SIP first");
    send_datagram(catcher.path(), "SIP registered");
    EXPECT_EQ(catcher.wait_for("registered", milliseconds(2000)), "SIP registered");
    // The line passed over during the search stays in the record.
    EXPECT_EQ(catcher.received().size(), 2u);
    EXPECT_FALSE(catcher.wait_for("never", milliseconds(20)).has_value());
}

}  // namespace
}  // namespace support
