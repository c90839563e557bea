/*
 * Turns records given as C++ values into the bytes of a DNS message. The record helpers encode an
 * owner and its rdata into a Record, and Answer::bytes joins the header, the question and the
 * three sections. Counts and lengths come from the sizes of the vectors, so a test changes them by
 * changing the content.
 */
#pragma once
// DNS answers built byte by byte for the parser tests: a header, one question, and records in
// the answer, authority and additional sections; names are written uncompressed unless given
// as raw bytes.
#include <arpa/inet.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace dns_test {

using Bytes = std::vector<unsigned char>;

// High byte first, as DNS requires: port 5060 is 0x13c4 and becomes 13 c4. Higher bits are cut
// off.
inline void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// A ttl of 300 becomes 00 00 01 2c.
inline void put32(Bytes& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xffff);
}

// Each label follows its length, and a zero byte ends the name: "a.example" gives 1, a, 7,
// example, 0. An empty name is the zero byte alone, the root, and a trailing dot adds no further
// label.
inline Bytes name_bytes(const std::string& name) {
    Bytes out;
    std::istringstream labels(name);
    for (std::string label; std::getline(labels, label, '.');) {
        out.push_back(static_cast<unsigned char>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
}

// One length byte and the text, with no terminator; an empty text is a single zero byte.
inline Bytes string_bytes(const std::string& text) {
    Bytes out{static_cast<unsigned char>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Owner and rdata are already encoded, so a test can supply its own bytes for either. The class is
// not kept here, since Answer::bytes writes 1 for it.
struct Record {
    Bytes owner;
    int type;
    uint32_t ttl;
    Bytes rdata;
};

// A colon in the address selects type 28 with 16 bytes; otherwise it is type 1 with 4 bytes.
inline Record a_record(const std::string& owner, const std::string& address, uint32_t ttl = 300) {
    unsigned char raw[16];
    const bool v6 = address.find(':') != std::string::npos;
    inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), raw);
    return Record{name_bytes(owner), v6 ? 28 : 1, ttl, Bytes(raw, raw + (v6 ? 16 : 4))};
}

// The rdata order is fixed by the SRV format: priority, weight, port, then the target name.
inline Record srv_record(const std::string& owner, int priority, int weight, int port, const std::string& target,
                         uint32_t ttl = 300) {
    Bytes rdata;
    put16(rdata, static_cast<unsigned>(priority));
    put16(rdata, static_cast<unsigned>(weight));
    put16(rdata, static_cast<unsigned>(port));
    const Bytes name = name_bytes(target);
    rdata.insert(rdata.end(), name.begin(), name.end());
    return Record{name_bytes(owner), 33, ttl, rdata};
}

inline Record naptr_record(const std::string& owner, int order, int preference, const std::string& service,
                           const std::string& replacement, uint32_t ttl = 300) {
    Bytes rdata;
    put16(rdata, static_cast<unsigned>(order));
    put16(rdata, static_cast<unsigned>(preference));
    // The three strings are flags, service and regexp. The regexp is empty because the record
    // gives a replacement name instead.
    for (const std::string& text : {std::string("S"), service, std::string()}) {
        const Bytes bytes = string_bytes(text);
        rdata.insert(rdata.end(), bytes.begin(), bytes.end());
    }
    const Bytes name = name_bytes(replacement);
    rdata.insert(rdata.end(), name.begin(), name.end());
    return Record{name_bytes(owner), 35, ttl, rdata};
}

// A whole answer message to one question.
struct Answer {
    std::string question;
    int question_type;
    std::vector<Record> answers;
    std::vector<Record> authorities;
    std::vector<Record> additionals;

    Bytes bytes() const {
        Bytes out;
        put16(out, 0x1234);
        // The flags mark a response with recursion desired and available and with response code 0.
        put16(out, 0x8180);
        put16(out, 1);
        put16(out, static_cast<unsigned>(answers.size()));
        put16(out, static_cast<unsigned>(authorities.size()));
        put16(out, static_cast<unsigned>(additionals.size()));
        const Bytes q = name_bytes(question);
        out.insert(out.end(), q.begin(), q.end());
        put16(out, static_cast<unsigned>(question_type));
        put16(out, 1);
        // The sections must follow in the order of the counts in the header, because a parser
        // tells them apart by those counts alone.
        for (const auto* section : {&answers, &authorities, &additionals}) {
            for (const Record& rr : *section) {
                out.insert(out.end(), rr.owner.begin(), rr.owner.end());
                put16(out, static_cast<unsigned>(rr.type));
                put16(out, 1);
                put32(out, rr.ttl);
                put16(out, static_cast<unsigned>(rr.rdata.size()));
                out.insert(out.end(), rr.rdata.begin(), rr.rdata.end());
            }
        }
        return out;
    }
};

}  // namespace dns_test
