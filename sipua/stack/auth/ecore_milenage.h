#pragma once
// Milenage (f1, f1*, f2-f5, f5* over AES-128) and the AKA digest password built from it.
#include <cstdint>

#include "stack/auth/ecore_aes.h"

// AKA digest password: the hex text of RES (version 1) or of RES, IK and CK (version 2),
// computed from the key text and the Base64 nonce (RAND, SQN xor AK, AMF, MAC). A nonce of
// fewer than 32 bytes leaves the password empty and gives 0; a MAC that does not match the key
// leaves it empty and gives -1. The output holds at least 81 bytes.
int ecore_digest_calc_aka_password(const char* password, const char* nonce, int version, char* out);

// The Milenage functions with the all-zero operator variant OP; K is 16 bytes.
void ecore_milenage_f1(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2],
                       uint8_t mac_a[8]);
void ecore_milenage_f1star(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2],
                           uint8_t mac_s[8]);
void ecore_milenage_f2345(const uint8_t k[16], const uint8_t rand[16], uint8_t res[8], uint8_t ck[16], uint8_t ik[16],
                          uint8_t ak[6]);
void ecore_milenage_f5star(const uint8_t k[16], const uint8_t rand[16], uint8_t ak[6]);

// OPc = E_K(OP) xor OP with the round keys of the computation in progress.
void ecore_milenage_compute_opc(const ecore_aes_round_keys_t* round_keys, const uint8_t op[16], uint8_t opc[16]);

// Every Milenage output for one operator variant OP; the functions above use OP = 0.
struct ecore_milenage_outputs_t {
    uint8_t opc[16];
    uint8_t mac_a[8];
    uint8_t mac_s[8];
    uint8_t res[8];
    uint8_t ck[16];
    uint8_t ik[16];
    uint8_t ak[6];
    uint8_t ak_star[6];
};
void ecore_milenage_run(const uint8_t op[16], const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6],
                        const uint8_t amf[2], ecore_milenage_outputs_t* out);
