// RC4 encoding of a 1.5 KB datagram as the UDP transport does it for each send and each read:
// a fresh key schedule per datagram, then the whole text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "stack/transport/ecore_udp.h"

namespace {

void BM_Rc4Datagram(benchmark::State& state) {
    std::vector<uint8_t> text(1500, 'x');
    std::vector<uint8_t> out(text.size());
    for (auto _ : state) {
        ecore_udp_rc4("account-key-text", text.data(), out.data(), text.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Rc4Datagram);

// Decoding is the same operation: the encoded datagram back to its text.
void BM_Rc4DecodeRoundTrip(benchmark::State& state) {
    std::vector<uint8_t> text(1500, 'x');
    std::vector<uint8_t> encoded(text.size());
    std::vector<uint8_t> decoded(text.size());
    ecore_udp_rc4("account-key-text", text.data(), encoded.data(), text.size());
    for (auto _ : state) {
        ecore_udp_rc4("account-key-text", encoded.data(), decoded.data(), encoded.size());
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Rc4DecodeRoundTrip);

}  // namespace
