// A dnsmasq DNS server for one test: generated configuration, readiness probe, query log.
#include "support/dnsmasq_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "support/env.h"
#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/wait.h"

namespace support {

namespace {

using std::chrono::milliseconds;

// Another process can take a port between pick_free_port and dnsmasq's own bind, so the
// constructor picks a new one and tries again up to this many times.
constexpr int kStartAttempts = 5;
constexpr int kDnsPort = 53;
constexpr milliseconds kReadyTimeout(10000);
// queries() leaves this name out, so a test must not look it up and expect to see it there.
constexpr const char* kProbeName = "ready-probe.invalid";

// A record goes onto one line of the configuration.
void check_record(const std::string& record) {
    // A line break would split the record into two configuration lines.
    if (record.find_first_of("\n\r") != std::string::npos || record.find('=') == std::string::npos)
        throw std::invalid_argument("DnsmasqServer: unusable record \"" + record + "\"");
}

// A query of type A for the probe name, id 0x5151.
std::string probe_query() {
    // The 12-byte header: the id, flags 0x0100 (recursion desired) and a question count of 1. The
    // explicit length is needed because the literal holds zero bytes, at which a plain C string
    // would end.
    std::string query("\x51\x51\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    // Each label goes out behind its length: 11 "ready-probe", 7 "invalid".
    std::istringstream labels(kProbeName);
    for (std::string label; std::getline(labels, label, '.');) {
        query += static_cast<char>(label.size());
        query += label;
    }
    // The zero byte ends the name; then follow type 1 (A) and class 1 (IN).
    query += std::string("\x00\x00\x01\x00\x01", 5);
    return query;
}

}  // namespace

bool DnsmasqServer::available() { return access(PHONE_DNSMASQ_PROGRAM, X_OK) == 0; }

// Bad options throw before a directory or process exists. After that, start() is tried until it
// returns true; an exception out of start() ends the attempts at once.
DnsmasqServer::DnsmasqServer(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (!available()) throw std::runtime_error("dnsmasq is not installed");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    for (const std::string& record : options_.records) check_record(record);
    // mkdtemp replaces the X's in the string itself, so afterwards templ holds the name of the new
    // directory.
    std::string templ = root.path("/run/dnsmasq-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;
    // A port given in the options is kept. Port 0 becomes 53 in the test namespace and a picked
    // free port elsewhere. Just the picked port gets several attempts, since a retry on a fixed
    // port would meet the same obstacle.
    const bool pick_port = options_.port == 0 && !in_test_namespace();
    if (options_.port == 0 && !pick_port) options_.port = kDnsPort;
    for (int attempt = 0; attempt < (pick_port ? kStartAttempts : 1); ++attempt) {
        if (pick_port) options_.port = pick_free_port(options_.address);
        if (start()) {
            // A nameserver line has no place for a port, so resolv.conf is written only when the
            // server listens on 53.
            if (options_.port == kDnsPort) root.write("/etc/resolv.conf", "nameserver " + options_.address + "\n");
            clear_queries();
            return;
        }
    }
    throw std::runtime_error("dnsmasq did not start; its log " + dir_ + "/dnsmasq.log:\n" + log());
}

DnsmasqServer::~DnsmasqServer() {
    if (process_) process_->stop(milliseconds(3000));
}

std::string DnsmasqServer::server_csv() const { return options_.address + ":" + std::to_string(options_.port); }

// A log that cannot be read counts as empty, so queries() then finds nothing.
std::string DnsmasqServer::log() const { return read_file(dir_ + "/dnsmasq.log").value_or(""); }

std::vector<std::string> DnsmasqServer::queries() const {
    // Lines "... query[SRV] _sip._udp.example.com from 127.0.0.1".
    const std::string text = log();
    std::vector<std::string> found;
    // The offset is capped at the text's size because substr throws when it starts past the end,
    // as it would if the log had become shorter.
    std::istringstream lines(text.substr(std::min(log_offset_, text.size())));
    for (std::string line; std::getline(lines, line);) {
        const size_t type_at = line.find("query[");
        // A search that starts at npos gives npos again, so the three searches can run in a row
        // and be checked together below.
        const size_t type_end = line.find("] ", type_at);
        const size_t from_at = line.find(" from ", type_end);
        if (type_at == std::string::npos || type_end == std::string::npos || from_at == std::string::npos) continue;
        // 6 is the length of "query[". The sample line above gives type "SRV" and name
        // "_sip._udp.example.com", stored as "SRV _sip._udp.example.com".
        const std::string type = line.substr(type_at + 6, type_end - type_at - 6);
        const std::string name = line.substr(type_end + 2, from_at - type_end - 2);
        if (name != kProbeName) found.push_back(type + " " + name);
    }
    return found;
}

// The log file itself stays untouched; only the point from which queries() reads moves to its
// present end.
void DnsmasqServer::clear_queries() { log_offset_ = log().size(); }

// Returns true once the server answers and false when the process ended first, which lets the
// constructor try another port. A process that runs but stays silent until the timeout throws
// instead.
bool DnsmasqServer::start() {
    std::string config = read_file(PHONE_TEST_PEERS_DIR "/dnsmasq/server.conf").value();
    replace_all(config, "@ADDRESS@", options_.address);
    replace_all(config, "@PORT@", std::to_string(options_.port));
    replace_all(config, "@LOG@", dir_ + "/dnsmasq.log");
    replace_all(config, "@PID@", dir_ + "/dnsmasq.pid");
    replace_all(config, "@TTL@", std::to_string(options_.ttl));
    replace_all(config, "@DOMAIN@", options_.domain);
    for (const std::string& record : options_.records) config += record + "\n";
    const std::string path = dir_ + "/dnsmasq.conf";
    write_file(path, config);
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_DNSMASQ_PROGRAM, "--keep-in-foreground", "--conf-file=" + path}, environment_with({}),
        dir_ + "/dnsmasq.out"});
    // The wait also ends when the process exits, so a failed start does not use up the whole
    // timeout.
    const bool ready = wait_until([this] { return process_->poll() || answers(); }, kReadyTimeout, milliseconds(20));
    // This comes before the look at ready, which is true for an exited process as well.
    if (process_->poll()) {
        process_.reset();
        return false;  // the port was taken, say
    }
    if (!ready) throw std::runtime_error("dnsmasq does not answer on " + server_csv() + ":\n" + log());
    return true;
}

// One UDP probe with at most 100 ms for the reply. A lost probe just gives false, and the wait in
// start() sends the next one.
bool DnsmasqServer::answers() const {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(options_.address, options_.port);
    const std::string query = probe_query();
    sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd pfd{fd, POLLIN, 0};
    char reply[512];
    ssize_t got = -1;
    if (poll(&pfd, 1, 100) == 1) got = recv(fd, reply, sizeof reply, 0);
    close(fd);
    // 12 bytes is a full DNS header, and the id must be the probe's. The response code is not
    // looked at: an answer that the name does not exist also shows that the server is up.
    return got >= 12 && reply[0] == '\x51' && reply[1] == '\x51';
}

}  // namespace support
