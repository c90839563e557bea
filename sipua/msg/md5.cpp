// MD5 message digest (RFC 1321), computed incrementally.
#include "msg/md5.h"

#include <cstring>

namespace {

// Clears memory in a way the compiler does not remove as a dead store.
void secure_clear(void* memory, size_t size) {
    volatile auto* bytes = static_cast<volatile uint8_t*>(memory);
    while (size-- > 0) *bytes++ = 0;
}

// n must lie within 1 to 31, as shifting a 32-bit value by 32 is undefined; kShifts stays within 4
// to 23.
uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: y where x has a 1, z where it has a 0. G does the same with z choosing between x
// and y.
uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

using round_fn = uint32_t (*)(uint32_t, uint32_t, uint32_t);

void step(round_fn f, uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
    a = b + rotate_left(a + f(b, c, d) + x + t, s);
}

// Sine-derived constants, shifts and message word order of the 64 steps.
const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// One row per round, indexed by i % 4: step 17 is in round 1, column 1, and rotates by 9.
const int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Lowest byte first whatever the host order: 0x67452301 goes out as 01 23 45 67.
void encode_le(uint8_t* out, const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
}

}  // namespace

// The buffer needs no clearing, because a count of zero marks all of it as unused.
core_md5_ctx_t* core_md5_init(core_md5_ctx_t* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = context->count[1] = 0;
    return context;
}

// Folds one 64-byte block into state and leaves count alone; core_md5_update does the counting.
void core_md5_transform(core_md5_ctx_t* context, const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
    // Works on a copy, since the state from before the block is added back after the 64 steps.
    uint32_t v[4] = {context->state[0], context->state[1], context->state[2], context->state[3]};
    const round_fn rounds[4] = {F, G, H, I};
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        // Step 17 reads word (85 + 1) % 16 = 6, step 33 word (99 + 5) % 16 = 8, step 49 word 343 %
        // 16 = 7.
        int word = round == 0 ? i : round == 1 ? (5 * i + 1) % 16 : round == 2 ? (3 * i + 5) % 16 : (7 * i) % 16;
        // The registers rotate: step i updates a, d, c, b in turn.
        int a = (64 - i) % 4;
        step(rounds[round], v[a], v[(a + 1) % 4], v[(a + 2) % 4], v[(a + 3) % 4], x[word], kShifts[round][i % 4],
             kT[i]);
    }
    for (int i = 0; i < 4; ++i) context->state[i] += v[i];
    secure_clear(x, sizeof x);
}

void core_md5_update(core_md5_ctx_t* context, const void* data, size_t length) {
    const auto* input = static_cast<const uint8_t*>(data);
    // count is in bits: after 100 bytes it is 800, and 100 & 0x3F gives 36 bytes waiting in the
    // buffer.
    size_t index = (context->count[0] >> 3) & 0x3F;
    // Both halves are joined so that a carry out of the low word reaches the high one.
    uint64_t bits = (static_cast<uint64_t>(context->count[1]) << 32 | context->count[0]) +
                    (static_cast<uint64_t>(length) << 3);
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);
    size_t room = 64 - index;
    size_t i = 0;
    // With 36 bytes buffered and 100 new ones, 28 complete the buffer, the loop hashes the 64 from
    // offset 28, and the last 8 are kept for later.
    if (length >= room) {
        std::memcpy(context->buffer + index, input, room);
        core_md5_transform(context, context->buffer);
        for (i = room; i + 63 < length; i += 64) core_md5_transform(context, input + i);
        index = 0;
    }
    if (length > i) std::memcpy(context->buffer + index, input + i, length - i);
}

void core_md5_final(uint8_t digest[16], core_md5_ctx_t* context) {
    uint8_t bits[8];
    // The length must be saved before padding, because core_md5_update counts the padding too.
    encode_le(bits, context->count, 2);
    static const uint8_t kPadding[64] = {0x80};
    size_t index = (context->count[0] >> 3) & 0x3F;
    // Padding fills up to byte 56 of a block, leaving 8 for the length. Index 55 needs 1 byte;
    // index 56 needs 64, running into another block, which is the most kPadding can supply.
    size_t pad = index < 56 ? 56 - index : 120 - index;
    core_md5_update(context, kPadding, pad);
    core_md5_update(context, bits, 8);
    // Has to come before the clearing, which wipes state as well.
    encode_le(digest, context->state, 4);
    secure_clear(context, sizeof *context);
}
