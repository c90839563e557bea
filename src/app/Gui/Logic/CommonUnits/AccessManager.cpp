// Consent to remote control (see AccessManager.h).
#include "AccessManager.h"

#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "CommonUnitsSeam.h"
#include "knobstore.h"
#include "ua/core/sipua_msg_ids.h"
#include "uistub_screens.h"
#include "uistub_window.h"

namespace NS_CU {
namespace {

// Decides whether a request from outside may run now, and keeps one in m_msg while the user is
// asked. ProcessMsg passes, drops or holds a request; SetPermissions takes the answer and, on
// consent, posts the held one to the phone queue again. Consent sets "AURIShowMsgBoxEnable" to 0
// before that post, so the request passes ProcessMsg on its second way instead of raising the
// question again. The functions at the end forward to the one manager.
constexpr MSGID PHONE_MSG_ACTION_URI = 0x30017;
constexpr MSGID PHONE_MSG_ACTION_URI_REQUEST = 0x30020;
constexpr MSGID PHONE_MSG_ACTION_URI_REQUEST_EX = 0x30021;
constexpr char kPhoneQueue[] = "app_ziRazod";

bool IsRemoteRequest(MSGID id) {
    return id == PHONE_MSG_MAKE_CALL || id == PHONE_MSG_ACTION_URI || id == PHONE_MSG_ACTION_URI_REQUEST ||
           id == PHONE_MSG_ACTION_URI_REQUEST_EX;
}

// The make-call encodings whose call takes its display name from "DisplayNameValue".
bool TakesDisplayName(const ActionURIMsg& msg) {
    if (static_cast<MSGID>(msg.id) != PHONE_MSG_MAKE_CALL) return false;
    // Both ranges include their ends, and 1000 lies between them: 999 and 1001 take the display
    // name, 1000 does not.
    return (msg.wParam >= 91 && msg.wParam <= 999) || (msg.wParam >= 1001 && msg.wParam <= 1999);
}

bool SessionExists() {
    const commonunitsx_talk_t* talk = commonunits_talk();
    // Without the call logic's table no session is assumed, so a request is not dropped for that
    // reason.
    return talk != nullptr && talk->session_exist(false);
}

// The extra data as text: up to its first NUL.
ActionURIMsg::Text ExtraText(const ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    const int size = msg.GetExtraSize();
    if (data == nullptr || size <= 0) return ActionURIMsg::Text();
    // The size bounds the scan, since the data need not end with a NUL.
    int length = 0;
    while (length < size && data[length] != '\0') ++length;
    return ActionURIMsg::Text(data, length);
}

}  // namespace

CAccessManager* CAccessManager::GetInstance() {
    static CAccessManager manager;
    return &manager;
}

int CAccessManager::ProcessMsg(ORV_MsgQueueHelper::msgObject& msg) {
    // Messages of other kinds are not subject to consent and go ahead.
    if (!IsRemoteRequest(msg.message)) return 1;
    COMMONUNITS_LOG(6, "CAccessManager::ProcessMsg:0X%x, wParam:%d, lParam:%d\n", static_cast<unsigned>(msg.message),
                    static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    if (configParser_GetConfigInt("AURIShowMsgBoxEnable") == 0) {
        COMMONUNITS_LOG(6, "CAccessManager: Allow to Remote Control !\n");
        return 1;
    }
    if (m_iWaiting == 1 || SessionExists()) {
        COMMONUNITS_LOG(6, "CAccessManager: Ignore Request On Waiting Authorization !\n");
        return 0;
    }
    m_iDelayNotify = 1;
    m_msg.id = static_cast<int>(msg.message);
    m_msg.wParam = static_cast<int>(msg.wParam);
    m_msg.lParam = static_cast<int>(msg.lParam);
    m_msg.text = ExtraText(msg);
    // The display name is kept with the request because the setting can change while the user
    // decides.
    CacheAssistData(m_msg);
    if (UIManager_IsInIdle()) {
        IdleScreenUI_PopupRemoteControlMessage();
        m_iWaiting = 1;
        m_iDelayNotify = 1;
    } else {
        // Away from the idle screen the question is not raised here. m_iDelayNotify stays 1, so
        // accessCtr_NeedRequest reports that the user has still to be asked.
        UIManager_ReturnToIdle(false);
    }
    return 0;
}

void CAccessManager::SetPermissions(int allow) {
    // An answer counts as consent only while a question is open. A refusal, or an answer with none
    // open, just clears the state below.
    if (m_iWaiting == 1 && allow != 0) {
        // A limit that is already set is kept; only an empty one is filled in.
        if (configParser_GetConfigString("AURILimitIP").empty()) configParser_SetConfigString("AURILimitIP", "any");
        configParser_SetConfigInt("AURIShowMsgBoxEnable", 0);
        // Written back before the post, so the name is in place when the call is made.
        RestoreAssistData(m_msg);
        const HTHREAD phone = msgGetThreadByName(kPhoneQueue);
        // One more than the text length, to send the closing NUL: "abc" goes out as 4 bytes, an
        // empty text as 1.
        msgPostMsgToThreadEx(phone, static_cast<MSGID>(m_msg.id), m_msg.wParam, m_msg.lParam,
                             m_msg.text.GetLength() + 1, static_cast<const char*>(m_msg.text));
    }
    // Comes after the post, which still reads m_msg.
    Clear();
    m_iWaiting = 0;
}

void CAccessManager::CacheAssistData(ActionURIMsg& msg) {
    if (TakesDisplayName(msg)) msg.assistText = configParser_GetConfigString("DisplayNameValue").c_str();
}

void CAccessManager::RestoreAssistData(const ActionURIMsg& msg) {
    if (TakesDisplayName(msg))
        configParser_SetConfigString("DisplayNameValue", static_cast<const char*>(msg.assistText));
}

void CAccessManager::Clear() { m_msg = ActionURIMsg(); }

}  // namespace NS_CU

bool accessCtr_Process(void* msg) {
    if (msg == nullptr) return false;
    // True lets the caller carry out the request; held and dropped requests both give false.
    return NS_CU::CAccessManager::GetInstance()->ProcessMsg(*static_cast<ORV_MsgQueueHelper::msgObject*>(msg)) == 1;
}

void accessCtr_SetPermissions(bool allow) { NS_CU::CAccessManager::GetInstance()->SetPermissions(allow ? 1 : 0); }

bool accessCtr_NeedRequest() { return NS_CU::CAccessManager::GetInstance()->IsDelayNotify(); }

void accessCtr_ClearDelayNotifyFlag() { NS_CU::CAccessManager::GetInstance()->ClearDelayNotifyFlag(); }

// The idle screen's answer to the pop-up (uistub_screens.h), found by it at run time.
extern "C" __attribute__((visibility("default"))) void uistub_remote_control_answer(bool allow) {
    accessCtr_SetPermissions(allow);
}
