// pyftpdlib as a test FTP server on a free loopback port.
#include "support/ftp_server.h"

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

// Runs pyftpdlib as a child process in a fresh directory under the test's root and holds the
// constructor until the server answers. The constructor hands start to start_on_port, and start
// counts the server as ready once its process listens on the port and greets sends back true. Both
// checks read the address and port from options_, which therefore have to be set before the wait.
constexpr milliseconds kReadyTimeout(15000);

}  // namespace

bool FtpServer::available() {
    if (access(PHONE_FTP_PYTHON_PROGRAM, X_OK) != 0) return false;
    // The import probe starts a Python process, so its result is kept for the rest of the program;
    // the check for the interpreter above runs at each call.
    static const bool has_module = [] {
        ChildProcess probe({{PHONE_FTP_PYTHON_PROGRAM, "-c", "import pyftpdlib"}, environment_with({}), ""});
        const auto status = probe.wait(milliseconds(20000));
        return status && status->exited() && status->code() == 0;
    }();
    return has_module;
}

FtpServer::FtpServer(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (!available()) throw std::runtime_error("python3-pyftpdlib is not installed");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    std::string templ = root.path("/run/ftp-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;
    std::filesystem::create_directories(files());
    options_.port = start_on_port(options_.address, options_.port, [this](int port) { return start(port); });
    if (options_.port == 0) throw std::runtime_error("the FTP server did not start:\n" + log());
}

FtpServer::~FtpServer() { stop(); }

std::string FtpServer::log() const { return read_file(dir_ + "/ftp.log").value_or(""); }

void FtpServer::stop() {
    if (process_) process_->stop(milliseconds(5000));
    // With the pointer empty, a later call, such as the destructor's after an explicit stop, does
    // nothing.
    process_.reset();
}

bool FtpServer::start(int port) {
    options_.port = port;
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_FTP_PYTHON_PROGRAM, "-m", "pyftpdlib", "-i", options_.address, "-p", std::to_string(port), "-d",
         files(), "-u", options_.user, "-P", options_.password},
        environment_with({"PYTHONUNBUFFERED=1"}), dir_ + "/ftp.log"});
    const Readiness readiness = wait_until_ready(
        *process_, [this] { return process_listens(process_->pid(), Transport::Tcp, options_.port) && greets(); },
        kReadyTimeout);
    // A server that runs but stays silent is an error at once, with its log; one that ended gives
    // false, with process_ cleared.
    if (readiness == Readiness::Silent) throw std::runtime_error("the FTP server does not greet:\n" + log());
    if (readiness == Readiness::Ended) process_.reset();
    return readiness == Readiness::Ready;
}

bool FtpServer::greets() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(options_.address, options_.port);
    char greeting[4] = {};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
        pollfd pfd{fd, POLLIN, 0};
        // Reads three of the four zeroed bytes, so the text stays terminated. Without a greeting
        // within 500 ms it stays empty and the comparison fails.
        if (poll(&pfd, 1, 500) == 1) recv(fd, greeting, 3, MSG_WAITALL);
    }
    close(fd);
    return std::string(greeting) == "220";
}

}  // namespace support
