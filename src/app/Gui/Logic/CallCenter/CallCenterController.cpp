// The call-centre controller (see CallCenterController.h).
#include "CallCenterController.h"

#include <cstring>

#include "ACDModel.h"
#include "CallCenterLog.h"
#include "CallCenterSeam.h"
#include "glowctl.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// The feature synchronisation's agent-state report (wParam account, lParam state, the reason).
constexpr MSGID kAcdSyncStatus = 0x9E8;
// The two line states in which OnLineStateChange counts an account as usable; with another value
// it takes the models off that account.
constexpr LPARAM kLineRegistered = 2;
constexpr LPARAM kLineSystemDefault = 5;
// Lamp events of the queue status.
constexpr int kLampIdle = 30;
constexpr int kLampQueue = 34;
constexpr int kLampQueueThreshold = 35;

// MyInit and MyFinal both walk this table, so an id added here is registered and unregistered
// alike; it also needs a case in ProcessMessage, whose default ignores the message.
constexpr MSGID kHandledIds[] = {BROAD_MSG_LINE_STATE_CHANGE,     kAcdSyncStatus,
                                 PHONE_MSG_HOTELING_STATUS_UPDATE, PHONE_MSG_CALL_CENTER_STATUS,
                                 PHONE_MSG_ACD_STATUS_UPDATE,      PHONE_MSG_ACD_ACTION_RESULT};

int OnCallCenterMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CallCenterController::GetInstance()->ProcessMessage(msg);
    return 0;
}

// The extra data as text: exactly its size, up to a NUL within it.
std::string ExtraText(const ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    if (data == nullptr || msg.GetExtraSize() <= 0) return {};
    const std::size_t size = static_cast<std::size_t>(msg.GetExtraSize());
    // The search is bounded by the size, so data without a NUL is taken whole and nothing past it
    // is read: the 5 bytes "ab", NUL, "cd" give "ab".
    const void* nul = std::memchr(data, '\0', size);
    return std::string(data, nul != nullptr ? static_cast<const char*>(nul) - data : size);
}

// The size passed does not count a terminating NUL, so a receiver has to go by the size, as
// ExtraText does.
void NotifyText(MSGID id, WPARAM wParam, LPARAM lParam, const std::string& text) {
    OrvMsgHandler_NotifyAppEx(false, id, wParam, lParam, static_cast<int>(text.size()), text.data());
}

// The cast is unchecked and rests on the type number alone: calling Set_ACDType with 2 on an
// object of another class would make it invalid.
ACDModel* BroadSoftModel(CACDModelBase* model) {
    return model != nullptr && model->Get_ACDType() == ACD_TYPE_BROADSOFT ? static_cast<ACDModel*>(model) : nullptr;
}

}  // namespace

CallCenterController* CallCenterController::m_pInst = nullptr;

CallCenterController* CallCenterController::GetInstance() {
    if (m_pInst == nullptr) {
        // The pointer is stored before MyInit runs, so a GetInstance call made during the set-up
        // gets this object instead of building a second one.
        m_pInst = new CallCenterController;
        m_pInst->m_bACDAfterHoteling = false;
        m_pInst->m_bHotelingAfterACD = false;
        m_pInst->MyInit();
    }
    return m_pInst;
}

CallCenterController::~CallCenterController() { MyFinal(); }

void CallCenterController::MyInit() {
    m_bACDAfterHoteling = false;
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    // Models that already exist are kept; after MyFinal both pointers are null, so a new MyInit
    // builds them again. Without an account list the number is -1.
    if (m_pACDModel == nullptr) SetACDModelByAccID(accounts != nullptr ? accounts->acd_account_id() : -1);
    if (m_pHotelingModel == nullptr) m_pHotelingModel = new HotelingModel;
    for (const MSGID id : kHandledIds) OrvMsgHandler_RegisterMsgHandle(id, id, OnCallCenterMessage);
}

void CallCenterController::MyFinal() {
    // The timer goes first because its handler is a member that works on this object's state.
    m_timerHoteling.KillTimer();
    delete m_pACDModel;
    m_pACDModel = nullptr;
    delete m_pHotelingModel;
    m_pHotelingModel = nullptr;
    for (const MSGID id : kHandledIds) OrvMsgHandler_UnregisterMsgHandle(id, id, OnCallCenterMessage);
}

void CallCenterController::SetACDModelByAccID(int account) {
    // The old model dies here with its agent state, reason and queue status, so a pointer taken
    // from GetAcdModel earlier must not be used after this call.
    delete m_pACDModel;
    // Server type 2 with BSFTActive nonzero gives ACDModel; type 2 with BSFTActive 0, or another
    // server type, gives the Cosmocom model.
    if (!callcenter_account_exists(account))
        m_pACDModel = new CACDModelBase;
    else if (configParser_GetConfigInt(configParser_GetAccountConfigName("AccountSIPServerType", account)) == 2 &&
             configParser_GetConfigInt("BSFTActive") != 0)
        m_pACDModel = new ACDModel;
    else
        m_pACDModel = new CACDModelCosmocom;
    m_pACDModel->SetAccountId(account);
}

// "On" means that an account is assigned to the model, not that the agent is logged on;
// GetAcdStatus tells the latter.
bool CallCenterController::IsACDOn() const { return m_pACDModel != nullptr && m_pACDModel->GetAccountId() != -1; }

bool CallCenterController::IsHotelingOn() const {
    return m_pHotelingModel != nullptr && m_pHotelingModel->GetAccountId() != -1;
}

int CallCenterController::GetHotelingStatus() const {
    return m_pHotelingModel != nullptr ? m_pHotelingModel->GetStatus() : -1;
}

// The fallback 0 makes the switches below, which compare with 1, read as off while no account runs
// ACD, and makes the show time 0.
int CallCenterController::AcdAccountInt(const char* key) const {
    if (!IsACDOn()) return 0;
    return configParser_GetConfigInt(configParser_GetAccountConfigName(key, m_pACDModel->GetAccountId()));
}

bool CallCenterController::IsQueueStatusOn() const { return AcdAccountInt("AccountEnableQueueStatus") == 1; }
bool CallCenterController::IsEnableQueueStatusLightOn() const {
    return AcdAccountInt("AccountEnableQueueStatusLight") == 1;
}
bool CallCenterController::IsCallInfoOn() const { return AcdAccountInt("AccountEnableCallInfo") == 1; }
int CallCenterController::GetCallInfoShowTime() const { return AcdAccountInt("AccountShowCallInfoTime"); }
bool CallCenterController::IsEmergencyEscalationOn() const {
    return AcdAccountInt("AccountEnableEmergencyEscalation") == 1;
}
bool CallCenterController::IsDispCodeOn() const { return AcdAccountInt("AccountEnableDiapositionCode") == 1; }
bool CallCenterController::IsTraceOn() const { return AcdAccountInt("AccountEnableOriginatedTrace") == 1; }

void CallCenterController::SendHotelingLogout() {
    if (m_pHotelingModel == nullptr) return;
    hoteling_Request request;
    request.m_eStatus = 0;
    m_pHotelingModel->ReqChangeHotelingStatus(request);
}

// True means only that a request went out. The outcome arrives later as a message, through
// OnHotelingStatus for a guest log-in and through the agent-state reports for ACD.
bool CallCenterController::Login(ACDLogin& login) {
    CALLCENTER_LOG(" CallCenterController::Login\n");
    if (!login.m_bACD) {
        hoteling_Request request;
        request.m_strUserId = login.m_strUserId;
        request.m_strPassword = login.m_strPassword;
        request.m_eStatus = 1;
        request.m_bAutoLogin = login.m_bRemember;
        int account = -1;
        bool sent = false;
        if (m_pHotelingModel != nullptr) {
            sent = m_pHotelingModel->ReqChangeHotelingStatus(request);
            account = m_pHotelingModel->GetAccountId();
        }
        // Leaving here keeps the timer unarmed and the ACD model untouched when nothing was sent,
        // so no timeout is reported for a request that never left.
        if (!sent) return false;
        m_timerHoteling.SetTimer(kHotelingTimeoutMs, nullptr, this,
                                 static_cast<ORV_MsgQueueHelper::MsgHandler>(&CallCenterController::OnTimeoutMessage));
        // When the hoteling account also runs ACD, the ACD log-in has to wait for the guest
        // log-in. The model is replaced now, and m_bACDAfterHoteling makes OnHotelingStatus send
        // the request when the next hoteling report comes.
        if (account != -1 &&
            configParser_GetConfigInt(configParser_GetAccountConfigName("AccountEnableACD", account)) == 1 &&
            m_pACDModel != nullptr) {
            CALLCENTER_LOG("later login ACD!\n");
            SetACDModelByAccID(account);
            m_bACDAfterHoteling = true;
        }
        return true;
    }
    if (m_pACDModel == nullptr) return false;
    // Only the Cosmocom model needs the block and returns 0 without it. Fill keeps 99 characters
    // of each text, so a password of 120 loses its last 21.
    if (m_pACDModel->Get_ACDType() == ACD_TYPE_COSMOCOM) {
        acd_accout block;
        block.Fill(login.m_strUserId, login.m_strPassword);
        return m_pACDModel->ReqLogin(&block) != 0;
    }
    return m_pACDModel->ReqLogin(nullptr) != 0;
}

// Hoteling is logged out only once the agent is logged off. If the model still holds AS_AVAILABLE
// after the request, m_bHotelingAfterACD defers the guest log-out to OnAcdSyncStatus; a plain
// model starts at AS_LOGOFF, so there the guest log-out goes out at once.
bool CallCenterController::Logout() {
    ACD_STATUS state = AS_LOGOFF;
    if (m_pACDModel != nullptr) {
        m_pACDModel->ReqChangeACDStatus(AA_LOGOUT);
        state = m_pACDModel->GetAcdStatus();
    }
    if (m_pHotelingModel != nullptr) {
        if (state == AS_LOGOFF)
            SendHotelingLogout();
        else
            m_bHotelingAfterACD = true;
    }
    return true;
}

int CallCenterController::OnTimeoutMessage(ORV_MsgQueueHelper::msgObject&) {
    CALLCENTER_LOG("CallCenterController::OnTimeoutMessage:Hoteling Login!\n");
    m_timerHoteling.KillTimer();
    // Clearing the flag cancels the ACD log-in tied to this guest log-in, so a report that arrives
    // late does not start it.
    m_bACDAfterHoteling = false;
    OrvMsgHandler_NotifyApp(false, HOTELING_TIMEOUT, 0, 0);
    return 1;
}

int CallCenterController::ProcessMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CALLCENTER_LOG("ACD Controller ProcessMessage(%d),objMessage.wParam(%d)\n", static_cast<int>(msg.message),
                   static_cast<int>(msg.wParam));
    switch (msg.message) {
        case kAcdSyncStatus:
            OnAcdSyncStatus(msg);
            break;
        case BROAD_MSG_LINE_STATE_CHANGE:
            OnLineStateChange(msg);
            break;
        case PHONE_MSG_ACD_STATUS_UPDATE:
            CALLCENTER_LOG("PHONE_MSG_ACD_STATUS_UPDATE Status(%d)\n", static_cast<int>(msg.lParam));
            if (m_pACDModel != nullptr && m_pACDModel->Get_ACDType() == ACD_TYPE_COSMOCOM) {
                // The state is stored before the notification, so a receiver that asks for the
                // status finds the new one. The account comes from the model, not from the
                // message.
                m_pACDModel->SetStatus(static_cast<ACD_STATUS>(msg.lParam));
                OrvMsgHandler_NotifyApp(false, ACD_STATUS_UPDATE_TO_UI, m_pACDModel->GetAccountId(), msg.lParam);
            }
            break;
        case PHONE_MSG_ACD_ACTION_RESULT:
            CALLCENTER_LOG("PHONE_MSG_ACD_ACTION_RESULT Result(%d)\n", static_cast<int>(msg.lParam));
            if (m_pACDModel != nullptr && m_pACDModel->Get_ACDType() == ACD_TYPE_COSMOCOM)
                OrvMsgHandler_NotifyApp(false, ACD_ACTION_RESULT, m_pACDModel->GetAccountId(), msg.lParam);
            break;
        case PHONE_MSG_HOTELING_STATUS_UPDATE:
            OnHotelingStatus(msg);
            break;
        case PHONE_MSG_CALL_CENTER_STATUS:
            OnQueueStatus(msg);
            break;
        default:
            break;
    }
    return 0;
}

void CallCenterController::OnAcdSyncStatus(ORV_MsgQueueHelper::msgObject& msg) {
    // There is one ACD model for the whole phone, so a report for another account must not change
    // its state.
    if (m_pACDModel == nullptr || static_cast<int>(msg.wParam) != m_pACDModel->GetAccountId()) return;
    m_pACDModel->SetStatus(static_cast<ACD_STATUS>(msg.lParam));
    std::string reason = ExtraText(msg);
    ACDModel* broadsoft = BroadSoftModel(m_pACDModel);
    if (broadsoft != nullptr) {
        // The model keeps the code, while the notification carries the name. The map is read again
        // before the look-up so that the name matches the present account file; with another kind
        // of model the text goes out as received.
        broadsoft->SetCurReason(reason);
        broadsoft->GetReasonMap();
        reason = broadsoft->GetReasonCodeNameByCode(reason);
    }
    NotifyText(ACD_STATE_CHANGED, msg.wParam, msg.lParam, reason);
    // Second half of a deferred Logout: the guest is logged out on the first report that shows the
    // agent logged off, and the flag is cleared so that it happens once.
    if (m_bHotelingAfterACD && m_pACDModel->GetAcdStatus() == AS_LOGOFF) {
        SendHotelingLogout();
        m_bHotelingAfterACD = false;
    }
    if (broadsoft == nullptr) return;
    const bool queueStatusOn = IsQueueStatusOn();
    // Subscribes when ProcessAfterLogin has armed it, or when an agent is logged on with the
    // feature enabled but no queue state known. With state 1 and queue state -1 it subscribes;
    // once a report has set the queue state to 1, further agent reports do not.
    if (broadsoft->IsSubscribeOnNextState() ||
        (broadsoft->GetQueueStatus()->m_eStatus == kQueueStateUnknown && broadsoft->GetAcdStatus() != AS_LOGOFF &&
         queueStatusOn)) {
        broadsoft->ReqQueueStatus(true);
        broadsoft->ClearSubscribeOnNextState();
    }
    if (broadsoft->GetAcdStatus() == AS_LOGOFF && queueStatusOn) {
        // Unsubscribing also resets the queue state to unknown, which lets the next log-on
        // subscribe again through the condition above.
        broadsoft->ReqQueueStatus(false);
        if (IsEnableQueueStatusLightOn()) {
            ledlamp::ledlamp_PostEvent(kLampQueue, false);
            ledlamp::ledlamp_PostEvent(kLampQueueThreshold, false);
            ledlamp::ledlamp_PostEvent(kLampIdle, true);
        }
    }
}

void CallCenterController::OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg) {
    const int account = static_cast<int>(msg.wParam);
    if (!callcenter_account_exists(account)) return;
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    const bool usable = msg.lParam == kLineRegistered || msg.lParam == kLineSystemDefault;
    CALLCENTER_LOG("bAccountOldUsable = %d\n", usable ? 1 : 0);
    if (m_pACDModel != nullptr && account == m_pACDModel->GetAccountId() && !usable) {
        // The log-out has to be requested before SetACDModelByAccID deletes the model that holds
        // the account; the 0 in the notification is AS_LOGOFF.
        m_pACDModel->ReqChangeACDStatus(AA_LOGOUT);
        OrvMsgHandler_NotifyApp(false, ACD_STATE_CHANGED, account, 0);
        SetACDModelByAccID(-1);
    }
    if (m_pHotelingModel != nullptr && account == m_pHotelingModel->GetAccountId() && !usable) {
        SendHotelingLogout();
        OrvMsgHandler_NotifyApp(false, HOTELING_STATUS_CHANGED, account, 0);
        // Unlike the ACD model, the hoteling model is kept and only loses its account; -1 frees it
        // for the next usable line below.
        m_pHotelingModel->SetAccountId(-1);
    }
    // A free model goes to the first usable account whose ACD switch is on, and later accounts do
    // not displace it. The notification is sent even if the switch is off, then with account -1.
    if (m_pACDModel != nullptr && m_pACDModel->GetAccountId() == -1 && usable) {
        const bool acd = accounts->acd_switch(account);
        CALLCENTER_LOG("acd:%d,accountusable : %d\n", acd ? 1 : 0, 1);
        if (acd) SetACDModelByAccID(account);
        OrvMsgHandler_NotifyApp(false, ACD_STATE_CHANGED, m_pACDModel->GetAccountId(), 0);
    }
    if (m_pHotelingModel != nullptr && m_pHotelingModel->GetAccountId() == -1 && usable) {
        const bool hoteling = accounts->hoteling_switch(account);
        CALLCENTER_LOG("Hoteling:%d,accountusable : %d\n", hoteling ? 1 : 0, 1);
        if (hoteling) m_pHotelingModel->SetAccountId(account);
        OrvMsgHandler_NotifyApp(false, HOTELING_STATUS_CHANGED, m_pHotelingModel->GetAccountId(), 0);
    }
}

void CallCenterController::OnHotelingStatus(ORV_MsgQueueHelper::msgObject& msg) {
    CALLCENTER_LOG("HOTELING_STATUS_UPDATE Status(%d)\n", static_cast<int>(msg.wParam));
    m_timerHoteling.KillTimer();
    if (m_pHotelingModel != nullptr) {
        // In this message wParam is the hoteling state, not an account, so the account for the
        // notification comes from the model: state 1 goes out as (account, 1, name).
        m_pHotelingModel->SetStatus(static_cast<HOTELING_STATUS>(msg.wParam));
        const std::string name = ExtraText(msg);
        CALLCENTER_LOG("strDispalyName = %s\n", name.c_str());
        m_pHotelingModel->SetDisPlayName(name);
        NotifyText(HOTELING_STATUS_CHANGED, m_pHotelingModel->GetAccountId(), static_cast<LPARAM>(msg.wParam), name);
    }
    // The ACD log-in that Login put off is sent now, and the flag is cleared so that later
    // hoteling reports do not repeat it.
    if (m_bACDAfterHoteling) {
        if (m_pACDModel != nullptr) m_pACDModel->ReqLogin(nullptr);
        m_bACDAfterHoteling = false;
    }
}

void CallCenterController::OnQueueStatus(ORV_MsgQueueHelper::msgObject& msg) {
    const std::string body = ExtraText(msg);
    CALLCENTER_LOG("QUEUE STAUS CHANGE\n");
    CALLCENTER_LOG("the xml info: %s\n", body.c_str());
    ACDModel* broadsoft = BroadSoftModel(m_pACDModel);
    // The order matters: the body is parsed only for a logged-on agent, so a report that arrives
    // after log-off cannot overwrite the reset queue status.
    if (broadsoft == nullptr || broadsoft->GetAcdStatus() == AS_LOGOFF || !broadsoft->ProcessQueueStatusXml(body))
        return;
    const int state = broadsoft->GetQueueStatus()->m_eStatus;
    CALLCENTER_LOG("the queue Status is %d\n", state);
    OrvMsgHandler_NotifyAppEx(false, ACD_QUEUE_STATUS_CHANGED, msg.wParam, state, 0, nullptr);
    // The lamp switch governs the lamps alone; the notification above has gone out in either case.
    if (!IsEnableQueueStatusLightOn()) return;
    if (state == kQueueStateThresholdExceeded) {
        CALLCENTER_LOG("QUEUE_THRESHOLD_EXCEEDED\n");
        ledlamp::ledlamp_PostEvent(kLampQueue, false);
        ledlamp::ledlamp_PostEvent(kLampQueueThreshold, true);
    } else {
        ledlamp::ledlamp_PostEvent(kLampQueue, true);
    }
}
