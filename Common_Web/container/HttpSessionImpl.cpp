// HttpSessionImpl: session ids from the system's random source, times and attributes.
#include "HttpSessionImpl.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "SessionClock.h"
#include "pagelog.h"

// Keeps one browser session: an id drawn from the system's random source, two clock readings, an
// inactivity interval and a map of attribute pointers. One process-wide mutex guards the
// attributes and the valid flag of all sessions, while times and interval are atomics read and
// written without it. Invalidating is final, since nothing here sets the flag back to true. Expiry
// is not stored but worked out from the last access on each check.
std::mutex session_mutex;

namespace {

constexpr std::size_t kIdBytes = 13;  // 26 hexadecimal digits

// getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
// continues from the bytes already received until the buffer is full.
void random_bytes(unsigned char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(buf + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // Without a random source no session id could be trusted.
            WebDebug::error("HttpSessionImpl: no random source, errno=%d", errno);
            std::abort();
        }
    }
}

bool usable_name(const char* name) { return name != nullptr && *name != '\0'; }

}  // namespace

HttpSessionImpl::HttpSessionImpl(const std::string& remoteAddr)
    : m_createTime(SessionClock::now()),
      m_lastAccessTime(m_createTime.load()),
      m_maxInterval(kDefaultInterval),
      m_remoteAddr(remoteAddr) {
    drawId();
    WebDebug::info("HttpSessionImpl::HttpSessionImpl() m_lastAccessTime =%ld,m_maxInterval =%d",
                   m_lastAccessTime.load(), m_maxInterval.load());
}

HttpSessionImpl::~HttpSessionImpl() = default;

// Each byte gives two digits, high half first: 0xa7 becomes "a7". SessionFactory::createSession
// calls this again when the id is already in its table, which is why the old id is cleared first.
void HttpSessionImpl::drawId() {
    static const char kHex[] = "0123456789abcdef";
    unsigned char bytes[kIdBytes];
    random_bytes(bytes, sizeof bytes);
    m_id.clear();
    for (unsigned char byte : bytes) {
        m_id += kHex[byte >> 4];
        m_id += kHex[byte & 0x0f];
    }
}

const char* HttpSessionImpl::getId() { return m_id.c_str(); }

bool HttpSessionImpl::setAttribute(const char* name, void* value) {
    std::lock_guard<std::mutex> lock(session_mutex);
    if (!usable_name(name) || value == nullptr || !m_valid) return false;
    // emplace leaves an existing entry alone and reports false in second. Only the pointer is
    // stored; the object behind it stays the caller's to free.
    return m_attributes.emplace(name, value).second;
}

void* HttpSessionImpl::getAttribute(const char* name) {
    std::lock_guard<std::mutex> lock(session_mutex);
    if (!usable_name(name) || !m_valid) return nullptr;
    const auto found = m_attributes.find(name);
    return found != m_attributes.end() ? found->second : nullptr;
}

void HttpSessionImpl::removeAttribute(const char* name) {
    std::lock_guard<std::mutex> lock(session_mutex);
    if (usable_name(name) && m_valid) m_attributes.erase(name);
}

bool HttpSessionImpl::existAttribute(const char* name) {
    std::lock_guard<std::mutex> lock(session_mutex);
    return usable_name(name) && m_valid && m_attributes.count(name) > 0;
}

void HttpSessionImpl::invalidate() {
    std::lock_guard<std::mutex> lock(session_mutex);
    m_valid = false;
    // Drops the map entries only; the objects the values point to are not deleted.
    m_attributes.clear();
}

long HttpSessionImpl::getCreateTime() { return m_createTime.load(); }

long HttpSessionImpl::getLastAccessedTime() { return m_lastAccessTime.load(); }

void HttpSessionImpl::setMaxInactiveInterval(int seconds) { m_maxInterval.store(seconds); }

int HttpSessionImpl::getMaxInactiveInterval() { return m_maxInterval.load(); }

bool HttpSessionImpl::isValidate() {
    {
        std::lock_guard<std::mutex> lock(session_mutex);
        if (!m_valid) return false;
    }
    // The comparison is strict: with the 180 s interval and a last access at 1000, the session is
    // valid at 1179 and expired at 1180. An interval of zero or less expires it at once.
    return SessionClock::now() - m_lastAccessTime.load() < m_maxInterval.load();
}

void HttpSessionImpl::update() { m_lastAccessTime.store(SessionClock::now()); }
