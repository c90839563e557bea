#pragma once
// A browser's session: id, times, validity, the requests holding it and its attributes.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "HttpSession.h"

// Guards the attributes and the valid flag of every session. The session table's mutex is
// always taken before it.
extern std::mutex session_mutex;

class SessionFactory;

class HttpSessionImpl : public HttpSession {
public:
    // A valid session for the remote address with a fresh id, accessed now, 180 s interval.
    explicit HttpSessionImpl(const std::string& remoteAddr);
    ~HttpSessionImpl() override;
    HttpSessionImpl(const HttpSessionImpl&) = delete;
    HttpSessionImpl& operator=(const HttpSessionImpl&) = delete;

    const char* getId() override;
    bool setAttribute(const char* name, void* value) override;
    void* getAttribute(const char* name) override;
    void removeAttribute(const char* name) override;
    bool existAttribute(const char* name) override;
    void invalidate() override;
    long getCreateTime() override;
    long getLastAccessedTime() override;
    void setMaxInactiveInterval(int seconds) override;
    int getMaxInactiveInterval() override;

    // Valid and accessed less than the interval ago.
    bool isValidate();
    // Accessed now.
    void update();

    const std::string& remoteAddr() const { return m_remoteAddr; }

    static constexpr int kDefaultInterval = 180;

private:
    friend class SessionFactory;
    void drawId();

    std::string m_id;
    std::atomic<long> m_createTime;
    std::atomic<long> m_lastAccessTime;
    std::atomic<int> m_maxInterval;
    bool m_valid = true;  // session_mutex
    int m_busy = 0;       // table mutex: the requests holding the session
    std::string m_remoteAddr;
    std::map<std::string, void*> m_attributes;  // session_mutex
};
