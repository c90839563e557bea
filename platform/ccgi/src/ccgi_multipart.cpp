// A streaming reader of multipart/form-data bodies (RFC 7578, RFC 2046 delimiters).
#include <cctype>
#include <string>

#include "ccgi_internal.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxHeaderLine = 8 * 1024;
constexpr int kMaxHeaderLines = 32;
constexpr std::size_t kMaxBoundary = 70;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The unread bytes of the body with the reading position; refilled from the input on demand.
class Window {
public:
    explicit Window(CGI_input& input) : input_(input) {}

    // Starts the window with bytes that stand before the body.
    void prime(const std::string& bytes) { data_ = bytes; }

    const char* begin() const { return data_.data() + at_; }
    std::size_t size() const { return data_.size() - at_; }
    void consume(std::size_t count) { at_ += count; }

    // Position of needle in the unread bytes, or npos.
    std::size_t find(const std::string& needle) const {
        const std::size_t found = data_.find(needle, at_);
        return found == std::string::npos ? found : found - at_;
    }

    // Reads more of the body; false at its end.
    bool fill() {
        if (at_ > 0 && at_ >= data_.size() / 2) {
            data_.erase(0, at_);
            at_ = 0;
        }
        const std::size_t old = data_.size();
        data_.resize(old + kChunk);
        const std::size_t got = ccgi::read_body(input_, data_.data() + old, kChunk);
        data_.resize(old + got);
        return got > 0;
    }

    // Fills until at least count bytes are unread; false when the body ends first.
    bool ensure(std::size_t count) {
        while (size() < count) {
            if (!fill()) return false;
        }
        return true;
    }

private:
    CGI_input& input_;
    std::string data_;
    std::size_t at_ = 0;
};

// Takes one header line (without its CRLF) into line; false when the body ends or the line
// is too long.
bool take_line(Window& window, std::string& line) {
    for (;;) {
        const std::size_t end = window.find("\r\n");
        if (end != std::string::npos && end <= kMaxHeaderLine) {
            line.assign(window.begin(), end);
            window.consume(end + 2);
            return true;
        }
        if (end != std::string::npos || window.size() > kMaxHeaderLine + 1 || !window.fill()) return false;
    }
}

// Reads the header block of a part; false when it is cut or malformed.
bool take_part_headers(Window& window, ccgi::PartInfo& part) {
    std::string line;
    for (int count = 0;; ++count) {
        if (count > kMaxHeaderLines || !take_line(window, line)) return false;
        if (line.empty()) return true;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (lower(line.substr(0, colon)) != "content-disposition") continue;
        const std::string value = line.substr(colon + 1);
        bool found = false;
        part.name = ccgi::header_parameter(value, "name", &found);
        part.filename = ccgi::header_parameter(value, "filename", &part.has_filename);
    }
}

// Hands the part's content to the handler up to the next delimiter, which is consumed; false
// when the body ends first.
bool stream_part(Window& window, const std::string& delimiter, ccgi::PartHandler& handler) {
    for (;;) {
        const std::size_t found = window.find(delimiter);
        if (found != std::string::npos) {
            handler.data(window.begin(), found);
            window.consume(found + delimiter.size());
            return true;
        }
        // Bytes that cannot be the start of a delimiter go out now.
        if (window.size() >= delimiter.size()) {
            const std::size_t safe = window.size() - (delimiter.size() - 1);
            handler.data(window.begin(), safe);
            window.consume(safe);
        }
        if (!window.fill()) return false;
    }
}

// Skips the preamble up to and including the first delimiter.
bool skip_to_delimiter(Window& window, const std::string& delimiter) {
    for (;;) {
        const std::size_t found = window.find(delimiter);
        if (found != std::string::npos) {
            window.consume(found + delimiter.size());
            return true;
        }
        if (window.size() >= delimiter.size()) window.consume(window.size() - (delimiter.size() - 1));
        if (!window.fill()) return false;
    }
}

// After a delimiter: true when a part follows (its delimiter line consumed), false at the
// closing delimiter "--" or when the body is cut.
bool part_follows(Window& window) {
    if (!window.ensure(2)) return false;
    if (window.begin()[0] == '-' && window.begin()[1] == '-') return false;
    std::string padding;
    return take_line(window, padding);
}

}  // namespace

namespace ccgi {

bool read_multipart(CGI_input& input, const char* content_type, PartHandler& handler) {
    if (media_type(content_type) != "multipart/form-data") return false;
    bool found = false;
    const std::string boundary = header_parameter(content_type, "boundary", &found);
    if (!found || boundary.empty() || boundary.size() > kMaxBoundary) return false;

    const std::string delimiter = "\r\n--" + boundary;
    Window window(input);
    window.prime("\r\n");  // so that a delimiter at the very start is found like any other
    if (!skip_to_delimiter(window, delimiter)) return true;
    while (part_follows(window)) {
        PartInfo part;
        if (!take_part_headers(window, part)) return true;
        handler.begin(part);
        const bool whole = stream_part(window, delimiter, handler);
        handler.finish(whole);
        if (!whole) return true;
    }
    return true;
}

}  // namespace ccgi
