#pragma once
// AES-128 block encryption: the key schedule and the encryption of one 16-byte block.
#include <cstdint>

constexpr int ECORE_AES_ROUNDS = 10;

// The 11 round keys of one AES-128 key; owned by the computation that expanded them.
struct ecore_aes_round_keys_t {
    uint8_t bytes[ECORE_AES_ROUNDS + 1][16];
};

// Expands a 16-byte key into its round keys.
void ecore_aes_key_schedule(const uint8_t key[16], ecore_aes_round_keys_t* round_keys);

// Encrypts one block with expanded round keys; input and output may be the same buffer.
void ecore_aes_encrypt(const ecore_aes_round_keys_t* round_keys, const uint8_t input[16], uint8_t output[16]);
