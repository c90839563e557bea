// tftpd-hpa as a test TFTP server on a free loopback port.
#include "support/tftp_server.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"

namespace support {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kReadyTimeout(10000);

}  // namespace

// Effective root is needed because the server is started with -s, which changes its root
// directory, and with -u root. Anything but an executable program file also gives false, and the
// constructor then throws.
bool TftpServer::available() { return access(PHONE_TFTPD_PROGRAM, X_OK) == 0 && geteuid() == 0; }

TftpServer::TftpServer(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (!available()) throw std::runtime_error("tftpd-hpa is not installed or not run as root");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    // mkdtemp overwrites the XXXXXX in this buffer, so the string has to be writable and holds the
    // real folder name only after the call.
    std::string templ = root.path("/run/tftp-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;
    std::filesystem::create_directories(files());
    // The callback stores each port it is given in options_.port, because the readiness check
    // reads it from there. The final result then overwrites it, with 0 meaning that no start
    // succeeded.
    options_.port = start_on_port(options_.address, options_.port, [this](int port) { return start(port); });
    if (options_.port == 0) throw std::runtime_error("the TFTP server did not start:\n" + log());
}

TftpServer::~TftpServer() { stop(); }

std::string TftpServer::log() const { return read_file(dir_ + "/tftpd.log").value_or(""); }

void TftpServer::stop() {
    if (process_) process_->stop(milliseconds(5000));
    // Emptying the pointer makes a second call harmless, such as the destructor's after an
    // explicit stop.
    process_.reset();
}

bool TftpServer::start(int port) {
    options_.port = port;
    // Foreground, confined to its folder (-s), files served by the normal permission checks (-p).
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_TFTPD_PROGRAM, "-L", "-a", options_.address + ":" + std::to_string(port), "-u", "root", "-s", "-p",
         files()},
        environment_with({}), dir_ + "/tftpd.log"});
    // The cheap test for a listening socket comes first, so no probe is sent until this very
    // process holds the port.
    const Readiness readiness = wait_until_ready(
        *process_, [this] { return process_listens(process_->pid(), Transport::Udp, options_.port) && answers(); },
        kReadyTimeout);
    // A server that runs but stays silent ends the attempts with an exception, while one that has
    // exited only makes this port fail.
    if (readiness == Readiness::Silent) throw std::runtime_error("the TFTP server does not answer:\n" + log());
    if (readiness == Readiness::Ended) process_.reset();
    return readiness == Readiness::Ready;
}

// A read request for a file that is not there is answered with an error packet.
bool TftpServer::answers() const {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(options_.address, options_.port);
    // The sizeof counts the closing NUL that must end the mode string: 2 opcode bytes, 20 for the
    // name and 6 for the mode give 28.
    static const char kRequest[] = "\0\1fixture-ready-probe\0octet";
    sendto(fd, kRequest, sizeof kRequest, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd pfd{fd, POLLIN, 0};
    char reply[516];
    ssize_t got = -1;
    if (poll(&pfd, 1, 200) == 1) got = recv(fd, reply, sizeof reply, 0);
    close(fd);
    // Opcode 5 is a TFTP error; 4 bytes are its opcode and error code.
    return got >= 4 && reply[0] == 0 && reply[1] == 5;
}

}  // namespace support
