// The talk-logic manager's placing of calls: the account, the SIP target, the call id, the INVITE
// request and the new call's first state, and the entry points that open dialling screens or call
// at once.
#include <climits>
#include <string>

#include "Account.h"
#include "AccountManager.h"
#include "ActionURInterface.h"
#include "BLAConnectingRoutine.h"
#include "BroadSoftSCAInterface.h"
#include "CallCompletionInterface.h"
#include "CallInfo.h"
#include "CallParkInterface.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "ConnectingRoutine.h"
#include "DialRoutine.h"
#include "DialRuleController.h"
#include "DsskeyBindManager.h"
#include "DssKeyInterface.h"
#include "PredialRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "boardctl.h"
#include "knobstore.h"
#include "orv_trace.h"
#include "toolbelt.h"

namespace {

constexpr char kTraceSource[] = "TalklogicManager";
// The three texts below reach the user as the data of the finished state. This one also covers a
// refused target, because CallOut sets it whenever FormatAccountAndNumber fails.
constexpr char kInvalidAccount[] = "Invalid account";
constexpr char kNetworkUnavailable[] = "Network Unavailable";
constexpr char kForbiddenNumber[] = "Forbidden Number";
constexpr char kSipScheme[] = "sip:";
// The array size counts the closing NUL, so one is taken off and the length is 4.
constexpr std::size_t kSipSchemeLength = sizeof kSipScheme - 1;
constexpr char kDefaultSipPort[] = ":5060";

// The longest user or host part of a target.
constexpr std::size_t kTargetPartMax = 127;
// The shared-line kind whose calls carry an appearance index.
constexpr int kBLATypeSCA = 1;
// Option bits of the INVITE request.
constexpr int kOptionIntercom = 0x4;
// Each of these three bits goes with a parameter that CallOut appends to the target, so the bit
// and the text must be set together.
constexpr int kOptionAppearance = 0x10;
constexpr int kOptionBLFIndex = 0x20;
constexpr int kOptionLocalNumber = 0x80;
// Draws of a call id before the next free value is taken.
constexpr int kCallIdDraws = 4;

// compare() stops at the end of a short text, so one with fewer than four characters simply does
// not match. The match is case-sensitive.
bool StartsWithSipScheme(const std::string& text) { return text.compare(0, kSipSchemeLength, kSipScheme) == 0; }

// Splits "user@host" (after "sip:" when withScheme) at the first '@'; false when either part is
// longer than a target part may be. Without '@' the whole text is the user and host stays empty;
// with an empty user part neither is set.
bool SplitUserHost(const std::string& text, bool withScheme, std::string& user, std::string& host) {
    // Pass withScheme only for a text that starts with "sip:". It drops the first four characters
    // unseen, and substr() throws on a shorter text.
    const std::string rest = withScheme ? text.substr(kSipSchemeLength) : text;
    const std::size_t at = rest.find('@');
    std::string readUser = rest.substr(0, at);
    std::string readHost = at == std::string::npos ? std::string() : rest.substr(at + 1);
    // The outputs are written only after both lengths pass. EnterCallOut depends on this: after a
    // failure its user still holds the whole number.
    if (readUser.size() > kTargetPartMax || readHost.size() > kTargetPartMax) return false;
    if (readUser.empty()) return true;
    user = readUser;
    host = readHost;
    return true;
}

// Nothing in the text can change the request it is put into: no control character, blank, angle
// bracket or double quote.
bool IsTargetText(const std::string& text) {
    // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, do not turn
    // negative and fail the test against 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '<' || c == '>' || c == '"') return false;
    return true;
}

// An empty part passes, so callers that need a part to be present must test for that themselves.
bool IsTargetPart(const std::string& text) { return text.size() <= kTargetPartMax && IsTargetText(text); }

// Works on its own copy, because RemoveInvalidChar edits in place and callers still need the
// unfiltered text.
std::string Filtered(std::string text) {
    RemoveInvalidChar(text);
    return text;
}

// The target as a log line shows it: the user part masked.
std::string LoggedTarget(const std::string& target) {
    // The scheme is cut off before masking and put back after it, so that HidePSW sees only the
    // part behind "sip:".
    return StartsWithSipScheme(target) ? kSipScheme + HidePSW(target.substr(kSipSchemeLength)) : HidePSW(target);
}

// When this is on, CallOut keeps the real number in m_strDialedNumber and puts masked text into
// the remote info.
bool PasswordDial() { return configParser_GetConfigInt("EnablePSWDial") != 0; }

// Emergency numbers skip the replacement rules, the block list and the call-completion
// subscription, so this test must see the number as it was dialled.
bool IsEmergency(const std::string& number) {
    return NS_CU::CEmergencyManager::GetInstance()->IsEmergencyNumber(number, false);
}

// A call id that no listed call holds (GetRand never gives 0 or -1).
int DrawCallId() {
    CSessionManager* sessions = CSessionManager::GetInstance();
    int id = GetRand();
    // The first draw is made above and up to three more here. From the fourth collision on the id
    // counts upwards, which finds a gap even if the draws keep colliding. At INT_MAX it draws
    // again, since adding one would overflow a signed int.
    for (int draws = 1; sessions->GetSessionByCallID(id) != nullptr; ++draws)
        id = draws < kCallIdDraws ? GetRand() : (id < INT_MAX ? id + 1 : GetRand());
    return id;
}

// The finished state's data: its text.
void* FinishedText(const char* text) { return const_cast<char*>(text); }

}  // namespace

// ---- The account ----

CAccount* CTalklogicManager::GetUsableAccount(int iAccountID, const std::string& strServer) {
    CAccountManager* accounts = CAccountManager::GetInstance();
    // A given id is honoured only while its account is usable. Otherwise the method calls itself
    // once with -1 and goes through the general order: server name, first usable account, an
    // account with a server, direct IP.
    if (iAccountID != -1) {
        CAccount* account = accounts->GetAccountByAccountId(iAccountID);
        return account != nullptr && account->IsAccountUsable() ? account : GetUsableAccount(-1, strServer);
    }
    // An account found by server name is returned without a test of its usability.
    // FormatAccountAndNumber later deals with an unusable one by switching to the direct-IP
    // account.
    if (!strServer.empty())
        if (CAccount* account = accounts->GetAccountByServerName(strServer.c_str())) return account;
    if (CAccount* account = accounts->GetUsableAccount(false)) return account;
    if (CAccount* account = accounts->GetNoEmptyServerAccount()) return account;
    return accounts->GetDirectIPAccount();
}

// Gate for the dialling screens, applied by EnterFirstState. A null account, as the key overload
// of EnterDialUI may pass, is refused here.
bool CTalklogicManager::IsAccountEnableToCallout(CAccount* account) {
    if (account == nullptr) return false;
    if (account->IsAccountUsable()) return true;
    // An unusable account may still dial if it names a server and direct-IP calls are enabled,
    // because the call can then go out through the direct-IP account.
    return !account->GetServerName().empty() && configParser_GetConfigInt("EnableDirectIPCall") != 0;
}

// ---- The target ----

void CTalklogicManager::GetReplaceNumber(std::string& number, int iAccountID) {
    // An emergency number must go out exactly as dialled, so no rule may rewrite it.
    if (IsEmergency(number)) return;
    CDialRuleController* rules = CDialRuleController::GetControllerInstance();
    // number is the output of both look-ups, so the dialled text is kept apart as their input. The
    // area-code rule is tried only when no replacement rule applied.
    const std::string dialled = number;
    if (!rules->GetReplaceNumber(dialled, number, iAccountID)) rules->GetAreaCodeNumber(dialled, number, iAccountID);
}

// Turns strTarget in place into the SIP address to call and fills the call's id, type and remote
// info. It may also move the call to the direct-IP account. On false the account and strTarget may
// already have changed, so the caller must drop the attempt and not retry with the same values.
bool CTalklogicManager::FormatAccountAndNumber(CCallInfo* callInfo, std::string& strTarget, const char* name,
                                               bool bApplyDialRules) {
    if (callInfo == nullptr || name == nullptr) return false;
    CAccountManager* accounts = CAccountManager::GetInstance();
    std::string number = strTarget;
    std::string server;
    CAccount* unregistered = nullptr;
    if (callInfo->m_pAccount != nullptr) {
        server = callInfo->m_pAccount->GetServerName();
        // Remembered before the account is replaced below, so that a successful call can still be
        // logged under the account that was chosen.
        if (!callInfo->m_pAccount->IsAccountUsable()) unregistered = callInfo->m_pAccount;
    }
    // The user and host parts of the target; checked once it is built.
    std::string targetUser;
    std::string targetHost;
    if (strTarget.find('@') != std::string::npos) {
        if (unregistered != nullptr) {
            TALK_LOG(LOGSINK_NORMAL, " Callout By UregAccount !!!\n");
            callInfo->m_pAccount = accounts->GetDirectIPAccount();
            if (callInfo->m_pAccount == nullptr) return false;
        }
        std::string user;
        std::string host;
        if (!SplitUserHost(strTarget, StartsWithSipScheme(strTarget), user, host)) return false;
        if (IsValidIP(user.c_str())) {
            callInfo->m_pAccount = accounts->GetDirectIPAccount();
            if (callInfo->m_pAccount == nullptr) return false;
            number = user;
            server = number + kDefaultSipPort;
            targetUser = number;
            targetHost = server;
            strTarget = kSipScheme + number + "@" + server;
        } else if (!user.empty() && !host.empty()) {
            ReplaceChar(host, '*', '.');
            const std::string filteredUser = Filtered(user);
            number = host != server ? filteredUser + "@" + host : user;
            targetUser = filteredUser;
            targetHost = host;
            strTarget = kSipScheme + filteredUser + "@" + host;
        } else {
            // One part is empty, as in "1001@", so no address can be built and the cleaned text
            // itself is the target. It is also taken as the user part, which puts the whole of it
            // under the length check below.
            RemoveInvalidChar(strTarget);
            targetUser = strTarget;
        }
    } else {
        // The stars are replaced in a copy, because only an IP address may lose them. "10*0*0*5"
        // is recognised as an address, while a number such as "*60" keeps its star.
        std::string dotted = number;
        ReplaceChar(dotted, '*', '.');
        const bool ip = IsValidIP(dotted.c_str());
        // The rules are looked up by the account the user chose, so this has to come before the
        // switch to the direct-IP account. IP addresses are never rewritten.
        if (!ip && bApplyDialRules) GetReplaceNumber(number, callInfo->GetAccountID());
        if (ip || unregistered != nullptr) {
            TALK_LOG(LOGSINK_NORMAL,
                     ip ? "[TALK]CTalklogicManager: Direct IP Dial(%s)\n"
                        : "[TALK]CTalklogicManager: UnregisterAccount Dial(%s)\n",
                     HidePSW(number).c_str());
            // Both cases leave through the direct-IP account. For an unregistered account the
            // server read above stays the host, so the number still goes to that account's server.
            callInfo->m_pAccount = accounts->GetDirectIPAccount();
            if (callInfo->m_pAccount == nullptr) return false;
            if (ip) {
                const std::size_t colon = dotted.find(':');
                number = dotted.substr(0, colon);
                server = colon != std::string::npos ? dotted : dotted + kDefaultSipPort;
            }
        } else if (callInfo->m_pAccount != nullptr && callInfo->m_pAccount->IsDirectIPAccount()) {
            server.clear();
        }
        targetUser = Filtered(number);
        targetHost = server;
        strTarget = kSipScheme + targetUser + "@" + server;
    }
    // A long or unsafe part is refused before anything goes out.
    if (callInfo->m_pAccount == nullptr || !IsTargetPart(targetUser) || !IsTargetPart(targetHost) ||
        !IsTargetText(strTarget))
        return false;
    // Set only once the target is accepted, so a refused attempt leaves the log account as it was.
    if (unregistered != nullptr) callInfo->m_pLogAccount = unregistered;
    // The id is drawn after the checks, since only an accepted target needs one. CallInvite and
    // the call-completion subscription both use it.
    callInfo->m_iCallId = DrawCallId();
    callInfo->m_iCallType = CT_DIALED;
    callInfo->m_tRemoteInfo.strNumber = Filtered(number);
    callInfo->m_tRemoteInfo.strHost = server;
    // An empty name means the caller knew none, so the number doubles as the display name. The key
    // and shared-line entry points depend on this.
    callInfo->m_tRemoteInfo.strDisplayName = *name != '\0' ? name : callInfo->m_tRemoteInfo.strNumber;
    callInfo->SetContactInfo(true);
    return true;
}

// ---- Sending the call ----

bool CTalklogicManager::CallOut(CCallInfo* callInfo, const char* number, const char* name, std::string& strError,
                                CallOut_Param* param) {
    // A null argument returns false with strError untouched, whereas the other refusals below set
    // it. True means that the INVITE was handed to the account, not that anyone has answered.
    if (callInfo == nullptr || number == nullptr || name == nullptr) return false;
    // Set before the checks, so a refused call has a start time too.
    callInfo->m_iStartTime = static_cast<int>(netGetLocalTime());
    if (callInfo->m_pAccount == nullptr) {
        orvWarningMessage(kTraceSource, "[TALK] CallOut : pCallInfo->m_pSipAccount == NULL");
        strError = kInvalidAccount;
        // Nothing has been formatted on this path, so the number and name are recorded here,
        // masked, for the finished state that follows.
        if (PasswordDial()) {
            callInfo->m_strDialedNumber = Filtered(number);
            callInfo->m_tRemoteInfo.strNumber = HidePSW(callInfo->m_strDialedNumber);
            callInfo->m_tRemoteInfo.strDisplayName = HidePSW(Filtered(name));
        }
        return false;
    }
    // Without parameters the dial rules apply. Only a caller that passes a parameter block can
    // turn them off.
    const bool applyRules = param == nullptr || param->bApplyDialRules;
    std::string target = number;
    // FormatAccountAndNumber may replace the account, and comparing with this copy afterwards
    // shows whether it did.
    CAccount* const chosen = callInfo->m_pAccount;
    // These two texts are appended to the target after FormatAccountAndNumber has checked it, so
    // they need the same check here, before anything is built.
    const bool safeSuffixes = param == nullptr || (IsTargetPart(static_cast<const char*>(param->strLocalNumber)) &&
                                                   IsTargetPart(static_cast<const char*>(param->strCode)));
    if (!safeSuffixes || !FormatAccountAndNumber(callInfo, target, name, applyRules)) {
        strError = kInvalidAccount;
        return false;
    }
    CSessionManager* sessions = CSessionManager::GetInstance();
    CBaseSession* focused = sessions->GetFocusedSession();
    // A direct-IP call moves the line key of its own session (when it is the focused one).
    if (callInfo->m_pAccount != chosen && focused != nullptr && sessions->GetBaseSessionCallInfo(focused) == callInfo) {
        // The old binding is removed first, then the session is bound to the account that now
        // carries the call.
        CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
        binding->DeleteBindBySession(focused);
        binding->AddBinder(focused, callInfo->m_pAccount);
    }
    SipUserInfo& remote = callInfo->m_tRemoteInfo;
    // Masking comes after the target is built, so the request carries the real number while the
    // remote info holds only the masked one.
    if (PasswordDial()) {
        callInfo->m_strDialedNumber = Filtered(remote.strNumber);
        remote.strNumber = HidePSW(callInfo->m_strDialedNumber);
        remote.strDisplayName = HidePSW(Filtered(remote.strDisplayName));
        TALK_LOG(LOGSINK_NORMAL, "CallOut strHidedSipNum:%s\n", remote.strNumber.c_str());
    }
    // Read after the formatting, because the account may have been replaced there. The block rules
    // and the subscription then refer to the account really used.
    const int accountId = callInfo->GetAccountID();
    // Both tests use the number as dialled, not the one the replacement rules made of it. An
    // emergency number is never blocked.
    const bool emergency = IsEmergency(number);
    if (!emergency && CDialRuleController::GetControllerInstance()->IsBlockOutNumber(number, accountId)) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK]CSessionManager: CallOut Forbidden Number\n");
        strError = kForbiddenNumber;
        return false;
    }
    int options = 0;
    // The index is added only for a shared line that needs seizing and has an index above zero.
    // Index 2 appends ";appearance-index=2" and sets bit 0x10.
    if (callInfo->GetBLAType() == kBLATypeSCA && callInfo->m_bNeedToSeize && callInfo->m_iBLAIndex > 0) {
        target += ";appearance-index=" + std::to_string(callInfo->m_iBLAIndex);
        options |= kOptionAppearance;
    }
    if (param != nullptr) {
        // -1 means that the parameter block has no opinion, so a type set earlier on the call
        // record stays.
        if (param->iCallOutType != -1) callInfo->m_iCallOutType = param->iCallOutType;
        if (param->bIntercom) options |= kOptionIntercom;
        // Here too -1 stands for none, and 0 counts as a real index. An intercom call with index 3
        // gets ";BLF-Index=3" and the bits 0x4 and 0x20, so options is 0x24.
        if (param->iBLFIndex != -1) {
            target += ";BLF-Index=" + std::to_string(param->iBLFIndex);
            options |= kOptionBLFIndex;
        }
        const std::string localNumber = static_cast<const char*>(param->strLocalNumber);
        if (!localNumber.empty()) {
            options |= kOptionLocalNumber;
            target += ";local_number=" + localNumber;
        }
        const std::string code = static_cast<const char*>(param->strCode);
        // Unlike the other suffixes, the code has no option bit and travels in the target text
        // alone.
        if (!code.empty()) target += ";code=" + code;
    }
    if (!emergency)
        CallCompletion_Subscibe(accountId, callInfo->m_iCallId, remote.strDisplayName.c_str(), remote.strNumber.c_str(),
                                remote.strHost.c_str());
    TALK_LOG(LOGSINK_NORMAL, "[TALK]CSessionManager::CallOut (%s)(%d)(%d)\n", LoggedTarget(target).c_str(),
             callInfo->m_iCallId, accountId);
    // Every check that can refuse the call lies above this line, since the request goes out here.
    // The target must be complete by now, suffixes included.
    callInfo->m_pAccount->CallInvite(callInfo->m_iCallId, callInfo->m_pAccount->GetDefaultCallMode(), options,
                                     target.c_str());
    callInfo->SendActionURL(AUCallOut, nullptr);
    return true;
}

// Chooses the first state of a call placed without a dialling screen: finished with a reason,
// connecting the shared line, or connecting. Whichever it is, the call record passes to the
// session through EnterRoutine.
void CTalklogicManager::ProcessCallOut(CSingleSession* session, CCallInfo* callInfo, const char* number,
                                       const std::string& name, CallOut_Param* param, bool bSeizeLine) {
    if (session == nullptr || callInfo == nullptr) return;
    // Tested before auto redial is stopped, so a call that fails for want of a network leaves a
    // running redial alone.
    if (!IsNetworkAvailable()) {
        session->EnterRoutine(ROUTINE_FINISHED, callInfo, FinishedText(kNetworkUnavailable), true);
        return;
    }
    StopAutoRedial();
    // A shared line must be seized before the INVITE, so the number, name and parameters are
    // handed to the connecting state and CallOut is not run here. Passing bSeizeLine as false
    // skips this detour.
    if (callInfo->GetBLAType() == kBLATypeSCA && callInfo->m_bNeedToSeize && bSeizeLine) {
        BLAConnect_Param connect;
        // A null number becomes empty text, so the string is never built from a null pointer.
        connect.strNumber = number != nullptr ? number : "";
        connect.strName = name;
        // The parameters are copied, so the block holds its own set. The block itself is a local,
        // and its address is good only while EnterRoutine runs.
        if (param != nullptr) connect.paramCallOut = *param;
        session->EnterRoutine(ROUTINE_BLA_CONNECTING, callInfo, &connect, true);
        return;
    }
    std::string error;
    // CallOut fills error on refusal. Its text is passed on as a pointer into this local string,
    // valid only during the EnterRoutine call.
    if (CallOut(callInfo, number, name.c_str(), error, param))
        session->EnterRoutine(ROUTINE_CONNECTING, callInfo, nullptr, true);
    else
        session->EnterRoutine(ROUTINE_FINISHED, callInfo, FinishedText(error.c_str()), true);
}

// ---- Entry points ----

CSingleSession* CTalklogicManager::NewCallSession(CAccount* account, CCallInfo*& callInfo) {
    // The session is added before the call record is created, so a refusal leaves nothing to free
    // and callInfo stays as it was. On success the caller must pass the record on to EnterRoutine,
    // as all callers here do.
    auto* session = new CSingleSession;
    if (!CSessionManager::GetInstance()->AddSession(session, nullptr)) return nullptr;  // deleted by the manager
    callInfo = new CCallInfo;
    callInfo->m_pAccount = account;
    return session;
}

// Puts a new session into the wanted state, or into the finished state with the reason. The
// session exists in both cases, so callers give it the focus even after false.
bool CTalklogicManager::EnterFirstState(CSingleSession* session, CCallInfo* callInfo, ROUTINE_STATE state, void* data,
                                        bool check) {
    const char* refusal = nullptr;
    // The account is tested first, so when both tests would fail the user reads "Invalid account".
    if (check && !IsAccountEnableToCallout(callInfo->m_pAccount))
        refusal = kInvalidAccount;
    else if (check && !IsNetworkAvailable())
        refusal = kNetworkUnavailable;
    if (refusal != nullptr) {
        session->EnterRoutine(ROUTINE_FINISHED, callInfo, FinishedText(refusal), true);
        return false;
    }
    session->EnterRoutine(state, callInfo, data, true);
    return true;
}

// True means that the request was dealt with, which includes a stop by ProcessBeforeCallOut and a
// call that ended at once in the finished state. False is left for an empty number or a refused
// session.
bool CTalklogicManager::EnterCallOut(const std::string& number, const std::string& name, int iAccountID,
                                     bool bJoinConf, CallOut_Param* param) {
    if (number.empty()) return false;
    std::string user = number;
    std::string host;
    // A part too long stays in the number, which the call-out then refuses.
    if (iAccountID == -1 && StartsWithSipScheme(number)) SplitUserHost(number, true, user, host);
    CSessionManager* sessions = CSessionManager::GetInstance();
    // A session that can take the number gets it first. Only if none does are the other calls held
    // and a new session made.
    if (DialByCurrentSession(user, name, -1)) {
        ExitOtherModule();
        return true;
    }
    // Done before the new session is added, so the new call is not among those put on hold.
    sessions->HoldAllSession(nullptr);
    CAccount* account = GetUsableAccount(iAccountID, host);
    if (!ProcessBeforeCallOut(number, account)) {
        ExitOtherModule();
        return true;
    }
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(account, callInfo);
    if (session == nullptr) return false;
    // The conference flag and the DTMF text must be on the record before ProcessCallOut, which
    // already enters the call's first state.
    callInfo->m_bConfOnAnswer = bJoinConf;
    if (param != nullptr) callInfo->m_strPreDialDTMF = static_cast<const char*>(param->strDTMF);
    // A NUL would cut the number short into another target.
    if (number.find('\0') != std::string::npos)
        session->EnterRoutine(ROUTINE_FINISHED, callInfo, FinishedText(kInvalidAccount), true);
    else
        ProcessCallOut(session, callInfo, number.c_str(), name, param, true);
    sessions->SetFocusSession(session);
    ExitOtherModule();
    return true;
}

// Uses exactly the given account: an unknown id fails here instead of falling back to another one,
// as the overload with a number does.
bool CTalklogicManager::EnterDialUI(int iAccountID) {
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(iAccountID);
    if (account == nullptr) {
        TALK_LOG(LOGSINK_WARNING, "[TALK]::EnterDialUI: Warning! NULL Account !!\n");
        return false;
    }
    CSessionManager* sessions = CSessionManager::GetInstance();
    // An open dialling session is closed first, so it is not put on hold along with the real
    // calls.
    sessions->ExitSession<CDialRoutine>();
    sessions->HoldAllSession(nullptr);
    TALK_LOG(LOGSINK_NORMAL, "CCallManager::EnterDialUI iAccountID = %d\n", iAccountID);
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(account, callInfo);
    if (session == nullptr) return false;
    // The result is ignored on purpose of the return value: true says that a session was opened,
    // even if it shows a refusal.
    EnterFirstState(session, callInfo, ROUTINE_DIALING, nullptr, true);
    sessions->SetFocusSession(session);
    ExitOtherModule();
    return true;
}

// Opens the dialling screen with a number filled in. It returns true only for a new session, so
// false can also mean that the number went into the dialling session already open.
bool CTalklogicManager::EnterDialUI(const std::string& number, int iAccountID, TALK_CALLOUT_TYPE type) {
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (sessions->IsSessionExist<CConnectingRoutine>(nullptr, true)) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK] Not allow to enter DialRoutine when ConnectingRoutine exists.\n");
        return false;
    }
    sessions->HoldAllSession(nullptr);
    // An open dialling session is reused, so the user does not end up with two.
    if (BeDialRoutine()) {
        SetNumberToCurrentSession(number);
        ExitOtherModule();
        return false;
    }
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(GetUsableAccount(iAccountID, std::string()), callInfo);
    if (session == nullptr) return false;
    callInfo->m_iCallOutType = type;
    // The state receives a pointer into the caller's string, good only during this call. The cast
    // merely fits the untyped data parameter and gives no leave to write to the text.
    EnterFirstState(session, callInfo, ROUTINE_DIALING, const_cast<char*>(number.c_str()), true);
    sessions->SetFocusSession(session);
    return true;
}

// The key decides the account, with no fallback. If its id is unknown the account is null, and
// EnterFirstState then shows "Invalid account" in the new session.
bool CTalklogicManager::EnterDialUI(CDssKeyBindSession* key, const std::string& number) {
    if (key == nullptr) return false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    sessions->ExitSession<CDialRoutine>();
    sessions->HoldAllSession(nullptr);
    CCallInfo* callInfo = nullptr;
    CSingleSession* session =
        NewCallSession(CAccountManager::GetInstance()->GetAccountByAccountId(key->GetRealAccount()), callInfo);
    if (session == nullptr) return false;
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    // The key is bound before the first state is entered, and ProcessAfterBind runs last, once the
    // session has its state and the focus. The last argument is true for line keys only.
    binding->AddBinder(session, key, key->GetDsskeyType() == DT_LINE);
    EnterFirstState(session, callInfo, ROUTINE_DIALING, const_cast<char*>(number.c_str()), true);
    sessions->SetFocusSession(session);
    binding->ProcessAfterBind(session);
    return true;
}

bool CTalklogicManager::EnterPredialUI(int key, int iAccountID) {
    const std::string text = GetDigitKeyString(key);
    // A first key that may begin a provisioning or test-mode code skips the account and network
    // checks, so such codes can be dialled on a phone that has neither.
    const bool provisioningOrTest =
        GetParserInstance()->MatchAutoProvisionPrefix(text) >= 0 || CPredialRoutine::IsTestModePrefix(text);
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(GetUsableAccount(iAccountID, std::string()), callInfo);
    if (session == nullptr) return false;
    // The state gets the address of the parameter, which is gone once this method returns.
    const bool entered = EnterFirstState(session, callInfo, ROUTINE_PREDIAL, &key, !provisioningOrTest);
    CSessionManager::GetInstance()->SetFocusSession(session);
    // Unlike EnterDialUI, this reports the outcome of the checks: false can mean that a session is
    // open and focused but shows a refusal.
    return entered;
}

bool CTalklogicManager::EnterRetrieveParkUI(const ORV_StringHelper::chReferenceStringT<char>& code, int iAccountID) {
    const std::string text = static_cast<const char*>(code);
    // With a code at hand the parked call is fetched directly, without a session of its own. True
    // then says only that the request was made.
    if (!text.empty()) {
        callPark_RetrieveCallPark(code, iAccountID);
        return true;
    }
    const bool provisioningOrTest =
        GetParserInstance()->MatchAutoProvisionPrefix(text) != -1 || CommonAPI_IsTestModePrefix(text, nullptr);
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(GetUsableAccount(iAccountID, std::string()), callInfo);
    if (session == nullptr) return false;
    const bool entered = EnterFirstState(session, callInfo, ROUTINE_RETRIEVE_PARK, nullptr, !provisioningOrTest);
    CSessionManager::GetInstance()->SetFocusSession(session);
    return entered;
}

bool CTalklogicManager::CallOutByDsskey(CDssKeyBindSession* key, bool skipCheck) {
    TALK_LOG(LOGSINK_NORMAL, "CCallManager::CallOutByDsskey(CDssKeyBindSession* pDsskey)\n");
    if (key == nullptr) return false;
    CSessionManager* sessions = CSessionManager::GetInstance();
    // The calls are held before the number is looked at, so a key without a number returns false
    // with them already on hold.
    sessions->HoldAllSession(nullptr);
    const std::string number = key->GetCallOutNumber();
    if (number.empty()) return false;
    CAccountManager* accounts = CAccountManager::GetInstance();
    const int keyAccount = key->GetRealAccount();
    // A key tied to no account takes the first usable one. A key with an account gets that one or
    // none, so its call never leaves through a different account.
    CAccount* account = keyAccount == -1 ? accounts->GetUsableAccount(false) : accounts->GetAccountByAccountId(keyAccount);
    // A null account is only logged here. If the call goes on, CallOut refuses it and the session
    // shows the reason.
    if (account == nullptr) TALK_LOG(LOGSINK_NORMAL, "pAccount is null\n");
    if (!skipCheck && !ProcessBeforeCallOut(number, account)) {
        TALK_LOG(LOGSINK_NORMAL, "ProcessBeforeCallOut(lpszNumber, pAccount)==false\n");
        ExitOtherModule();
        return true;
    }
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(account, callInfo);
    if (session == nullptr) return false;
    // Only a meet-me conference key brings DTMF digits of its own, hence the cast. They go on the
    // record before the call starts.
    if (auto* meetMe = dynamic_cast<CDssKeyMeetMeConference*>(key)) callInfo->m_strPreDialDTMF = meetMe->GetAutoDTMF();
    CallOut_Param* param = key->GetCallOutParam();
    // A pickup through a BLF key answers someone else's call, so the key is not bound to the
    // session. Either a BLF index or the pickup call type marks such a call.
    const bool pickup = key->GetDsskeyType() == DT_BLF && param != nullptr &&
                        (param->iBLFIndex != -1 || param->iCallOutType == TALK_CALLOUT_PICKUP);
    if (pickup)
        TALK_LOG(LOGSINK_NORMAL, "[TALK] Call Pickup, Not Need Bind DSSKey !!\n");
    else
        CDsskeyBindManager::GetInstance()->AddBinder(session, key, false);
    // The empty name makes the number serve as the display name, as set in FormatAccountAndNumber.
    ProcessCallOut(session, callInfo, number.c_str(), std::string(), param, true);
    sessions->SetFocusSession(session);
    ExitOtherModule();
    return true;
}

// A key with a number calls at once, and one without opens the dialling screen on the key's
// account. The second path returns true whatever EnterDialUI reports.
bool CTalklogicManager::DialByDsskey(CDssKeyBindSession* key, bool skipCheck) {
    if (key == nullptr) return false;
    if (!key->GetCallOutNumber().empty()) return CallOutByDsskey(key, skipCheck);
    CSessionManager::GetInstance()->HoldAllSession(nullptr);
    EnterDialUI(key, std::string());
    return true;
}

bool CTalklogicManager::CallOutBySCALine(int iAccountID, int iIndex) {
    TALK_LOG(LOGSINK_NORMAL, "CallOut By SCALine[%d] BLAIndex[%d]\n", iAccountID, iIndex);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(iAccountID);
    if (account == nullptr) {
        TALK_LOG(LOGSINK_WARNING, "Invalid SCA Account! AccountID[%d]\n", iAccountID);
        return false;
    }
    // The line calls its own registered name, and the appearance index on the record tells which
    // appearance is meant.
    const std::string number = account->GetRegisterName();
    if (!ProcessBeforeCallOut(number, account)) {
        TALK_LOG(LOGSINK_NORMAL, "ProcessBeforeCallOut(lpszNumber, pAccount)==false\n");
        ExitOtherModule();
        return true;
    }
    CCallInfo* callInfo = nullptr;
    CSingleSession* session = NewCallSession(account, callInfo);
    if (session == nullptr) return false;
    // Both values must be on the record before ProcessCallOut, which enters the first state and
    // may place the call.
    callInfo->m_iBLAIndex = iIndex;
    callInfo->m_bBLASeized = true;
    ProcessCallOut(session, callInfo, number.c_str(), std::string(), nullptr, true);
    CSessionManager::GetInstance()->SetFocusSession(session);
    ExitOtherModule();
    ORV_StringHelper::chReferenceStringT<char> name;
    ORV_StringHelper::chReferenceStringT<char> uri;
    CCallInfo* record = session->GetCallInfo();
    // This comes after the call is placed, because FormatAccountAndNumber writes the same fields
    // and would overwrite the name and number. The request has already gone out, so only the
    // record changes.
    if (record != nullptr && bsSCA_GetLineIndexCallInfo(iAccountID, iIndex, name, uri)) {
        // One byte more than the longest part leaves room for the closing NUL. The host is not
        // wanted, so null is passed for it.
        char user[kSipPartMax + 1] = "";
        GetSipInfoFromURI(static_cast<const char*>(uri), user, nullptr);
        record->m_tRemoteInfo.strDisplayName = static_cast<const char*>(name);
        record->m_tRemoteInfo.strNumber = user;
    }
    return true;
}
