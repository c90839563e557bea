// TCP framing: one read of about 40 KB holding k messages, cut and handed over one by one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "slog/slog.h"
#include "stack/transport/ecore_tcp.h"

namespace {

void count_message(const char*, int, void* user) { ++*static_cast<int*>(user); }

// k messages whose bodies fill the buffer as far as they fit.
std::string stream_of(int k) {
    const std::string head = "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                             "Call-ID: a@b\r\nCSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\nContent-Length: ";
    const size_t per_message = ECORE_TCP_BUFFER_SIZE / static_cast<size_t>(k);
    std::string stream;
    for (int i = 0; i < k; ++i) {
        size_t body = per_message - head.size() - 10;
        stream += head + std::to_string(body) + "\r\n\r\n" + std::string(body, 'x');
    }
    return stream;
}

void BM_FrameRead(benchmark::State& state) {
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);  // framing logs a line per read
    const int k = static_cast<int>(state.range(0));
    const std::string stream = stream_of(k);
    std::vector<char> buffer(ECORE_TCP_BUFFER_SIZE + 1);
    ecore_tcp_reassembly_t reassembly{};
    int delivered = 0;
    for (auto _ : state) {
        std::copy(stream.begin(), stream.end(), buffer.begin());
        buffer[stream.size()] = '\0';
        tcp_frame_received(&reassembly, buffer.data(), static_cast<int>(stream.size()), count_message, &delivered);
    }
    if (delivered != k * static_cast<int>(state.iterations())) state.SkipWithError("messages lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k);
}
BENCHMARK(BM_FrameRead)->Arg(1)->Arg(10)->Arg(100)->Arg(200);

}  // namespace
