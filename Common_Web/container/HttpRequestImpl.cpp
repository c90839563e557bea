// HttpRequestImpl: CGI variables, cookie and parameter parsing, locale, session and body.
#include "HttpRequestImpl.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "SessionFactory.h"
#include "pagelog.h"

namespace {

// Seven characters long; getRemoteAddr() skips exactly this many and compares case-sensitively.
constexpr const char* kMappedIpv4Prefix = "::ffff:";

// Characters of a language list's first entry ("zh-CN", "en-US;q=0.9").
bool is_language_text(const char* text, std::size_t length) {
    // The characters are cast to unsigned char because isalnum() is undefined for negative values,
    // which bytes above 127 would give where char is signed. An empty text passes.
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && std::strchr("-_.;=* ", c) == nullptr) return false;
    }
    return true;
}

// Without Max-Age or Expires the browser keeps the cookie only until its own session ends. Secure
// is added only for HTTPS requests, since a browser would not send such a cookie back over plain
// HTTP.
std::string session_cookie(const char* id, bool secure) {
    std::string cookie = std::string(HttpRequestImpl::kSessionCookie) + "=" + id;
    cookie += "; Path=/; HttpOnly; SameSite=Strict";
    if (secure) cookie += "; Secure";
    return cookie;
}

}  // namespace

// Only the pointers are stored, none of the three objects is owned. Parsing happens right here, so
// the request's environment and input stream must be ready before construction.
HttpRequestImpl::HttpRequestImpl(FCGX_Request* request, SessionFactory* sessionFactory, HttpResponse* response)
    : m_sessionFactory(sessionFactory), m_response(response), m_fcgxRequest(request) {
    init();
}

// A parameter list sits either in m_params or in m_oldParams, never in both, so each is freed
// once. Texts that getParameter() handed out end here.
HttpRequestImpl::~HttpRequestImpl() {
    CGI_free_varlist(m_params);
    CGI_free_varlist(m_cookies);
    for (CGI_varlist* old : m_oldParams) CGI_free_varlist(old);
    CGI_input_free(m_input);
}

void HttpRequestImpl::init() {
    WebDebug::info("HttpRequestImpl::init() Begin");
    m_sessionId[0] = '\0';
    // The body reader is made before the method is checked, so m_input is set up even when parsing
    // stops early. A missing or malformed CONTENT_LENGTH arrives as 0.
    m_input = CGI_input_new(m_fcgxRequest != nullptr ? m_fcgxRequest->in : nullptr, getContentLength());
    const char* method = getMethod();
    // Without a method there are no cookies, parameters or session id; the object stays usable and
    // the lookups work on null lists.
    if (method == nullptr) {
        WebDebug::warn("HttpRequestImpl::init() End1");
        return;
    }
    m_cookies = CGI_get_cookie(m_cookies, getCookie());
    // The body goes into the list before the query string, which is what gives a POST value
    // precedence in getParameter(). The comparison is case-sensitive, and for other methods the
    // body is left unparsed.
    if (std::strcmp(method, "POST") == 0) m_params = CGI_get_post(m_params, m_input, getContextType());
    m_params = CGI_decode_query(m_params, getQueryString());
    const char* id = CGI_lookup(m_cookies, kSessionCookie);
    // The field holds the terminator too, so 63 characters is the longest id accepted. One of 64
    // is dropped whole rather than cut, as a cut id would name something else.
    if (id != nullptr && std::strlen(id) < kSessionIdSize) {
        std::strcpy(m_sessionId, id);
    } else if (id != nullptr) {
        WebDebug::warn("HttpRequestImpl::init() session cookie too long, ignored");
    }
    WebDebug::info("HttpRequestImpl::init() End.num of value is %d", CGI_count_values(m_params));
}

// The text belongs to the FastCGI environment and is not copied. With a null request every
// variable is missing, so numbers become 0 and init() stops at the absent method.
const char* HttpRequestImpl::variable(const char* name) {
    return m_fcgxRequest != nullptr ? FCGX_GetParam(name, m_fcgxRequest->envp) : nullptr;
}

// A decimal variable; 0 when missing, not a number or negative.
int HttpRequestImpl::number(const char* name) {
    const char* text = variable(name);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // end == text means no digit was found. Trailing text is tolerated: "80abc" gives 80, while
    // "abc" and "-5" give 0. Values beyond int are clamped to INT_MAX.
    if (end == text || value <= 0) return 0;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

const char* HttpRequestImpl::getParameter(const char* name) { return CGI_lookup(m_params, name); }

const char** HttpRequestImpl::getParameterValues(const char* name) { return CGI_lookup_all(m_params, name); }

const char* HttpRequestImpl::getQueryString() { return variable("QUERY_STRING"); }
const char* HttpRequestImpl::getCookie() { return variable("HTTP_COOKIE"); }
const char* HttpRequestImpl::getRole() { return variable("FCGI_ROLE"); }
const char* HttpRequestImpl::getRequestURI() { return variable("REQUEST_URI"); }
const char* HttpRequestImpl::getDocumentRoot() { return variable("DOCUMENT_ROOT"); }

const char* HttpRequestImpl::getRemoteAddr() {
    const char* address = variable("REMOTE_ADDR");
    const std::size_t prefix = std::strlen(kMappedIpv4Prefix);
    if (address != nullptr && std::strncmp(address, kMappedIpv4Prefix, prefix) == 0) return address + prefix;
    return address;
}

const char* HttpRequestImpl::getRemoteHost() { return variable("REMOTE_HOST"); }
int HttpRequestImpl::getServerPort() { return number("SERVER_PORT"); }
const char* HttpRequestImpl::getServerName() { return variable("SERVER_NAME"); }
const char* HttpRequestImpl::getContextType() { return variable("CONTENT_TYPE"); }
int HttpRequestImpl::getContentLength() { return number("CONTENT_LENGTH"); }
const char* HttpRequestImpl::getProtocal() { return variable("SERVER_PROTOCOL"); }
const char* HttpRequestImpl::getRefferer() { return variable("REFFERER"); }
const char* HttpRequestImpl::getUserAgent() { return variable("USER_AGENT"); }
const char* HttpRequestImpl::getMethod() { return variable("REQUEST_METHOD"); }
const char* HttpRequestImpl::getContextPath() { return variable("CONTEXT_PATH"); }
const char* HttpRequestImpl::getServletPath() { return variable("SCRIPT_NAME"); }

// The front servers set HTTPS to "on" for requests they received over TLS.
bool HttpRequestImpl::isSecure() {
    const char* https = variable("HTTPS");
    // "ON" and "1" count as well; a missing variable or any other text means not secure. The
    // result decides whether the session cookie gets its Secure attribute.
    return https != nullptr && (strcasecmp(https, "on") == 0 || std::strcmp(https, "1") == 0);
}

const char* HttpRequestImpl::getLocale(char* buf, int size) {
    // The override ignores buf and size, so callers must use the returned pointer and not assume
    // that buf was filled. The pointer holds until the next setLocal().
    if (m_locale) return m_locale->c_str();
    if (buf == nullptr || size <= 0) return nullptr;
    const char* languages = getAcceptLanguage();
    if (languages == nullptr) {
        // "en" needs three bytes with its terminator.
        if (size < 3) return nullptr;
        std::strcpy(buf, "en");
        return buf;
    }
    const char* comma = std::strchr(languages, ',');
    // Only the part before the first comma counts: "zh-CN,zh;q=0.9" gives length 5 and needs a
    // buffer of at least 6. A weight inside the first entry stays, so "en-US;q=0.9" is returned as
    // it is.
    const std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - languages) : std::strlen(languages);
    // A text that no browser sends as a language never reaches a page.
    if (length >= static_cast<std::size_t>(size) || !is_language_text(languages, length)) return nullptr;
    std::memcpy(buf, languages, length);
    buf[length] = '\0';
    return buf;
}

void HttpRequestImpl::setLocal(const char* locale) {
    // Null keeps the current override, so an override once set can be replaced but not removed.
    if (locale != nullptr) m_locale = locale;
}

const char* HttpRequestImpl::getAccept() { return variable("HTTP_ACCEPT"); }
const char* HttpRequestImpl::getAcceptLanguage() { return variable("HTTP_ACCEPT_LANGUAGE"); }
const char* HttpRequestImpl::getAcceptEncoding() { return variable("HTTP_ACCEPT_ENCODING"); }
const char* HttpRequestImpl::getAcceptCharset() { return variable("HTTP_ACCEPT_CHARSET"); }

const char* HttpRequestImpl::getSessionId() {
    // A cookie value of a single space counts as no session, just like an empty one.
    if (m_sessionId[0] == '\0' || std::strcmp(m_sessionId, " ") == 0) return nullptr;
    return m_sessionId;
}

// First looks up the session named by the cookie, then creates one if asked. An id that the
// factory does not accept therefore falls through to creation, or to null without create.
HttpSession* HttpRequestImpl::getSession(bool create) {
    WebDebug::info("HttpRequestImpl::getSession() Begin");
    const char* id = getSessionId();
    const char* remoteAddr = getRemoteAddr();
    WebDebug::info("sessionId =%s remoteIP=%s", sessionIdForLog(id).c_str(),
                   remoteAddr != nullptr ? remoteAddr : "(null)");
    if (m_sessionFactory == nullptr) return nullptr;
    if (id != nullptr) {
        HttpSession* session = m_sessionFactory->getSession(this);
        if (session != nullptr) {
            WebDebug::info("HttpRequestImpl::getSession() End get old session= %p", static_cast<void*>(session));
            return session;
        }
    }
    // A new session is made with the caller's address, so without REMOTE_ADDR none is created.
    if (create && remoteAddr != nullptr) {
        std::string address = remoteAddr;
        HttpSessionImpl* session = m_sessionFactory->createSession(address, this);
        if (session != nullptr) {
            // One session cookie per answer: a session made later in the request replaces it.
            const std::string cookie = session_cookie(session->getId(), isSecure());
            // This only stores the header. The cookie reaches the browser only if the headers are
            // not yet committed, so a page should ask for a new session before it writes any body.
            if (m_response != nullptr) m_response->setHeader("Set-Cookie", cookie.c_str());
            // Remembering the new id lets a later getSession() in the same request look this
            // session up instead of starting from the old cookie. The id must fit kSessionIdSize
            // with its terminator.
            std::strcpy(m_sessionId, session->getId());
            WebDebug::info("HttpRequestImpl::getSession() End get new session= %p, sessionID = %s",
                           static_cast<void*>(session), sessionIdForLog(m_sessionId).c_str());
            return session;
        }
    }
    WebDebug::info("HttpRequestImpl::getSession() End session= null");
    return nullptr;
}

// The new list takes over even when it is null; the parameters are then empty. Nothing is merged,
// so values from the query string are no longer found after an upload.
void HttpRequestImpl::replaceParams(CGI_varlist* params) {
    if (m_params != nullptr) m_oldParams.push_back(m_params);
    m_params = params;
}

CGI_varlist* HttpRequestImpl::receiveUploadFile(const char* pattern) {
    replaceParams(CGI_fileupload(m_input, getContextType(), pattern));
    return m_params;
}

unsigned long HttpRequestImpl::receiveUploadData(char* buf, unsigned long size) {
    // Starts at 0 so that the result is defined even if the upload call does not set it.
    unsigned long count = 0;
    replaceParams(CGI_fileupload_data(m_input, getContextType(), buf, size, &count));
    return count;
}

long HttpRequestImpl::receiveBlockData(char* buf, unsigned long size) { return CGI_readblock(m_input, buf, size); }
