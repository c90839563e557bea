// The talk-logic manager's admission of incoming calls: the checks that answer the SIP program's
// PHONE_MSG_CALL_INCOME, the forward and refusal rules, and the history of calls that never rang.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "Account.h"
#include "AccountManager.h"
#include "ActionURInterface.h"
#include "BroadSoftSCAInterface.h"
#include "CallInfo.h"
#include "CallLogInterface.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "DirectoryInterface.h"
#include "FinishedRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "XmlBrowserInterface.h"
#include "knobstore.h"
#include "modFWD_DND.h"
#include "orv_trace.h"

using ORV_MsgQueueHelper::msgObject;

namespace {

// Replies to PHONE_MSG_CALL_INCOME besides the configured refuse codes.
constexpr int kReplyNoCallerRecord = -1;
// Differs from a refuse code: the busy forward has already dealt with the call, so nothing is left
// to refuse.
constexpr int kReplyBusyForwarded = 0;
constexpr int kReplyAdmitted = 1;
constexpr int kReplyUnknownAccount = 404;
// A configured refuse code outside the statuses that end a call gets this one instead.
constexpr int kFallbackRefuseCode = 486;
// SIP statuses from 300 to 699 are the final ones other than success, so a code in this range ends
// the call.
constexpr int kLowestRefuseCode = 300;
constexpr int kHighestRefuseCode = 699;
// The shared-line kind whose calls take an appearance index.
constexpr int kBLATypeSCA = 1;
// The answer-after text of an intercom call.
constexpr char kIntercomAnswerAfter[] = "0";

// The configured refuse code of the key, or 486 when it names no final refusal.
int RefuseCode(const char* key) {
    // A configured 603 is used as it stands, while 200 or 0 becomes 486. Without the range test a
    // setting of 0 or 1 would be read as "forwarded" or "admitted".
    const int code = configParser_GetConfigInt(key);
    return code >= kLowestRefuseCode && code <= kHighestRefuseCode ? code : kFallbackRefuseCode;
}

// The caller record of the message: at most its own size is copied into a zeroed record and each
// text that is read is terminated within its field.
sipua_ext_user_info_t ReadCallerRecord(const msgObject& msg) {
    // The zeroed record makes fields that a short message does not reach read as empty or 0.
    sipua_ext_user_info_t caller{};
    // The size must be positive, which ProcessIncomingCall checks first. A negative one would turn
    // into a huge size_t, and the copy would run past the message.
    std::memcpy(&caller, msg.GetExtraData(), std::min<std::size_t>(msg.GetExtraSize(), sizeof caller));
    for (char* field : {caller.caller.display_name, caller.caller.user, caller.caller.host, caller.auto_answer})
        field[sizeof caller.auto_answer - 1] = '\0';
    // The loop above knows only a char pointer and uses one size for all four fields, so it is
    // right only while they are equally long. A change to the record breaks the build here.
    static_assert(sizeof caller.caller.display_name == sizeof caller.auto_answer &&
                      sizeof caller.caller.user == sizeof caller.auto_answer &&
                      sizeof caller.caller.host == sizeof caller.auto_answer,
                  "the texts read are 100 bytes each");
    return caller;
}

int LocalTime() { return static_cast<int>(std::time(nullptr)); }

std::string SipAddress(const std::string& user, const std::string& host) { return "sip:" + user + "@" + host; }

}  // namespace

// Runs the checks in a fixed order, and the first that applies decides the reply: blacklist,
// forward always, then do-not-disturb, intercom and call waiting together. A call that passes them
// all gets a session and starts to ring.
int CTalklogicManager::ProcessIncomingCall(msgObject& msg) {
    if (msg.GetExtraData() == nullptr || msg.GetExtraSize() <= 0) {
        orvErrorMessage(false, "TalklogicManager", __LINE__, "false");
        return kReplyNoCallerRecord;
    }
    const int callId = static_cast<int>(msg.wParam);
    const int accountId = static_cast<int>(msg.lParam);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(accountId);
    if (account == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK]TalkLogic: Call income with invalid lineid(%d), Ignor.\n", accountId);
        return kReplyUnknownAccount;
    }
    sipua_ext_user_info_t caller = ReadCallerRecord(msg);
    const char* number = caller.caller.user;
    // Comes before the forward rules, so a blacklisted caller is not forwarded either. This
    // refusal leaves no history entry.
    if (Directory_IsBlackContact(number)) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK]Refuse incoming call if number in blacklist!!\n");
        return RefuseCode("NormalRefuseCode");
    }
    // A caller that inhibits diversion skips this forward, and the call goes on to the checks
    // below.
    if (caller.diversion_inhibited != 1 && ProcessCallForward(account, callId, FWD_TYPE_ALWAYS)) {
        SaveNoTalkingCallLog(account, &caller, CT_FORWARDED, callId, FWD_TYPE_ALWAYS);
        return RefuseCode("FWDRefuseCode");
    }
    // Only the exact text "0" counts as intercom. An empty text or "5" is treated as an ordinary
    // call.
    const bool intercom = std::strcmp(caller.auto_answer, kIntercomAnswerAfter) == 0;
    const bool refuseIntercom = intercom && IsRefuseIntercomCall();
    // An emergency caller gets through do-not-disturb, though the intercom and call-waiting checks
    // still apply.
    const bool refuseByDND = RefuseCallByDNDOn(account) && !CommonUnits_IsIncomingEmergency(number);
    TALK_LOG(LOGSINK_NORMAL, "bDNDToRefuse bRefuseCall [%d][%d]\n", refuseByDND ? 1 : 0, refuseIntercom ? 1 : 0);
    CSessionManager* sessions = CSessionManager::GetInstance();
    // The new call has no session yet, so any session counted here belongs to an earlier call.
    const bool refuseWaiting = configParser_GetConfigInt("CallWaitingSwitch") == 0 && sessions->GetSessionListSize(true) > 0;
    if (refuseByDND || refuseIntercom || refuseWaiting) {
        // Whatever the reason for refusing, a busy forward is tried first. The call is turned away
        // only if none is set up or the request fails.
        if (ProcessCallForward(account, callId, FWD_TYPE_BUSY)) {
            SaveNoTalkingCallLog(account, &caller, CT_FORWARDED, callId, FWD_TYPE_BUSY);
            return kReplyBusyForwarded;
        }
        // When several reasons hold, do-not-disturb comes first and decides the code. It and call
        // waiting record a missed call, a refused intercom call does not.
        if (refuseByDND) {
            TALK_LOG(LOGSINK_NORMAL, "DND is On just refuse incoming call\n");
            SaveNoTalkingCallLog(account, &caller, CT_MISSED, callId, 0);
            return RefuseCode("DNDRefuseCode");
        }
        if (refuseIntercom) {
            TALK_LOG(LOGSINK_NORMAL, "refuse intercom incoming call\n");
            return RefuseCode("NormalRefuseCode");
        }
        TALK_LOG(LOGSINK_NORMAL, "Callwaiting is Off just refuse incoming call\n");
        SaveNoTalkingCallLog(account, &caller, CT_MISSED, callId, 0);
        return RefuseCode("NormalRefuseCode");
    }
    if (IsRefuseBLACall(account)) return RefuseCode("NormalRefuseCode");

    // Finished sessions are closed before the hold test and the session count below, so that a
    // screen still showing an ended call does not affect who gets the focus.
    sessions->ExitSession<CFinishedRoutine>();
    StopAutoRedial();
    xmlbrowser_HideXmlBrowser(true);
    auto* callInfo = new CCallInfo;
    callInfo->m_iCallType = CT_RECEIVED;
    callInfo->m_iStartTime = LocalTime();
    callInfo->m_iCallId = callId;
    callInfo->m_pAccount = account;
    callInfo->m_bIntercom = intercom;
    if (callInfo->GetBLAType() == kBLATypeSCA) {
        callInfo->m_iBLAIndex = bsSCA_GetFirstFreeIndex(accountId);
        TALK_LOG(LOGSINK_NORMAL, "incoming call get free bla index (%d)\n", callInfo->m_iBLAIndex);
    }
    // Must be read before the new session is added, since the question is whether the earlier
    // calls are all on hold.
    const bool allHeld = sessions->IsAllSessionHold();
    auto* session = new CSingleSession;
    if (!sessions->AddSession(session, nullptr)) {  // the refused session is deleted already
        // The record has not been handed to a session yet, so it is still owned here and has to be
        // freed.
        delete callInfo;
        return RefuseCode("NormalRefuseCode");
    }
    // The sender is answered before the ringing state and the name look-ups run, so it need not
    // wait for them. The value returned at the end is the same.
    msg.ReplyMessage(kReplyAdmitted);
    TALK_LOG(LOGSINK_NORMAL, "[TALK]TalklogicManager: New Incoming Call in line(%d), Ringing.\n", accountId);
    session->EnterRoutine(ROUTINE_RINGING, callInfo, &caller, true);
    // After the entry: the name look-ups find the call's session by its record.
    callInfo->SetRemoteInfo(&caller.caller, true);
    callInfo->SendActionURL(AUIncomingCall, nullptr);
    m_bCallInIntercom = intercom;
    // The new call takes the focus if it is the only one, if the others were all on hold, or if
    // the focused session merely shows a park notice. Otherwise the active call keeps it.
    CBaseSession* focused = sessions->GetFocusedSession();
    if (sessions->GetSessionListSize(true) == 1 || allHeld ||
        (focused != nullptr && focused->GetSessionState() == SESSION_PARK_NOTIFY))
        sessions->SetFocusSession(session);
    ExitOtherModule();
    return kReplyAdmitted;
}

// True means that the account accepted the forward request. On false the caller goes on with its
// remaining checks.
bool CTalklogicManager::ProcessCallForward(CAccount* account, int callId, int forwardType) {
    if (account == nullptr || callId <= 0) return false;
    const int accountId = account->GetAccountId();
    // Forwarding on no answer cannot be decided on arrival, because the call has not rung yet, so
    // that type is turned down.
    if (!fwd_IsForwadActive() || !fwd_IsForwardOn(accountId, forwardType) || forwardType == FWD_TYPE_NO_ANSWER)
        return false;
    // The sync state is read for the "always" type whatever was asked, so it switches off the
    // local busy forward as well.
    if (fwd_IsForwardSync(accountId, FWD_TYPE_ALWAYS)) {
        TALK_LOG(LOGSINK_WARNING, "Forward sync is on. Ignore local forward.\n");
        return false;
    }
    std::string target;
    if (!fwd_GetCallForwardTarget(accountId, forwardType, target) || target.empty()) return false;
    return account->RequestForward(callId, target.c_str());
}

// True only if do-not-disturb is active and on for this account and is not synchronised. With sync
// on, the local setting is ignored.
bool CTalklogicManager::RefuseCallByDNDOn(CAccount* account) {
    if (account == nullptr || !dnd_IsDNDActive() || !dnd_IsDNDOn(account->GetAccountId())) return false;
    if (dnd_IsDNDSync(account->GetAccountId())) {
        TALK_LOG(LOGSINK_NORMAL, "[Talk] DND sync is on. Ignore local dnd.\n");
        return false;
    }
    TALK_LOG(LOGSINK_NORMAL, "[Talk] Refuse incoming call by DND.\n");
    return true;
}

bool CTalklogicManager::IsRefuseIntercomCall() { return configParser_GetConfigInt("IntercomAllowance") == 0; }

bool CTalklogicManager::IsRefuseBLACall(CAccount* account) { return account == nullptr; }

// Records a call that never rang. A missed call first triggers its action URL, then both types
// pass through the call-back keys to the history, each step having its own condition.
void CTalklogicManager::SaveNoTalkingCallLog(CAccount* account, const sipua_ext_user_info_t* caller, CALL_TYPE type,
                                             int callId, int forwardType) {
    if (account == nullptr || caller == nullptr || type == 0) return;
    const std::string user = account->GetUserName();
    const std::string server = account->GetServerName();
    const std::string remoteName = RecordText(caller->caller.display_name);
    const std::string remoteNumber = RecordText(caller->caller.user);
    const std::string remoteHost = RecordText(caller->caller.host);
    if (type == CT_MISSED) {
        ActionUrlData url;
        url.strActiveUrl = url.strLocal = SipAddress(user, server);
        url.strActiveUser = user;
        url.strActiveHost = server;
        // An account without a display name is shown by its user name.
        url.strDisplayLocal = account->GetDisplayName().empty() ? user : account->GetDisplayName();
        url.strDisplayRemote = remoteName;
        url.strRemote = SipAddress(remoteNumber, remoteHost);
        url.strCallId = std::to_string(callId);
        url.strCallDirection = "in";
        ActionUR_SendUrlAndData(AUMissedCall, url);
        // The action URL above has been sent by now, so this setting suppresses only the call-back
        // keys and the history entry. It does not touch forwarded calls.
        if (!account->IsSaveMissCallLog()) {
            TALK_LOG(LOGSINK_NORMAL, "[SaveNoTalkingCallLog] Do not log misscall!\n");
            return;
        }
    }
    CallLogAddItemData item;
    item.iType = type;
    item.iTime = LocalTime();
    item.strLocalUserName = user;
    item.strLocalServer = server;
    item.strRemoteDisplayName = remoteName;
    item.strRemoteNumber = remoteNumber;
    item.strRemoteServer = remoteHost;
    if (type == CT_FORWARDED) {
        std::string target;
        // forwardType must be the type that was really used, because the target is looked up again
        // by it.
        fwd_GetCallForwardTarget(account->GetAccountId(), forwardType, target);
        item.strForwardNumber = target;
        item.strForwardName = GetNameFromContact(target.c_str(), true);
        item.strForwardServer = server;
    }
    // Done before the history switch is read, so the call-back keys work even with the call
    // history turned off.
    SaveCallBackKeys(item);
    if (configParser_GetConfigInt("SaveCallLogSwitch") != 1) return;
    TALK_LOG(LOGSINK_NORMAL, "CTalklogicManager::SaveNoTalkingCallLog [%d]\n", type);
    CallLog_AddLog(&item);
}
