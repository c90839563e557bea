#pragma once
// The binding of call sessions to programmable keys: each session may hold one line key (the key
// of the account its call runs on) and one other key (the key the call was placed from or that
// follows it). Lookups go from a session to its keys and from a key to its session; after a
// binding or a session's state changes, the lamps of the queued sessions' keys are refreshed one
// timer tick later, all at once. Main thread only.
//
// A key is not checked for uniqueness: when one key stands in two bindings, lookups by key find
// the earlier one. Every member given a null pointer answers false or null and changes nothing.
#include <list>
#include <vector>

#include "TalkTypes.h"

class CAccount;
class CBaseSession;
class CDssKey;
class CDssKeyBindSession;

// The keys of one session: its line key, then its other key.
struct DsskeyBindData {
    CDssKeyBindSession* pLineKey = nullptr;
    CDssKeyBindSession* pOtherKey = nullptr;
};

class CDsskeyBindManager {
public:
    static CDsskeyBindManager* GetInstance();

    // Binds the key to the session as its line key (asLineKey) or its other key; a key already in
    // that slot is never replaced.
    bool AddBinder(CBaseSession* session, CDssKeyBindSession* key, bool asLineKey);
    // Binds the first free line key of the account as the session's line key.
    bool AddBinder(CBaseSession* session, CAccount* account);
    // The session's line key (lineKey) or other key; null when unbound.
    CDssKey* GetDsskeyBySession(CBaseSession* session, bool lineKey);
    // The session of the first binding that holds the key.
    CBaseSession* GetSessionByDsskey(CDssKeyBindSession* key);
    // The line key of the conference or transfer session that hosts the session (for a local
    // conference only when the session is the party whose key the conference took over).
    CDssKey* GetHostDsskeyBySession(CBaseSession* session);
    // Removes the session's binding and tells the line key, then the other key, they are unbound.
    bool DeleteBindBySession(CBaseSession* session);
    // Removes the binding that holds the key; only a line key is told.
    bool DeleteBindByDsskey(CDssKeyBindSession* key);
    // Moves the binding of `from` to `to`, at the end of the list.
    bool ModifySession(CBaseSession* from, CBaseSession* to);
    // Puts `to` in the slot that holds `from` (the binding moves to the end of the list); lineKey
    // names the slot the caller means.
    bool ModifyDsskey(CDssKeyBindSession* from, CDssKeyBindSession* to, bool lineKey);
    // Queues the session for a lamp refresh at the next tick of the 1 ms refresh timer.
    void ProcessAfterBind(CBaseSession* session);
    // Refreshes the lamps of the queued sessions in order (each time it is queued) and empties
    // the queue.
    void ProcessAfterBind();
    // The refresh timer's expiry runs the refresh; false for other ids.
    bool OnTimer(TIMER_ID id);

private:
    using Binding = std::pair<CBaseSession*, DsskeyBindData>;

    CDsskeyBindManager() = default;
    ~CDsskeyBindManager();
    CDsskeyBindManager(const CDsskeyBindManager&) = delete;
    CDsskeyBindManager& operator=(const CDsskeyBindManager&) = delete;

    std::list<Binding>::iterator FindBySession(const CBaseSession* session);
    std::list<Binding>::iterator FindByDsskey(const CDssKeyBindSession* key);
    // Sets the lamps of one session's keys.
    void RefreshLamps(CBaseSession* session, const DsskeyBindData& keys);
    // The refresh timer's id: the pending list's address.
    TIMER_ID RefreshTimerId() const { return reinterpret_cast<TIMER_ID>(&m_vecPending); }

    std::list<Binding> m_listBind;
    std::vector<int> m_vecPending;  // session ids whose lamps wait for the refresh
};
