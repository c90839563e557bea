// The call logic's flat functions (see TalkInterface.h). The call-out and the answer place and
// answer nothing until they are built (TalkStubs.h).
#include "TalkInterface.h"

#include "SipPicAction.h"
#include "TalklogicManager.h"
#include "TalkStubs.h"

bool talkLogic_CallOut(const std::string& number, const std::string& name, int accountId, CallOut_Param* param) {
    return talk_stub_hooks()->call_out(number, name, accountId, param);
}

bool talkLogic_EnterPredialUI(int key, int accountId) {
    CTalklogicManager* manager = CTalklogicManager::GetInstance();
    const bool entered = manager->EnterPredialUI(key, accountId);
    manager->UpdateWnd();
    return entered;
}

bool talkLogic_AcceptIncomingCall() { return talk_stub_hooks()->accept_incoming_call(); }

CSipPicAction* talklogic_CreateSipPicAction(const char* pLocalPath, const char* pRemoteURL) {
    if (pLocalPath == nullptr || pRemoteURL == nullptr || !IsSipPicturePath(pLocalPath)) return nullptr;
    auto* action = new CSipPicAction(pLocalPath, pRemoteURL);
    action->AddRef();
    action->SetCreatFlag(true);
    return action;
}

void talklogic_DestroySipPicAction(CSipPicAction* action) {
    if (action != nullptr) action->Release();
}
