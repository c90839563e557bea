#pragma once
// The binding of call sessions to programmable keys. Until the binding is built no key is bound
// and the lamps are not touched (TalkStubs.h). Main thread only.
#include "TalkTypes.h"

class CAccount;
class CBaseSession;
class CDssKey;
class CDssKeyBindSession;

class CDsskeyBindManager {
public:
    static CDsskeyBindManager* GetInstance();

    // Binds the key to the session as its line key (asLineKey) or its other key.
    bool AddBinder(CBaseSession* session, CDssKeyBindSession* key, bool asLineKey);
    // Binds the first free line key of the account as the session's line key.
    bool AddBinder(CBaseSession* session, CAccount* account);
    // The session's line key (lineKey) or other key; null when unbound.
    CDssKey* GetDsskeyBySession(CBaseSession* session, bool lineKey);
    bool DeleteBindBySession(CBaseSession* session);
    // Moves the binding of `from` to `to`.
    bool ModifySession(CBaseSession* from, CBaseSession* to);
    // Queues the session for a lamp refresh.
    void ProcessAfterBind(CBaseSession* session);
    // The refresh timer; false for other ids.
    bool OnTimer(TIMER_ID id);

private:
    CDsskeyBindManager() = default;
};
