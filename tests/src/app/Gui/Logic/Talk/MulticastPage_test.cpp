// Multicast paging on the scripted call-logic driver: start-up, the listen slots, pages received
// from the paging library's thread (play, wait, refuse, replay, break-off), pages sent, the RTP
// ports and codecs, network changes, and the shutdown of the paging library at the process's end.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DriverFixture.h"
#include "DsskeyBindManager.h"
#include "DssKeyInterface.h"
#include "MulticastPage.h"
#include "boardctl_sim.h"
#include "broadcall.h"
#include "orvmsghandler.h"
#include "ua/core/sipua_msg_ids.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using support::StubCall;

// The talk state is the real talk routine; the finished state a test routine.
CBaseRoutine* MakePagingRoutine(ROUTINE_STATE state) {
    return state == ROUTINE_TALKING ? nullptr : MakeTestRoutine(state);
}

// Fields not set here are zero, among them the codec name and the RTP ports, so the receiving side
// has to fill them in. strcpy does not check lengths: an address must be shorter than its 48-byte
// field.
PAGING_PARAM_T Page(const char* group, int port, const char* from = "10.1.1.9") {
    PAGING_PARAM_T page{};
    page.iPagingIn = 1;
    std::strcpy(page.szRemoteIP, group);
    page.iRemotePort = port;
    std::strcpy(page.szRequestIP, from);
    return page;
}

// Copies the raw bytes of the record as they travel in a message. A smaller size gives a cut
// record; a size above that of the record would read past it.
std::string Bytes(const PAGING_PARAM_T& page, std::size_t size = sizeof(PAGING_PARAM_T)) {
    return std::string(reinterpret_cast<const char*>(&page), size);
}

CMulticastPage* paging() { return CMulticastPage::GetInstance(); }

// A paging call as the sessions show it.
struct PageCall {
    // For a received page this is the number of its listen slot, which is also its priority; a
    // page sent has 0.
    int callId;
    std::string number;
    // The slot's label, or "Paging" and the slot number when the slot has none; for a page sent,
    // the given name, or the address when that is empty.
    std::string name;
    bool focused;
    bool operator==(const PageCall& other) const {
        return callId == other.callId && number == other.number && name == other.name && focused == other.focused;
    }
};
// GoogleTest finds this function by its argument type and uses it to print readable values when a
// comparison fails.
void PrintTo(const PageCall& call, std::ostream* out) {
    *out << "{" << call.callId << ", " << call.number << ", " << call.name << (call.focused ? ", focused}" : "}");
}

class PagingTest : public DriverTest {
protected:
    void SetUp() override {
        // Has to come before the base set-up, which starts the call logic and with it the paging;
        // a later reset would wipe what that start recorded.
        pagingx_reset();
        DriverTest::SetUp();
        talkx_set_routine_maker(MakePagingRoutine);
        // Call() puts its ordinary calls on this account.
        driver().add_account(0);
    }

    // Writes the listen slots (and the settings set before) and lets the paging read them again.
    void Listen(const std::string& slots) {
        // The text replaces the whole file, so a slot it does not name counts as cleared. An empty
        // text clears all slots and still has the other settings read again.
        root_.write(kMulticastPageFile, slots);
        driver().post(BROAD_MSG_CONFIG_CHANGE, ST_MULTICAST, 0);
    }
    // The paging library's event with the record, from its thread, handled by the main thread.
    void Raise(int event, const PAGING_PARAM_T& page) {
        ASSERT_TRUE(pagingx_raise_event(event, page));
        // The empty run is a barrier: Raise returns once the main thread has dealt with the page
        // posted before it, so tests can check the result at once.
        driver().run([] {});
    }

    // On the main thread: a listed, focused talking call of account 0 (tweaked first).
    CSingleSession* Call(int callId, const std::function<void(CCallInfo&)>& tweak = {}) {
        // Gives null when the session list refuses another session. Otherwise the session is
        // listed, then enters the talk state, then gets the focus.
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_iCallId = callId;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            callInfo->m_tVPMParam.iAudioLocalPort = 4000;
            callInfo->m_bTalkStarted = true;
            // The change is made before the talk routine starts, so the routine sees the final
            // record. PlayingPage needs this to turn the call into a paging call without an
            // account.
            if (tweak) tweak(*callInfo);
            session->EnterRoutine(ROUTINE_TALKING, callInfo, nullptr, false);
            sessions()->SetFocusSession(session);
            return session;
        });
    }
    // A paging call of the priority already playing (its own record, no paging library).
    CSingleSession* PlayingPage(int priority) {
        // The priority doubles as the call id, as it does for real pages; 0 therefore stands for a
        // page sent.
        return Call(priority, [](CCallInfo& info) {
            info.m_iCallType = CT_MULTICAST_PAGE;
            info.m_pAccount = nullptr;
        });
    }
    // Tests that loop over cases call this at the end of a case, so the next one starts with an
    // empty session list.
    void EndAll() {
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }

    // Copies what the tests compare out of the live sessions while on the main thread, in the
    // order of the session list. Ordinary calls and sessions of other kinds are passed over.
    std::vector<PageCall> Pages() {
        return driver().run([] {
            std::vector<PageCall> pages;
            for (CBaseSession* session : sessions()->GetSessionList()) {
                auto* single = dynamic_cast<CSingleSession*>(session);
                if (single == nullptr || !single->BeMulticastPage()) continue;
                const CCallInfo* info = single->GetCallInfo();
                pages.push_back({info->m_iCallId, info->m_tRemoteInfo.strNumber, info->m_tRemoteInfo.strDisplayName,
                                 sessions()->GetFocusedSession() == session});
            }
            return pages;
        });
    }
    // Runs fn with the record of the paging call of the call id on the main thread.
    template <class Fn>
    auto OnPage(int callId, Fn fn) {
        // fn gets null when no single session has the call id, so a callback that reads the record
        // without a check relies on the call being there.
        return driver().run([&] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetSessionByCallID(callId));
            return fn(single != nullptr ? single->GetCallInfo() : nullptr);
        });
    }

    // The recorded calls of the names, in order, as "<name> <text> <first> <second>".
    static std::vector<std::string> Calls(std::initializer_list<const char*> names) {
        // The outer loop runs over the recorded calls, so the result keeps their order whatever
        // the order of the names. An empty text leaves two spaces in a row, as in "paging_init  0
        // 0".
        std::vector<std::string> found;
        for (const StubCall& call : LogicStubRecorder::calls())
            for (const char* name : names)
                if (call.name == name)
                    found.push_back(call.name + " " + call.text + " " + std::to_string(call.first) + " " +
                                    std::to_string(call.second));
        return found;
    }
    static int Count(const char* name) { return LogicStubRecorder::count(name); }
    // Counts whole lines, so the text must match exactly, including the newline at its end.
    static int LogCount(const std::string& text) {
        const std::vector<std::string> lines = log_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    static void Board(const char* key, const char* value) { ASSERT_TRUE(boardx::state_set(key, value)); }
};

// ---- Start-up and listen slots ----

TEST_F(PagingTest, InitInfoStartsTheLibraryRegistersItsHandlersOnceAndListens) {
    EXPECT_TRUE(logged("TalkLogic: Paging InitInfo\n"));  // at the call logic's start
    set("TraceLevel", 4);
    set("MinRTPPort", 12000);
    set("MaxRTPPort", 12002);
    root_.write(kMulticastPageFile, "[ListenAddress1]\nIPAddress=239.0.0.1:5000\n");
    driver().clear();
    driver().run([] { paging()->InitInfo(); });  // a second start
    // The second start goes through the library's whole sequence again: init, the trace level 4
    // from the settings, a callback for each of the two events, then the one slot in the file.
    EXPECT_EQ(Calls({"paging_init", "paging_set_debug_level", "paging_set_event_callback", "paging_add_listen"}),
              (std::vector<std::string>{"paging_init  0 0", "paging_set_debug_level  4 0",
                                        "paging_set_event_callback  1 1", "paging_set_event_callback  2 1",
                                        "paging_add_listen 239.0.0.1:5000 0 0"}));
    const std::vector<OrvxHandlerEntry> ours = {
        {PHONE_MSG_LISTEN_MULTICAST, PHONE_MSG_LISTEN_MULTICAST, talkPage_ListenMulticastMSG},
        {BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, talkPage_ConfigChangeMSG},
        {PHONE_MSG_NETWORK_CHANGED, PHONE_MSG_NETWORK_CHANGED, talkPage_NetworkChangedMSG}};
    const std::vector<OrvxHandlerEntry> entries = orvx_msghandler_entries();
    // InitInfo has run twice by now, at the call logic's start and just above, yet each handler is
    // in the table once. A doubled entry would have a message handled twice.
    for (const OrvxHandlerEntry& entry : ours) EXPECT_EQ(std::count(entries.begin(), entries.end(), entry), 1);
    // The range 12000 to 12002 holds two ports at a step of two, so the third draw wraps to 12000.
    // The elements of a braced list are evaluated from left to right, which fixes the order of the
    // draws.
    EXPECT_EQ(driver().run([] { return std::vector<int>{paging()->GetRtpPort(), paging()->GetRtpPort(),
                                                        paging()->GetRtpPort()}; }),
              (std::vector<int>{12000, 12002, 12000}));
}

TEST_F(PagingTest, APortIsListenedToOnceForItsHighestPrioritySlot) {
    // Two of the five slots are listened to. Slot 3 is outside the multicast range, slot 4 has no
    // port, and slot 5 shares port 5000 with slot 2, which wins because the lower slot number has
    // the higher priority.
    Listen("[ListenAddress2]\nIPAddress=239.1.1.2:5000\nLabel=Lobby\n"
           "[ListenAddress3]\nIPAddress=223.1.1.3:7000\n"
           "[ListenAddress4]\nIPAddress=239.1.1.4\n"
           "[ListenAddress5]\nIPAddress=239.1.1.5:5000\n"
           "[ListenAddress7]\nIPAddress=239.1.1.7:6000\n");
    EXPECT_EQ(Calls({"paging_add_listen", "paging_remove_listen"}),
              (std::vector<std::string>{"paging_add_listen 239.1.1.2:5000 0 0",
                                        "paging_add_listen 239.1.1.7:6000 0 0"}));
    driver().run([] {
        ASSERT_NE(paging()->GetPageById(2), nullptr);
        EXPECT_EQ(paging()->GetPageById(2)->strLabel, "Lobby");
        EXPECT_EQ(paging()->GetPageById(7)->strLabel, "Paging7");
        EXPECT_EQ(paging()->GetPageById(5), nullptr);
        EXPECT_EQ(paging()->GetPriorityByIP("239.1.1.7", 6000), 7);
        // Priority 0 means that the address is not listened to; slot 5 has no page either,
        // although it is in the file.
        EXPECT_EQ(paging()->GetPriorityByIP("239.1.1.5", 5000), 0);
    });

    // Slot 2 cleared: slot 5 gets the port.
    driver().clear();
    Listen("[ListenAddress5]\nIPAddress=239.1.1.5:5000\n[ListenAddress7]\nIPAddress=239.1.1.7:6000\nLabel=Yard\n");
    // The old listen is removed before the new one is added, so port 5000 is not asked for twice.
    // Slot 7 keeps its address and causes no library call.
    EXPECT_EQ(Calls({"paging_add_listen", "paging_remove_listen"}),
              (std::vector<std::string>{"paging_remove_listen 239.1.1.2:5000 0 0",
                                        "paging_add_listen 239.1.1.5:5000 0 0"}));
    EXPECT_TRUE(logged("Paging:paging_remove_listen\n"));
    driver().run([] {
        EXPECT_EQ(paging()->GetPriorityByIP("239.1.1.5", 5000), 5);
        EXPECT_EQ(paging()->GetPageById(5)->strLabel, "Paging5");
        EXPECT_EQ(paging()->GetPageById(7)->strLabel, "Yard");  // same address: the label is refreshed
    });

    // A higher-priority slot takes the port over from slot 5.
    driver().clear();
    clear_log();
    Listen("[ListenAddress1]\nIPAddress=239.1.1.1:5000\nLabel=Hall\n[ListenAddress5]\nIPAddress=239.1.1.5:5000\n"
           "[ListenAddress7]\nIPAddress=239.1.1.7:6000\n");
    // Slot 1 ranks above slot 5 on the same port, so slot 5 loses its listen although its own
    // entry has not changed.
    EXPECT_EQ(Calls({"paging_add_listen", "paging_remove_listen"}),
              (std::vector<std::string>{"paging_remove_listen 239.1.1.5:5000 0 0",
                                        "paging_add_listen 239.1.1.1:5000 0 0"}));
    EXPECT_TRUE(logged("[TALK]::Paging: paging_remove_listen of same port\n"));
    EXPECT_TRUE(logged("[TALK]::Paging: paging_add_listen of same port\n"));
    driver().run([] {
        EXPECT_EQ(paging()->GetPriorityByIP("239.1.1.1", 5000), 1);
        EXPECT_EQ(paging()->GetPageById(1)->strLabel, "Hall");
        EXPECT_EQ(paging()->GetPageById(5), nullptr);
    });

    // Another configuration area changes nothing.
    driver().clear();
    root_.write(kMulticastPageFile, "");
    // The file is empty by now, so a read would remove both listens. Area 3 is not the multicast
    // one, and nothing is removed.
    driver().post(BROAD_MSG_CONFIG_CHANGE, 3, 0);
    EXPECT_EQ(Count("paging_remove_listen"), 0);
}

TEST_F(PagingTest, MulticastAddresses) {
    // The rows sit at the limits: first numbers 223 and 240 lie just outside the accepted range of
    // 224 to 239, and 65535 is the last port taken while 65536 is refused. Port 0 is accepted, but
    // a missing port is not.
    const struct {
        const char* address;
        bool multicast;
    } cases[] = {
        {"239.255.0.1:10000", true}, {"224.0.0.1:0", true},      {"239.255.0.1:65535", true},
        {"239.255.0.1:70000", false}, {"239.255.0.1:65536", false}, {"223.255.0.1:10000", false},
        {"240.0.0.1:10000", false},  {"239.255.0.1:", false},     {"239.255.0.1:10a00", false},
        {"239.255.0.1", false},      {"", false},                 {":5000", false},
        {"239.256.0.1:5000", false}, {"pbx:5000", false},         {"239.255.0.1:5000:1", false},
        {"239.255.0.1:00000000000000000000005000", true},  // leading zeros: still 5000
    };
    for (const auto& c : cases)
        EXPECT_EQ(paging()->BeMulticastIP(c.address), c.multicast) << c.address;
}

// ---- The library's events ----

TEST_F(PagingTest, TheLibrarysThreadOnlyPostsThePageToTheMainThread) {
    Listen("[ListenAddress3]\nIPAddress=239.1.1.3:5000\n");
    const PAGING_PARAM_T page = Page("239.1.1.3", 5000);
    driver().clear();
    // The event is raised while this run occupies the main thread, so a session existing at the
    // next check could only have been made inside the library's callback.
    driver().run([&] {
        ASSERT_TRUE(pagingx_raise_event(PAGING_EVENT_START, page));
        EXPECT_TRUE(sessions()->GetSessionList().empty());  // nothing handled while the main thread is busy
    });
    driver().run([] {});
    const auto posted = driver().dispatched(PHONE_MSG_LISTEN_MULTICAST);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wparam, 1u);
    EXPECT_EQ(posted[0].lparam, 0);
    // The whole record travels with the message as bytes, so handling it later does not depend on
    // the library's own copy.
    EXPECT_EQ(posted[0].extra, Bytes(page));
    EXPECT_EQ(Pages(), (std::vector<PageCall>{{3, "239.1.1.3:5000", "Paging3", true}}));
    EXPECT_TRUE(logged("TalkLogic: PHONE_MSG_LISTEN_MULTICAST [1][0]\n"));

    Raise(PAGING_EVENT_STOP, page);
    // The stop comes through the same message as the start and differs in wparam: 0 here, 1 above.
    EXPECT_EQ(driver().dispatched(PHONE_MSG_LISTEN_MULTICAST).back().wparam, 0u);
    EXPECT_TRUE(Pages().empty());
}

TEST_F(PagingTest, AMessageWithoutAWholeRecordIsRefused) {
    Listen("[ListenAddress3]\nIPAddress=239.1.1.3:5000\n");
    const PAGING_PARAM_T page = Page("239.1.1.3", 5000);
    // The record is 180 bytes long, so 179 is the longest one that is still too short. The
    // accepted row stands last because its page stays in the session list, and the rows before it
    // expect an empty one.
    const struct {
        const char* what;
        std::string extra;
        int result;
    } cases[] = {
        {"no extra data", "", -1},
        {"179 bytes", Bytes(page, sizeof page - 1), -1},
        {"180 bytes", Bytes(page), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = driver().run([&] {
            // The handler is called directly instead of through the queue, because its return
            // value is what is checked. No extra data is passed as a null pointer with length 0.
            ORV_MsgQueueHelper::msgObject msg(PHONE_MSG_LISTEN_MULTICAST, 1, 0,
                                              c.extra.empty() ? nullptr : c.extra.data(), c.extra.size(), nullptr);
            return talkPage_ListenMulticastMSG(msg);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Pages().size(), c.result == 1 ? 1u : 0u);
    }
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "TalkLogic: PHONE_MSG_LISTEN_MULTICAST record too short [179]\n"));
}

// ---- Receiving ----

TEST_F(PagingTest, AnAcceptedPagePlaysAtOnceAndHoldsTheOtherCalls) {
    const struct {
        const char* what;
        const char* wan;
        const char* mediaIP;   // the media record's local address
        const char* pagingIP;  // the paging record's local address
    } cases[] = {
        {"with a WAN address", "127.0.1.1", "127.0.1.1", "127.0.1.1"},
        {"without one", "", "0.0.0.0", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetVoice({});  // no tone left from the case before
        Board(boardx::key::kIpv4, c.wan);
        set("ReceivePriority", 3);
        root_.write(kMulticastPageFile, "[ListenAddress3]\nIPAddress=239.1.1.3:5000\nLabel=Lobby\n");
        driver().run([] { paging()->InitInfo(); });  // the ports from the start again
        CSingleSession* call = Call(7);
        driver().clear();
        clear_log();
        PAGING_PARAM_T page = Page("239.1.1.3", 5000);
        page.iCodecPayload = 8;  // no codec name: the table gives it
        Raise(PAGING_EVENT_START, page);

        EXPECT_EQ(Pages(), (std::vector<PageCall>{{3, "239.1.1.3:5000", "Lobby", true}}));
        // The ordinary call is held, not ended: slot 3 is within the receive priority of 3, so the
        // page may push it aside.
        EXPECT_TRUE(driver().run([&] { return call->GetCallInfo()->m_bLocalHold; }));
        OnPage(3, [&](CCallInfo* info) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->m_iCallType, CT_MULTICAST_PAGE);
            const VOICE_PARAM& media = info->m_tVPMParam;
            EXPECT_STREQ(media.szLocalIP, c.mediaIP);
            // The first port drawn is the local one and the second, 11782, the remote one. RTCP
            // takes the port after each, 11781 and 11783. The video ports stay 0, and the same
            // rule makes their RTCP ports 1.
            EXPECT_EQ(media.iAudioLocalPort, 11780);
            EXPECT_EQ(media.iAudioLocalRTCPPort, 11781);
            EXPECT_EQ(media.iVideoLocalPort, 0);
            EXPECT_EQ(media.iVideoLocalRTCPPort, 1);
            // The voice engine exchanges audio with the paging library on the phone itself and not
            // with the group. The group's address goes to paging_start, together with the two
            // local ports.
            EXPECT_STREQ(media.szAudioRemoteIP, "127.0.0.1");
            EXPECT_EQ(media.iAudioRemotePort, 11782);
            EXPECT_EQ(media.iAudioRemoteRTCPPort, 11783);
            EXPECT_EQ(media.iVideoRemotePort, 0);
            EXPECT_EQ(media.iVideoRemoteRTCPPort, 1);
            EXPECT_STREQ(media.szAudioEncCodecName, "PCMA");
            EXPECT_STREQ(media.szAudioDecCodecName, "PCMA");
            EXPECT_EQ(media.iAudioEncPayload, 8);
            EXPECT_EQ(media.iAudioDecPayload, 8);
            EXPECT_EQ(media.iDTMFPayload, 101);
            const PAGING_PARAM_T* record = info->m_pPagingParam;
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->iPagingIn, 1);
            EXPECT_STREQ(record->szCodecName, "PCMA");
            EXPECT_STREQ(record->szLocalIP, c.pagingIP);
            EXPECT_EQ(record->iLocalRTPPort, 11780);
            EXPECT_EQ(record->iRemoteRTPPort, 11782);
            // The sender's address from the event is still in the record after the ports, codec
            // and local address were filled in.
            EXPECT_STREQ(record->szRequestIP, "10.1.1.9");
        });
        EXPECT_EQ(Calls({"paging_start"}), std::vector<std::string>{"paging_start 239.1.1.3:5000 11780 11782"});
        // The call's hold and the end of its media, the page's media, then the tone that starts a
        // received page (41) for 500 ms.
        EXPECT_EQ(EngineSounds(), (std::vector<std::string>{"hold 7", "stop 7", "start 3", "tone 41/1"}));
        EXPECT_TRUE(ToneTimed());
        EXPECT_TRUE(logged("TalkLogic: Call Income in priority(3).\n"));
        EXPECT_TRUE(logged("Call in Multicast Paging Play Tone\n"));
        const auto sent = driver().posted("app_sipClient0");
        // Looks for the hold among all messages to the client, so other messages in the queue do
        // not matter.
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const support::QueueMessage& msg) {
            return msg.id == SIP_MSG_CALL_HOLD && msg.wparam == 7u && msg.lparam == 1;
        }));  // the call's hold
        EndAll();
    }
}

TEST_F(PagingTest, PagesFromThePhoneItselfOrForOtherGroupsAreIgnored) {
    Listen("[ListenAddress3]\nIPAddress=239.1.1.3:5000\n");
    // The first row is for a group that is listened to, but its sender has the phone's own
    // address. The other two miss the slot by the port alone and by the group alone, so both have
    // to match.
    const struct {
        PAGING_PARAM_T page;
        const char* line;
    } cases[] = {
        {Page("239.1.1.3", 5000, "127.0.1.1"), "Multicast Paging Call From Oneself!\n"},
        {Page("239.1.1.3", 5001), "CMulticastPage: Invalid Paging Priority !\n"},
        {Page("239.1.1.4", 5000), "CMulticastPage: Invalid Paging Priority !\n"},
    };
    for (const auto& c : cases) {
        clear_log();
        Raise(PAGING_EVENT_START, c.page);
        EXPECT_TRUE(logged_at(LOGSINK_WARNING, c.line)) << c.line;
        EXPECT_TRUE(Pages().empty());
    }
    EXPECT_EQ(Count("paging_start"), 0);
}

TEST_F(PagingTest, TheReceiveConditions) {
    // The defaults describe an idle phone with the network up that receives priority 3; a row
    // changes what it is about. An expected 0 lets the page play, 1 makes it wait, and 2 is the
    // answer without a network.
    struct Case {
        const char* what;
        bool networkDown = false;
        bool dnd = false;
        bool dndPerAccount = false;
        int callWaiting = 1;
        int receivePriority = 0;
        bool receiveActive = true;
        // An ordinary call is measured against the receive priority, while a page already playing
        // is measured against its own priority.
        int ordinaryCall = 0;  // call id of an ordinary call, 0 none
        int playing = -1;      // priority of a paging call playing, -1 none (0: a page sent)
        bool finished = false; // a session in the finished state
        int priority = 3;
        int expected = 0;
    };
    // Starts from the defaults and lets the row change them, so a row shows just the conditions
    // that matter to it.
    const auto row = [](const char* what, auto&& tweak) {
        Case c;
        c.what = what;
        tweak(c);
        return c;
    };
    // A smaller number ranks higher. With a receive priority of 2 during a call, a page of
    // priority 3 waits and one of priority 2 plays. Between pages, 1 displaces 3 and an equal one
    // is accepted, but 3 waits behind 1. A page sent counts as 0, so even priority 1 waits.
    const Case cases[] = {
        row("network down", [](Case& c) { c.networkDown = true; c.expected = 2; }),
        row("do-not-disturb phone-wide", [](Case& c) { c.dnd = true; c.expected = 1; }),
        row("do-not-disturb per account", [](Case& c) { c.dnd = true; c.dndPerAccount = true; c.expected = 0; }),
        row("no session", [](Case& c) { c.expected = 0; }),
        row("call waiting off",
            [](Case& c) { c.callWaiting = 0; c.receivePriority = 10; c.ordinaryCall = 7; c.expected = 1; }),
        row("call waiting off, a page playing",
            [](Case& c) { c.callWaiting = 0; c.playing = 5; c.priority = 1; c.expected = 1; }),
        row("below the receive priority", [](Case& c) { c.receivePriority = 2; c.ordinaryCall = 7; c.expected = 1; }),
        row("within the receive priority",
            [](Case& c) { c.receivePriority = 2; c.ordinaryCall = 7; c.priority = 2; c.expected = 0; }),
        row("receive priority 11 counts as 0",
            [](Case& c) { c.receivePriority = 11; c.ordinaryCall = 7; c.priority = 1; c.expected = 1; }),
        row("higher during lower", [](Case& c) { c.playing = 3; c.priority = 1; c.expected = 0; }),
        row("lower during higher", [](Case& c) { c.playing = 1; c.priority = 3; c.expected = 1; }),
        row("equal", [](Case& c) { c.playing = 3; c.priority = 3; c.expected = 0; }),
        row("receive active off",
            [](Case& c) { c.receiveActive = false; c.playing = 3; c.priority = 1; c.expected = 1; }),
        row("a page sent", [](Case& c) { c.playing = 0; c.priority = 1; c.expected = 1; }),
        row("finished sessions end", [](Case& c) { c.finished = true; c.receivePriority = 10; c.expected = 0; }),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board(boardx::key::kNetworkReady, c.networkDown ? "0" : "1");
        LogicStubRecorder::DndState dnd;
        dnd.on = c.dnd;
        dnd.custom_mode = c.dndPerAccount;
        LogicStubRecorder::set_dnd(dnd);
        set("CallWaitingSwitch", c.callWaiting);
        set("ReceivePriority", c.receivePriority);
        set("ReceiveActive", c.receiveActive ? 1 : 0);
        // No slots are needed here. The message makes the paging read the settings written just
        // above, which must come first.
        Listen("");
        // The finished session must not count as a call in progress. The check ends it as a side
        // effect, which is verified after the call.
        if (c.finished) driver().start_session(ROUTINE_FINISHED, 50, 0);
        if (c.ordinaryCall != 0) Call(c.ordinaryCall);
        if (c.playing >= 0) PlayingPage(c.playing);
        clear_log();
        EXPECT_EQ(driver().run([&] { return paging()->CheckRecvCondition(c.priority); }), c.expected);
        if (c.finished) {
            EXPECT_TRUE(driver().run([] { return sessions()->GetSessionList().empty(); }));
        }
        EndAll();
    }
    // Network and do-not-disturb go back to normal, so the receive priority of 2 is what stops the
    // page of priority 3. The log gives -1 as the talking priority because the call in progress is
    // not a page.
    Board(boardx::key::kNetworkReady, "1");
    LogicStubRecorder::set_dnd({});
    set("ReceivePriority", 2);
    Listen("");
    Call(7);
    clear_log();
    driver().run([] { paging()->CheckRecvCondition(3); });
    EXPECT_TRUE(logged("TalkLogic: Refuse incoming call.(Callwaiting[1]/CallInPriority[3]/TalkingPriority[-1])\n"));
}

TEST_F(PagingTest, AWaitingPagePlaysOnceTheCallEndsAndKeepsOneCopyPerGroup) {
    set("ReceivePriority", 2);
    Listen("[ListenAddress3]\nIPAddress=239.1.1.3:5000\n[ListenAddress5]\nIPAddress=239.1.1.5:5002\n");
    CSingleSession* call = Call(7);
    // Slots 3 and 5 are both beyond the receive priority of 2, so all three pages wait while call
    // 7 lasts. The second replaces the first, as both are for the same group and port.
    Raise(PAGING_EVENT_START, Page("239.1.1.3", 5000, "10.1.1.1"));
    Raise(PAGING_EVENT_START, Page("239.1.1.3", 5000, "10.1.1.2"));  // the newest copy is kept
    Raise(PAGING_EVENT_START, Page("239.1.1.5", 5002, "10.1.1.5"));
    EXPECT_TRUE(Pages().empty());
    EXPECT_EQ(LogCount("Paging: Check recv ret [1].\n"), 3);

    clear_log();
    driver().run([&] { call->ExitSession(true, true); });
    // Both are replayed once: slot 3 plays, slot 5 waits again behind it.
    EXPECT_EQ(LogCount("[TALK]::Paging ReceiveCallInPage \n"), 2);
    EXPECT_EQ(Pages(), (std::vector<PageCall>{{3, "239.1.1.3:5000", "Paging3", true}}));
    OnPage(3, [](CCallInfo* info) { EXPECT_STREQ(info->m_pPagingParam->szRequestIP, "10.1.1.2"); });

    // The sender of slot 5 stops: its waiting copy goes; slot 3 ends and nothing is left to play.
    Raise(PAGING_EVENT_STOP, Page("239.1.1.5", 5002, "10.1.1.5"));
    clear_log();
    Raise(PAGING_EVENT_STOP, Page("239.1.1.3", 5000, "10.1.1.2"));
    EXPECT_TRUE(Pages().empty());
    // The end of slot 3 would replay a waiting page. The count of 0 shows that the earlier stop
    // removed the copy of slot 5, so a page whose sender has gone does not start.
    EXPECT_EQ(LogCount("[TALK]::Paging ReceiveCallInPage \n"), 0);
}

TEST_F(PagingTest, AReplayIsNotNestedInThePageBeingAccepted) {
    set("ReceivePriority", 10);
    Listen("[ListenAddress1]\nIPAddress=239.1.1.1:5000\n[ListenAddress3]\nIPAddress=239.1.1.3:5003\n");
    // Do-not-disturb is on just long enough to make slot 3 wait. Switching it off does not replay
    // the page by itself, so slot 3 is still waiting when slot 1 arrives.
    LogicStubRecorder::DndState dnd;
    dnd.on = true;
    LogicStubRecorder::set_dnd(dnd);
    Raise(PAGING_EVENT_START, Page("239.1.1.3", 5003));  // waits while do-not-disturb is on
    LogicStubRecorder::set_dnd({});
    driver().start_session(ROUTINE_FINISHED, 50, 0);
    clear_log();
    // Accepting slot 1 ends the finished screen; that deletion does not start slot 3 meanwhile.
    Raise(PAGING_EVENT_START, Page("239.1.1.1", 5000));
    // The one count is slot 1 itself. Ending the finished session while slot 1 is being accepted
    // is a point where waiting pages could be replayed; slot 3 would then start inside the
    // acceptance of slot 1 and make the count 2.
    EXPECT_EQ(LogCount("[TALK]::Paging ReceiveCallInPage \n"), 1);
    EXPECT_EQ(Pages(), (std::vector<PageCall>{{1, "239.1.1.1:5000", "Paging1", true}}));
    // Once slot 1 ends, slot 3 plays.
    Raise(PAGING_EVENT_STOP, Page("239.1.1.1", 5000));
    EXPECT_EQ(Pages(), (std::vector<PageCall>{{3, "239.1.1.3:5003", "Paging3", true}}));
}

TEST_F(PagingTest, TheSenderStoppingEndsThePagingCall) {
    Listen("[ListenAddress3]\nIPAddress=239.1.1.3:5000\n");
    Raise(PAGING_EVENT_START, Page("239.1.1.3", 5000));
    ASSERT_EQ(Pages().size(), 1u);
    driver().clear();
    Raise(PAGING_EVENT_STOP, Page("239.1.1.3", 5000, "10.9.9.9"));
    EXPECT_TRUE(Pages().empty());
    // The last number is the local RTP port the page was started with, 11780, the first one drawn.
    EXPECT_EQ(Calls({"paging_stop"}), std::vector<std::string>{"paging_stop 239.1.1.3:5000 0 11780"});
    EXPECT_EQ(EngineMedia(), std::vector<std::string>{"stop 3"});

    // An ordinary call with a page's call id is not ended.
    Call(3);
    clear_log();
    Raise(PAGING_EVENT_STOP, Page("239.1.1.3", 5000));
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "Paging: Warning! Not Multicast Paging Call!!\n"));
    EXPECT_FALSE(driver().run([] { return sessions()->GetSessionList().empty(); }));
}

// A group without a slot has priority 0, and 0 is also the call id of a page sent. The stop must
// therefore give up on 0 instead of looking up the call, or a stranger's stop would end the
// phone's own page.
TEST_F(PagingTest, AStopForAGroupNotListenedToLeavesThePageSent) {
    ASSERT_TRUE(driver().run([] { return paging()->CallPageOut("Floor", "239.2.2.2:6000", nullptr); }));
    clear_log();
    Raise(PAGING_EVENT_STOP, Page("239.7.7.7", 7000));
    EXPECT_TRUE(logged("[TALK]::Paging: ERROR--CallID[0]\n"));
    EXPECT_EQ(Pages(), (std::vector<PageCall>{{0, "239.2.2.2:6000", "Floor", true}}));
}

TEST_F(PagingTest, TextsThatFillTheirFieldsAreReadWithinThem) {
    Listen("[ListenAddress3]\nIPAddress=239.1.1.3:5000\n");
    PAGING_PARAM_T page;
    // This fills the numbers too, so the ones the handler uses are set again below.
    std::memset(&page, 'x', sizeof page);  // no text has a NUL
    page.iPagingIn = 1;
    page.iCodecPayload = 0;
    page.iRemotePort = 5000;
    page.iLocalRTPPort = 0;
    page.iRemoteRTPPort = 0;
    clear_log();
    Raise(PAGING_EVENT_START, page);  // an unknown group
    // The lengths show where reading has to stop: 48 characters for each address and 16 for the
    // codec name, with no terminator in any of them.
    EXPECT_TRUE(logged("Paging remoteIp:udpPort " + std::string(48, 'x') + ":5000\n"));
    EXPECT_TRUE(logged("Paging request_ip_address:" + std::string(48, 'x') + "\n"));
    EXPECT_TRUE(logged("Paging paging_in:1,0," + std::string(16, 'x') + "\n"));
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "CMulticastPage: Invalid Paging Priority !\n"));

    std::memcpy(page.szRemoteIP, "239.1.1.3", sizeof "239.1.1.3");  // the group listened to
    Raise(PAGING_EVENT_START, page);
    ASSERT_EQ(Pages().size(), 1u);
    OnPage(3, [](CCallInfo* info) {
        // The codec field of the paging record holds 16 characters. The media record keeps 15 of
        // them and its terminator.
        EXPECT_EQ(std::string(info->m_tVPMParam.szAudioEncCodecName), std::string(15, 'x'));  // cut to fit
        // A codec name that is not in the table gets payload 9, the fallback of GetCodecIDByName.
        EXPECT_EQ(info->m_tVPMParam.iAudioEncPayload, 9);
        // The field still has no terminator, so it is read through RecordText; building a string
        // straight from the pointer would run past its end.
        EXPECT_EQ(RecordText(info->m_pPagingParam->szRequestIP), std::string(48, 'x'));
    });
}

// ---- Ports and codecs ----

TEST_F(PagingTest, RtpPortsRunTwoApartAndWrap) {
    set("MinRTPPort", 11780);
    set("MaxRTPPort", 11790);
    // InitInfo reads the range and starts the draw again at its lower end. From 11780 to 11790
    // there are six ports at a step of two, the upper limit included, so the seventh draw is 11780
    // again.
    const std::vector<int> ports = driver().run([] {
        paging()->InitInfo();
        std::vector<int> drawn;
        for (int i = 0; i < 8; ++i) drawn.push_back(paging()->GetRtpPort());
        return drawn;
    });
    EXPECT_EQ(ports, (std::vector<int>{11780, 11782, 11784, 11786, 11788, 11790, 11780, 11782}));
}

TEST_F(PagingTest, TheCodecTableBothWays) {
    const struct {
        int payload;
        const char* name;
    } table[] = {{0, "PCMU"},       {2, "G726-32"},   {4, "G723_53"},   {8, "PCMA"},      {9, "G722"},
                 {18, "G729"},      {97, "iLBC_13_3"}, {102, "G726-24"}, {104, "G726-40"}, {112, "G726-16"}};
    // Names and payloads are checked in both directions with the same rows, so the two lookups
    // cannot drift apart.
    for (const auto& codec : table) {
        EXPECT_STREQ(CMulticastPage::GetCodecNameByID(codec.payload), codec.name);
        EXPECT_EQ(CMulticastPage::GetCodecIDByName(codec.name), codec.payload);
    }
    // Both fallbacks lead to the same codec: an unlisted payload gives the name G722 and an
    // unlisted name gives 9, the payload of G722.
    EXPECT_STREQ(CMulticastPage::GetCodecNameByID(3), "G722");
    EXPECT_EQ(CMulticastPage::GetCodecIDByName("pcmu"), 9);  // case-sensitive
    EXPECT_EQ(CMulticastPage::GetCodecIDByName("opus"), 9);
}

// ---- Sending ----

TEST_F(PagingTest, APageGoesOutOnlyToAMulticastAddressWithTheNetworkUp) {
    const struct {
        const char* what;
        const char* address;
        bool networkDown;
    } cases[] = {
        {"empty", "", false},
        {"no port", "239.2.2.2", false},
        {"not multicast", "10.0.0.1:5000", false},
        {"network down", "239.2.2.2:6000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board(boardx::key::kNetworkReady, c.networkDown ? "0" : "1");
        clear_log();
        EXPECT_FALSE(driver().run([&] { return paging()->CallPageOut("Floor", c.address, nullptr); }));
        EXPECT_TRUE(logged("CMulticastPage:: Call Paging Number [" + std::string(c.address) + "]\n"));
        // The network message must appear in the last row and in no other, so a bad address is
        // told apart from a missing network.
        EXPECT_EQ(logged("TalkLogic: Paging CallOut Failed (network unavailable)!! \n"), c.networkDown);
        EXPECT_TRUE(driver().run([] { return sessions()->GetSessionList().empty(); }));
    }
    // Counts over all four rows: none of them got as far as starting the library.
    EXPECT_EQ(Count("paging_start"), 0);
}

TEST_F(PagingTest, APageSentTalksAtOnceAndStopsWithoutSIP) {
    set("PayloadType", "PCMA");
    set("ReceivePriority", 0);
    Listen("");
    support::TestKeys keys(root_, {{24, DT_PAGING, "239.2.2.2:6000", "Floor"}});
    CDssKeyBindSession& key = *keys.bound(24);
    driver().clear();
    clear_log();
    // The name is left empty, so the address serves as the display name too.
    ASSERT_TRUE(driver().run([&] { return paging()->CallPageOut("", "239.2.2.2:6000", &key); }));
    EXPECT_EQ(Pages(), (std::vector<PageCall>{{0, "239.2.2.2:6000", "239.2.2.2:6000", true}}));
    EXPECT_TRUE(driver().run([&] {
        return CDsskeyBindManager::GetInstance()->GetDsskeyBySession(sessions()->GetSessionByCallID(0), false) == &key;
    }));
    OnPage(0, [](CCallInfo* info) {
        // A page belongs to no account, and no SIP message is sent for it when it stops.
        EXPECT_EQ(info->m_pAccount, nullptr);
        EXPECT_STREQ(info->m_tVPMParam.szAudioEncCodecName, "PCMA");
        // The configured codec name PCMA becomes payload 8 through the codec table, and both
        // records carry the pair.
        EXPECT_EQ(info->m_tVPMParam.iAudioEncPayload, 8);
        const PAGING_PARAM_T* record = info->m_pPagingParam;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->iPagingIn, 0);
        EXPECT_EQ(record->iCodecPayload, 8);
        EXPECT_STREQ(record->szCodecName, "PCMA");
        EXPECT_STREQ(record->szRemoteIP, "239.2.2.2");
        EXPECT_EQ(record->iRemotePort, 6000);
        // The library's local port is the one the voice engine sends to, 11782, so the engine's
        // audio reaches the library, which pages it to the group.
        EXPECT_EQ(record->iLocalRTPPort, info->m_tVPMParam.iAudioRemotePort);
        EXPECT_STREQ(record->szLocalIP, "127.0.1.1");
    });
    EXPECT_EQ(Calls({"paging_start"}), std::vector<std::string>{"paging_start 239.2.2.2:6000 11782 0"});
    EXPECT_EQ(EngineSounds(), (std::vector<std::string>{"start 0", "tone 41/1"}));
    EXPECT_TRUE(ToneTimed());
    EXPECT_TRUE(logged("Multicast Paging Play Tone \n"));

    // A received page never interrupts it.
    Listen("[ListenAddress1]\nIPAddress=239.1.1.1:5000\n");
    // Slot 1 is the highest slot, and receiving is otherwise possible, so it is the page being
    // sent that keeps this one out.
    Raise(PAGING_EVENT_START, Page("239.1.1.1", 5000));
    EXPECT_EQ(Pages().size(), 1u);

    // Holding it stops it in the paging library, with no SIP message.
    driver().clear();
    clear_log();
    // A page cannot be held as a call can, so the hold stops it in the library. The page's local
    // port, 11782, goes along with the stop.
    driver().run([] { sessions()->GetSessionByCallID(0)->HoldSession(true, HOLD_ORDINARY, false); });
    EXPECT_TRUE(logged("[Paging]:Stop Call Out Paging ! StopType =>> SP_STOP\n"));
    EXPECT_EQ(Calls({"paging_stop"}), std::vector<std::string>{"paging_stop 239.2.2.2:6000 0 11782"});
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());
    EndAll();
}

TEST_F(PagingTest, ARefusedPageSentLeavesItsKeyAlone) {
    support::TestKeys keys(root_, {{24, DT_PAGING, "239.2.2.2:6000", "Floor"}});
    CDssKeyBindSession& key = *keys.bound(24);
    ASSERT_TRUE(driver().run([&] { return paging()->CallPageOut("Floor", "239.2.2.2:6000", &key); }));
    // The page and these five finished sessions make six, which is the limit reached here. Further
    // finished sessions serve to fill the list without touching the paging.
    for (int call = 50; call < 55; ++call) ASSERT_NE(driver().start_session(ROUTINE_FINISHED, call, 0), nullptr);
    driver().clear();
    // The key pressed again while the session limit is reached: the running page keeps its key
    // and its lamp.
    EXPECT_FALSE(driver().run([&] { return paging()->CallPageOut("Floor", "239.2.2.2:6000", &key); }));
    // The key must still lead to the first page. Binding it to the new session before the limit is
    // checked would take it from the running page, and undoing that would put out its lamp.
    EXPECT_TRUE(driver().run([&] {
        return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(&key) == sessions()->GetSessionByCallID(0);
    }));
    EXPECT_EQ(Count("dsskeyUI_TurnOffLight"), 0);
    EXPECT_EQ(Count("paging_start"), 0);
    EXPECT_EQ(Pages().size(), 1u);
    EndAll();
}

// ---- Network ----

TEST_F(PagingTest, TheNetworkGoingDownStopsEveryListenAndComingUpReadsTheSlotsAgain) {
    Listen("[ListenAddress1]\nIPAddress=239.1.1.1:5000\n[ListenAddress2]\nIPAddress=239.1.1.2:5002\n");
    driver().clear();
    // A wparam of 0 reports the network as down and 1 as up.
    driver().post(PHONE_MSG_NETWORK_CHANGED, 0, 0);
    EXPECT_EQ(Calls({"paging_add_listen", "paging_remove_listen"}),
              (std::vector<std::string>{"paging_remove_listen 239.1.1.1:5000 0 0",
                                        "paging_remove_listen 239.1.1.2:5002 0 0"}));
    // Going down empties the paging's own table as well as the library's, so no slot is found for
    // the address until the slots are read again.
    EXPECT_EQ(driver().run([] { return paging()->GetPriorityByIP("239.1.1.1", 5000); }), 0);
    EXPECT_TRUE(logged(" CMulticastPage::OnNetworkChange bConnectOk=0\n"));

    driver().clear();
    driver().post(PHONE_MSG_NETWORK_CHANGED, 1, 0);
    // Both slots come back without a configuration message: coming up reads the file again by
    // itself.
    EXPECT_EQ(Calls({"paging_add_listen", "paging_remove_listen"}),
              (std::vector<std::string>{"paging_add_listen 239.1.1.1:5000 0 0",
                                        "paging_add_listen 239.1.1.2:5002 0 0"}));

    // Read while the board has no network: nothing is listened to.
    driver().post(PHONE_MSG_NETWORK_CHANGED, 0, 0);
    // The message below says that the network is up while the board says it is not, and the board
    // decides. The log line shows that the read was begun all the same.
    Board(boardx::key::kNetworkReady, "0");
    driver().clear();
    driver().post(PHONE_MSG_NETWORK_CHANGED, 1, 0);
    EXPECT_EQ(Count("paging_add_listen"), 0);
    EXPECT_TRUE(logged("TalkLogic: Paging InitListenInfo\n"));
}

// ---- Shutdown ----

// Run only by the next test, in a child process that ends with the manager alive.
TEST(PagingExit, DISABLED_TheManagerLivesUntilTheProcessEnds) {
    // Objects with static lifetime are destroyed in the reverse order of their making. With the
    // journal made first, it still exists when the manager is destroyed and can take the
    // paging_exit entry.
    paging_init();  // the journal's own state is made before the manager
    CMulticastPage::GetInstance()->RestartWaitPage();
}

TEST(PagingExit, TheProcessEndShutsThePagingLibraryDown) {
    // Switches the journal on in a root directory of its own; the child leaves its journal there
    // for the check at the end.
    support::PhoneRoot root({{"/etc/platform.ini", "[log]\njournal=1\n"}});
    // The link is resolved here because popen runs the command through a shell, where /proc/self
    // would mean the shell. The quotes keep a path with spaces in one piece.
    const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=PagingExit.DISABLED_TheManagerLivesUntilTheProcessEnds 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until the child closes its output. Waiting for its end without emptying the pipe could
    // block both sides once the pipe is full.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    // A status of 0 means that the child ended normally and its test passed; otherwise its output
    // is shown with the failure.
    ASSERT_EQ(pclose(child), 0) << output;
    // One init and one exit, in that order. The child's test does not call paging_exit, so the
    // second entry comes from the shutdown at the end of the process.
    EXPECT_EQ(root.read("/run/journal/broadcall.jsonl"), "{\"call\":\"paging_init\"}\n{\"call\":\"paging_exit\"}\n");
}

}  // namespace
}  // namespace talk_test
