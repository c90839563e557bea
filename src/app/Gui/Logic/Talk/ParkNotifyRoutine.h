#pragma once
// Call state 16: the notice of a call parked on the server against the user's own extension. It
// shows who is parked, reminds the user with a short tone every 15 s while it has the focus (when
// configured), and retrieves the call with one action or key. There is no call of its own to hang
// up. Main thread only.
#include <string>

#include "BaseRoutine.h"
#include "CallParkInterface.h"

class CParkNotifyRoutine : public CBaseRoutine {
public:
    // Starts the reminder with "CallParkRingNotifyType" and "BSFTActive" both set.
    CParkNotifyRoutine();
    ~CParkNotifyRoutine() override;

    // The data is null or the DataParkNotify to show; its texts are copied.
    void AfterRoutineCreate(void* data) override;
    // Nothing: the notice's call id is its account's id.
    void EndCall() override {}
    // The reminder sounds when the notice gains the focus.
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject&, bool&) override { return false; }
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return true; }
    // The park record (DataParkNotify).
    void* GetDataToUI() override { return &m_dataParkNotify; }
    SESSION_STATE GetHostSessionState() override { return SESSION_PARK_NOTIFY; }
    bool BeAllowTransferTo() override { return false; }
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // The off-hook keys open an empty dialling screen beside the notice; false, so the key is
    // handled as usual too.
    bool ProcessChannelKey(int key, bool& refresh) override;

    // Retrieves the call parked against the account's own registration name and closes the
    // notice; without network the notice turns into the finished screen instead.
    void RetrievePark();
    // The reminder tone, for the focused notice only.
    void PalyNotifyAlert();
    void SetNotifyAlertTimer();
    void CancelNotifyAlertTimer();

protected:
    void CancelAllTimers() override;

    int m_iNotifyAlertTimer;
    DataParkNotify m_dataParkNotify;

private:
    // The reminder is configured.
    static bool NotifyAlertOn();
};
