// Parser of the DNS query layer: the answer callback, answer and additional records.
#include <ares.h>
#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "slog/slog.h"
#include "ua/dns/dnsutils.h"

namespace {

constexpr int kHeaderSize = 12;
constexpr int kFixedRrSize = 10;  // type, class, TTL, rdata length

struct rr_t {
    char owner[256];
    int type;
    int dns_class;
    int ttl;
    const unsigned char* rdata;
    int rdlength;
};

// A message being read; every read checks the bounds, so a broken answer ends the reading.
struct reader_t {
    const unsigned char* abuf;
    int alen;
    int pos;
};

// DNS sends numbers with the high byte first: the bytes 0x01 0x2C give 300. The caller must have
// checked that the bytes exist.
unsigned read16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }
uint32_t read32(const unsigned char* p) {
    // Each byte is widened to unsigned before the shift; shifting a top byte of 128 or more as an
    // int would run into the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Expands the name at `at` into out (cut to its size); its length in the message through
// encoded. False for a name that does not expand (past the buffer, a compression loop).
bool expand_name(const reader_t& r, const unsigned char* at, char* out, size_t size, long* encoded) {
    char* name = nullptr;
    // The position is checked before c-ares sees it, so a reader standing at the very end of the
    // message fails here. The expanded name is allocated by c-ares and must be released with
    // ares_free_string.
    if (at < r.abuf || at >= r.abuf + r.alen || ares_expand_name(at, r.abuf, r.alen, &name, encoded) != ARES_SUCCESS)
        return false;
    std::snprintf(out, size, "%s", name);
    ares_free_string(name);
    return true;
}

// A character-string of the rdata (cut to the size of out).
bool expand_string(const reader_t& r, const unsigned char* at, const unsigned char* end, char* out, size_t size,
                   long* encoded) {
    if (at >= end) return false;
    unsigned char* text = nullptr;
    if (ares_expand_string(at, r.abuf, r.alen, &text, encoded) != ARES_SUCCESS) return false;
    std::snprintf(out, size, "%s", reinterpret_cast<char*>(text));
    ares_free_string(text);
    // The string may lie inside the message and still run past its own rdata, so its end is
    // checked against the record as well.
    return at + *encoded <= end;
}

bool skip_question(reader_t* r) {
    char name[256];
    long encoded = 0;
    if (!expand_name(*r, r->abuf + r->pos, name, sizeof name, &encoded)) return false;
    // The name is followed by four bytes, type and class, which are skipped unread but must be
    // present.
    if (r->pos + encoded + 4 > r->alen) return false;
    r->pos += static_cast<int>(encoded) + 4;
    return true;
}

// Owner, type, class, TTL and rdata of the next record; the rdata must lie inside the answer.
bool read_rr(reader_t* r, rr_t* rr) {
    long encoded = 0;
    if (!expand_name(*r, r->abuf + r->pos, rr->owner, sizeof rr->owner, &encoded)) return false;
    // A record at position 40 whose compressed owner takes 2 bytes has its fixed part at 42 and
    // its rdata at 52; with an rdata length of 4 the next record starts at 56.
    const int fixed = r->pos + static_cast<int>(encoded);
    if (fixed + kFixedRrSize > r->alen) return false;
    const unsigned char* p = r->abuf + fixed;
    rr->type = static_cast<int>(read16(p));
    rr->dns_class = static_cast<int>(read16(p + 2));
    const uint32_t ttl = read32(p + 4);
    rr->ttl = ttl > INT_MAX ? 0 : static_cast<int>(ttl);  // a TTL with the top bit set counts as 0
    rr->rdlength = static_cast<int>(read16(p + 8));
    // The position moves only after this check, so a failed read leaves the reader where it was.
    if (fixed + kFixedRrSize + rr->rdlength > r->alen) return false;
    rr->rdata = p + kFixedRrSize;
    r->pos = fixed + kFixedRrSize + rr->rdlength;
    return true;
}

int expiry_after(int ttl) {
    // Added up in a wider type, since the time plus a large TTL can exceed an int; the result is
    // then held at INT_MAX.
    const long long expiry = static_cast<long long>(sipua_dns_now()) + ttl;
    return expiry > INT_MAX ? INT_MAX : static_cast<int>(expiry);
}

// The address of an A (4 bytes) or AAAA (16 bytes) record; false for any other rdata.
bool read_address(const rr_t& rr, sipua_dns_address_t* out) {
    // Type and length must agree, because the conversion below reads 4 or 16 bytes without knowing
    // the rdata length.
    const bool v4 = rr.type == DNSUTILS_TYPE_A && rr.rdlength == 4;
    const bool v6 = rr.type == DNSUTILS_TYPE_AAAA && rr.rdlength == 16;
    if (!v4 && !v6) return false;
    *out = sipua_dns_address_t{};
    out->type = rr.type;
    out->dns_class = rr.dns_class;
    out->ttl = rr.ttl;
    out->expiry = expiry_after(rr.ttl);
    return dnsutils_addr_to_text(v4 ? AF_INET : AF_INET6, rr.rdata, out->address, sizeof out->address) != nullptr;
}

// Priority, weight, port and target of an SRV record.
bool read_srv(const reader_t& r, const rr_t& rr, sipua_dns_target_t* out) {
    // Six bytes of numbers and at least one byte of name; the root name alone takes that one byte.
    if (rr.rdlength < 7) return false;
    *out = sipua_dns_target_t{};
    out->priority = static_cast<int>(read16(rr.rdata));
    out->weight = static_cast<int>(read16(rr.rdata + 2));
    out->port = static_cast<int>(read16(rr.rdata + 4));
    out->ttl = rr.ttl;
    // The draw is made once, when the record is read, and is stored with the target.
    out->draw = dnsutils_srv_draw(out->weight);
    long encoded = 0;
    // The name may be compressed and point elsewhere in the message; only its encoded length has
    // to fit in the rdata.
    return expand_name(r, rr.rdata + 6, out->name, sizeof out->name, &encoded) && 6 + encoded <= rr.rdlength;
}

bool read_naptr(const reader_t& r, const rr_t& rr, sipua_dns_naptr_record_t* out) {
    if (rr.rdlength < 4) return false;
    *out = sipua_dns_naptr_record_t{};
    out->order = static_cast<uint16_t>(read16(rr.rdata));
    out->preference = static_cast<uint16_t>(read16(rr.rdata + 2));
    out->ttl = rr.ttl;
    out->expiry = expiry_after(rr.ttl);
    const unsigned char* end = rr.rdata + rr.rdlength;
    const unsigned char* at = rr.rdata + 4;
    long encoded = 0;
    // The three strings follow each other in exactly this order in the rdata. The sizes array must
    // stay parallel to this one.
    char* texts[] = {out->flags, out->service, out->regexp};
    const size_t sizes[] = {sizeof out->flags, sizeof out->service, sizeof out->regexp};
    for (int i = 0; i < 3; ++i) {
        if (!expand_string(r, at, end, texts[i], sizes[i], &encoded)) return false;
        at += encoded;
    }
    // The replacement needs at least one byte left after the strings and must end within the
    // rdata.
    return at < end && expand_name(r, at, out->replacement, sizeof out->replacement, &encoded) && at + encoded <= end;
}

// Returns -1 when all slots are taken, which makes the caller leave out further addresses.
int free_address_slot(const sipua_dns_entry_a_t& entry) {
    for (int i = 0; i < SIPUA_DNS_ADDRESSES; ++i)
        if (entry.addresses[i].address[0] == '\0') return i;
    return -1;
}

int free_record_slot(const sipua_dns_entry_naptr_t& entry) {
    for (int i = 0; i < SIPUA_DNS_NAPTR_RECORDS; ++i)
        if (entry.records[i].replacement[0] == '\0') return i;
    return -1;
}

// One answer record into the entries of the share; the record's type, 0 when it could not be
// read (the caller stops).
int store_answer_rr(const reader_t& r, const rr_t& rr, dnsutils_answer_arg_t* share) {
    dnsutils_query_ctx_t* ctx = share->ctx;
    switch (rr.type) {
        case DNSUTILS_TYPE_A:
        case DNSUTILS_TYPE_AAAA: {
            sipua_dns_address_t address;
            const int slot = free_address_slot(*share->a);
            // An address that cannot be read, or finds no slot, is passed over without ending the
            // answer, whereas a broken SRV or NAPTR record returns 0.
            if (slot >= 0 && read_address(rr, &address)) share->a->addresses[slot] = address;
            break;
        }
        case DNSUTILS_TYPE_SRV: {
            sipua_dns_target_t target;
            if (!read_srv(r, rr, &target)) return 0;
            if (target.name[0] != '\0') dnsutils_srv_add_target(ctx->srv, &target);  // "." offers nothing
            break;
        }
        case DNSUTILS_TYPE_NAPTR: {
            sipua_dns_naptr_record_t record;
            if (!read_naptr(r, rr, &record)) return 0;
            const int slot = free_record_slot(*ctx->naptr);
            if (slot < 0) {
                slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE,
                           "[DNS] Get enough naptr record, skip the other records \n");
            } else if (record.replacement[0] != '\0') {
                // A record with an empty replacement is not stored: the replacement marks a slot
                // as used, so the slot would still look free.
                ctx->naptr->records[slot] = record;
            }
            break;
        }
        default:
            slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] unknown type '%d' in answer record \n", rr.type);
            break;
    }
    return rr.type;
}

// The entries of the answer into the caches, by the type of its last answer record.
void cache_answer(const rr_t& last, dnsutils_answer_arg_t* share) {
    dnsutils_query_ctx_t* ctx = share->ctx;
    switch (last.type) {
        case DNSUTILS_TYPE_A:
        case DNSUTILS_TYPE_AAAA:
            // The entry gets its name only now, from the owner of the last record.
            // dnsutils_a_cache_put refuses an entry without a name or without an address, so an
            // answer with no usable address is not cached.
            std::snprintf(share->a->name, sizeof share->a->name, "%s", last.owner);
            if (ctx->a_cache != nullptr) dnsutils_a_cache_put(ctx->a_cache, share->a);
            break;
        case DNSUTILS_TYPE_SRV:
            ctx->srv->expiry = expiry_after(ctx->srv->targets[0].ttl);
            dnsutils_srv_sort(ctx->srv);
            if (ctx->srv_cache != nullptr && ctx->srv->targets[0].name[0] != '\0')
                dnsutils_srv_cache_add(ctx->srv_cache, ctx->srv);
            break;
        case DNSUTILS_TYPE_NAPTR:
            // Sorted even without a cache, since the caller receives this same entry as its
            // result.
            dnsutils_naptr_sort(ctx->naptr);
            if (ctx->naptr_cache != nullptr && ctx->naptr->records[0].replacement[0] != '\0')
                dnsutils_naptr_cache_add(ctx->naptr_cache, ctx->naptr);
            break;
        default: break;
    }
}

// Additional records of an SRV or NAPTR answer into the SRV and A caches.
void cache_additional_rr(const reader_t& r, const rr_t& rr, dnsutils_query_ctx_t* ctx) {
    // A record of TTL 0 would be expired as soon as it was stored.
    if (rr.ttl <= 0) return;
    if (rr.type == DNSUTILS_TYPE_SRV) {
        sipua_dns_entry_srv_t entry{};
        // The target is read straight into a one-target entry, which dnsutils_srv_cache_add merges
        // with the cached entry of that owner or stores as a new one.
        if (ctx->srv_cache == nullptr || !read_srv(r, rr, &entry.targets[0]) || entry.targets[0].name[0] == '\0')
            return;
        std::snprintf(entry.domain, sizeof entry.domain, "%s", ctx->domain);
        std::snprintf(entry.query_name, sizeof entry.query_name, "%s", rr.owner);
        entry.expiry = expiry_after(rr.ttl);
        dnsutils_srv_cache_add(ctx->srv_cache, &entry);
    } else if (rr.type == DNSUTILS_TYPE_A || rr.type == DNSUTILS_TYPE_AAAA) {
        sipua_dns_address_t address;
        // The A cache is not checked for null here, because dnsutils_on_answer returns before the
        // additional records when there is none.
        if (read_address(rr, &address)) dnsutils_a_cache_add_address(ctx->a_cache, rr.owner, &address);
    } else {
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] unknown type '%d' in additional record \n", rr.type);
    }
}

}  // namespace

// Called by c-ares once for each question, from within the wait loop or from ares_destroy. It
// walks the sections in message order, since a record's position is known only after the one
// before it has been read.
void dnsutils_on_answer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
    auto* share = static_cast<dnsutils_answer_arg_t*>(arg);
    if (status != ARES_SUCCESS) {
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_ERROR, "[DNS] query error: '%s'\n", ares_strerror(status));
        // An error status may still come with a message, which is then read like any other.
        if (abuf == nullptr) return;
    }
    if (share == nullptr || abuf == nullptr || alen < kHeaderSize) return;
    reader_t r{abuf, alen, kHeaderSize};
    const unsigned questions = read16(abuf + 4);
    const unsigned answers = read16(abuf + 6);
    const unsigned authorities = read16(abuf + 8);
    const unsigned additionals = read16(abuf + 10);
    // Zero means answered. It is set from the header's count alone, before any record is read, so
    // the query functions check separately whether something usable was stored.
    if (answers != 0) share->ctx->answered = 0;

    for (unsigned i = 0; i < questions; ++i)
        if (!skip_question(&r)) return;
    rr_t rr{};
    rr_t last{};
    bool intact = true;
    for (unsigned i = 0; i < answers && intact; ++i) {
        intact = read_rr(&r, &rr) && store_answer_rr(r, rr, share) != 0;
        // Keeps the last record that was read whole; its type decides what is cached. With no such
        // record the type stays 0 and cache_answer does nothing.
        if (intact) last = rr;
    }
    // Runs after a broken record too, so the records read before it are still sorted and stored.
    cache_answer(last, share);
    if (!intact || share->ctx->a_cache == nullptr || (last.type != DNSUTILS_TYPE_SRV && last.type != DNSUTILS_TYPE_NAPTR))
        return;
    // The authority records are read only to move the reader on to the additional ones.
    for (unsigned i = 0; i < authorities; ++i)
        if (!read_rr(&r, &rr)) return;
    for (unsigned i = 0; i < additionals; ++i) {
        if (!read_rr(&r, &rr)) return;
        cache_additional_rr(r, rr, share->ctx);
    }
}
