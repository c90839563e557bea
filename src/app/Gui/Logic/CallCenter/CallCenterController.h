#pragma once
// The call centre's singleton: owns one ACD model (chosen by the ACD account and its server type)
// and the hoteling model, turns the SIP program's reports and the line-state and feature-
// synchronisation messages into model changes and notifications, runs the 5000 ms hoteling log-in
// timer and offers log-in, log-out and the feature switches. Main thread only.
#include <string>

#include "ACDModelBase.h"
#include "HotelingModel.h"
#include "orv_thread.h"

class CallCenterController : public ORV_MsgQueueHelper::chMsgProcesser {
public:
    static constexpr int kHotelingTimeoutMs = 5000;

    static CallCenterController* GetInstance();

    // Chooses the ACD model, creates the hoteling model and registers the six message ids.
    void MyInit();
    // Deletes both models and unregisters the ids.
    void MyFinal();

    // Replaces the ACD model by the kind the account asks for (plain for an unknown account).
    void SetACDModelByAccID(int account);
    CACDModelBase* GetAcdModel() const { return m_pACDModel; }
    HotelingModel* GetHotelingModel() const { return m_pHotelingModel; }

    bool IsACDOn() const;
    bool IsHotelingOn() const;
    int GetHotelingStatus() const;

    bool IsQueueStatusOn() const;
    bool IsEnableQueueStatusLightOn() const;
    bool IsCallInfoOn() const;
    int GetCallInfoShowTime() const;
    bool IsEmergencyEscalationOn() const;
    bool IsDispCodeOn() const;
    bool IsTraceOn() const;

    bool Login(ACDLogin& login);
    bool Logout();

    int OnTimeoutMessage(ORV_MsgQueueHelper::msgObject& msg);
    int ProcessMessage(ORV_MsgQueueHelper::msgObject& msg);

private:
    CallCenterController() = default;
    ~CallCenterController() override;

    // The per-account key of the ACD model's account; 0 without an ACD account.
    int AcdAccountInt(const char* key) const;
    void SendHotelingLogout();

    void OnAcdSyncStatus(ORV_MsgQueueHelper::msgObject& msg);
    void OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg);
    void OnHotelingStatus(ORV_MsgQueueHelper::msgObject& msg);
    void OnQueueStatus(ORV_MsgQueueHelper::msgObject& msg);

    CACDModelBase* m_pACDModel = nullptr;
    HotelingModel* m_pHotelingModel = nullptr;
    ORV_MsgQueueHelper::chThreadTimer m_timerHoteling;
    bool m_bACDAfterHoteling = false;
    bool m_bHotelingAfterACD = false;

    static CallCenterController* m_pInst;
};
