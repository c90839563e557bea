// SessionFactory: the session table under its mutex, busy holds per request and the sweep.
#include "SessionFactory.h"

#include <mutex>

#include "pagelog.h"

namespace {

// Guards every session table, busy counts and times; taken before session_mutex.
std::mutex g_tableMutex;

constexpr std::size_t kLoggedIdDigits = 8;

}  // namespace

// Shortens an id so that the log never holds a full 26-digit one, which is what identifies a
// browser's session: "0123456789abcdef0123456789" is logged as "01234567...".
std::string sessionIdForLog(const char* id) {
    if (id == nullptr) return "(null)";
    const std::string text(id);
    return text.size() <= kLoggedIdDigits ? text : text.substr(0, kLoggedIdDigits) + "...";
}

SessionFactory::SessionFactory() = default;

SessionFactory::~SessionFactory() { destory(); }

int SessionFactory::init() { return 0; }

HttpSessionImpl* SessionFactory::createSession(std::string& remoteAddr, const HttpRequest* holder) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // Room is made before the new session exists, so the table never grows past kMaxSessions
    // through this call and a refusal has nothing to undo.
    if (m_sessions.size() >= kMaxSessions && !makeRoom()) {
        WebDebug::warn("SessionFactory::createSession() table full of busy sessions");
        return nullptr;
    }
    auto* session = new HttpSessionImpl(remoteAddr);
    while (m_sessions.count(session->m_id) > 0) session->drawId();
    // The key is a copy of the id, so the id must be final by now; drawing a new one later would
    // break the lookups made through m_id.
    m_sessions.emplace(session->m_id, session);
    // A session made during a request was not there for onRequest to hold, so the hold is taken
    // here. onRequestFinished releases both kinds through the same holder key.
    if (holder != nullptr) hold(session, holder);
    return session;
}

// Takes no hold of its own. The pointer is used after the mutex is released, and it is the hold
// from onRequest that keeps checkSession and makeRoom from deleting the session meanwhile.
HttpSessionImpl* SessionFactory::getSession(HttpRequest* request) {
    WebDebug::info("SessionFactory::getSession Begin");
    std::lock_guard<std::mutex> lock(g_tableMutex);
    HttpSessionImpl* session = findSession(request);
    WebDebug::info("SessionFactory::getSession End sess =%p", static_cast<void*>(session));
    return session;
}

bool SessionFactory::existSession(std::string& id) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return m_sessions.count(id) > 0;
}

void SessionFactory::removeSession(std::string& id) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    m_sessions.erase(id);
}

void SessionFactory::onRequest(HttpRequest* request) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    HttpSessionImpl* session = findSession(request);
    if (session == nullptr) return;
    // Hold and update happen under the same lock as the lookup, so no sweep can remove the session
    // in between.
    hold(session, request);
    session->update();
}

void SessionFactory::onRequestFinished(HttpRequest* request) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const auto held = m_held.find(request);
    if (held == m_held.end()) return;
    for (const std::string& id : held->second) {
        // Holds are kept as ids, not pointers, so a session that has left the table during the
        // request is simply not found.
        const auto entry = m_sessions.find(id);
        if (entry != m_sessions.end() && entry->second->m_busy > 0) --entry->second->m_busy;
    }
    m_held.erase(held);
}

void SessionFactory::checkSession() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (auto entry = m_sessions.begin(); entry != m_sessions.end();) {
        HttpSessionImpl* session = entry->second;
        if (session->m_busy > 0) {
            // A request that runs longer than the interval doesn't cost its session: the idle time
            // counts from the last sweep that saw it busy.
            session->update();
            ++entry;
        } else if (session->isValidate()) {
            ++entry;
        } else {
            // The iterator moves on before the call, because the erase inside invalidates the one
            // passed in.
            deleteSession(entry++);
        }
    }
}

int SessionFactory::sessionNum() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return static_cast<int>(m_sessions.size());
}

int SessionFactory::destory() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (auto& entry : m_sessions) {
        entry.second->invalidate();
        delete entry.second;
    }
    m_sessions.clear();
    m_held.clear();
    return 0;
}

// The caller must hold g_tableMutex. The id alone is not enough: the remote address has to equal
// the one the session was created for. An expired session is treated as absent but stays in the
// table until checkSession or makeRoom deletes it.
HttpSessionImpl* SessionFactory::findSession(HttpRequest* request) {
    if (request == nullptr) return nullptr;
    const char* id = request->getSessionId();
    const char* remoteAddr = request->getRemoteAddr();
    if (id == nullptr || remoteAddr == nullptr) return nullptr;
    const auto entry = m_sessions.find(id);
    if (entry == m_sessions.end()) return nullptr;
    HttpSessionImpl* session = entry->second;
    if (session->m_remoteAddr != remoteAddr) return nullptr;
    if (!session->isValidate()) {
        WebDebug::info("such session have invalidate,will to create a new session");
        return nullptr;
    }
    return session;
}

// Needs g_tableMutex. The count and the holder's list grow together, one id per increment, so that
// onRequestFinished can take back exactly what this request added.
void SessionFactory::hold(HttpSessionImpl* session, const HttpRequest* holder) {
    ++session->m_busy;
    m_held[holder].push_back(session->m_id);
}

// Deletes the expired sessions that are not busy, or else the one idle longest; false when
// every session is busy.
bool SessionFactory::makeRoom() {
    // Stays valid while other entries are deleted, since erasing from a std::map only invalidates
    // iterators to the erased element.
    auto oldest = m_sessions.end();
    for (auto entry = m_sessions.begin(); entry != m_sessions.end();) {
        HttpSessionImpl* session = entry->second;
        if (session->m_busy > 0) {
            ++entry;
        } else if (!session->isValidate()) {
            deleteSession(entry++);
        } else {
            // The strict comparison keeps the first in id order on a tie: last accesses of 50, 40
            // and 40 pick the second session.
            if (oldest == m_sessions.end() ||
                session->m_lastAccessTime.load() < oldest->second->m_lastAccessTime.load()) {
                oldest = entry;
            }
            ++entry;
        }
    }
    // Deleting expired sessions was enough, so the valid idle one found above is spared.
    if (m_sessions.size() < kMaxSessions) return true;
    if (oldest == m_sessions.end()) return false;
    deleteSession(oldest);
    return true;
}

void SessionFactory::deleteSession(std::map<std::string, HttpSessionImpl*>::iterator entry) {
    HttpSessionImpl* session = entry->second;
    WebDebug::info("Delete a session. id =%s ip=%s", sessionIdForLog(session->m_id.c_str()).c_str(),
                   session->m_remoteAddr.c_str());
    session->invalidate();
    delete session;
    // Comes last, as the log line and the delete need the session that the entry leads to. The key
    // is the map's own string, so the erase doesn't touch the freed object.
    m_sessions.erase(entry);
}
