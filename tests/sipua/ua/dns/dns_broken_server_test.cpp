// Broken answers end to end: a responder on loopback answers the query layer's real questions
// (through c-ares) with answer records that break, or that give nothing to use.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "dns_wire.h"
#include "support/sip_dns_hooks.h"
#include "support/sipua_fakes.h"
#include "ua/dns/dnsutils.h"

namespace {

using dns_test::Bytes;

// Answers every question with the reply that `answer` makes of it (the id and question kept).
class Responder {
public:
    explicit Responder(std::function<Bytes(const Bytes& query)> answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("responder socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Responder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string csv() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, 20) != 1) continue;
            unsigned char buffer[512];
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (got < 12) continue;
            const Bytes reply = answer_(Bytes(buffer, buffer + got));
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    std::function<Bytes(const Bytes&)> answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The query turned into a reply with `count` answer records, followed by `records`.
Bytes reply_with(const Bytes& query, int count, const Bytes& records) {
    Bytes reply = query;
    reply[2] = 0x85;  // response, authoritative, recursion desired
    reply[3] = 0x80;
    reply[6] = 0;
    reply[7] = static_cast<unsigned char>(count);
    reply.insert(reply.end(), records.begin(), records.end());
    return reply;
}

// An A record of the question's name (a pointer to offset 12) with the given rdata length field.
Bytes a_rr(unsigned rdlength, const Bytes& rdata) {
    Bytes rr{0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60};
    dns_test::put16(rr, rdlength);
    rr.insert(rr.end(), rdata.begin(), rdata.end());
    return rr;
}

TEST(DnsBrokenServer, BrokenRecordsEndTheParseAndKeepWhatCameBefore) {
    support::capture_log();
    dnsutils_set_options(500, 1);
    const Bytes good = a_rr(4, {192, 0, 2, 1});
    const Bytes cname{0xc0, 0x0c, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xc0, 0x0c};
    Bytes cut_fixed = good;
    cut_fixed.resize(6);
    Bytes good_then_broken = good;
    const Bytes broken = a_rr(300, {1});
    good_then_broken.insert(good_then_broken.end(), broken.begin(), broken.end());
    // An owner that points at itself: its offset is the length of the query, set for each reply.
    const Bytes self_pointer{0xc0, 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4};
    const struct {
        const char* name;
        int count;
        Bytes records;
        int result;
        const char* first;  // the first address kept, or ""
    } cases[] = {
        {"rdata past the end", 1, a_rr(200, {192, 0, 2, 9}), DNSUTILS_QUERY_ERROR, ""},
        {"owner pointing at itself", 1, self_pointer, DNSUTILS_QUERY_ERROR, ""},
        {"cut in the fixed part", 1, cut_fixed, DNSUTILS_QUERY_ERROR, ""},
        {"good, then past the end", 2, good_then_broken, DNSUTILS_SUCCESS, "192.0.2.1"},
        {"more answers announced than sent", 3, good, DNSUTILS_SUCCESS, "192.0.2.1"},
        {"only a CNAME", 1, cname, DNSUTILS_QUERY_ERROR, ""},
    };
    for (const auto& c : cases) {
        Responder responder([&](const Bytes& query) {
            Bytes records = c.records;
            if (records == self_pointer) records[1] = static_cast<unsigned char>(query.size());
            return reply_with(query, c.count, records);
        });
        support::DnsServersOverride servers(responder.csv());
        sipua_dns_entry_a_t entry;
        EXPECT_EQ(dnsutils_dns_query("pbx.example.com", &entry, nullptr, 2), c.result) << c.name;
        EXPECT_STREQ(entry.addresses[0].address, c.first) << c.name;
    }
    dnsutils_set_options(3000, 3);
    support::reset_sipua_fakes();
}

}  // namespace
