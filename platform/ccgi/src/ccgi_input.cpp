// The request body reader: bounded stream reads, the urlencoded form body and raw reads.
#include <climits>
#include <cstring>
#include <new>

#include "ccgi_internal.h"

namespace ccgi {

// Hands out the bytes of a request body without passing its declared length. read_stream alone
// takes bytes from the stream, lowering remaining and setting ended when the stream stops early.
// CGI_get_post keeps what it read, and read_body replays those bytes before it turns to the
// stream.
std::size_t read_stream(CGI_input& input, char* buf, std::size_t size) {
    std::size_t total = 0;
    while (total < size && input.remaining > 0 && !input.ended) {
        std::size_t want = size - total;
        if (want > static_cast<std::size_t>(input.remaining)) want = static_cast<std::size_t>(input.remaining);
        // FCGX_GetStr takes an int count, so a larger request is served in several rounds.
        if (want > INT_MAX) want = INT_MAX;
        const int got = FCGX_GetStr(buf + total, static_cast<int>(want), input.stream);
        if (got <= 0) {
            input.ended = true;
            break;
        }
        total += static_cast<std::size_t>(got);
        input.remaining -= got;
    }
    return total;
}

std::size_t read_body(CGI_input& input, char* buf, std::size_t size) {
    std::size_t total = 0;
    if (input.kept_at < input.kept.size()) {
        total = input.kept.size() - input.kept_at;
        if (total > size) total = size;
        std::memcpy(buf, input.kept.data() + input.kept_at, total);
        input.kept_at += total;
    }
    // One call can span both sources: with 100 kept bytes and a size of 150, up to 50 come from
    // the stream.
    return total + read_stream(input, buf + total, size - total);
}

}  // namespace ccgi

extern "C" {

CGI_input* CGI_input_new(FCGX_Stream* in, long content_length) {
    CGI_input* input = new (std::nothrow) CGI_input;
    if (input != nullptr) {
        input->stream = in;
        // With a null stream remaining is 0, so read_stream never touches the pointer.
        input->remaining = in != nullptr && content_length > 0 ? content_length : 0;
    }
    return input;
}

void CGI_input_free(CGI_input* input) { delete input; }

CGI_varlist* CGI_get_post(CGI_varlist* v, CGI_input* input, const char* content_type) {
    if (input == nullptr || ccgi::media_type(content_type) != "application/x-www-form-urlencoded" ||
        input->remaining > CGI_MAX_FORM_BODY || !input->kept.empty()) {
        return v;
    }
    std::string body(static_cast<std::size_t>(input->remaining), '\0');
    body.resize(ccgi::read_stream(*input, body.data(), body.size()));
    // Kept before the check for a cut body, so CGI_readblock can still replay a body that added no
    // values.
    input->kept = body;
    if (input->ended) return v;  // a cut body adds nothing
    if (v == nullptr) v = new (std::nothrow) CGI_varlist;
    if (v != nullptr) ccgi::decode_pairs(*v, body.data(), body.size());
    return v;
}

long CGI_readblock(CGI_input* input, char* buf, unsigned long size) {
    if (input == nullptr || buf == nullptr) return -1;
    // Keeps the count within what the long result can hold.
    if (size > LONG_MAX) size = LONG_MAX;
    return static_cast<long>(ccgi::read_body(*input, buf, size));
}

}  // extern "C"
