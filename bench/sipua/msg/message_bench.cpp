// Figures of the SIP message library: parse, write (cold and from the cache) and copy of a
// corpus of typical messages in ns per message, allocations per message, and the parse of a
// 64 KB datagram of tiny headers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"

namespace {

long g_allocations = 0;

void* counting_malloc(size_t size) {
    ++g_allocations;
    return std::malloc(size);
}

void* counting_realloc(void* block, size_t size) {
    ++g_allocations;
    return std::realloc(block, size);
}

const std::string kHeaders =
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Alice\" <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
    "To: <sip:bob@biloxi.example.com>\r\n"
    "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n";

const std::string kSdp =
    "v=0\r\no=alice 2890844526 2890844526 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n";

std::string with_body(const std::string& start, const std::string& headers, const std::string& type,
                      const std::string& body) {
    return start + kHeaders + headers + "Content-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<std::string> corpus() {
    const std::string dialog_info =
        "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
        "state=\"full\" entity=\"sip:bob@biloxi.example.com\">\r\n<dialog id=\"1\"><state>confirmed</state>"
        "</dialog>\r\n</dialog-info>\r\n";
    const std::string multipart = "--b1\r\nContent-Type: application/sdp\r\n\r\n" + kSdp +
                                  "\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1--\r\n";
    return {
        "REGISTER sip:biloxi.example.com SIP/2.0\r\n" + kHeaders +
            "CSeq: 1826 REGISTER\r\nContact: <sip:alice@192.0.2.10:5060>;expires=3600\r\n"
            "Authorization: Digest username=\"alice\", realm=\"biloxi.example.com\", nonce=\"dcd98b7102dd2f0e\", "
            "uri=\"sip:biloxi.example.com\", response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5\r\n"
            "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, OPTIONS, INFO, MESSAGE\r\n"
            "User-Agent: deskphone 1.0\r\nContent-Length: 0\r\n\r\n",
        with_body("INVITE sip:bob@biloxi.example.com SIP/2.0\r\n",
                  "CSeq: 1 INVITE\r\nContact: <sip:alice@192.0.2.10:5060>\r\nSupported: timer, 100rel\r\n"
                  "Allow: INVITE, ACK, CANCEL, BYE\r\n",
                  "application/sdp", kSdp),
        "SIP/2.0 180 Ringing\r\n" + kHeaders + "CSeq: 1 INVITE\r\nContact: <sip:bob@192.0.2.20>\r\n"
                                               "Content-Length: 0\r\n\r\n",
        with_body("SIP/2.0 200 OK\r\n", "CSeq: 1 INVITE\r\nContact: <sip:bob@192.0.2.20>\r\n", "application/sdp",
                  kSdp),
        "ACK sip:bob@192.0.2.20 SIP/2.0\r\n" + kHeaders + "CSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n",
        "BYE sip:bob@192.0.2.20 SIP/2.0\r\n" + kHeaders + "CSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n",
        with_body("NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n",
                  "CSeq: 5 NOTIFY\r\nEvent: dialog\r\nSubscription-State: active;expires=3600\r\n",
                  "application/dialog-info+xml", dialog_info),
        with_body("MESSAGE sip:bob@biloxi.example.com SIP/2.0\r\n", "CSeq: 3 MESSAGE\r\nMIME-Version: 1.0\r\n",
                  "multipart/mixed;boundary=b1", multipart),
        "SIP/2.0 401 Unauthorized\r\n" + kHeaders +
            "CSeq: 1826 REGISTER\r\nWWW-Authenticate: Digest realm=\"biloxi.example.com\", "
            "nonce=\"dcd98b7102dd2f0e\", qop=\"auth\", algorithm=MD5\r\nContent-Length: 0\r\n\r\n",
        "OPTIONS sip:bob@biloxi.example.com SIP/2.0\r\n" + kHeaders +
            "CSeq: 7 OPTIONS\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n",
    };
}

const std::vector<std::string>& messages() {
    static const std::vector<std::string> all = [] {
        core_parser_init();
        core_util_set_allocators(counting_malloc, counting_realloc, nullptr);
        return corpus();
    }();
    return all;
}

core_message_t* parse(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    if (core_message_parse(message, text.data(), text.size()) != 0) std::abort();
    return message;
}

// Reports time and allocations per message for an operation run over the whole corpus.
template <typename Operation>
void run_corpus(benchmark::State& state, Operation operation) {
    const auto& all = messages();
    long start_allocations = g_allocations;
    for (auto _ : state)
        for (const std::string& text : all) operation(text);
    double per_message = static_cast<double>(state.iterations()) * static_cast<double>(all.size());
    state.counters["ns_per_message"] =
        benchmark::Counter(per_message, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_message"] = static_cast<double>(g_allocations - start_allocations) / per_message;
}

void BM_Parse(benchmark::State& state) {
    run_corpus(state, [](const std::string& text) { core_message_free(parse(text)); });
}

void BM_WriteCold(benchmark::State& state) {
    std::vector<core_message_t*> parsed;
    for (const std::string& text : messages()) parsed.push_back(parse(text));
    size_t index = 0;
    run_corpus(state, [&](const std::string&) {
        core_message_t* message = parsed[index++ % parsed.size()];
        core_message_force_update(message);
        char* out = nullptr;
        size_t length = 0;
        core_message_to_str(message, &out, &length);
        core_util_free(out);
    });
    for (core_message_t* message : parsed) core_message_free(message);
}

void BM_WriteCached(benchmark::State& state) {
    std::vector<core_message_t*> parsed;
    for (const std::string& text : messages()) parsed.push_back(parse(text));
    size_t index = 0;
    run_corpus(state, [&](const std::string&) {
        char* out = nullptr;
        size_t length = 0;
        core_message_to_str(parsed[index++ % parsed.size()], &out, &length);
        core_util_free(out);
    });
    for (core_message_t* message : parsed) core_message_free(message);
}

void BM_Clone(benchmark::State& state) {
    std::vector<core_message_t*> parsed;
    for (const std::string& text : messages()) parsed.push_back(parse(text));
    size_t index = 0;
    run_corpus(state, [&](const std::string&) {
        core_message_t* copy = nullptr;
        core_message_clone(parsed[index++ % parsed.size()], &copy);
        core_message_free(copy);
    });
    for (core_message_t* message : parsed) core_message_free(message);
}

void BM_ParseDatagramOfTinyHeaders(benchmark::State& state) {
    messages();
    std::string text = "OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n";
    while (text.size() < 65536 - 16) text += "X-" + std::to_string(text.size() % 97) + ": 1\r\n";
    text += "\r\n";
    for (auto _ : state) core_message_free(parse(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_Parse);
BENCHMARK(BM_WriteCold);
BENCHMARK(BM_WriteCached);
BENCHMARK(BM_Clone);
BENCHMARK(BM_ParseDatagramOfTinyHeaders);

}  // namespace
