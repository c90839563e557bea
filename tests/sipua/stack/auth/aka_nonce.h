#pragma once
// AKA challenges for the tests: a Base64 nonce (RAND, SQN xor AK, AMF, MAC) made for a key with
// the zero operator variant, and the Milenage outputs that go with it.
#include <cstring>
#include <string>
#include <vector>

#include "msg/util.h"
#include "stack/auth/ecore_auth.h"
#include "stack/auth/ecore_milenage.h"
#include "test_bytes.h"

namespace auth_test {

struct aka_challenge {
    ecore_milenage_outputs_t expected;
    std::string nonce;
};

inline aka_challenge make_aka_challenge(const std::string& password, bool good_mac, size_t extra_bytes = 0) {
    static const auto rand = from_hex("23553cbe9637a89d218ae64dae47bf35");
    static const auto sqn = from_hex("ff9bb4d0b607");
    static const auto amf = from_hex("b9b9");
    static const uint8_t zero_op[16] = {};
    uint8_t k[16] = {};
    std::memcpy(k, password.data(), password.size() < 16 ? password.size() : 16);
    aka_challenge challenge;
    ecore_milenage_run(zero_op, k, rand.data(), sqn.data(), amf.data(), &challenge.expected);
    std::vector<uint8_t> raw(rand);
    for (int i = 0; i < 6; ++i) raw.push_back(sqn[i] ^ challenge.expected.ak[i]);
    raw.insert(raw.end(), amf.begin(), amf.end());
    raw.insert(raw.end(), challenge.expected.mac_a, challenge.expected.mac_a + 8);
    if (!good_mac) raw.back() ^= 0x01;
    raw.insert(raw.end(), extra_bytes, 0x5a);
    int length = 0;
    char* text = ecore_base64_encode(raw.data(), static_cast<int>(raw.size()), &length);
    challenge.nonce.assign(text, static_cast<size_t>(length));
    core_util_free(text);
    return challenge;
}

}  // namespace auth_test
