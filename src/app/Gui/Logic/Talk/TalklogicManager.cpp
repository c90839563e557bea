// The talk-logic manager (see TalklogicManager.h).
#include "TalklogicManager.h"

#include "TalkStubs.h"

CTalklogicManager* CTalklogicManager::GetInstance() {
    static CTalklogicManager manager;
    return &manager;
}

std::string CTalklogicManager::GetNameFromContact(const char* number, bool searchRemote) {
    return talk_stub_hooks()->get_name_from_contact(number, searchRemote);
}

bool CTalklogicManager::SearchFromLDAP(CSingleSession* session) { return talk_stub_hooks()->search_from_ldap(session); }
void CTalklogicManager::SetLight(CBaseSession* session) { talk_stub_hooks()->set_light(session); }
void CTalklogicManager::ShowInfo(int code) { talk_stub_hooks()->show_info(code); }
void CTalklogicManager::UpdateWnd(UPDATE_REASON reason) { talk_stub_hooks()->update_wnd(reason); }
