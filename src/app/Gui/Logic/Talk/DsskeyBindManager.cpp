// The session-to-key binding (see DsskeyBindManager.h).
#include "DsskeyBindManager.h"

#include "TalkStubs.h"

CDsskeyBindManager* CDsskeyBindManager::GetInstance() {
    static CDsskeyBindManager manager;
    return &manager;
}

bool CDsskeyBindManager::AddBinder(CBaseSession* session, CDssKeyBindSession* key, bool asLineKey) {
    return talk_stub_hooks()->add_binder(session, key, asLineKey);
}

bool CDsskeyBindManager::AddBinder(CBaseSession* session, CAccount* account) {
    return talk_stub_hooks()->add_binder_by_account(session, account);
}

CDssKey* CDsskeyBindManager::GetDsskeyBySession(CBaseSession* session, bool lineKey) {
    return talk_stub_hooks()->get_dsskey_by_session(session, lineKey);
}

bool CDsskeyBindManager::DeleteBindBySession(CBaseSession* session) {
    return talk_stub_hooks()->delete_bind_by_session(session);
}

bool CDsskeyBindManager::ModifySession(CBaseSession* from, CBaseSession* to) {
    return talk_stub_hooks()->modify_session(from, to);
}

void CDsskeyBindManager::ProcessAfterBind(CBaseSession* session) { talk_stub_hooks()->process_after_bind(session); }

bool CDsskeyBindManager::OnTimer(TIMER_ID) { return false; }
