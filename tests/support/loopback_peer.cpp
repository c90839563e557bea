// Start-up steps of the fixtures that run a real server on a loopback port.
#include "support/loopback_peer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/files.h"
#include "support/ports.h"
#include "support/wait.h"

namespace support {

namespace {

constexpr int kStartAttempts = 5;

}  // namespace

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int start_on_port(const std::string& address, int port, const std::function<bool(int port)>& start) {
    const bool pick = port == 0;
    for (int attempt = 0; attempt < (pick ? kStartAttempts : 1); ++attempt) {
        const int candidate = pick ? pick_free_port(address) : port;
        if (start(candidate)) return candidate;
    }
    return 0;
}

Readiness wait_until_ready(ChildProcess& child, const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    bool answered = false;
    const bool done = wait_until([&] { return child.poll().has_value() || (answered = ready()); }, timeout,
                                 std::chrono::milliseconds(20));
    return answered ? Readiness::Ready : done ? Readiness::Ended : Readiness::Silent;
}

bool accepts_tcp(const std::string& address, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(address, port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    close(fd);
    return connected;
}

bool process_listens(pid_t pid, Transport transport, int port) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;  // "socket:[<inode>]" links of its descriptors
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string link = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && link.rfind("socket:[", 0) == 0) sockets.insert(link.substr(8, link.size() - 9));
    }
    // Lines of /proc/<pid>/net/{tcp,udp}: "sl local rem st ... uid timeout inode", the local
    // address as "<hex address>:<hex port>"; state 0A is LISTEN, 07 a bound UDP socket.
    // A process that ends while its table is read makes the read fail (ESRCH): it listens no more.
    const std::string contents =
        read_file(proc + (transport == Transport::Tcp ? "/net/tcp" : "/net/udp")).value_or("");
    std::istringstream table(contents);
    const char* wanted_state = transport == Transport::Tcp ? "0A" : "07";
    std::string line;
    std::getline(table, line);  // heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || state != wanted_state) continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port && sockets.count(inode) > 0) return true;
    }
    return false;
}

}  // namespace support
