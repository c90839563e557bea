// Address texts of the DNS query layer: dotted quads and compressed IPv6 texts.
#include <errno.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "ua/dns/dnsutils.h"

namespace {

// Turns raw address bytes into text for the DNS layer. Both family formatters build the whole text
// in a local buffer and pass it to copy_out, so the caller's buffer is either filled completely or
// left untouched with errno set. The IPv6 path joins the bytes into eight groups, looks for the
// zero run to shorten and then chooses between a dotted-quad ending and plain hex groups.
constexpr int kGroups = 8;
constexpr size_t kLongestText = 46;  // INET6_ADDRSTRLEN

const char* copy_out(const char* text, char* out, size_t size) {
    const size_t length = std::strlen(text);
    if (out == nullptr || length >= size) {
        errno = ENOSPC;
        return nullptr;
    }
    std::memcpy(out, text, length + 1);
    return out;
}

void format_quad(const unsigned char* raw, char* out, size_t size) {
    std::snprintf(out, size, "%u.%u.%u.%u", raw[0], raw[1], raw[2], raw[3]);
}

// The longest run of two or more zero groups (the first of equal runs); length 0 when none.
void longest_zero_run(const unsigned (&groups)[kGroups], int* start, int* length) {
    *start = -1;
    *length = 0;
    for (int i = 0; i < kGroups;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < kGroups && groups[end] == 0) ++end;
        if (end - i > *length) {
            *start = i;
            *length = end - i;
        }
        i = end;
    }
    // A lone zero group is written out as 0. The start index stays set in that case, so a caller
    // has to test the length as well.
    if (*length < 2) *length = 0;
}

}  // namespace

const char* dnsutils_ipv4_to_text(const unsigned char* raw, char* out, size_t size) {
    char text[kLongestText];
    format_quad(raw, text, sizeof text);
    return copy_out(text, out, size);
}

const char* dnsutils_ipv6_to_text(const unsigned char* raw, char* out, size_t size) {
    unsigned groups[kGroups];
    for (int i = 0; i < kGroups; ++i) groups[i] = (static_cast<unsigned>(raw[2 * i]) << 8) | raw[2 * i + 1];
    int run_start = 0, run_length = 0;
    longest_zero_run(groups, &run_start, &run_length);

    char text[kLongestText];
    // IPv4-compatible and IPv4-mapped addresses end in the dotted quad of their last 32 bits.
    const bool embeds_ipv4 = run_start == 0 && (run_length == 6 || (run_length == 7 && groups[7] != 1) ||
                                                (run_length == 5 && groups[5] == 0xffff));
    if (embeds_ipv4) {
        char quad[16];
        format_quad(raw + 12, quad, sizeof quad);
        std::snprintf(text, sizeof text, "::%s%s", run_length == 5 ? "ffff:" : "", quad);
        return copy_out(text, out, size);
    }
    size_t used = 0;
    for (int i = 0; i < kGroups; ++i) {
        if (run_length > 0 && i == run_start) {
            used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "::"));
            // The loop's own increment does the last step: a run at 2 of length 5 sets i to 6, and
            // group 7 comes next.
            i += run_length - 1;
            continue;
        }
        const bool after_run = run_length > 0 && i == run_start + run_length;
        // The first group and the one after "::" take no colon, which gives "2001", ":db8", "::",
        // "1".
        used += static_cast<size_t>(
            std::snprintf(text + used, sizeof text - used, i == 0 || after_run ? "%x" : ":%x", groups[i]));
    }
    return copy_out(text, out, size);
}

const char* dnsutils_addr_to_text(int family, const void* raw, char* out, size_t size) {
    if (family == AF_INET) return dnsutils_ipv4_to_text(static_cast<const unsigned char*>(raw), out, size);
    if (family == AF_INET6) return dnsutils_ipv6_to_text(static_cast<const unsigned char*>(raw), out, size);
    errno = EAFNOSUPPORT;
    return nullptr;
}
