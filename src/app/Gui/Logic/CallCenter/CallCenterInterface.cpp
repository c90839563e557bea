// The flat functions of the call centre (see CallCenterInterface.h).
#include "CallCenterInterface.h"

#include "ACDModel.h"
#include "CallCenterController.h"
#include "knobstore.h"
#include "orv_msg.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

constexpr WPARAM kFeatureSyncArea = 37;

// The first call creates the controller and registers its message handlers, so any function of
// this interface can trigger that set-up.
CallCenterController* Controller() { return CallCenterController::GetInstance(); }
// Fetched anew on each call because the controller deletes and replaces the model when the account
// changes; do not keep the pointer.
CACDModelBase* Model() { return Controller()->GetAcdModel(); }
HotelingModel* Hoteling() { return Controller()->GetHotelingModel(); }

// Null for the plain and Cosmocom models, which makes the functions built on it return their
// fallback instead of failing.
ACDModel* BroadSoft() {
    CACDModelBase* model = Model();
    return model != nullptr && model->Get_ACDType() == ACD_TYPE_BROADSOFT ? static_cast<ACDModel*>(model) : nullptr;
}

}  // namespace

int ACD_Sync_On() {
    // Called for its side effect alone: the controller exists and listens before synchronisation
    // is switched on.
    Controller();
    const int sync = configParser_GetConfigInt("BroadsoftFeatureKeySync");
    // A nonzero setting is returned as it is, without a broadcast. Otherwise 1 is stored first, so
    // that a receiver of the change message reads the new value, and the result is that of the
    // broadcast.
    if (sync != 0) return sync;
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 1);
    return msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, kFeatureSyncArea, 0);
}

int ACD_GetCallInfoCallId() {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->GetCallInfoCallerId() : -1;
}

int ACD_ProcessAfterLogin() {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->ProcessAfterLogin() : 0;
}

int ACD_ReqLogin() {
    CACDModelBase* model = Model();
    // Without a block the Cosmocom model sends nothing and returns 0; a log-in with user id and
    // password goes through CallCenter_Login.
    return model != nullptr ? model->ReqLogin(nullptr) : 0;
}

int ACD_GetAcdStatus() {
    CACDModelBase* model = Model();
    // The fallback 0 equals AS_LOGOFF, so a lacking model looks like a logged-off agent.
    return model != nullptr ? model->GetAcdStatus() : 0;
}

int Get_ACDType() {
    CACDModelBase* model = Model();
    return model != nullptr ? model->Get_ACDType() : 0;
}

int ACD_GetAccountId() {
    CACDModelBase* model = Model();
    return model != nullptr ? model->GetAccountId() : -1;
}

int ACD_ReqChangeACDStatus(ACD_ACTION action) {
    CACDModelBase* model = Model();
    // Changes the agent state only: AA_LOGOUT sent this way leaves a hoteling guest logged in,
    // whereas CallCenter_Logout handles both.
    return model != nullptr ? model->ReqChangeACDStatus(action) : 0;
}

bool CallCenter_IsUnavailReasonCodeOn() {
    ACDModel* model = BroadSoft();
    return model != nullptr && model->IsUnavailReasonCodeOn();
}

bool CallCenter_IsEnableQueueStatus() { return Controller()->IsQueueStatusOn(); }
bool CallCenter_IsEnableQueueStatusLightOn() { return Controller()->IsEnableQueueStatusLightOn(); }
bool CallCenter_IsCallInfoOn() { return Controller()->IsCallInfoOn(); }
int CallCenter_GetCallInfoShowTime() { return Controller()->GetCallInfoShowTime(); }
bool CallCenter_IsEmergencyEscalationOn() { return Controller()->IsEmergencyEscalationOn(); }
bool CallCenter_IsDispCodeOn() { return Controller()->IsDispCodeOn(); }
bool CallCenter_IsTraceOn() { return Controller()->IsTraceOn(); }

bool CallCenter_IsHotelingOn() {
    // Stricter than the controller's IsHotelingOn, which looks only at the assigned account.
    return Controller()->IsHotelingOn() && configParser_GetConfigInt("BSFTActive") != 0;
}

bool CallCenter_IsACDOn() { return Controller()->IsACDOn(); }

void ACD_GetUnavailCode(std::string& out) {
    // Delivers the name of the reason, while ACD_SetCurReason takes its code, so the result cannot
    // be passed back there. Without an ACDModel the text keeps its old content.
    if (ACDModel* model = BroadSoft()) model->GetCurReason(out);
}

void ACD_SetCurReason(const std::string& code) {
    if (ACDModel* model = BroadSoft()) model->SetCurReason(code);
}

std::map<std::string, std::string>* ACD_GetReasonMap() {
    static std::map<std::string, std::string> empty;
    ACDModel* model = BroadSoft();
    if (model != nullptr) return model->GetReasonMap();
    // The caller gets a pointer it can write through, so the shared map is emptied on each use. A
    // map from the model belongs to that model and ends with it.
    empty.clear();
    return &empty;
}

void ACD_GetSupervisorList(std::list<Supervisor>& list) {
    if (ACDModel* model = BroadSoft()) model->GetSupervisorList(list);
}

void ACD_GetDispCodeList(std::list<DispCode>& list) {
    if (ACDModel* model = BroadSoft()) model->GetDispCodeList(list);
}

CallCenterQueueStatus* ACD_GetQueueStatus() {
    static CallCenterQueueStatus reset;
    ACDModel* model = BroadSoft();
    // This is the model's live record, which later queue reports change; the shared substitute is
    // reset each time, so its state reads as unknown.
    if (model != nullptr) return model->GetQueueStatus();
    reset.Reset();
    return &reset;
}

int ACD_GetInitStatus() {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->GetInitStatus() : 0;
}

int ACD_SetInitStatus(ACD_STATUS status) {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->SetInitStatus(status) : 0;
}

int CallCenter_EmergencyEscalation(const std::string& supervisor, int callId) {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->EmergencyEscalation(supervisor, callId) : 0;
}

int CallCenter_SendDispCode(const std::string& code, int callId) {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->SendDispCode(code, callId) : 0;
}

int CallCenter_OriginatedTrace(int callId) {
    ACDModel* model = BroadSoft();
    return model != nullptr ? model->OriginatedTrace(callId) : 0;
}

bool CallCenter_Login(ACDLogin& login) { return Controller()->Login(login); }
bool CallCenter_Logout() { return Controller()->Logout(); }
int CallCenter_GetHotelingStatus() { return Controller()->GetHotelingStatus(); }

int Hoteling_GetAccountId() {
    HotelingModel* model = Hoteling();
    return model != nullptr ? model->GetAccountId() : -1;
}

void Hoteling_GetDisplayName(std::string& out) {
    HotelingModel* model = Hoteling();
    // Clears the text when there is no model, unlike Hoteling_GetUserId, which then leaves it as
    // it was.
    out = model != nullptr ? model->GetDisPlayName() : std::string();
}

void Hoteling_GetUserId(std::string& out) {
    if (HotelingModel* model = Hoteling()) model->GetUserId(out);
}

bool Hoteling_IsAutoLogin() {
    HotelingModel* model = Hoteling();
    return model != nullptr && model->IsAutoLogin();
}
