// HttpResponseImpl: header map and block, body writes, URL encoding and the template.
#include "HttpResponseImpl.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HttpRequestImpl.h"
#include "pagelog.h"

namespace {

bool has_line_break(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Whether a header may be stored: both texts given, neither holding a line break.
bool header_accepted(const char* name, const char* value, const char* null_warning, const char* method) {
    // The null test must come first, because the line break search reads both texts.
    if (name == nullptr || value == nullptr) {
        WebDebug::warn("%s", null_warning);
        return false;
    }
    if (has_line_break(name) || has_line_break(value)) {
        WebDebug::warn("HttpResponseImpl::%s() refused a line break in header %s", method, name);
        return false;
    }
    return true;
}

// The caller must not pass 0: strchr() would match the terminator and report it as kept. '%' is
// not in the set, so an already encoded "%20" becomes "%2520".
bool kept_in_url(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/=?&", c) != nullptr;
}

// Room for a language entry of up to 127 characters; getLocale() gives null for a longer one and
// flush() then uses "en".
constexpr std::size_t kLanguageSize = 128;

}  // namespace

HttpResponseImpl::HttpResponseImpl(FCGX_Request* request) : m_fcgxRequest(request) {}

HttpResponseImpl::~HttpResponseImpl() { freeVarLists(); }

// Null without a request; the writing methods test for it and then send nothing.
FCGX_Stream* HttpResponseImpl::out() const { return m_fcgxRequest != nullptr ? m_fcgxRequest->out : nullptr; }

void HttpResponseImpl::setContextType(const char* type) { setHeader("Content-Type", type); }

// Changes only the map, replacing an earlier value. Once commitHeader() has run, a change no
// longer reaches the client. Names are compared case-sensitively, so "content-type" would be a
// second entry beside "Content-Type".
void HttpResponseImpl::setHeader(const char* name, const char* value) {
    if (header_accepted(name, value, "HttpResponseImpl::setHeader End1", "setHeader")) m_headers[name] = value;
}

void HttpResponseImpl::addHeader(const char* name, const char* value) {
    // operator[] creates an empty value for a new name, so the first call stores and later ones
    // append with no separator: "a" then "b" gives "ab".
    if (header_accepted(name, value, "HttpResponseImpl::addHeader End", "addHeader")) m_headers[name] += value;
}

bool HttpResponseImpl::containsHeader(const char* name) { return name != nullptr && m_headers.count(name) > 0; }

char* HttpResponseImpl::encodeURL(const char* url) {
    if (url == nullptr) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char* p = url; *p != '\0'; ++p) {
        // Unsigned, so that bytes above 127 give valid indexes into kHex: 0xC3 splits into 12 and
        // 3 and becomes "%C3".
        const unsigned char c = static_cast<unsigned char>(*p);
        if (kept_in_url(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0f];
        }
    }
    return strdup(encoded.c_str());
}

// Stores the header and nothing more: no status is set and the request does not end, so the page
// must return by itself.
void HttpResponseImpl::sendRedirect(const char* url) { setHeader("Location", url); }

void HttpResponseImpl::addCookie(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        // Passing null on makes addHeader() log and refuse; building the string below from a null
        // pointer would be undefined.
        addHeader("Set-Cookie", nullptr);
        return;
    }
    addHeader("Set-Cookie", (std::string(name) + "=" + value + " ").c_str());
}

// One status per answer: a later code replaces an earlier one.
void HttpResponseImpl::setStatus(int code) { setHeader("Status", std::to_string(code).c_str()); }

// The flush after each call sends the text on at once, so many small prints cost more than one
// large one. The headers are committed even if the format is null.
int HttpResponseImpl::print(const char* format, ...) {
    commitHeader();
    va_list args;
    va_start(args, format);
    const int result = printArgs(format, args);
    va_end(args);
    if (out() != nullptr) FCGX_FFlush(out());
    return result;
}

int HttpResponseImpl::printArgs(const char* format, va_list args) {
    FCGX_Stream* stream = out();
    if (stream == nullptr || format == nullptr) return -1;
    return FCGX_VFPrintF(stream, format, args);
}

// Counts like fwrite(): if 10 bytes of three 4-byte elements get out, the result is 2. Null data
// or size 0 returns before the headers are committed, and the size test also prevents a division
// by zero.
int HttpResponseImpl::write(const void* data, unsigned size, unsigned count) {
    if (data == nullptr) {
        WebDebug::warn("HttpResponseImpl::write() End. ptr == NULL");
        return 0;
    }
    if (size == 0) return 0;
    commitHeader();
    FCGX_Stream* stream = out();
    if (stream == nullptr) return 0;
    const char* bytes = static_cast<const char*>(data);
    // Widened before multiplying, so that where size_t has 64 bits the product does not wrap at
    // 32. FCGX_PutStr() takes an int length, hence the pieces of at most INT_MAX bytes.
    const std::size_t total = static_cast<std::size_t>(size) * count;
    std::size_t written = 0;
    while (written < total) {
        std::size_t piece = total - written;
        if (piece > INT_MAX) piece = INT_MAX;
        const int put = FCGX_PutStr(bytes + written, static_cast<int>(piece), stream);
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    return static_cast<int>(written / size);
}

int HttpResponseImpl::write(int c) {
    commitHeader();
    FCGX_Stream* stream = out();
    return stream != nullptr ? FCGX_PutChar(c, stream) : -1;
}

TMPL_varlist* HttpResponseImpl::setTemplate(const char* file, TMPL_varlist* list) {
    list = TMPL_add_var(list, "devtype", m_devtype, nullptr);
    // Setting the current list again must not also file it as an old one, or freeVarLists() would
    // free it twice.
    if (m_mainVarList != nullptr && m_mainVarList != list) m_oldVarLists.push_back(m_mainVarList);
    m_mainVarList = list;
    // A null file cancels an earlier template but still keeps the list.
    m_hasTemplate = file != nullptr;
    m_TmplateFile = file != nullptr ? file : "";
    return list;
}

TMPL_varlist* HttpResponseImpl::getMainVarList() { return m_mainVarList; }

bool HttpResponseImpl::isHeaderCommited() { return m_headerCommited; }

void HttpResponseImpl::setDevtype(const char* text) {
    if (text == nullptr) {
        WebDebug::error("HttpResponseImpl::setDevtype() para error.");
        return;
    }
    // Cuts a longer text to 31 characters plus the terminator.
    std::snprintf(m_devtype, sizeof m_devtype, "%s", text);
}

// Not owned; the request must still exist when flush() asks it for the locale.
void HttpResponseImpl::setHttpRequest(HttpRequestImpl* request) { m_request = request; }

void HttpResponseImpl::flush() {
    WebDebug::info("HttpResponseImpl::flush() Begin");
    // The template writes straight to the stream, so the header block has to go out first.
    commitHeader();
    char buf[kLanguageSize];
    const char* language = m_request != nullptr ? m_request->getLocale(buf, sizeof buf) : nullptr;
    WebDebug::info("HttpResponseImpl::flush() language=%s", language != nullptr ? language : "");
    m_mainVarList = TMPL_add_var(m_mainVarList, "local", language != nullptr ? language : "en", nullptr);
    if (m_hasTemplate) {
        WebDebug::info("HttpResponseImpl::flush() m_TmplateFile=%s", m_TmplateFile.c_str());
        const int result = TMPL_web_write(m_TmplateFile.c_str(), nullptr, nullptr, m_mainVarList, out(), stderr);
        if (result != 0) WebDebug::warn("HttpResponseImpl::flush() TMPL_write error =%d!", result);
    }
    // Pointers from setTemplate() or getMainVarList() are dead after this. With the template flag
    // cleared as well, a second flush() renders nothing.
    freeVarLists();
    m_hasTemplate = false;
    WebDebug::info("HttpResponseImpl::flush() End");
}

void HttpResponseImpl::commitHeader() {
    if (m_headerCommited) return;
    // Set before the stream test, so the headers count as committed even when there is nowhere to
    // write them.
    m_headerCommited = true;
    FCGX_Stream* stream = out();
    if (stream == nullptr) return;
    for (const auto& [name, value] : m_headers) FCGX_FPrintF(stream, "%s: %s \r\n", name.c_str(), value.c_str());
    // The blank line ends the header block and is written even with no headers stored; what
    // follows is body.
    FCGX_PutS("\r\n", stream);
}

void HttpResponseImpl::removeHeader(const char* name) {
    if (name != nullptr) m_headers.erase(name);
}

// Neither commits nor flushes: text printed before commitHeader() lands ahead of the header block.
int HttpResponseImpl::webPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = printArgs(format, args);
    va_end(args);
    return result;
}

// Runs from both flush() and the destructor; resetting the pointer and clearing the vector keep
// the second run from freeing a list again.
void HttpResponseImpl::freeVarLists() {
    TMPL_free_varlist(m_mainVarList);
    m_mainVarList = nullptr;
    for (TMPL_varlist* old : m_oldVarLists) TMPL_free_varlist(old);
    m_oldVarLists.clear();
}
