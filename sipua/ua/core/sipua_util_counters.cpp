// Process-wide counters and port choice (see sipua_util.h).
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"

namespace {

// Hands out RSeq numbers and RTP ports from process-wide counters, probes whether a TCP port can
// be bound, and sets the thread priority. The RSeq and RTP state is used under the phone lock, a
// plain std::mutex, so callers must not already hold it. A port from sipua_util_next_rtp_port
// stays held until sipua_util_release_rtp_port gets it back, whereas the random port search
// reserves nothing.
constexpr unsigned kFirstRseq = 49;
constexpr unsigned kLastRseq = 0xffffff00u;
constexpr int kRtpAttempts = 30;
constexpr int kRandomDraws = 100;

// Guarded by the phone lock.
unsigned g_next_rseq = kFirstRseq;
int g_rtp_lowest = 11780;
int g_rtp_highest = 11800;
int g_rtp_candidate = 11780;
std::set<int> g_rtp_held;  // ports handed out and not yet released, all accounts together

}  // namespace

int sipua_util_next_rseq() {
    sipua_util_phone_lock();
    if (g_next_rseq >= kLastRseq) g_next_rseq = kFirstRseq;
    const int value = static_cast<int>(g_next_rseq++);
    sipua_util_phone_unlock();
    return value;
}

void sipua_util_set_rtp_range(int lowest, int highest) {
    sipua_util_phone_lock();
    g_rtp_lowest = lowest;
    g_rtp_highest = highest;
    // Ports already held stay held across a range change; the search restarts at the new lowest
    // port.
    g_rtp_candidate = lowest;
    sipua_util_phone_unlock();
}

int sipua_util_next_rtp_port() {
    sipua_util_phone_lock();
    int port = -1;
    // An odd or held candidate costs one try and moves the search on by one: after 11780 is handed
    // out, 11781 is odd and skipped, and 11782 comes next.
    for (int attempt = 0; attempt < kRtpAttempts && port < 0; ++attempt) {
        if (g_rtp_candidate > g_rtp_highest) g_rtp_candidate = g_rtp_lowest;
        if (g_rtp_candidate % 2 != 0 || g_rtp_held.count(g_rtp_candidate) != 0)
            ++g_rtp_candidate;
        else
            port = g_rtp_candidate++;
    }
    if (port < 0) port = g_rtp_candidate++;
    g_rtp_held.insert(port);
    sipua_util_phone_unlock();
    return port;
}

void sipua_util_release_rtp_port(int port) {
    sipua_util_phone_lock();
    g_rtp_held.erase(port);
    sipua_util_phone_unlock();
}

int sipua_util_port_in_use(int family, int port) {
    const int fd = socket(family == AF_INET6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "[Erro] port:%d is socket fail\n", port);
        return 1;
    }
    int rc;
    if (family == AF_INET6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_any;
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The probe socket is closed at once, so the answer holds for that moment and does not reserve
    // the port.
    close(fd);
    if (rc == 0) return 0;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "[Warn] port:%d is used\n", port);
    return 1;
}

int sipua_util_random_free_port(int family, int lowest, int highest) {
    // The upper bound is excluded: 5000 and 5010 give 5000 to 5009, and an equal pair leaves
    // nothing to draw from.
    if (highest <= lowest) return -1;
    thread_local std::minstd_rand generator(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        const int port = lowest + static_cast<int>(generator() % static_cast<unsigned>(highest - lowest));
        if (sipua_util_port_in_use(family, port) == 0) return port;
    }
    return -1;
}

void sipua_util_set_thread_priority() {
    const int priority = sipua_cfg_get_int(SIPUA_CFG_SIP_THREAD_PRIORITY);
    // Zero leaves the priority alone, as does a value outside -19 to 19.
    if (priority != 0 && priority >= -19 && priority <= 19) setpriority(PRIO_PROCESS, 0, priority);
}
