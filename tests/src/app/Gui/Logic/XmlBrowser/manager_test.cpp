// The XML browser's manager with the real call logic: the display rule, the pushes through the web
// and SIP NOTIFY, the unique load files, the beep and the redraw after the last call.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "SessionManager.h"
#include "XMLBrowserManager.h"
#include "XMLParseData.h"
#include "VoiceChannelInterface.h"
#include "VoiceManager.h"
#include "XmlBrowserInterface.h"
#include "knobstore.h"
#include "ua/core/sipua_msg_ids.h"
#include "xmlbrowser_fixture.h"

namespace xmlbrowser_test {
namespace {

using support::LogicStubRecorder;

// Drives the manager through its message handler and its interface functions, and compares what
// reaches the recorded screen seam, the backlight and the log. A pushed object first goes into a
// numbered file, is parsed from there, and ends either as records at OnLoadFile or as a tip. The
// tests prepare calls, settings and files, clear the recorder, act once, and wait before
// comparing, since results arrive later. File names come from one running counter, so a test takes
// a name first in order to know the one the push will use.
constexpr MSGID kWebPush = 0x3001a;
constexpr MSGID kSipPush = 0xa0021;
// The message of a web push carries no object; it lies in this fixed file, which the handler
// renames to the next numbered one.
constexpr char kWebPushFile[] = "/tmp/XmlBrowserFile.xml";

// Adds the call states that the display rule depends on, and helpers to predict file names and to
// read the handler's answer.
class ManagerTest : public XmlBrowserTest {
protected:
    // A ringing call (its ring plays), a talking one.
    void Ring() {
        driver().add_account(0);
        ASSERT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 31, 0, support::caller_record_bytes({})), 1);
    }
    // A failed ASSERT leaves only this helper and not the test that called it; the same holds for
    // Ring.
    void Talk() { ASSERT_NE(driver().start_session(ROUTINE_TALKING, 30, 0), nullptr); }
    // Ending the last session is also what makes the browser redraw a screen that was held back.
    void EndCalls() { driver().run([] { CSessionManager::GetInstance()->ExitAllSession(nullptr); }); }

    // Asks the display rule through a parse request. These tests never write the file, so only the
    // answer is of use.
    bool Allowed() {
        return driver().run([] { return xmlbrowser_ParseFile("/tmp/any.xml"); });
    }
    // The next unique load file, as the push will take it (taking one name of the counter).
    static std::string NextName(const std::string& taken) {
        // stoi stops at the dot. XmlBrowserFile7.xml gives 7 % 200 + 1 = 8, and
        // XmlBrowserFile200.xml gives 0 + 1 = 1.
        const int number = std::stoi(taken.substr(std::string("/tmp/XmlBrowserFile").size()));
        return "/tmp/XmlBrowserFile" + std::to_string(number % 200 + 1) + ".xml";
    }
    // Moves the counter on by one, so no other load may start between this call and the push whose
    // name is predicted.
    std::string TakeName() {
        return driver().run([] { return CXMLBrowserManager::GetUniqueFileName(); });
    }
    // Calls the push handler directly: its answer.
    int Handle(MSGID id, const std::string& extra) {
        return driver().run([&] {
            // An empty string is passed as a null pointer with size 0, the form of a message
            // without extra data.
            ORV_MsgQueueHelper::msgObject msg(id, 0, -1, extra.empty() ? nullptr : extra.data(),
                                              extra.size(), nullptr);
            return CXMLBrowserManager::ProcessMSG(msg);
        });
    }
    static const XMLParseData* LastRecords() {
        const auto records = LogicStubRecorder::parse_records();
        return records.empty() ? nullptr : records.back().get();
    }
};

TEST_F(ManagerTest, NoXmlScreensWhileACallRingsWhateverTheBlockSetting) {
    Ring();
    // With a ringing call the setting must make no difference; it matters only once the call is
    // talking, as in the blocked web push below.
    for (int block : {0, 1}) {
        configParser_SetConfigInt("PushXMLBlockInCalling", block);
        driver().clear();
        EXPECT_FALSE(Allowed()) << block;
        // Even with the current screens to be closed nothing is recorded, so the refusal comes
        // before the return to idle and the closing.
        EXPECT_FALSE(driver().run([] { return xmlbrowser_Enter("http://127.0.0.1:1/menu.xml", true); })) << block;
        EXPECT_EQ(screen_calls(), std::vector<std::string>{}) << block;
    }
    // Nothing was fetched.
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("Download ["), std::string::npos) << line;
}

// The three rows differ only in how they begin. Each then runs into the same failed download,
// because nothing is expected to listen on port 1 of loopback.
TEST_F(ManagerTest, EnterReturnsToIdleWithoutACallClosesTheScreensAndShowsTheLoadingTip) {
    const struct {
        const char* name;
        bool call;
        bool exitCurrent;
        std::vector<std::string> calls;
    } cases[] = {
        {"idle, closing the current screens", false, true,
         {"UIManager_ReturnToIdle", "CElementManager::DeleteAllElement", "XmlBrowserUI_UpdateWnd",
          "XmlBrowserUI_ShowMessage tip 1 0"}},
        {"in a call: no return to idle", true, true,
         {"CElementManager::DeleteAllElement", "XmlBrowserUI_UpdateWnd", "XmlBrowserUI_ShowMessage tip 1 0"}},
        {"stacked on the current screens", false, false, {"XmlBrowserUI_ShowMessage tip 1 0"}},
    };
    for (const auto& c : cases) {
        if (c.call) Talk();
        // Cleared after the call is set up, so only the calls of Enter and its load are compared.
        driver().clear();
        EXPECT_TRUE(driver().run([&] { return xmlbrowser_Enter("http://127.0.0.1:1/menu.xml", c.exitCurrent); }))
            << c.name;
        // The fetch from the closed port fails and ends as a download failure.
        ASSERT_TRUE(wait_loads(1)) << c.name;
        // The failure takes the loading tip down, shows tip 3 for 3000 and still reports to
        // OnLoadFile, so these three follow in each row.
        std::vector<std::string> calls = c.calls;
        calls.insert(calls.end(), {"XmlBrowserUI_DestroyMessage", "XmlBrowserUI_ShowMessage tip 3 3000",
                                   "CElementManager::OnLoadFile option 3"});
        EXPECT_EQ(screen_calls(), calls) << c.name;
        // Runs zero times in the rows that expect no return to idle; the list above has already
        // settled how many there are.
        for (const support::StubCall& idle : LogicStubRecorder::calls("UIManager_ReturnToIdle"))
            EXPECT_EQ(idle.first, 0) << c.name;
        // Without this the talking call would last into the next row, which expects an idle phone.
        EndCalls();
    }
}

TEST_F(ManagerTest, AWebPushDuringABlockedCallReplacesTheScreensAndShowsThemWhenTheCallEnds) {
    // The setting blocks only together with a call, which is why Talk follows before the rule is
    // asked.
    configParser_SetConfigInt("PushXMLBlockInCalling", 1);
    Talk();
    EXPECT_FALSE(Allowed());
    root_.write(kWebPushFile, object("text_screen.xml"));
    // Taken before the clearing, so the log line about this name does not mix with those of the
    // push.
    const std::string next = NextName(TakeName());
    driver().clear();
    clear_log();
    driver().post(kWebPush, 0, 0);
    ASSERT_TRUE(wait_loads(1));
    // An allowed push has XmlBrowserUI_UpdateWnd between these two. Here the old objects go and
    // the new one is loaded, but the window is left alone.
    EXPECT_EQ(screen_calls(), (std::vector<std::string>{"CElementManager::DeleteAllElement",
                                                        "CElementManager::OnLoadFile option 2"}));
    EXPECT_EQ(backlight_levels(), std::vector<std::string>{"80"});  // lit again, also during the call
    EXPECT_TRUE(logged("Receive Message: (0x3001A)\n"));
    EXPECT_TRUE(logged("Rename file (/tmp/XmlBrowserFile.xml)to(" + next + ")\n"));
    EXPECT_TRUE(logged("XMLBrowser: no allow to display !\n"));
    ASSERT_NE(LastRecords(), nullptr);
    EXPECT_EQ(LastRecords()->m_eType, XML_ELEMENT_TEXT_SCREEN);
    EXPECT_EQ(LogicStubRecorder::calls("CElementManager::OnLoadFile")[0].second, -1);
    // The pushed object stays in its file until the name comes round again.
    EXPECT_FALSE(root_.exists(kWebPushFile));
    EXPECT_EQ(root_.read(next), object("text_screen.xml"));

    // The call logic's last session ends: the held-back screen is drawn.
    driver().clear();
    EndCalls();
    // One redraw and no second load: the records were handed over at the push, only the drawing
    // waited.
    EXPECT_EQ(screen_calls(), std::vector<std::string>{"XmlBrowserUI_UpdateWnd"});
    EXPECT_TRUE(logged("xmlbrowser_HideXmlBrowser UpdateWnd\n"));
    EXPECT_TRUE(Allowed());
}

TEST_F(ManagerTest, AWebPushWithoutItsFileShowsTheParseTipNotAnEarlierObject) {
    // No push file is written here, so the rename has nothing to move. If the old object under the
    // next name were left in place, it would be parsed as if it had just been pushed.
    const std::string next = NextName(TakeName());
    root_.write(next, object("text_menu.xml"));  // an object of 200 loads ago
    driver().clear();
    clear_log();
    driver().post(kWebPush, 0, 0);
    // A failed parse reports no load, so the test waits for the number of screen calls.
    ASSERT_TRUE(wait_screen_calls(3));
    // Error 1 is the parser's code for a file that does not exist.
    EXPECT_TRUE(logged("Parse XML Error. [1]\n"));
    EXPECT_EQ(screen_calls(), (std::vector<std::string>{"CElementManager::DeleteAllElement", "XmlBrowserUI_UpdateWnd",
                                                        "XmlBrowserUI_ShowMessage tip 6 3000"}));
    EXPECT_EQ(backlight_levels(), std::vector<std::string>{"80"});
    EXPECT_FALSE(root_.exists(next));
}

TEST_F(ManagerTest, RejectedPushedObjectsShowTheParseTipWithTheirErrorCode) {
    const struct {
        const char* name;
        std::string content;
        // The parser's code, which appears only in the log; the screen shows tip 6 whatever the
        // cause.
        int error;
    } cases[] = {
        {"not well-formed", object("broken.xml"), 2},
        {"no object", "<?xml version=\"1.0\"?><Unknown/>", 4},
        {"only an empty field", object("input_empty_only.xml"), 9},
        {"text missing", "<TrelvikIPPhoneTextScreen><Title>t</Title></TrelvikIPPhoneTextScreen>", 6},
    };
    for (const auto& c : cases) {
        root_.write(kWebPushFile, c.content);
        driver().clear();
        clear_log();
        driver().post(kWebPush, 0, 0);
        ASSERT_TRUE(wait_screen_calls(3)) << c.name;  // closing, redraw, tip
        EXPECT_EQ(backlight_levels(), std::vector<std::string>{"80"}) << c.name;
        EXPECT_TRUE(logged("Parse XML Error. [" + std::to_string(c.error) + "]\n")) << c.name;
        // Unlike a failed download, which still reaches OnLoadFile, a rejected push ends with the
        // tip.
        EXPECT_EQ(calls_of({"XmlBrowserUI_ShowMessage", "CElementManager::OnLoadFile"}),
                  std::vector<std::string>{"XmlBrowserUI_ShowMessage tip 6 3000"})
            << c.name;
    }
}

TEST_F(ManagerTest, AParseCancelledBeforeItsResultCameBackShowsNothing) {
    // A broken object is chosen on purpose: if the cancel had no effect, the parse tip would
    // appear and the last check would fail.
    root_.write("/tmp/XmlBrowserFile.xml", object("broken.xml"));
    driver().clear();
    clear_log();
    // The result comes back to the main thread only after this step, which cancels the load.
    driver().run([] {
        // The push is handled directly and not posted, so its load already exists when the cancel
        // runs in the same step.
        ORV_MsgQueueHelper::msgObject push(kWebPush, 0, 0, nullptr, 0, nullptr);
        CXMLBrowserManager::ProcessMSG(push);
        xmlbrowser_CancelDownload();
    });
    ASSERT_TRUE(wait_logged("abandon parsed task [" + last_load_file() + "]\n"));
    // Only tips and loads are looked at, because the push may close the old screens before it is
    // cancelled.
    EXPECT_EQ(calls_of({"XmlBrowserUI_ShowMessage", "CElementManager::OnLoadFile"}), std::vector<std::string>{});
}

TEST_F(ManagerTest, ASipPushIsTakenOnlyWhenEnabledAndWithAnObject) {
    const std::string menu = object("text_menu.xml");
    const struct {
        const char* name;
        int enabled;
        std::string extra;
        // The handler's return value: 1 for a push that was taken, -1 for one that was refused.
        int answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"not enabled", 0, menu, -1, {}},
        {"no extra data", 1, "", -1, {}},
        {"taken", 1, menu, 1,
         {"CElementManager::DeleteAllElement", "XmlBrowserUI_UpdateWnd", "CElementManager::OnLoadFile option 2"}},
    };
    for (const auto& c : cases) {
        configParser_SetConfigInt("EnableSIPNotifyPushXML", c.enabled);
        // A name is taken for each row, also for the refused ones, where the check is that no file
        // appears under it.
        const std::string next = NextName(TakeName());
        driver().clear();
        clear_log();
        EXPECT_EQ(Handle(kSipPush, c.extra), c.answer) << c.name;
        // Only the switched-off setting is logged with this warning; missing data is refused
        // without it.
        EXPECT_EQ(logged("warning! not accept sip notify.\n"), c.enabled == 0) << c.name;
        EXPECT_EQ(root_.exists(next), c.answer == 1) << c.name;
        if (c.answer == 1) {
            // Compared before waiting for the load: the handler has written the file by the time
            // it returns.
            EXPECT_EQ(root_.read(next), menu) << c.name;
            ASSERT_TRUE(wait_loads(1)) << c.name;
            EXPECT_EQ(LastRecords()->m_eType, XML_ELEMENT_TEXT_MENU);
        }
        EXPECT_EQ(screen_calls(), c.calls) << c.name;
        // A refused push leaves the backlight as it was.
        EXPECT_EQ(backlight_levels().size(), c.answer == 1 ? 1u : 0u) << c.name;
    }
    // Through the registry as the SIP program sends it: the body's bytes, whole.
    const std::string next = NextName(TakeName());
    // The two-byte letter and the CR LF would show any conversion of the text on its way into the
    // file.
    const std::string body = "<TrelvikIPPhoneTextScreen><Text>caf\xC3\xA9\r\n</Text></TrelvikIPPhoneTextScreen>";
    driver().clear();
    driver().post(kSipPush, 0, -1, body);
    EXPECT_EQ(root_.read(next), body);
    ASSERT_TRUE(wait_loads(1));
}

TEST_F(ManagerTest, LoadFileNamesRunFromOneTo200AndStartAgain) {
    std::vector<std::string> names;
    // One more than the range, so the result is the same wherever the counter stands. Starting at
    // 57, the names run to 200, go on from 1 to 56, and the last is 57 again.
    for (int i = 0; i < 201; ++i) names.push_back(TakeName());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end() - 1).size(), 200u);
    EXPECT_EQ(names.back(), names.front());
    for (int n : {1, 200}) {
        const std::string name = "/tmp/XmlBrowserFile" + std::to_string(n) + ".xml";
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The search leaves out the last name, so there is a next element to read. If the run began at
    // 200, that first one is found and not its repetition at the end.
    const auto last = std::find(names.begin(), names.end() - 1, "/tmp/XmlBrowserFile200.xml");
    ASSERT_NE(last, names.end() - 1);
    EXPECT_EQ(*(last + 1), "/tmp/XmlBrowserFile1.xml");
    EXPECT_TRUE(logged("GetFileName(" + names.back() + ")\n"));
}

TEST_F(ManagerTest, TheBeepPlaysOnlyWithoutACallAndExitClosesEverything) {
    driver().run([] { CXMLBrowserManager::GetInstance()->PlayBeep(); });
    // 500 ms on the speaker.
    EXPECT_EQ(driver().timer_interval(CVoiceManager::GetInstance()->GetToneTimerId()), 500);
    EXPECT_EQ(driver().run([] { return voice_GetCurrentChannel(); }), CHANNEL_HANDFREE);
    // From here on a call is talking, so the second PlayBeep must add no request.
    Talk();
    driver().run([] {
        CXMLBrowserManager::GetInstance()->PlayBeep();
        CXMLBrowserManager::GetInstance()->StopBeep();
    });
    // The voice engine's tone requests: the beep (the engine's 40, strategy 1) once, then its stop.
    std::vector<std::pair<WPARAM, LPARAM>> tones;
    // Other requests to this queue are passed over.
    for (const support::QueueMessage& request : driver().posted("voRerizi"))
        if (request.id == 0x70007) tones.emplace_back(request.wparam, request.lparam);
    // Two calls of PlayBeep but one {40, 1}: the beep during the call was not sent. StopBeep sends
    // its {0, 0} even so.
    EXPECT_EQ(tones, (std::vector<std::pair<WPARAM, LPARAM>>{{40, 1}, {0, 0}}));

    // Leaving the browser closes every object whatever the id; other actions go to the object.
    driver().clear();
    EXPECT_TRUE(driver().run([] { return xmlbrowser_OnAction(12345, XB_ACTION_EXIT, nullptr); }));
    // No object has this id, so the action finds no taker and the answer is false. The list below
    // holds one closing only, which belongs to the exit.
    EXPECT_FALSE(driver().run([] { return xmlbrowser_OnAction(12345, XB_ACTION_OK, nullptr); }));
    EXPECT_EQ(screen_calls(), (std::vector<std::string>{"CElementManager::DeleteAllElement", "XmlBrowserUI_UpdateWnd"}));
    EXPECT_TRUE(logged("XB_ATCION_TYPE(109)\n"));
    driver().run([] {
        CXMLBrowserManager::GetInstance()->OnDeleteElement(7);
        CXMLBrowserManager::GetInstance()->DestroyWnd();
    });
    const std::vector<support::StubCall> closed = LogicStubRecorder::calls("XmlBrowserUI_ExitXBDlg");
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].first, 7);
    EXPECT_EQ(closed[0].second, 0);  // that object's window
    EXPECT_EQ(closed[1].first, -1);
    EXPECT_EQ(closed[1].second, 1);  // every window
}

}  // namespace
}  // namespace xmlbrowser_test
