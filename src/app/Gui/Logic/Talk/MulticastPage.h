#pragma once
// Multicast paging: one-way audio sent to, or received from, an IP multicast group without SIP.
// The phone listens on up to ten groups of /config/user/MulticastPage.cfg (slots 1 to 10; the slot
// number is the page's priority, 1 the highest); a page that starts on one becomes a paging call
// (a single session in the talk state, call type 5, call id = the priority) that plays at once and
// holds the other calls, waits on the wait list while the phone is busy, or is refused. A page sent
// is a paging call with call id 0. The paging library (broadcall.h) bridges the group and a pair of
// local RTP ports that the voice engine plays and records through an ordinary media record.
//
// Main thread only; the paging library's event callbacks only post PHONE_MSG_LISTEN_MULTICAST to
// "app_ziRazod" with a copy of the page's record.
#include <string>

#include "VeskList.h"
#include "broadcall.h"
#include "orv_msg.h"

class CCallInfo;
class CDssKeyBindSession;
class CSingleSession;

// wParam 1 a page starts, 0 it stops; extra data the 180-byte PAGING_PARAM_T.
constexpr MSGID PHONE_MSG_LISTEN_MULTICAST = 0x30023;
// wParam 1 the network is up.
constexpr MSGID PHONE_MSG_NETWORK_CHANGED = 0x30036;
// The configuration area (wParam of BROAD_MSG_CONFIG_CHANGE) of the paging settings.
constexpr WPARAM ST_MULTICAST = 42;

// The listen slots and the settings file.
constexpr int kPagingSlots = 10;
constexpr char kMulticastPageFile[] = "/config/user/MulticastPage.cfg";

// One listened group.
struct RECPage_Info {
    int iSlot = 0;            // 1 to 10, also the priority
    std::string strLabel;
    std::string strAddress;   // "<IP address>:<port>"
};

class CMulticastPage {
public:
    static CMulticastPage* GetInstance();
    // Forgets the listened groups and the waiting pages, then shuts the paging library down.
    ~CMulticastPage();
    CMulticastPage(const CMulticastPage&) = delete;
    CMulticastPage& operator=(const CMulticastPage&) = delete;

    // Start-up: the paging library with its debug level and event callbacks, the three message
    // handlers, the RTP port range and DTMF payload, then the listen slots. Run again (the call
    // logic started anew in one process), it starts from empty lists and keeps one registration of
    // each handler.
    void InitInfo();
    // Reads the settings and the ten listen slots again (nothing while the network is not ready).
    void InitListenInfo();
    // Brings one slot up to date: a group port is listened to once, for the highest-priority slot
    // that uses it.
    void ChangeListen(int slot);
    // "<IPv4 address 224.x.x.x to 239.x.x.x>:<port below 65536>".
    bool BeMulticastIP(const std::string& address);

    // Sends a page to the address (shown with the name, or the address), the key bound as the
    // session's other key; false for an address that is not multicast, without network, or when
    // the session limit refuses the call.
    bool CallPageOut(const std::string& name, const std::string& address, CDssKeyBindSession* key);
    // A page starts on a listened group: plays, waits or is refused (false unless it plays).
    bool ReceiveCallInPage(PAGING_PARAM_T* page);
    // Its sender stopped: its waiting copy is dropped, or its paging call ends.
    bool BreakOffCallInPage(PAGING_PARAM_T* page);
    // 0 the page of the priority plays, 1 it waits, 2 it is refused.
    int CheckRecvCondition(int priority);
    // Starts or stops the page audio of a paging call; false for another call.
    bool PagingTalkSwitch(int callId, bool start);
    // Offers each waiting page once more, in order.
    void RestartWaitPage();
    void OnNetworkChange(bool connected);

    // The call's media record for the page (page: the received one; none for a page sent), then
    // its paging record.
    void SetPageVoiceParam(CCallInfo* callInfo, PAGING_PARAM_T* page);
    void SetMultiPageParam(CCallInfo* callInfo, PAGING_PARAM_T* page);
    // True when the paging library took the request.
    bool StartPagingTalk(PAGING_PARAM_T* page);
    bool StopPagingTalk(PAGING_PARAM_T* page, STOPPAGE type);

    // ---- Lookups ----
    RECPage_Info* GetPageById(int slot);
    // The slot listening to "<ip>:<port>", 0 when none.
    int GetPriorityByIP(const char* ip, int port);
    // The entry with the address, or else one with the same port; null when none.
    RECPage_Info* ExistInList(const char* address);
    // The record that names the entry's group to the paging library.
    PAGING_PARAM_T GetPageInfo(const RECPage_Info* entry);

    // ---- Lists ----
    // Keeps a copy of the page; an older copy of the same group and port is replaced, and the list
    // holds at most kPagingSlots pages (the oldest goes).
    void AddWaitPage(const PAGING_PARAM_T* page);
    // Drops the first waiting page of the page's group and port.
    void RemoveWaitPage(const PAGING_PARAM_T* page);
    void ClearWaitList();
    void ClearPageList();
    // Stops listening for the slot and forgets it.
    void RemoveListenByID(int slot);
    // Stops listening on every listened group (the entries stay).
    void RemoveAllListenPaging();

    // ---- Codecs, ports, trace ----
    // Unknown payload types give "G722", unknown names (compared case-sensitively) 9.
    static const char* GetCodecNameByID(int payload);
    static int GetCodecIDByName(const std::string& name);
    // The next local port, two apart, from the minimum again once past the maximum.
    int GetRtpPort();
    void PrintPage(const PAGING_PARAM_T* page);

private:
    CMulticastPage() = default;

    // Enters the talk state with the record, focuses the session and starts the page (library,
    // media, start tone); a session that cannot enter it is removed and its record freed.
    bool StartPageSession(CSingleSession* session, CCallInfo* callInfo, const char* toneLine);

    int m_iNextRTPPort = 0;
    int m_iMinRTPPort = 0;
    int m_iMaxRTPPort = 0;
    int m_iDTMFPayload = 0;
    int m_iReceivePriority = 0;
    bool m_bReceiveActive = false;
    std::string m_strPayloadType;
    VeskList<RECPage_Info*> m_listPageInfo;
    VeskList<PAGING_PARAM_T*> m_listWaitPage;
    // A page is being received or the wait list replayed: a replay asked for meanwhile (a session
    // deleted on the way) is not nested in it.
    bool m_bInReceive = false;
    bool m_bInReplay = false;
};

// The registry handlers of InitInfo; each returns nonzero when it handled the message.
int talkPage_ListenMulticastMSG(ORV_MsgQueueHelper::msgObject& msg);
int talkPage_ConfigChangeMSG(ORV_MsgQueueHelper::msgObject& msg);
int talkPage_NetworkChangedMSG(ORV_MsgQueueHelper::msgObject& msg);
