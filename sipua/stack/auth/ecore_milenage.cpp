// Milenage over AES-128 and the AKA digest password built from it.
#include "stack/auth/ecore_milenage.h"

#include <cstring>

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"

namespace {

// OP for the entry points that take no OP parameter; ecore_milenage_run passes the caller's own
// instead.
const uint8_t kZeroOp[16] = {};

// One Milenage computation: K expanded, OPc, and TEMP = E_K(RAND xor OPc).
struct milenage_state {
    ecore_aes_round_keys_t round_keys;
    uint8_t opc[16];
    uint8_t temp[16];
};

// The steps build on one another: the round keys are needed to encrypt OP into OPc, and OPc is
// needed to mask RAND before it becomes TEMP. Every output function below reads all three, so this
// must run first on a state.
void milenage_start(milenage_state* state, const uint8_t op[16], const uint8_t k[16], const uint8_t rand[16]) {
    ecore_aes_key_schedule(k, &state->round_keys);
    ecore_milenage_compute_opc(&state->round_keys, op, state->opc);
    uint8_t input[16];
    for (int i = 0; i < 16; ++i) input[i] = rand[i] ^ state->opc[i];
    ecore_aes_encrypt(&state->round_keys, input, state->temp);
}

// E_K(rotate(value xor OPc, rotation bytes) xor constant xor extra) xor OPc.
void milenage_output(const milenage_state* state, const uint8_t value[16], int rotation, uint8_t constant,
                     const uint8_t* extra, uint8_t out[16]) {
    uint8_t input[16];
    for (int i = 0; i < 16; ++i) {
        // Rotates left by whole bytes, with value and OPc read at the same index so that the xor
        // happens before the rotation. With rotation 4, input[0] comes from byte 4 and input[12]
        // wraps round to byte 0.
        const int from = (i + rotation) % 16;
        input[i] = value[from] ^ state->opc[from];
    }
    input[15] ^= constant;
    // Only f1 passes extra: its TEMP joins after the rotation, so it can't be folded into value,
    // which is rotated.
    if (extra != nullptr)
        for (int i = 0; i < 16; ++i) input[i] ^= extra[i];
    ecore_aes_encrypt(&state->round_keys, input, out);
    for (int i = 0; i < 16; ++i) out[i] ^= state->opc[i];
}

// f1 and f1*: OUT1 = E_K(TEMP xor rot(IN1 xor OPc, 64 bits) xor c1) xor OPc with IN1 = SQN AMF SQN AMF.
void milenage_out1(const milenage_state* state, const uint8_t sqn[6], const uint8_t amf[2], uint8_t out[16]) {
    uint8_t in1[16];
    std::memcpy(in1, sqn, 6);
    std::memcpy(in1 + 6, amf, 2);
    // Doubles the first eight bytes, so both copies above must already be done; the two halves
    // don't overlap, which memcpy requires.
    std::memcpy(in1 + 8, in1, 8);
    milenage_output(state, in1, 8, 0x00, state->temp, out);
}

// f2 to f5: OUTn = E_K(rot(TEMP xor OPc, rn) xor cn) xor OPc.
void milenage_out2(const milenage_state* state, uint8_t out[16]) {
    milenage_output(state, state->temp, 0, 0x01, nullptr, out);
}
void milenage_out3(const milenage_state* state, uint8_t out[16]) {
    milenage_output(state, state->temp, 4, 0x02, nullptr, out);
}
void milenage_out4(const milenage_state* state, uint8_t out[16]) {
    milenage_output(state, state->temp, 8, 0x04, nullptr, out);
}
void milenage_out5(const milenage_state* state, uint8_t out[16]) {
    milenage_output(state, state->temp, 12, 0x08, nullptr, out);
}

// AK and RES share one block: OUT2 bytes 0-5 are AK, bytes 8-15 are RES, and bytes 6-7 go unused.
// CK and IK each take a full block.
void milenage_f2345(const milenage_state* state, uint8_t res[8], uint8_t ck[16], uint8_t ik[16], uint8_t ak[6]) {
    uint8_t out[16];
    milenage_out2(state, out);
    std::memcpy(ak, out, 6);
    std::memcpy(res, out + 8, 8);
    milenage_out3(state, ck);
    milenage_out4(state, ik);
}

}  // namespace

// op and opc must be different buffers: op is read again after opc is written, so sharing one
// would xor the result with itself and leave zeros.
void ecore_milenage_compute_opc(const ecore_aes_round_keys_t* round_keys, const uint8_t op[16], uint8_t opc[16]) {
    ecore_aes_encrypt(round_keys, op, opc);
    for (int i = 0; i < 16; ++i) opc[i] ^= op[i];
}

namespace {

// OUT1 under the zero OP: MAC-A is its first half, MAC-S its second.
void out1_with_zero_op(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2],
                       uint8_t out[16]) {
    milenage_state state;
    milenage_start(&state, kZeroOp, k, rand);
    milenage_out1(&state, sqn, amf, out);
}

}  // namespace

void ecore_milenage_f1(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2],
                       uint8_t mac_a[8]) {
    uint8_t out[16];
    out1_with_zero_op(k, rand, sqn, amf, out);
    std::memcpy(mac_a, out, 8);
}

void ecore_milenage_f1star(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2],
                           uint8_t mac_s[8]) {
    uint8_t out[16];
    out1_with_zero_op(k, rand, sqn, amf, out);
    std::memcpy(mac_s, out + 8, 8);
}

void ecore_milenage_f2345(const uint8_t k[16], const uint8_t rand[16], uint8_t res[8], uint8_t ck[16], uint8_t ik[16],
                          uint8_t ak[6]) {
    milenage_state state;
    milenage_start(&state, kZeroOp, k, rand);
    milenage_f2345(&state, res, ck, ik, ak);
}

// Takes the AK for resynchronisation from OUT5, whereas the ordinary AK comes from OUT2, so the
// two are not interchangeable.
void ecore_milenage_f5star(const uint8_t k[16], const uint8_t rand[16], uint8_t ak[6]) {
    milenage_state state;
    milenage_start(&state, kZeroOp, k, rand);
    uint8_t out[16];
    milenage_out5(&state, out);
    std::memcpy(ak, out, 6);
}

// Computes the whole set from one state, so the key is expanded once and seven block encryptions
// suffice: OPc, TEMP and OUT1 to OUT5. The MACs are copied out before block is reused for OUT5.
void ecore_milenage_run(const uint8_t op[16], const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6],
                        const uint8_t amf[2], ecore_milenage_outputs_t* out) {
    milenage_state state;
    milenage_start(&state, op, k, rand);
    std::memcpy(out->opc, state.opc, 16);
    uint8_t block[16];
    milenage_out1(&state, sqn, amf, block);
    std::memcpy(out->mac_a, block, 8);
    std::memcpy(out->mac_s, block + 8, 8);
    milenage_f2345(&state, out->res, out->ck, out->ik, out->ak);
    milenage_out5(&state, block);
    std::memcpy(out->ak_star, block, 6);
}

// On success out receives 16 hex characters, or 80 for version 2 (RES, IK, CK), plus the zero, so
// it needs room for 81 bytes. A nonce that is too short also returns 0 but leaves out empty; a MAC
// mismatch returns an error, again with out empty.
int ecore_digest_calc_aka_password(const char* password, const char* nonce, int version, char* out) {
    out[0] = '\0';
    int decoded_length = 0;
    char* decoded = ecore_base64_decode(nonce, static_cast<int>(std::strlen(nonce)), &decoded_length);
    if (decoded == nullptr) return 0;
    // The decoded length counts the terminating zero.
    if (decoded_length - 1 < 32) {
        // The layout needs RAND (16), masked SQN (6), AMF (2) and MAC (8), 32 bytes in all; bytes
        // beyond that are ignored.
        core_util_free(decoded);
        return 0;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded);
    uint8_t k[16] = {};
    // K is the password's first 16 characters; a 5-character password leaves 11 zero bytes at the
    // end.
    std::memcpy(k, password, strnlen(password, sizeof k));
    const uint8_t* rand = bytes;
    const uint8_t* sqn_xor_ak = bytes + 16;
    const uint8_t* amf = bytes + 22;
    const uint8_t* mac = bytes + 24;

    uint8_t res[8], ck[16], ik[16], ak[6];
    // AK has to come first, because SQN arrives xored with it and f1 needs the plain SQN.
    ecore_milenage_f2345(k, rand, res, ck, ik, ak);
    uint8_t sqn[6];
    for (int i = 0; i < 6; ++i) sqn[i] = sqn_xor_ak[i] ^ ak[i];
    uint8_t xmac[8];
    ecore_milenage_f1(k, rand, sqn, amf, xmac);
    // Must precede the free, since mac points into decoded.
    const bool authentic = std::memcmp(xmac, mac, sizeof xmac) == 0;
    core_util_free(decoded);
    if (!authentic) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "AKA: the network failed authentication\n");
        return CORE_UNDEFINED_ERROR;
    }
    char* end = ecore_bytes_to_hex(res, sizeof res, out);
    if (version == 2) {
        // end sits on the previous terminating zero, so each call overwrites it and the pieces
        // join into one string.
        end = ecore_bytes_to_hex(ik, sizeof ik, end);
        ecore_bytes_to_hex(ck, sizeof ck, end);
    }
    return 0;
}
