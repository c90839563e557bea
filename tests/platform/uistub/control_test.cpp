// The control socket and phonectl, against the window manager of the test process.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "TalkData.h"
#include "rootfs.h"
#include "support/gui_application.h"
#include "support/process_group.h"
#include "uistub_control.h"
#include "uistub_screens.h"
#include "uistub_state.h"
#include "uistub_talk.h"
#include "uistub_window.h"

namespace uistub_test {
namespace {

using namespace std::chrono_literals;

// How many of the text's whole lines are final answers ("ok", "error ...").
int status_lines(const std::string& text) {
    // A line counts only once its newline has come, so an answer cut in two by the reads is not
    // counted early: "ok\nerr" gives 1. Other lines, such as those of a dump, are passed over.
    int count = 0;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = text.substr(begin, end - begin);
        // A reverse search from position 0 can match only at the start, so this asks whether the
        // line begins with "error ".
        if (line == "ok" || line.rfind("error ", 0) == 0) ++count;
    }
    return count;
}

// Sends `request` on a new connection and reads until `answers` status lines ("ok", "error ...")
// have come or the server closed the connection; Qt's loop runs meanwhile.
std::string converse(const std::string& request, int answers) {
    // The client needs a thread of its own: the server answers from the Qt loop on the calling
    // thread, and a blocking read there would stop the loop it waits for. The references stay
    // valid because the function collects the result before it returns.
    auto reply = std::async(std::launch::async, [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rootfs_connect_unix(fd, uistub::kControlSocket) != 0) {
            ::close(fd);
            // The failure is returned as the answer, so the caller's comparison shows the reason.
            return std::string("connect failed");
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string text;
        char chunk[512];
        // One read may bring part of an answer or several at once, so the status lines are counted
        // over all the text so far.
        while (status_lines(text) < answers) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero means the server closed the connection and a negative value an error. Either
            // way the text received until then is the result.
            if (got <= 0) break;
            text.append(chunk, static_cast<size_t>(got));
        }
        ::close(fd);
        return text;
    });
    // A wait of zero only asks whether the client has finished. A longer one would hold up the
    // loop that has to produce the answer.
    EXPECT_TRUE(support::run_loop_until([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    return reply.get();
}

// Gives each test a fresh state model, with the window manager started and the idle dialog
// registered. The state is reset before these calls, so that what they enter in it is kept.
// TearDown closes the control socket, so no test inherits the one before.
class ControlTest : public testing::Test {
protected:
    void SetUp() override {
        support::gui_application();
        uistub::reset();
        UIManager_Init();
        Idle_RegisterDlgClass();
    }
    void TearDown() override { uistub::close_control_socket(); }
};

TEST_F(ControlTest, DumpAnswersTheStateModelAndEveryLineGetsItsAnswer) {
    // Nothing changes the state between this call and the request, so the socket must send the
    // same text with "ok" behind it.
    const std::string dump = uistub::dump_state();
    EXPECT_EQ(converse("dump\n", 1), dump + "ok\n");
    // Three commands arrive in one send. The carriage return is ignored, and the unknown command
    // gets its error in its place without ending the connection.
    EXPECT_EQ(converse("dump\r\nredial\ndump\n", 3), dump + "ok\nerror unknown command\n" + dump + "ok\n");
    EXPECT_EQ(converse("\n", 1), "error unknown command\n");
}

TEST_F(ControlTest, TheActionCommandReadsItsNumbersAndNeedsTheCallLogic) {
    const std::string usage = "error usage: action <type> [<wParam> [<lParam> [<text>]]]\n";
    // Four lines fail on their arguments: no type, a word as the type, a word as wParam, and an
    // lParam beyond 32 bits.
    EXPECT_EQ(converse("action\naction hold\naction 12 x\naction 12 0 99999999999\n", 4),
              usage + usage + usage + usage);
    // This program has no call logic to take the action.
    EXPECT_EQ(converse("action 12\naction 16 0 0 1234 5\n", 2), "error no call logic\nerror no call logic\n");
}

TEST_F(ControlTest, TheKeyPressCommandReadsOneIndexAndNeedsTheCallLogic) {
    const std::string usage = "error usage: dsskey <index>\n";
    // Arguments are checked before the key library is looked for, so a bad line gets the usage
    // even in this program.
    EXPECT_EQ(converse("dsskey\ndsskey one\ndsskey 3 4\n", 3), usage + usage + usage);
    EXPECT_EQ(converse("dsskey 3\n", 1), "error no key library\n");
}

TEST_F(ControlTest, TheNetworkFeatureCommandReadsItsArgumentsAndNeedsTheFeatures) {
    // The function name is looked up first, then its arguments are checked, and only then are the
    // features needed. An address of the simultaneous ring comes with its confirm flag, so 5551001
    // alone gives the usage while "5551001 0" gets through. The number of RO_SetRemoteOffice may
    // contain blanks.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"netfeature", "error usage: netfeature <function> [<arguments>...]\n"},
        {"netfeature RO_Reboot 1", "error unknown function\n"},
        {"netfeature RO_QueryRemoteOffice", "error usage: netfeature RO_QueryRemoteOffice <line>\n"},
        {"netfeature RO_QueryRemoteOffice one", "error usage: netfeature RO_QueryRemoteOffice <line>\n"},
        {"netfeature RO_SetRemoteOffice 2 0 5550100", "error usage: netfeature RO_SetRemoteOffice <0|1> <line> [<number>]\n"},
        {"netfeature CLID_CancelRequest now", "error usage: netfeature CLID_CancelRequest\n"},
        {"netfeature SRP_SetSimultaneousRing 0 1 1 5551001",
         "error usage: netfeature SRP_SetSimultaneousRing <line> <active 0|1> <do-not-ring-if-on-a-call 0|1> "
         "[<address> <confirm 0|1>]...\n"},
        // This program has no network features to call.
        {"netfeature RO_SetRemoteOffice 1 0 +1 555 0100", "error no network features\n"},
        {"netfeature SRP_SetSimultaneousRing 0 1 1 5551001 0", "error no network features\n"},
        {"netfeature SRP_CancelRequest", "error no network features\n"},
    };
    // The command is run directly, without the socket, so its answer comes back as the return
    // value.
    for (const auto& c : cases) EXPECT_EQ(uistub::run_control_command(c.line), c.answer) << c.line;
}

TEST_F(ControlTest, TheAnywhereCommandReadsItsArgumentsAndNeedsTheLocations) {
    // The checks run in the same order as for the network features. Modified locations come in
    // threes, so "1 2" is an incomplete group, and the active flag has to be a number, not "yes".
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"anywhere", "error usage: anywhere <function> [<arguments>...]\n"},
        {"anywhere AnyWhere_Reboot", "error unknown function\n"},
        {"anywhere AnyWhere_SetLineID x", "error usage: anywhere AnyWhere_SetLineID <line>\n"},
        {"anywhere AnyWhere_RequestAddLocation 5551001 yes",
         "error usage: anywhere AnyWhere_RequestAddLocation <number> <active> [<description>]\n"},
        {"anywhere AnyWhere_RequestModifyMutilLocations 1 2",
         "error usage: anywhere AnyWhere_RequestModifyMutilLocations [<old-number> <number> <active>]...\n"},
        {"anywhere AnyWhere_CancelAllRequest now", "error usage: anywhere AnyWhere_CancelAllRequest\n"},
        // This program has no Anywhere locations to call.
        {"anywhere AnyWhere_RequestAddLocation 5551001 1 Home", "error no Anywhere locations\n"},
        {"anywhere AnyWhere_GetLineID", "error no Anywhere locations\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(uistub::run_control_command(c.line), c.answer) << c.line;
}

TEST_F(ControlTest, TheIdleKeyCommandNeedsTheIdleScreenAndTheCommonUnits) {
    const std::string usage = "error usage: idlekey <code>\n";
    EXPECT_EQ(converse("idlekey\nidlekey soft\nidlekey 1 2\n", 3), usage + usage + usage);
    EXPECT_EQ(converse("idlekey 0x01000030\n", 1), "error not on the idle screen\n");
    // The test sets the top window by hand to get past the screen check, which shows that the
    // common units are looked for after it.
    uistub::mutable_state().top_window = "idle";
    EXPECT_EQ(converse("idlekey 0x01000030\n", 1), "error no common units\n");
}

TEST_F(ControlTest, TheConsentAnswersAShownPopupAndNeedsTheCommonUnits) {
    const std::string usage = "error usage: consent allow|deny\n";
    EXPECT_EQ(converse("consent\nconsent yes\nconsent allow deny\n", 3), usage + usage + usage);
    // Without a pop-up the answer is refused before the common units matter.
    EXPECT_EQ(converse("consent allow\n", 1), "error nothing asked\n");
    IdleScreenUI_PopupRemoteControlMessage();
    EXPECT_NE(uistub::dump_state().find("remote_control asked\n"), std::string::npos);
    // This program has no common units to take the answer: the pop-up stays.
    EXPECT_EQ(converse("consent deny\n", 1), "error no common units\n");
    EXPECT_TRUE(uistub::state().remote_control_asked);
}

TEST_F(ControlTest, ALineBeyondTheLimitIsRefusedAndTheConnectionClosed) {
    // The line has no newline, so the server must refuse it by length without waiting for its end.
    // Asking for two answers where one comes keeps the client reading until the connection is
    // closed, which is the second thing tested.
    EXPECT_EQ(converse(std::string(uistub::kLineLimit, 'd'), 2), "error line too long\n");
}

TEST_F(ControlTest, TheSocketIsOwnerOnly) {
    struct stat socket_info {};
    ASSERT_EQ(rootfs_stat(uistub::kControlSocket, &socket_info), 0);
    EXPECT_TRUE(S_ISSOCK(socket_info.st_mode));
    // The mask leaves the permission bits: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(socket_info.st_mode & 0777, 0600u);
    uistub::close_control_socket();
    // Closing a Unix socket leaves its file in place, so close_control_socket has to remove that
    // as well.
    EXPECT_FALSE(support::gui_root().exists(uistub::kControlSocket));
}

// phonectl's output and exit status against this process's socket.
std::pair<std::string, int> phonectl(const std::vector<std::string>& args) {
    // All runs share one root, and the counter gives each its own name, so the output read back
    // belongs to this run.
    static int run = 0;
    support::ProcessGroup group(support::gui_root());
    const std::string name = "phonectl" + std::to_string(++run);
    support::ChildProcess& child = group.start(name, PHONECTL, args);
    // The child gets its answer from this thread's loop, so it is polled while the loop runs.
    // Simply waiting for its exit would leave both sides stuck.
    EXPECT_TRUE(support::run_loop_until([&] { return child.poll().has_value(); }, 10000ms));
    // A child without a status gives -1, which matches none of the exit codes expected below.
    const int code = child.status() ? child.status()->code() : -1;
    return {group.output(name), code};
}

TEST_F(ControlTest, PhonectlPrintsTheAnswerAndExitsWithItsStatus) {
    // phonectl prints the dump without the closing "ok". For an error it puts its own name in
    // place of the word "error" and exits with 1. Status 2 is for a phone that does not answer and
    // for a call without a command.
    EXPECT_EQ(phonectl({"dump"}), std::make_pair(uistub::dump_state(), 0));
    EXPECT_EQ(phonectl({"redial"}), std::make_pair(std::string("phonectl: unknown command\n"), 1));
    uistub::close_control_socket();
    const auto [output, code] = phonectl({"dump"});
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find("no phone application answers"), std::string::npos) << output;
    EXPECT_EQ(phonectl({}).second, 2);
}

// The call logic's control entries (talk_control_double.cpp), loaded into the process once.
class CallLogicDouble {
public:
    // RTLD_GLOBAL lets a symbol look-up across the whole process find the double's entries. The
    // library is not closed again, so it stays loaded after this object has gone.
    CallLogicDouble() : library_(dlopen(TALK_CONTROL_DOUBLE, RTLD_NOW | RTLD_GLOBAL)) {
        EXPECT_NE(library_, nullptr) << dlerror();
        // The script and the recorded calls live in the library, not in this object. Both are set
        // back here so that nothing from an earlier test counts.
        script(true, true);
        calls();
    }
    ~CallLogicDouble() { script(true, true); }
    void script(bool control, bool answer) {
        // dlsym returns an untyped pointer, so this cast must be kept in step by hand with the
        // function's declaration in the double.
        reinterpret_cast<void (*)(bool, bool)>(dlsym(library_, "talk_control_double_script"))(control, answer);
    }
    // The control entries' calls since the last look, each with " main" when it ran on this thread.
    std::string calls() {
        std::string text;
        const std::thread::id main = std::this_thread::get_id();
        reinterpret_cast<void (*)(const std::thread::id*, std::string*)>(dlsym(library_, "talk_control_double_calls"))(
            &main, &text);
        return text;
    }

private:
    void* library_;
};

TEST_F(ControlTest, CallCommandsReachTheCallLogicOnTheMainThread) {
    CallLogicDouble logic;
    EXPECT_EQ(converse("dial 1234\nanswer\nhangup\nkey 0x2000081\ndial 1001 2\n", 5), "ok\nok\nok\nok\nok\n");
    // The commands came in from the client's thread, so " main" shows that they were handed over
    // to the Qt thread. A dial without an account passes -1, and 0x2000081 arrives as its decimal
    // value 33554561.
    EXPECT_EQ(logic.calls(), "dial 1234 -1 main\nanswer main\nhangup main\nkey 33554561 main\ndial 1001 2 main\n");

    // The entries exist but answer false. Each command turns that into its own error, except key,
    // which stays "ok" because the call logic may leave a key.
    logic.script(true, false);
    EXPECT_EQ(converse("dial 1234\nanswer\nhangup\nkey 49\n", 4),
              "error not placed\nerror no incoming call\nerror no call\nok\n");
    EXPECT_EQ(phonectl({"dial", "1234"}), std::make_pair(std::string("phonectl: not placed\n"), 1));
    logic.script(true, true);
    EXPECT_EQ(phonectl({"dial", "1234", "1"}), std::make_pair(std::string(), 0));
    EXPECT_EQ(logic.calls(), "dial 1234 -1 main\nanswer main\nhangup main\nkey 49 main\ndial 1234 -1 main\n"
                             "dial 1234 1 main\n");

    for (const char* line : {"dial", "dial 1 2 3", "dial 1 two", "key", "key 12x", "key 99999999999", "answer now",
                             "hangup 1", "dump all"})
        EXPECT_EQ(uistub::run_control_command(line).rfind("error usage: ", 0), 0u) << line;
    // None of the malformed lines got as far as the call logic.
    EXPECT_EQ(logic.calls(), "");

    // The double now returns no control table, which the commands treat like a program without
    // call logic, although the library is still loaded.
    logic.script(false, true);
    EXPECT_EQ(uistub::run_control_command("dial 1234"), "error no call logic\n");
    EXPECT_EQ(uistub::run_control_command("key 49"), "error no call logic\n");
}

TEST_F(ControlTest, KeysTheCallLogicLeavesGoIntoADiallingScreensEntryBox) {
    CallLogicDouble logic;
    const auto show = [](int session, const char* dialog, DataDial* dial) {
        DataLogic2UI data;
        data.iSessionID = session;
        data.strDlgName = dialog;
        data.pData = dial;
        talkUI_UpdateWnd(data);
    };
    DataDial screen;
    screen.strNumber = "12";
    show(3, "CDlgDialingUI", &screen);
    logic.script(true, false);  // no key taken
    // 51 is the character '3'. The call logic leaves it, so it goes behind the "12" the screen
    // brought, and the call logic is then told the new text.
    EXPECT_EQ(uistub::run_control_command("key 51"), "ok\n");
    EXPECT_EQ(talkUI_GetInputContent(), "123");
    EXPECT_EQ(logic.calls(), "key 51 main\ntext 123 main\n");
    const std::string dump = uistub::dump_state();
    EXPECT_NE(dump.find("entry_text 123\ntalk_session 3\ntalk_dialog CDlgDialingUI\n"), std::string::npos) << dump;

    // The call logic is offered this key too, but nothing is added to the entry and no text
    // follows.
    EXPECT_EQ(uistub::run_control_command("key 0x1000039"), "ok\n");  // no character
    logic.script(true, true);
    EXPECT_EQ(uistub::run_control_command("key 52"), "ok\n");  // the call logic took it
    EXPECT_EQ(logic.calls(), "key 16777273 main\nkey 52 main\n");
    EXPECT_EQ(talkUI_GetInputContent(), "123");

    DataDial other;
    other.strNumber = "9";
    // The session changes from 3 to 4, so the old "123" is dropped. Key 53 is '5' and makes "95"
    // of the new number.
    show(4, "CDlgDialingUI", &other);  // a new screen: the entry takes its number
    logic.script(true, false);
    EXPECT_EQ(uistub::run_control_command("key 53"), "ok\n");
    EXPECT_EQ(talkUI_GetInputContent(), "95");
    EXPECT_EQ(logic.calls(), "key 53 main\ntext 95 main\n");

    show(4, "CDlgTalkingUI", nullptr);  // no entry box
    // The key is still offered to the call logic, but with no entry box there is no text to
    // report.
    EXPECT_EQ(uistub::run_control_command("key 54"), "ok\n");
    EXPECT_EQ(logic.calls(), "key 54 main\n");
}

}  // namespace
}  // namespace uistub_test
