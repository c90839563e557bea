#pragma once
// MD5 message digest (RFC 1321), computed incrementally.
#include <cstddef>
#include <cstdint>

struct core_md5_ctx_t {
    uint32_t state[4];   // A, B, C, D
    uint32_t count[2];   // bits hashed so far, low word first
    uint8_t buffer[64];  // input not yet transformed
};

core_md5_ctx_t* core_md5_init(core_md5_ctx_t* context);
void core_md5_update(core_md5_ctx_t* context, const void* data, size_t length);
// Writes the 16-byte digest and clears the whole context.
void core_md5_final(uint8_t digest[16], core_md5_ctx_t* context);
void core_md5_transform(core_md5_ctx_t* context, const uint8_t block[64]);
