#pragma once
// The session interface that pages see: a browser's server-side record named by its cookie.
// The slot order is part of the plug-in interface.

class HttpSession {
public:
    virtual const char* getId() = 0;
    // Stores the pair when name is not present yet; false for a present name (the old value
    // stays), a null or empty name, a null value or an invalidated session.
    virtual bool setAttribute(const char* name, void* value) = 0;
    virtual void* getAttribute(const char* name) = 0;
    virtual void removeAttribute(const char* name) = 0;
    virtual bool existAttribute(const char* name) = 0;
    // Ends the session: every later attribute operation finds nothing.
    virtual void invalidate() = 0;
    // Seconds of the monotonic clock.
    virtual long getCreateTime() = 0;
    virtual long getLastAccessedTime() = 0;
    virtual void setMaxInactiveInterval(int seconds) = 0;
    virtual int getMaxInactiveInterval() = 0;
    virtual ~HttpSession() {}
};
