// Multicast paging (see MulticastPage.h).
#include "MulticastPage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DsskeyBindManager.h"
#include "FinishedRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "boardctl.h"
#include "knobstore.h"
#include "modFWD_DND.h"
#include "orv_registry.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// One row pairs a payload number with its codec name. GetCodecNameByID and GetCodecIDByName search
// the same table in opposite directions, so a row added here serves both.
struct CodecEntry {
    int payload;
    const char* name;
};
constexpr CodecEntry kCodecs[] = {
    {0, "PCMU"},      {2, "G726-32"},   {4, "G723_53"},   {8, "PCMA"},      {9, "G722"},
    {18, "G729"},     {97, "iLBC_13_3"}, {102, "G726-24"}, {104, "G726-40"}, {112, "G726-16"},
};
// The fallback of the two lookups. Number and name must stay the pair of one row of kCodecs, or a
// failed lookup by name and one by number would disagree.
constexpr int kDefaultCodecPayload = 9;
constexpr char kDefaultCodecName[] = "G722";

// The tone that starts a page, its length and the voice engine's strategy.
constexpr int kStartToneMs = 500;
constexpr int kStartToneStrategy = 1;

// Stands in for a missing WAN address in the voice parameters; the paging record uses the loopback
// address in that case.
constexpr char kNoWanAddress[] = "0.0.0.0";
constexpr char kLoopback[] = "127.0.0.1";
constexpr int kMaxPort = 65535;

// The registry entries of InitInfo.
struct Registration {
    MSGID id;
    OrvMsgHandleFunc handler;
};
const Registration kRegistrations[] = {
    {PHONE_MSG_LISTEN_MULTICAST, talkPage_ListenMulticastMSG},
    {BROAD_MSG_CONFIG_CHANGE, talkPage_ConfigChangeMSG},
    {PHONE_MSG_NETWORK_CHANGED, talkPage_NetworkChangedMSG},
};

// Copies the text into the field, cut to fit with its NUL.
template <std::size_t N>
void PutText(char (&field)[N], const std::string& text) {
    // At most N - 1 characters are kept, so the NUL has room even when the text fills the field.
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// printf arguments of a record text: its length within the field, then the text.
template <std::size_t N>
int Width(const char (&field)[N]) {
    // strnlen stops at the end of the field, so a record text that came without its NUL is not
    // read beyond it when printed with "%.*s".
    return static_cast<int>(strnlen(field, N));
}

std::string WanAddress() {
    std::string address;
    netGetWanIP(address);
    return address;
}

std::string GroupText(const PAGING_PARAM_T& page) {
    return RecordText(page.szRemoteIP) + ":" + std::to_string(page.iRemotePort);
}

// Address and port alone identify a group. Codec and sender are ignored, so the stop event of a
// page finds its waiting copy even where those differ.
bool SameGroup(const PAGING_PARAM_T& a, const PAGING_PARAM_T& b) {
    return a.iRemotePort == b.iRemotePort && RecordText(a.szRemoteIP) == RecordText(b.szRemoteIP);
}

std::string SlotSection(int slot) { return "ListenAddress" + std::to_string(slot); }

// The label falls back to the slot number: slot 3 without a "Label" entry is shown as "Paging3".
std::string SlotLabel(int slot) {
    const std::string fallback = "Paging" + std::to_string(slot);
    return ORV_SubClass::orvGetRegistryString(kMulticastPageFile, SlotSection(slot).c_str(), "Label",
                                              fallback.c_str());
}

// The session of the call id when it is a single session of a paging call.
CSingleSession* PagingSession(int callId) {
    auto* single = dynamic_cast<CSingleSession*>(CSessionManager::GetInstance()->GetSessionByCallID(callId));
    return single != nullptr && single->BeMulticastPage() ? single : nullptr;
}

// Sets a flag for the life of a scope.
class FlagScope {
public:
    // The former value is restored, not false, so a nested scope on the same flag does not clear
    // it for the outer one. The destructor covers every early return of the methods that use it.
    explicit FlagScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

// The paging library's event callbacks, on its thread: the page goes to the main thread.
void PostPage(const PAGING_PARAM_T* page, WPARAM starts) {
    // wParam tells the two events apart in talkPage_ListenMulticastMSG: 1 for a start, 0 for a
    // stop.
    if (page == nullptr) return;
    msgPostMsgToThreadEx(msgGetThreadByName(ORVX_APP_QUEUE), PHONE_MSG_LISTEN_MULTICAST, starts, 0,
                         static_cast<int>(sizeof(PAGING_PARAM_T)), page);
}
void OnPageStarts(const PAGING_PARAM_T* page) { PostPage(page, 1); }
void OnPageStops(const PAGING_PARAM_T* page) { PostPage(page, 0); }

}  // namespace

CMulticastPage* CMulticastPage::GetInstance() {
    static CMulticastPage paging;
    return &paging;
}

// Both lists hold raw pointers that belong to this object, so their entries are deleted before the
// library is shut down.
CMulticastPage::~CMulticastPage() {
    ClearPageList();
    ClearWaitList();
    paging_exit();
}

// ---- Start-up and the listen slots ----

void CMulticastPage::InitInfo() {
    TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Paging InitInfo\n");
    const int traceLevel = configParser_GetConfigInt("TraceLevel");
    // A start after an earlier one begins afresh, as the library does.
    ClearPageList();
    ClearWaitList();
    // The library is set up before its callbacks are set and before InitListenInfo, at the end,
    // adds the groups to it.
    paging_init();
    paging_set_debug_level(traceLevel);
    paging_set_event_callback(PAGING_EVENT_START, OnPageStarts);
    paging_set_event_callback(PAGING_EVENT_STOP, OnPageStops);
    for (const Registration& entry : kRegistrations) {
        // Taking the handler out first keeps a repeated InitInfo from leaving it registered twice.
        OrvMsgHandler_UnregisterMsgHandle(entry.id, entry.id, entry.handler);
        OrvMsgHandler_RegisterMsgHandle(entry.id, entry.id, entry.handler);
    }
    // The port range and the DTMF payload are read here and not in InitListenInfo, so a
    // configuration message does not refresh them.
    m_iMinRTPPort = configParser_GetConfigInt("MinRTPPort");
    m_iNextRTPPort = m_iMinRTPPort;
    m_iMaxRTPPort = configParser_GetConfigInt("MaxRTPPort");
    m_iDTMFPayload = configParser_GetConfigInt("DTMFPayload");
    InitListenInfo();
}

void CMulticastPage::InitListenInfo() {
    TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Paging InitListenInfo\n");
    // Without a network the settings and slots stay as they are; OnNetworkChange runs this again
    // once the connection is up.
    if (!netIsNetworkReady()) return;
    // Cut to what szCodecName can hold, so that the name compared with the codec table is the same
    // as the one written to the paging record.
    m_strPayloadType = configParser_GetConfigString("PayloadType").substr(0, sizeof(PAGING_PARAM_T::szCodecName) - 1);
    const int priority = configParser_GetConfigInt("ReceivePriority");
    // A value outside 0 to kPagingSlots becomes 0. As slots start at 1, 0 makes each page wait
    // while a call other than a page has the focus.
    m_iReceivePriority = priority >= 0 && priority <= kPagingSlots ? priority : 0;
    m_bReceiveActive = configParser_GetConfigInt("ReceiveActive") != 0;
    // Slots are applied in rising order because a lower number has the higher priority: when two
    // slots share a port, ChangeListen leaves it with the lower one.
    for (int slot = 1; slot <= kPagingSlots; ++slot) ChangeListen(slot);
}

// Brings one slot in line with its registry entry, in the list and in the library together. The
// list keeps at most one entry per port. If slots 2 and 4 both name port 5000, slot 2 is listened
// to and slot 4 gets no entry.
void CMulticastPage::ChangeListen(int slot) {
    const std::string address =
        ORV_SubClass::orvGetRegistryString(kMulticastPageFile, SlotSection(slot).c_str(), "IPAddress", "");
    // A changed address gives up the old group first, even if the new one is empty or invalid. An
    // unchanged one just takes over a new label.
    if (RECPage_Info* own = GetPageById(slot)) {
        if (own->strAddress != address)
            RemoveListenByID(slot);
        else
            own->strLabel = SlotLabel(slot);
    }
    if (!BeMulticastIP(address)) return;
    // This finds the same address or, failing that, another group on the same port, which is what
    // keeps the ports in the list unique.
    RECPage_Info* listened = ExistInList(address.c_str());
    if (listened == nullptr) {
        auto* entry = new RECPage_Info{slot, SlotLabel(slot), address};
        // The list owns the entry from here on; RemoveListenByID and ClearPageList delete it.
        m_listPageInfo.push_back(entry);
        TALK_LOG(LOGSINK_NORMAL, "Paging:  paging_add_listen\n");
        PAGING_PARAM_T group = GetPageInfo(entry);
        paging_add_listen(&group);
        return;
    }
    // An unchanged slot also ends here, since it finds its own entry with an equal number.
    if (listened->iSlot <= slot) return;  // the port is a higher-priority slot's
    if (listened->strAddress != address) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging: paging_remove_listen of same port\n");
        // The old group is built from the entry before strAddress is overwritten; afterwards the
        // library could no longer be told which group to drop.
        PAGING_PARAM_T old = GetPageInfo(listened);
        paging_remove_listen(&old);
        listened->strAddress = address;
        TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging: paging_add_listen of same port\n");
        PAGING_PARAM_T group = GetPageInfo(listened);
        paging_add_listen(&group);
    }
    // The entry changes hands instead of being replaced. If slot 4 held port 5000 and slot 2 now
    // asks for it, the entry becomes slot 2's, and slot 4 finds the port taken when its turn
    // comes.
    listened->iSlot = slot;
    listened->strLabel = SlotLabel(slot);
}

// Accepts "address:port" with a decimal port up to 65535 and an IPv4 address in the multicast
// range, whose first number is 224 to 239.
bool CMulticastPage::BeMulticastIP(const std::string& address) {
    const std::size_t colon = address.find(':');
    if (address.empty() || colon == std::string::npos || colon == 0) return false;
    const std::string port = address.substr(colon + 1);
    if (port.empty()) return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long row of digits is refused before the value can
        // overflow.
        if (value > kMaxPort) return false;
    }
    const std::string ip = address.substr(0, colon);
    if (!netIsValidIP(ip.c_str())) return false;
    // atoi stops at the first dot and so yields the first number of the address.
    const int first = std::atoi(ip.c_str());
    return first >= 224 && first <= 239;
}

// ---- Sending a page ----

bool CMulticastPage::CallPageOut(const std::string& name, const std::string& address, CDssKeyBindSession* key) {
    TALK_LOG(LOGSINK_NORMAL, "CMulticastPage:: Call Paging Number [%s]\n", address.c_str());
    if (address.empty() || !BeMulticastIP(address)) return false;
    if (!netIsNetworkReady()) {
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Paging CallOut Failed (network unavailable)!! \n");
        return false;
    }
    auto* callInfo = new CCallInfo;
    auto* session = new CSingleSession;
    // Listed before the key is bound: the discarding of a refused session would unbind the key,
    // switching off the lamp of a page that still uses it.
    if (!CSessionManager::GetInstance()->AddSession(session, nullptr)) {
        // The refused session has been discarded by the manager, but the call record was not yet
        // handed over and is still owned here.
        delete callInfo;
        return false;
    }
    if (key != nullptr) CDsskeyBindManager::GetInstance()->AddBinder(session, key, false);
    // Call id 0 marks the page this phone sends. Received pages carry their slot number, from 1
    // up, and PagingTalkSwitch relies on the difference.
    callInfo->m_iCallId = 0;
    callInfo->m_iCallType = CT_MULTICAST_PAGE;
    // The number must be set before SetPageVoiceParam, which leads to SetMultiPageParam, where the
    // group's address and port are parsed out of it.
    callInfo->m_tRemoteInfo.strNumber = address;
    callInfo->m_tRemoteInfo.strDisplayName = name.empty() ? address : name;
    SetPageVoiceParam(callInfo, nullptr);
    return StartPageSession(session, callInfo, "Multicast Paging Play Tone \n");
}

// The common end of sending and receiving. The session must already be in the manager's list and
// the call record must have its paging record. On failure both the record and the session are
// disposed of here, so callers must not touch them after a false.
bool CMulticastPage::StartPageSession(CSingleSession* session, CCallInfo* callInfo, const char* toneLine) {
    CSessionManager* sessions = CSessionManager::GetInstance();
    if (!session->EnterRoutine(ROUTINE_TALKING, callInfo, nullptr, false)) {
        delete callInfo;
        sessions->DeleteSession(session, true);
        return false;
    }
    sessions->SetFocusSession(session);
    // Asked for again after the focus change. Without a routine there is no audio and no tone, yet
    // the page still counts as started.
    if (CBaseRoutine* routine = session->GetRoutine()) {
        // The library gets the paging record that SetMultiPageParam attached, with the ports the
        // voice parameters use, before the routine starts its talk.
        StartPagingTalk(callInfo->m_pPagingParam);
        routine->StartTalk(callInfo);
        TALK_LOG(LOGSINK_NORMAL, "%s", toneLine);
        voice_PlayTone(TONE_CALL_WAITING2, kStartToneMs, CHANNEL_AUTO, kStartToneStrategy);
    }
    CTalklogicManager::GetInstance()->UpdateWnd(0);
    return true;
}

// ---- Receiving a page ----

bool CMulticastPage::ReceiveCallInPage(PAGING_PARAM_T* page) {
    TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging ReceiveCallInPage \n");
    if (page == nullptr) {
        TALK_LOG(LOGSINK_WARNING, "Not Multicast Paging Call In!\n");
        return false;
    }
    // While this is set RestartWaitPage returns at once, so ending another session on the way
    // cannot start a waiting page in the middle of this one.
    FlagScope receiving(m_bInReceive);
    // A page whose requester has this phone's own address is its own page heard back from the
    // group, and must not open a second session.
    if (RecordText(page->szRequestIP) == WanAddress()) {
        TALK_LOG(LOGSINK_WARNING, "Multicast Paging Call From Oneself!\n");
        return false;
    }
    page->iPagingIn = 1;
    PrintPage(page);
    const std::string group = RecordText(page->szRemoteIP);
    // The slot number is the priority, 1 being the highest; 0 means that no slot listens to the
    // group.
    const int priority = GetPriorityByIP(group.c_str(), page->iRemotePort);
    if (priority < 1 || priority > kPagingSlots) {
        TALK_LOG(LOGSINK_WARNING, "CMulticastPage: Invalid Paging Priority !\n");
        return false;
    }
    const int condition = CheckRecvCondition(priority);
    TALK_LOG(LOGSINK_NORMAL, "Paging: Check recv ret [%d].\n", condition);
    // Condition 1 keeps a copy for RestartWaitPage; condition 2, no network, drops the page.
    if (condition == 1) AddWaitPage(page);
    if (condition != 0) return false;

    auto* session = new CSingleSession;
    auto* callInfo = new CCallInfo;
    // The slot number serves as call id, which is how BreakOffCallInPage finds this session when
    // the group's stop event arrives.
    callInfo->m_iCallId = priority;
    callInfo->m_iCallType = CT_MULTICAST_PAGE;
    callInfo->m_tRemoteInfo.strNumber = GroupText(*page);
    const RECPage_Info* entry = GetPageById(priority);
    callInfo->m_tRemoteInfo.strDisplayName =
        entry != nullptr && !entry->strLabel.empty() ? entry->strLabel : callInfo->m_tRemoteInfo.strNumber;
    CSessionManager* sessions = CSessionManager::GetInstance();
    sessions->HoldAllSession(session);
    if (!sessions->AddSession(session, nullptr)) {
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Call income priority(%d), but can't add it, Ignor\n", priority);
        delete callInfo;
        return false;
    }
    TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Call Income in priority(%d).\n", priority);
    // The page is copied into the call record, so the caller's record may go away once this method
    // returns.
    SetPageVoiceParam(callInfo, page);
    return StartPageSession(session, callInfo, "Call in Multicast Paging Play Tone\n");
}

// Returns 0 to take the page now, 1 to let it wait and 2 to drop it. The order counts: a missing
// network outranks do-not-disturb, and both are tested before the sessions are looked at.
int CMulticastPage::CheckRecvCondition(int priority) {
    if (!netIsNetworkReady()) {
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Refuse incoming call(network unavailable).\n");
        return 2;
    }
    if (dnd_IsDNDOn(-1) && !dnd_IsCustomMode()) {
        TALK_LOG(LOGSINK_NORMAL, "TalkLogic: Refuese incoming call(DND).\n");
        return 1;
    }
    CSessionManager* sessions = CSessionManager::GetInstance();
    // With no session there is nothing to compare with, so neither call waiting nor the receive
    // priority matters.
    if (sessions->GetSessionList().empty()) return 0;
    auto* focused = dynamic_cast<CSingleSession*>(sessions->GetFocusedSession());
    const bool paging = focused != nullptr && focused->BeMulticastPage();
    const int talking = paging ? focused->GetMulticastPriority() : -1;
    const int callWaiting = configParser_GetConfigInt("CallWaitingSwitch");
    // A smaller number wins and an equal one gets in. With m_iReceivePriority 3 during an ordinary
    // call, slot 2 is taken (3 < 2 is false) and slot 5 waits. During a page of priority 4 with
    // m_bReceiveActive set, slot 2 is taken and slot 6 waits; with it clear, both wait. Call
    // waiting switched off makes each of them wait.
    const bool wait = callWaiting == 0 || (!paging && m_iReceivePriority < priority) ||
                      (paging && (!m_bReceiveActive || talking < priority));
    if (wait) {
        TALK_LOG(LOGSINK_NORMAL,
                 "TalkLogic: Refuse incoming call.(Callwaiting[%d]/CallInPriority[%d]/TalkingPriority[%d])\n",
                 callWaiting, priority, talking);
        return 1;
    }
    // Reached just when the page is let in; a page that has to wait leaves the sessions untouched.
    sessions->ExitSession<CFinishedRoutine>();
    return 0;
}

bool CMulticastPage::BreakOffCallInPage(PAGING_PARAM_T* page) {
    TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging:BreakOff CallIn Page\n");
    if (page == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "Not Multicast Paging Call In!\n");
        return false;
    }
    // Done before the session lookup, because a page that ends while it waits has no session and
    // must not be replayed later.
    RemoveWaitPage(page);
    const std::string group = RecordText(page->szRemoteIP);
    const int priority = GetPriorityByIP(group.c_str(), page->iRemotePort);
    // A group not listened to has no paging call (call id 0 is the page this phone sends).
    CBaseSession* session = priority != 0 ? CSessionManager::GetInstance()->GetSessionByCallID(priority) : nullptr;
    if (session == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging: ERROR--CallID[%d]\n", priority);
        return false;
    }
    auto* single = dynamic_cast<CSingleSession*>(session);
    // Slot numbers are small call ids that another kind of call might carry too, so the session is
    // checked before it is ended.
    if (single == nullptr || !single->BeMulticastPage()) {
        TALK_LOG(LOGSINK_WARNING, "Paging: Warning! Not Multicast Paging Call!!\n");
        return false;
    }
    // Set before the exit, since PagingTalkSwitch hands this stop type to the library for a
    // received page and does not choose one itself.
    single->GetCallInfo()->m_eStopPageType = SP_STOP;
    single->ExitSession(false, true);
    CTalklogicManager::GetInstance()->UpdateWnd(0);
    return true;
}

void CMulticastPage::RestartWaitPage() {
    TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging: Restart Wait Paging ... \n");
    // Neither a page being received nor a replay under way may be interrupted by a second replay,
    // which would work on the same list.
    if (m_bInReceive || m_bInReplay) return;
    FlagScope replaying(m_bInReplay);
    // The count is fixed at the start because ReceiveCallInPage can put a page back at the end.
    // With A, B and C waiting, if A starts and B and C must wait again, the loop ends after three
    // passes instead of going round for ever. The size is tested too, as the list may shrink
    // meanwhile.
    for (int count = m_listWaitPage.size(); count > 0 && m_listWaitPage.size() > 0; --count) {
        PAGING_PARAM_T* page = m_listWaitPage.begin()->value;
        // The page leaves the list before it is offered. Otherwise AddWaitPage, which first
        // deletes an entry of the same group, would free the record still in use here.
        m_listWaitPage.erase(m_listWaitPage.begin());
        ReceiveCallInPage(page);
        // A page that must wait again was stored as a new copy, so this one is deleted whatever
        // the result.
        delete page;
    }
}

// ---- Page audio ----

bool CMulticastPage::PagingTalkSwitch(int callId, bool start) {
    TALK_LOG(LOGSINK_NORMAL, "CMulticastPage::PagingTalkSwitch: iCallID[%d], bStart[%d]\n", callId, start ? 1 : 0);
    CSingleSession* session = PagingSession(callId);
    if (session == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "Not multicast paging session !\n");
        return false;
    }
    CCallInfo* callInfo = session->GetCallInfo();
    if (callInfo->m_pPagingParam == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "The CallInfo of the paging session is invalid !\n");
        return false;
    }
    if (start) {
        StartPagingTalk(callInfo->m_pPagingParam);
        return true;
    }
    // A page sent from here ends with SP_STOP regardless of what the record says; a received one
    // keeps the type set earlier.
    if (callId == 0) {
        TALK_LOG(LOGSINK_NORMAL, "[Paging]:Stop Call Out Paging ! StopType =>> SP_STOP\n");
        callInfo->m_eStopPageType = SP_STOP;
    }
    StopPagingTalk(callInfo->m_pPagingParam, callInfo->m_eStopPageType);
    // Other paging gets its turn after the library has stopped this page, and this session's id
    // goes along.
    CSessionManager::GetInstance()->RestartOtherTalkPaging(session->GetSessionID());
    return true;
}

bool CMulticastPage::StartPagingTalk(PAGING_PARAM_T* page) {
    if (page == nullptr) return false;
    PrintPage(page);
    TALK_LOG(LOGSINK_NORMAL, "[TALK]::Paging paging_start\n");
    return paging_start(page) == 0;
}

bool CMulticastPage::StopPagingTalk(PAGING_PARAM_T* page, STOPPAGE type) {
    if (page == nullptr) return false;
    PrintPage(page);
    TALK_LOG(LOGSINK_NORMAL, "[Paging]: paging_stop - Type[%d] \n", static_cast<int>(type));
    return paging_stop(page, type) == 0;
}

// Fills the voice engine's side of a page, then the paging record from it. A null page means one
// to be sent, with the configured codec; otherwise the codec is that of the received page.
void CMulticastPage::SetPageVoiceParam(CCallInfo* callInfo, PAGING_PARAM_T* page) {
    if (callInfo == nullptr) return;
    VOICE_PARAM& param = callInfo->m_tVPMParam;
    param = VOICE_PARAM{};
    const std::string wan = WanAddress();
    PutText(param.szLocalIP, wan.empty() ? kNoWanAddress : wan);
    // Each page draws two port pairs. If the next port is 10000, the local side gets 10000 and
    // 10001 for RTCP, and the remote side 10002 and 10003.
    param.iAudioLocalPort = GetRtpPort();
    param.iAudioLocalRTCPPort = param.iAudioLocalPort + 1;
    param.iVideoLocalPort = 0;
    param.iVideoLocalRTCPPort = 1;
    // The engine exchanges audio with the phone itself, not with the group. For a sent page the
    // paging record takes the engine's remote port as its local one.
    PutText(param.szAudioRemoteIP, kLoopback);
    param.iAudioRemotePort = GetRtpPort();
    param.iAudioRemoteRTCPPort = param.iAudioRemotePort + 1;
    param.iVideoRemotePort = 0;
    param.iVideoRemoteRTCPPort = 1;
    std::string codec = m_strPayloadType;
    if (page != nullptr) {
        // The name is written into the page itself, so the copy SetMultiPageParam makes has it as
        // well.
        if (RecordText(page->szCodecName).empty()) PutText(page->szCodecName, GetCodecNameByID(page->iCodecPayload));
        codec = RecordText(page->szCodecName);
    }
    PutText(param.szAudioEncCodecName, codec);
    PutText(param.szAudioDecCodecName, codec);
    // The payload follows from the name, so encoder and decoder agree with the codec text; a name
    // that is not in the table gives 9.
    param.iAudioEncPayload = GetCodecIDByName(codec);
    param.iAudioDecPayload = param.iAudioEncPayload;
    param.iDTMFPayload = m_iDTMFPayload;
    PrintVoice(&param);
    // Comes last because it reads the ports set above.
    SetMultiPageParam(callInfo, page);
}

void CMulticastPage::SetMultiPageParam(CCallInfo* callInfo, PAGING_PARAM_T* page) {
    if (callInfo == nullptr) return;
    // An existing record is filled again rather than replaced, so a repeated call neither leaks it
    // nor leaves other holders with a stale pointer.
    PAGING_PARAM_T* record = callInfo->m_pPagingParam != nullptr ? callInfo->m_pPagingParam : new PAGING_PARAM_T{};
    const VOICE_PARAM& param = callInfo->m_tVPMParam;
    if (page != nullptr) {
        // The page may be the call's own record, in which case there is nothing to copy.
        if (record != page) *record = *page;
        record->iLocalRTPPort = param.iAudioLocalPort;
        record->iRemoteRTPPort = param.iAudioRemotePort;
    } else {
        record->iPagingIn = 0;
        record->iCodecPayload = GetCodecIDByName(m_strPayloadType);
        PutText(record->szCodecName, m_strPayloadType);
        const std::string& address = callInfo->m_tRemoteInfo.strNumber;
        const std::size_t colon = address.find(':');
        PutText(record->szRemoteIP, address.substr(0, colon));
        // A number without a colon is taken as an address alone, with port 0.
        record->iRemotePort = colon != std::string::npos ? std::atoi(address.c_str() + colon + 1) : 0;
        record->iLocalRTPPort = param.iAudioRemotePort;
    }
    const std::string wan = WanAddress();
    PutText(record->szLocalIP, wan.empty() ? kLoopback : wan);
    callInfo->m_pPagingParam = record;
}

// ---- Network and messages ----

void CMulticastPage::OnNetworkChange(bool connected) {
    TALK_LOG(LOGSINK_NORMAL, " CMulticastPage::OnNetworkChange bConnectOk=%d\n", connected ? 1 : 0);
    if (connected) {
        InitListenInfo();
        return;
    }
    // The library must be told first, as the groups are built from the entries that ClearPageList
    // deletes. The emptied list makes the next InitListenInfo add each group anew. Waiting pages
    // are kept.
    RemoveAllListenPaging();
    ClearPageList();
}

int talkPage_ListenMulticastMSG(ORV_MsgQueueHelper::msgObject& msg) {
    TALK_LOG(LOGSINK_NORMAL, "TalkLogic: PHONE_MSG_LISTEN_MULTICAST [%d][%d]\n", static_cast<int>(msg.wParam),
             static_cast<int>(msg.lParam));
    if (msg.GetExtraData() == nullptr || msg.GetExtraSize() <= 0) return -1;
    PAGING_PARAM_T page;
    // A record shorter than the structure is refused, because the rest of the local copy would be
    // uninitialised.
    if (orvx_msg_extra_record(msg, &page, sizeof page) < sizeof page) {
        TALK_LOG(LOGSINK_WARNING, "TalkLogic: PHONE_MSG_LISTEN_MULTICAST record too short [%d]\n", msg.GetExtraSize());
        return -1;
    }
    CMulticastPage* paging = CMulticastPage::GetInstance();
    // The page lives on this stack frame; both methods copy what they need to keep.
    if (msg.wParam != 0)
        paging->ReceiveCallInPage(&page);
    else
        paging->BreakOffCallInPage(&page);
    return 1;
}

int talkPage_ConfigChangeMSG(ORV_MsgQueueHelper::msgObject& msg) {
    // Other configuration changes return 0 and leave the listen slots alone.
    if (msg.wParam != ST_MULTICAST) return 0;
    CMulticastPage::GetInstance()->InitListenInfo();
    return 1;
}

int talkPage_NetworkChangedMSG(ORV_MsgQueueHelper::msgObject& msg) {
    // Just the value 1 counts as connected; any other takes all groups down.
    CMulticastPage::GetInstance()->OnNetworkChange(msg.wParam == 1);
    return 1;
}

// ---- Lookups and lists ----

RECPage_Info* CMulticastPage::GetPageById(int slot) {
    // The entry stays owned by the list, so the pointer must not be used after the slot is removed
    // or the list is cleared.
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next)
        if (node->value->iSlot == slot) return node->value;
    return nullptr;
}

int CMulticastPage::GetPriorityByIP(const char* ip, int port) {
    if (ip == nullptr) return 0;
    const std::string address = std::string(ip) + ":" + std::to_string(port);
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next)
        if (node->value->strAddress == address) return node->value->iSlot;
    return 0;
}

// An exact match is looked for first, then one with the same port. ChangeListen needs the second
// kind to notice a port that another slot already uses.
RECPage_Info* CMulticastPage::ExistInList(const char* address) {
    if (address == nullptr) return nullptr;
    const std::string text(address);
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next)
        if (node->value->strAddress == text) return node->value;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return nullptr;
    const std::string port = text.substr(colon);
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next) {
        const std::string& listed = node->value->strAddress;
        const std::size_t at = listed.find(':');
        if (at != std::string::npos && listed.substr(at) == port) return node->value;
    }
    return nullptr;
}

// Builds the same record for adding and for removing a group, so the library sees matching data
// both times. Fields not set here are zero.
PAGING_PARAM_T CMulticastPage::GetPageInfo(const RECPage_Info* entry) {
    PAGING_PARAM_T page{};
    page.iPagingIn = 1;
    if (entry == nullptr) return page;
    const std::size_t colon = entry->strAddress.find(':');
    PutText(page.szRemoteIP, entry->strAddress.substr(0, colon));
    if (colon != std::string::npos) page.iRemotePort = std::atoi(entry->strAddress.c_str() + colon + 1);
    return page;
}

void CMulticastPage::AddWaitPage(const PAGING_PARAM_T* page) {
    if (page == nullptr) return;
    // A group that starts again replaces its older copy and moves to the back. Doing this before
    // the size test means that a repeat does not push out another group's page.
    RemoveWaitPage(page);
    if (m_listWaitPage.size() >= kPagingSlots) {
        // When all kPagingSlots places are taken, the page that has waited longest gives way.
        delete m_listWaitPage.begin()->value;
        m_listWaitPage.erase(m_listWaitPage.begin());
    }
    m_listWaitPage.push_back(new PAGING_PARAM_T(*page));
}

void CMulticastPage::RemoveWaitPage(const PAGING_PARAM_T* page) {
    if (page == nullptr) return;
    for (auto* node = m_listWaitPage.begin(); node != m_listWaitPage.end(); node = node->next) {
        if (!SameGroup(*node->value, *page)) continue;
        delete node->value;
        m_listWaitPage.erase(node);
        // The node is gone after the erase, so the loop must not go on; AddWaitPage keeps at most
        // one page per group anyway.
        return;
    }
}

void CMulticastPage::ClearWaitList() {
    for (auto* node = m_listWaitPage.begin(); node != m_listWaitPage.end(); node = node->next) delete node->value;
    m_listWaitPage.clear();
}

// Frees the entries without telling the library; where groups are still being listened to,
// RemoveAllListenPaging has to come first.
void CMulticastPage::ClearPageList() {
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next) delete node->value;
    m_listPageInfo.clear();
}

void CMulticastPage::RemoveListenByID(int slot) {
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next) {
        if (node->value->iSlot != slot) continue;
        // The group is taken from the entry before that is deleted.
        PAGING_PARAM_T group = GetPageInfo(node->value);
        paging_remove_listen(&group);
        TALK_LOG(LOGSINK_NORMAL, "Paging:paging_remove_listen\n");
        delete node->value;
        m_listPageInfo.erase(node);
        return;
    }
}

// Leaves the entries in the list; OnNetworkChange clears them afterwards.
void CMulticastPage::RemoveAllListenPaging() {
    for (auto* node = m_listPageInfo.begin(); node != m_listPageInfo.end(); node = node->next) {
        PAGING_PARAM_T group = GetPageInfo(node->value);
        paging_remove_listen(&group);
    }
}

// ---- Codecs, ports, trace ----

const char* CMulticastPage::GetCodecNameByID(int payload) {
    for (const CodecEntry& codec : kCodecs)
        if (codec.payload == payload) return codec.name;
    return kDefaultCodecName;
}

// The name must match exactly, including case: "G729" gives 18.
int CMulticastPage::GetCodecIDByName(const std::string& name) {
    for (const CodecEntry& codec : kCodecs)
        if (name == codec.name) return codec.payload;
    return kDefaultCodecPayload;
}

// Hands out ports in steps of two, leaving the next one for RTCP, and starts over past the
// maximum. With a range of 10000 to 10005 the results are 10000, 10002, 10004 and then 10000
// again.
int CMulticastPage::GetRtpPort() {
    const int port = m_iNextRTPPort;
    m_iNextRTPPort += 2;
    if (m_iNextRTPPort > m_iMaxRTPPort) m_iNextRTPPort = m_iMinRTPPort;
    return port;
}

void CMulticastPage::PrintPage(const PAGING_PARAM_T* page) {
    if (page == nullptr) return;
    TALK_LOG(LOGSINK_NORMAL, "Paging paging_in:%d,%d,%.*s\n", page->iPagingIn, page->iCodecPayload,
             Width(page->szCodecName), page->szCodecName);
    TALK_LOG(LOGSINK_NORMAL, "Paging local_ip_address %.*s:%d\n", Width(page->szLocalIP), page->szLocalIP,
             page->iLocalRTPPort);
    TALK_LOG(LOGSINK_NORMAL, "Paging remoteIp:udpPort %.*s:%d\n", Width(page->szRemoteIP), page->szRemoteIP,
             page->iRemotePort);
    TALK_LOG(LOGSINK_NORMAL, "Paging request_ip_address:%.*s\n", Width(page->szRequestIP), page->szRequestIP);
}
