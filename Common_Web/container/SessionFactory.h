#pragma once
// The session table of the process: finds a request's session, creates sessions, marks them
// busy while their requests run and sweeps out those idle longer than their interval.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "HttpRequest.h"
#include "HttpSessionImpl.h"

class SessionFactory {
public:
    // Sessions held at most. When the table is full, a new session first takes the place of
    // an expired one, then of the one idle longest; with every session busy none is created.
    static constexpr std::size_t kMaxSessions = 256;

    SessionFactory();
    virtual ~SessionFactory();
    SessionFactory(const SessionFactory&) = delete;
    SessionFactory& operator=(const SessionFactory&) = delete;

    int init();
    // A new session for the remote address, or null when the table is full of busy sessions.
    // With a holder the session starts busy for that request until onRequestFinished(holder).
    HttpSessionImpl* createSession(std::string& remoteAddr, const HttpRequest* holder = nullptr);
    // The request's session: its id is in the table, for the request's address, still valid.
    HttpSessionImpl* getSession(HttpRequest* request);
    bool existSession(std::string& id);
    // Takes the session out of the table; the caller then owns it.
    void removeSession(std::string& id);
    // At the start of a request: its session, if any, is held busy and accessed now.
    void onRequest(HttpRequest* request);
    // At its end: every session the request held busy is released.
    void onRequestFinished(HttpRequest* request);
    // The sweep: busy sessions are refreshed, others that are invalidated or idle longer than
    // their interval are deleted.
    void checkSession();
    int sessionNum();
    int destory();

private:
    HttpSessionImpl* findSession(HttpRequest* request);
    void hold(HttpSessionImpl* session, const HttpRequest* holder);
    bool makeRoom();
    void deleteSession(std::map<std::string, HttpSessionImpl*>::iterator entry);

    std::map<std::string, HttpSessionImpl*> m_sessions;
    // The sessions (by id) each running request holds busy.
    std::map<const HttpRequest*, std::vector<std::string>> m_held;
};

// The beginning of a session id for logs; the whole id is a credential.
std::string sessionIdForLog(const char* id);
