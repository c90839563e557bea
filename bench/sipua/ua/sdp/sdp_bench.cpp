// The SDP of a call: a 20-codec offer with three SRTP keys, the answer to a 10-payload offer
// under both codec priorities, and the negotiation of a pair into the media record.
#include <benchmark/benchmark.h>

#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "rootfs.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/sdp.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

// Both the id given to the account's call and the one passed to the SDP functions; they must agree
// for the call to be found.
constexpr int kCall = 101;

// An empty phone root for the program's paths, removed when the program ends: the phone-wide
// settings are their defaults and no device of the host is opened.
class BenchRoot {
public:
    BenchRoot() {
        // A writable array, since mkdtemp replaces the six X in place with the name it chose.
        char pattern[] = "/tmp/bench-sdp-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir_ = pattern;
        ::setenv("PHONE_ROOT", dir_.c_str(), 1);
        // Must follow the setenv, so that the reload sees the new root.
        rootfs_reload();
    }
    ~BenchRoot() {
        // The overload with an error code does not throw, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
};

// A stack context on the calling thread with an account of `codecs` audio codecs and one call.
class Account {
public:
    explicit Account(int codecs) {
        // Static, so the first Account creates the root, later ones share it, and it is removed at
        // program exit. It comes before all other set-up, which may already look up paths.
        static BenchRoot root;
        slog_reset();
        slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);
        core_parser_init();
        ecore_context_key_create();
        context_ = ecore_context_alloc();
        context_->lock = core_mutex_init();
        // Taken from the stack's allocator because the destructor returns it with core_util_free;
        // the memset then leaves every field not set below at zero.
        line_ = static_cast<LineContext*>(core_util_malloc(sizeof(LineContext)));
        std::memset(line_, 0, sizeof *line_);
        line_->address_family = AF_INET;
        line_->dtmf.inband_transfer = 1;
        line_->dtmf.payload = 101;
        line_->ptime = 20;
        context_->line_context = line_;
        sipua_util_set_local_ip(AF_INET, "192.0.2.10");
        // The list head is a node embedded in the LineContext and holds no codec itself; entries
        // are appended behind it, so the list keeps the order of i.
        sipua_codec_entry_t* last = &line_->codecs;
        for (int i = 0; i < codecs; ++i) {
            auto* entry = static_cast<sipua_codec_entry_t*>(core_util_malloc(sizeof(sipua_codec_entry_t)));
            std::memset(entry, 0, sizeof *entry);
            entry->enabled = 1;
            // The first two entries are PCMU with payload 0 and PCMA with payload 8, their static
            // RTP numbers. An account of two codecs has just these.
            entry->payload_type = i < 2 ? i * 8 : 110 + i;
            std::snprintf(entry->name, sizeof entry->name, "%s", i == 0 ? "PCMU" : i == 1 ? "PCMA" : ("X" + std::to_string(i)).c_str());
            entry->rate = 8000;
            last->next = entry;
            last = entry;
        }
        ecore_call_init(&call_);
        call_->id = kCall;
        context_->calls = call_;
        // The lookup goes by id, so it comes after the call has been given kCall and linked into
        // the context.
        sipua_call_ext_t* ext = sipua_call_get_ext(kCall);
        ext->audio_rtp_port = 11780;
    }
    // Undoes the set-up from the inside out: the call is unlinked before it is freed, the codec
    // entries go before the line that holds their head, and the context's pointers are cleared
    // before the context itself is freed, so it is left with none to released memory.
    ~Account() {
        context_->calls = nullptr;
        ecore_call_free(call_);
        sipua_cfg_codec_list_free(&line_->codecs);
        core_util_free(line_);
        context_->line_context = nullptr;
        core_mutex_destroy(context_->lock);
        context_->lock = nullptr;
        ecore_context_free();
        sipua_util_set_local_ip(AF_INET, nullptr);
    }
    LineContext* line() { return line_; }

private:
    ecore_context_t* context_ = nullptr;
    LineContext* line_ = nullptr;
    ecore_call_t* call_ = nullptr;
};

// A remote offer of ten audio payloads, the two the account knows last.
std::string ten_payload_offer() {
    std::string text = "v=0\r\no=- 1 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\nm=audio 4000 RTP/AVP";
    std::string attributes;
    // Offers payloads 110 to 117 under the names Y0 to Y7, none of which the account has. PCMA and
    // PCMU follow as "8 0", the reverse of the account's own order, so local and remote priority
    // have different orders to choose from.
    for (int i = 0; i < 8; ++i) {
        text += " " + std::to_string(110 + i);
        attributes += "a=rtpmap:" + std::to_string(110 + i) + " Y" + std::to_string(i) + "/8000\r\n";
    }
    // The rtpmap lines were collected apart because the m= line has to be complete before its
    // attributes start.
    text += " 8 0\r\n" + attributes + "a=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\na=ptime:20\r\n";
    return text;
}

// The length is computed from the body, so any SDP can be wrapped without breaking the framing.
std::string request_with(const std::string& sdp) {
    return "INVITE sip:alice@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.2;branch=z9hG4bK-1\r\n"
           "From: <sip:bob@192.0.2.2>;tag=1\r\nTo: <sip:alice@192.0.2.10>\r\nCall-ID: b@192.0.2.2\r\n"
           "CSeq: 1 INVITE\r\nContent-Type: application/sdp\r\nContent-Length: " +
           std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

// The caller owns the returned message and releases it with core_message_free.
core_message_t* parsed(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    core_message_parse(message, text.c_str(), text.size());
    return message;
}

void BM_Offer20CodecsThreeKeys(benchmark::State& state) {
    Account account(20);
    account.line()->srtp_encryption = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        // A null offer asks for an offer of our own; BM_Answer10Payloads passes a parsed one to
        // get an answer. The text belongs to the caller in both cases.
        char* text = sipua_sdp_build(kCall, account.line(), nullptr, 0);
        bytes += text != nullptr ? std::strlen(text) : 0;
        core_util_free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Offer20CodecsThreeKeys);

void BM_Answer10Payloads(benchmark::State& state) {
    Account account(2);
    account.line()->local_codec_priority = static_cast<int>(state.range(0));
    account.line()->full_sdp_answer = 1;
    sdp_message_t* offer = nullptr;
    sdp_message_init(&offer);
    // Parsed once outside the loop, so the timing covers building the answer and not reading the
    // offer.
    sdp_message_parse(offer, ten_payload_offer().c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        char* text = sipua_sdp_build(kCall, account.line(), offer, 0);
        bytes += text != nullptr ? std::strlen(text) : 0;
        core_util_free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    sdp_message_free(offer);
    state.SetLabel(state.range(0) != 0 ? "local priority" : "remote priority");
}
BENCHMARK(BM_Answer10Payloads)->Arg(0)->Arg(1);

// The answer is built by the program itself from the same offer, which gives a matching pair. Both
// bodies are wrapped in an INVITE and parsed before timing starts, leaving only the negotiation in
// the loop.
void BM_NegotiatePair(benchmark::State& state) {
    Account account(2);
    const std::string offered = ten_payload_offer();
    sdp_message_t* offer_sdp = nullptr;
    sdp_message_init(&offer_sdp);
    sdp_message_parse(offer_sdp, offered.c_str());
    char* answered = sipua_sdp_build(kCall, account.line(), offer_sdp, 0);
    sdp_message_free(offer_sdp);
    core_message_t* offer = parsed(request_with(offered));
    core_message_t* answer = parsed(request_with(answered));
    core_util_free(answered);
    // Cleared once, not per iteration: from the second round on the negotiation writes over the
    // previous result.
    VOICE_PARAM media{};
    int failures = 0;
    for (auto _ : state) failures += sipua_sdp_negotiate(offer, answer, 1, &media) != 0 ? 1 : 0;
    state.counters["failures"] = failures;
    core_message_free(offer);
    core_message_free(answer);
}
BENCHMARK(BM_NegotiatePair);

}  // namespace
