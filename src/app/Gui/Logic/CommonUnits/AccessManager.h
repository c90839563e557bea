#pragma once
// Consent to remote control. Calls placed from outside (PHONE_MSG_MAKE_CALL) and action-URI
// commands (0x30017, 0x30020, 0x30021) go ahead while "AURIShowMsgBoxEnable" is 0; otherwise the
// first one is held and the user asked on the idle screen, and one that comes while a request
// waits for the answer, or during a call, is dropped. Consent switches the question off for good
// ("AURIShowMsgBoxEnable" 0, an empty "AURILimitIP" becomes "any") and posts the held request to
// "app_ziRazod" again. Main thread only.
#include "ORVLib/_chString.h"
#include "orv_msg.h"

namespace NS_CU {

// A held request, and the display name current when it came.
struct ActionURIMsg {
    using Text = ORV_StringHelper::chReferenceStringT<char>;

    int id = 0;
    int wParam = 0;
    int lParam = 0;
    Text text;
    Text assistText;
};

class CAccessManager {
public:
    static CAccessManager* GetInstance();

    // 1: the request may be carried out now; 0: held or dropped.
    int ProcessMsg(ORV_MsgQueueHelper::msgObject& msg);
    // The user's answer for the held request; the request is cleared either way.
    void SetPermissions(int allow);
    // A held make-call request whose call takes its name from "DisplayNameValue" keeps the value
    // current now, and writes it back when it is released.
    void CacheAssistData(ActionURIMsg& msg);
    void RestoreAssistData(const ActionURIMsg& msg);
    void Clear();
    // A held request still has to be shown to the user.
    bool IsDelayNotify() const { return m_iDelayNotify == 1; }
    void ClearDelayNotifyFlag() { m_iDelayNotify = 0; }

private:
    CAccessManager() = default;

    int m_iWaiting = 0;
    int m_iDelayNotify = 0;
    ActionURIMsg m_msg;
};

}  // namespace NS_CU
