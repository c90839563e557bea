// The presence library's small helpers.
#include "PresenceHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rootfs.h"

namespace {

// The position of a character is its 6-bit value; sextet() is the inverse and must change with it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kIconDir[] = "/phone/resource/theme/MerlinImage/common/icon/";
// Indexed by the presence type, so the order must stay that of types 0 to 6.
constexpr const char* kIcons[] = {
    "icon_presence_Online.png", "icon_presence_Chatty.png", "icon_presence_Away.png",
    "icon_presence_Extended Away.png", "icon_presence_Busy.png", "icon_presence_Offline.png",
    "icon_presence_Unknown.png",
};
constexpr int kOfflineIcon = 5;

// Gives -1 for every character outside the alphabet, including '=' and newlines; padding is
// therefore handled by the caller before it asks.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string GetSubString(const std::string& text, const std::string& begin, const std::string& end) {
    size_t start = 0;
    if (!begin.empty()) {
        const size_t at = text.find(begin);
        if (at == std::string::npos) return "";
        start = at + begin.size();
    }
    size_t stop = text.size();
    if (!end.empty()) {
        // The search starts at the beginning of the text, not after `begin`. "a=b;" cut between
        // "=" and ";" gives "b", but ";a=b;" finds the first ";" at 0, before the start at 3, and
        // gives an empty string. Equal non-empty marks always give an empty string.
        stop = text.find(end);
        if (stop == std::string::npos) return "";
    }
    return stop < start ? "" : text.substr(start, stop - start);
}

std::string GetPresenseStatusPic(int type) {
    // The limit comes from the table's size. Type -1 falls back to the offline icon, while 6 has
    // its own.
    const int index = type >= 0 && type < static_cast<int>(sizeof kIcons / sizeof kIcons[0]) ? type : kOfflineIcon;
    return std::string(kIconDir) + kIcons[index];
}

// Rounds up to whole groups of three bytes: 4 bytes make 2 groups and so 8 characters. The
// terminating zero is not counted, so a buffer needs one byte more.
int base64_encoded_len(int n) { return n < 0 ? 0 : 4 * ((n + 2) / 3); }

int base64_encode(const unsigned char* data, int n, char* out) {
    const int length = base64_encoded_len(n);
    if (!out) return length;
    int o = 0;
    for (int i = 0; i < n; i += 3) {
        const unsigned a = data[i];
        const unsigned b = i + 1 < n ? data[i + 1] : 0;
        const unsigned c = i + 2 < n ? data[i + 2] : 0;
        // Missing bytes count as zero and their characters become '='. The single byte 77 gives
        // the 6-bit values 19 and 16, then two pads: "TQ==".
        const unsigned triple = a << 16 | b << 8 | c;
        out[o++] = kAlphabet[triple >> 18 & 63];
        out[o++] = kAlphabet[triple >> 12 & 63];
        out[o++] = i + 1 < n ? kAlphabet[triple >> 6 & 63] : '=';
        out[o++] = i + 2 < n ? kAlphabet[triple & 63] : '=';
    }
    out[o] = '\0';
    return length;
}

int base64_decoded_len(const char* text, int n) {
    if (!text || n < 0 || n % 4 != 0) return 0;
    // Must come before the checks below, which read the last two characters.
    if (n == 0) return 0;
    int length = 3 * (n / 4);
    // "TQ==" starts from 3 and loses one for each pad, leaving 1. Only the end is looked at here;
    // an invalid character elsewhere is found by base64_decode.
    if (text[n - 1] == '=') {
        --length;
        if (text[n - 2] == '=') --length;
    } else if (text[n - 2] == '=') {
        return 0;  // "=x" at the end
    }
    return length;
}

int base64_decode(const char* text, int n, unsigned char* out) {
    if (!text || n < 0 || n % 4 != 0) return -1;
    int o = 0;
    for (int i = 0; i < n; i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding only in the last group, as its last one or two characters.
            if (c == '=' && i + 4 == n && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // On this return the groups before the bad one are already in `out`, without a
            // terminating zero, so the caller must not use the buffer after -1.
            if ((v[k] = sextet(c)) < 0) return -1;
        }
        const unsigned triple = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out[o++] = static_cast<unsigned char>(triple >> 16);
        // Each pad drops one byte of the group: "TQ==" has two, so only the first byte, 77, is
        // written.
        if (pad < 2) out[o++] = static_cast<unsigned char>(triple >> 8 & 255);
        if (pad < 1) out[o++] = static_cast<unsigned char>(triple & 255);
    }
    out[o] = '\0';
    return o;
}

int remove_newline(char* buffer, int n) {
    // The write position never passes the read position, so one buffer is enough. Only '\n' goes;
    // '\r' stays. base64_decode rejects newlines, so wrapped text has to pass through here first.
    int o = 0;
    for (int i = 0; i < n; ++i)
        if (buffer[i] != '\n') buffer[o++] = buffer[i];
    // With nothing removed there is no room inside the n bytes, and no zero is written.
    if (o < n) buffer[o] = '\0';
    return o;
}

int file_write(const char* path, const void* data, int n) {
    // Null data is accepted only with n = 0, which writes an empty file.
    if (!path || (!data && n > 0) || n < 0) return -1;
    if (rootfs_replace_file(path, data, static_cast<size_t>(n), 0644) != 0) {
        perror("file_write");
        return -1;
    }
    return n;
}

int file_read(const char* path, char** buffer, int* n) {
    // The outputs are cleared before any check, so after a failure the caller can still pass the
    // buffer to free().
    if (buffer) *buffer = nullptr;
    if (n) *n = 0;
    if (!path || !buffer || !n) return -1;
    const int fd = rootfs_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        perror("file_read");
        return -1;
    }
    size_t capacity = 4096;
    size_t length = 0;
    char* data = static_cast<char*>(malloc(capacity));
    while (data) {
        // Keeps one byte spare for the terminating zero: at length 4095 the 4096-byte buffer
        // doubles to 8192 before the next read.
        if (length + 1 >= capacity) {
            char* grown = static_cast<char*>(realloc(data, capacity * 2));
            if (!grown) {
                // A failed realloc leaves the old block allocated, so it is released here.
                free(data);
                data = nullptr;
                break;
            }
            data = grown;
            capacity *= 2;
        }
        const ssize_t got = read(fd, data + length, capacity - 1 - length);
        // An interrupted read has lost nothing and is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            perror("file_read");
            free(data);
            data = nullptr;
            break;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    // The length is returned as an int, so a larger file counts as a failure. A failed allocation
    // also ends here, after the descriptor has been closed.
    if (!data || length > 0x7fffffff) {
        free(data);
        return -1;
    }
    data[length] = '\0';
    *buffer = data;
    *n = static_cast<int>(length);
    return *n;
}
