// Digest authentication: answering a REGISTER challenge, the AKA password of a challenge, and
// a request of one Call-ID against a full challenge cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "msg/auth.h"
#include "msg/from.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "stack/auth/ecore_auth.h"
#include "stack/auth/ecore_milenage.h"
#include "stack/context/ecore_context.h"

namespace {

// The credentials and the challenge cache live in the stack context of the benchmark thread.
const bool g_context_bound = [] {
    // The key has to exist before a context is bound to the thread. This initializer runs ahead of
    // main, so the benchmarks find the context in place.
    ecore_context_key_create();
    return ecore_context_alloc() != nullptr;
}();

// The caller owns the result and frees it with core_message_free. The Call-ID is what links the
// request to a challenge cached earlier.
core_message_t* new_request(const char* method, const char* call_id) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    core_message_set_method(message, core_util_strdup(method));
    core_uri_t* uri = nullptr;
    core_uri_init(&uri);
    core_uri_parse(uri, "sip:example.com");
    core_message_set_req_uri(message, uri);
    core_message_set_from(message, "<sip:alice@example.com>;tag=f1");
    core_message_set_to(message, "<sip:alice@example.com>");
    core_message_set_call_id(message, call_id);
    core_message_set_cseq(message, "1 REGISTER");
    return message;
}

core_message_t* new_answer(const std::string& challenge) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    core_message_set_status_code(message, 401);
    core_message_set_www_authenticate(message, challenge.c_str());
    return message;
}

void BM_AuthorizeRegister(benchmark::State& state) {
    ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr);
    core_message_t* request = new_request("REGISTER", "bench-register");
    core_message_t* answer = new_answer("Digest realm=\"example.com\", nonce=\"4f2a8b\", qop=\"auth\"");
    // Request and answer are built once and reused, so the timing covers the authentication call
    // alone.
    for (auto _ : state) benchmark::DoNotOptimize(ecore_add_authentication_information(request, answer));
    core_message_free(answer);
    core_message_free(request);
    // The context outlives this benchmark. A challenge left under this Call-ID would occupy one of
    // the entries that BM_RequestAgainstFullCache fills itself.
    ecore_delete_nonce("bench-register");
    ecore_clear_authentication_info();
}
BENCHMARK(BM_AuthorizeRegister);

// A Base64 nonce whose MAC matches the key.
std::string aka_nonce(const char* key) {
    // Keys shorter than 16 bytes are padded with zeros and longer ones are cut: "aka-key" gives
    // seven characters and nine zero bytes.
    uint8_t k[16] = {};
    for (int i = 0; i < 16 && key[i] != '\0'; ++i) k[i] = static_cast<uint8_t>(key[i]);
    // The 32 bytes are RAND (16), SQN xor AK (6), AMF (2) and MAC (8), the nonce layout of Digest
    // AKA. RAND goes in first because the Milenage run reads it to produce AK and the MAC.
    uint8_t raw[32];
    for (int i = 0; i < 16; ++i) raw[i] = static_cast<uint8_t>(i * 7);
    const uint8_t sqn[6] = {0, 0, 0, 0, 0, 1};
    const uint8_t amf[2] = {0x80, 0x00};
    const uint8_t zero_op[16] = {};
    ecore_milenage_outputs_t out;
    ecore_milenage_run(zero_op, k, raw, sqn, amf, &out);
    // AK hides the sequence number; a holder of the key derives the same AK from RAND and xors
    // again to get SQN back.
    for (int i = 0; i < 6; ++i) raw[16 + i] = sqn[i] ^ out.ak[i];
    raw[22] = amf[0];
    raw[23] = amf[1];
    for (int i = 0; i < 8; ++i) raw[24 + i] = out.mac_a[i];
    int length = 0;
    char* text = ecore_base64_encode(raw, sizeof raw, &length);
    std::string nonce(text);
    core_util_free(text);
    return nonce;
}

void BM_AkaPassword(benchmark::State& state) {
    // The same key makes the nonce and computes the password; with another one the MAC in the
    // nonce would not match.
    const std::string nonce = aka_nonce("aka-key");
    const int version = static_cast<int>(state.range(0));
    char password[81];
    for (auto _ : state)
        benchmark::DoNotOptimize(ecore_digest_calc_aka_password("aka-key", nonce.c_str(), version, password));
}
BENCHMARK(BM_AkaPassword)->Arg(1)->Arg(2);

void BM_RequestAgainstFullCache(benchmark::State& state) {
    ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr);
    core_www_authenticate_t* challenge = nullptr;
    core_www_authenticate_init(&challenge);
    core_www_authenticate_parse(challenge, "Digest realm=\"example.com\", nonce=\"4f2a8b\", qop=\"auth\"");
    std::vector<std::string> call_ids;
    // One entry short of the capacity, so that "bench-last" fills the cache exactly and is added
    // last.
    for (int i = 0; i < ECORE_NONCE_ENTRIES - 1; ++i) call_ids.push_back("other-" + std::to_string(i));
    call_ids.push_back("bench-last");
    for (const std::string& call_id : call_ids) ecore_add_nonce(call_id.c_str(), challenge, 401, "0a4f113b");
    // The Call-ID of the request sits in the last entry.
    core_message_t* request = new_request("BYE", "bench-last");
    // No answer is passed, so the challenge has to come from the cache entry added under the
    // request's Call-ID.
    for (auto _ : state) benchmark::DoNotOptimize(ecore_add_authentication_information(request, nullptr));
    core_message_free(request);
    for (const std::string& call_id : call_ids) ecore_delete_nonce(call_id.c_str());
    core_www_authenticate_free(challenge);
    ecore_clear_authentication_info();
}
BENCHMARK(BM_RequestAgainstFullCache);

}  // namespace
