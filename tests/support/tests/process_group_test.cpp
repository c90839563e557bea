/*
 * Starts real child processes in a ProcessGroup and checks what they are given, how they are
 * stopped and how their trouble is reported. The child is one helper program whose first argument
 * selects its behaviour. Stopping escalates from TM_QUIT for a child with a queue to SIGTERM and
 * then SIGKILL, moving on when the grace period runs out. Tests first wait for "ready" or for a
 * registered queue, because a child stopped earlier might not yet have set up the behaviour under
 * test. Queue stubs in the test process act as the other side for children that send messages.
 */
#include "support/process_group.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/wait.h"

namespace support {
namespace {

using std::chrono::milliseconds;

class ProcessGroupTest : public ::testing::Test {
protected:
    // The child prints "ready" after its environment and after it has set its signal handling, so
    // once this returns its output is complete and SIGTERM has the intended effect. A failed
    // ASSERT leaves only this helper, not the calling test.
    void start_and_wait_ready(ProcessGroup& group, const std::string& name, const char* mode) {
        group.start(name, SUPPORT_CHILD, {mode});
        ASSERT_TRUE(wait_until([&] { return group.output(name).find("ready\n") != std::string::npos; },
                               milliseconds(10000)))
            << group.output(name);
    }

    PhoneRoot root_;
};

TEST_F(ProcessGroupTest, ChildrenGetTheRootTheSanitizerOptionsAndTheSendCeiling) {
    // The options are the grace period for each stopping step and the send ceiling; the second
    // reaches the child as PHONE_ORV_SEND_WAIT_LIMIT_MS.
    ProcessGroup group(root_, {milliseconds(2000), 1500});
    start_and_wait_ready(group, "child", "wait");
    const std::string output = group.output("child");
    EXPECT_NE(output.find("PHONE_ROOT=" + root_.dir() + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("PHONE_ORV_SEND_WAIT_LIMIT_MS=1500\n"), std::string::npos) << output;
    for (const char* variable : {"ASAN_OPTIONS=", "UBSAN_OPTIONS="}) {
        const auto line = output.find(variable);
        ASSERT_NE(line, std::string::npos) << output;
        EXPECT_NE(output.find("halt_on_error=1", line), std::string::npos) << output;
    }
    EXPECT_EQ(group.sanitizer_reports("child"), "");
}

TEST_F(ProcessGroupTest, StopsWithSigtermAndWhenThatIsIgnoredWithSigkill) {
    // The grace is short because the stubborn child uses it up in full before SIGKILL.
    ProcessGroup group(root_, {milliseconds(300), 1000});
    start_and_wait_ready(group, "polite", "wait");
    start_and_wait_ready(group, "stubborn", "wait-unkillable");

    EXPECT_EQ(group.stop("polite"), StopStep::Term);
    EXPECT_TRUE(group.process("polite").status()->killed_by(SIGTERM));
    EXPECT_EQ(group.stop("stubborn"), StopStep::Kill);
    EXPECT_TRUE(group.process("stubborn").status()->killed_by(SIGKILL));
    // Stopping a child that has already ended is allowed and reports that no step was needed.
    EXPECT_EQ(group.stop("stubborn"), StopStep::AlreadyExited);
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(ProcessGroupTest, StopsWithTmQuitThenSigtermThenSigkill) {
    ProcessGroup patient(root_);  // the default grace, ample for a child that quits
    patient.start("quits", SUPPORT_CHILD, {"queue", "childQuits"});
    ProcessGroup hasty(root_, {milliseconds(300), 1000});
    // This child's queue runs on a worker thread. TM_QUIT ends that thread while the main thread
    // stays in pause(), so the process lives on until SIGTERM.
    hasty.start("deaf", SUPPORT_CHILD, {"queue-deaf", "childDeaf"});
    hasty.start("unkillable", SUPPORT_CHILD, {"queue-deaf", "childUnkillable", "--ignore-term"});
    ASSERT_TRUE(patient.wait_for_queue("quits", "childQuits"));
    ASSERT_TRUE(hasty.wait_for_queue("deaf", "childDeaf"));
    // The child ignores SIGTERM before it registers its queue, so seeing the queue proves that the
    // signal can no longer end it.
    ASSERT_TRUE(hasty.wait_for_queue("unkillable", "childUnkillable"));

    EXPECT_EQ(patient.stop("quits"), StopStep::Quit);
    // Code 0 shows that the child left its message loop and returned from main, rather than dying
    // by a signal.
    EXPECT_EQ(patient.process("quits").status()->code(), 0);
    EXPECT_EQ(hasty.stop("deaf"), StopStep::Term);
    EXPECT_EQ(hasty.stop("unkillable"), StopStep::Kill);
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(ProcessGroupTest, WaitingForAQueueFailsWhenTheProcessEndsOrNeverRegistersIt) {
    ProcessGroup group(root_);
    // A name with a space is refused at registration, and the child then exits with 1. The wait
    // fails because the process has ended.
    group.start("ends", SUPPORT_CHILD, {"queue", "bad name"});
    EXPECT_FALSE(group.wait_for_queue("ends", "bad name", milliseconds(5000)));
    EXPECT_EQ(group.process("ends").status()->code(), 1);
    group.start("other", SUPPORT_CHILD, {"queue", "childOther"});
    // This child stays alive with a queue of another name, so here the wait fails by running out
    // its 200 ms.
    EXPECT_FALSE(group.wait_for_queue("other", "childNever", milliseconds(200)));
}

TEST_F(ProcessGroupTest, AChildSeesTheScriptedRepliesOfAnInTestStub) {
    QueueStub ui(root_, "app_ziRazod");
    // nth counts the requests for this message from 1, so the replies are -1, -1 and then 1. The
    // stub has to exist before the child starts, as the child looks the queue up just once.
    ui.answer(0x30007, [](const QueueMessage&, int nth) -> LRESULT { return nth >= 3 ? 1 : -1; });
    ProcessGroup group(root_);
    group.start("sender", SUPPORT_CHILD, {"send", "app_ziRazod", "0x30007", "3", "1000"});
    ASSERT_TRUE(group.process("sender").wait(milliseconds(20000)).has_value());
    EXPECT_EQ(group.output("sender"), "-1\n-1\n1\n");
    EXPECT_EQ(ui.count(0x30007), 3);
}

TEST_F(ProcessGroupTest, InTestStubsCatchAChildsBroadcast) {
    QueueStub ui(root_, "app_ziRazod");
    QueueStub provisioning(root_, "app_AutoProvision");
    ProcessGroup group(root_);
    group.start("registered", SUPPORT_CHILD, {"broadcast", "0x10006", "0", "2"});
    for (const QueueStub* stub : {&ui, &provisioning}) {
        EXPECT_TRUE(stub->wait_for(0x10006, with_params(0, 2), milliseconds(10000)).has_value()) << stub->name();
    }
    ASSERT_TRUE(group.process("registered").wait(milliseconds(10000)).has_value());
    // The child registers no queue of its own, so the two queues reached are the two stubs.
    EXPECT_EQ(group.output("registered"), "2\n");
}

TEST_F(ProcessGroupTest, RefusesAnUnknownOrRepeatedName) {
    ProcessGroup group(root_);
    group.start("once", SUPPORT_CHILD, {"wait"});
    EXPECT_THROW(group.start("once", SUPPORT_CHILD, {"wait"}), std::invalid_argument);
    EXPECT_THROW(group.start("a/b", SUPPORT_CHILD, {"wait"}), std::invalid_argument);
    EXPECT_THROW(group.process("never"), std::invalid_argument);
    // A program that can't be run is reported by start itself, as an exception in the parent.
    EXPECT_THROW(group.start("missing", root_.path("/boot/bin/none")), std::system_error);
}

#if PHONE_SANITIZED || PHONE_SANITIZED_THREAD
// A mode of the child and the text that the first line of its report has to contain.
struct SanitizerCase {
    const char* mode;
    const char* report;
};

class ChildSanitizerReport : public ProcessGroupTest, public ::testing::WithParamInterface<SanitizerCase> {};

TEST_P(ChildSanitizerReport, FailsTheTest) {
    const auto [mode, report] = GetParam();
    // The expected failure is raised by the ProcessGroup, not by the assertions in the block. The
    // macro takes exactly one such failure and keeps it from failing this test.
    EXPECT_NONFATAL_FAILURE(
        {
            ProcessGroup group(root_);
            group.start("bad", SUPPORT_CHILD, {mode});
            const auto status = group.process("bad").wait(milliseconds(20000));
            ASSERT_TRUE(status.has_value());
            EXPECT_NE(status->code(), 0);
        },
        "left a sanitizer report");
    // A new group on the same root can read the reports by name, although it never started that
    // child and the group that did is gone.
    const std::string reports = ProcessGroup(root_).sanitizer_reports("bad");
    // find gives npos, the largest value, when the text is missing, so this fails for an absent or
    // empty report as well as for text after the first line.
    EXPECT_LT(reports.find(report), reports.find('\n')) << reports;
}

#if PHONE_SANITIZED
INSTANTIATE_TEST_SUITE_P(
    Sanitizers, ChildSanitizerReport,
    ::testing::Values(SanitizerCase{"overflow", "ERROR: AddressSanitizer: heap-buffer-overflow"},
                      SanitizerCase{"int-overflow", "runtime error: signed integer overflow"}));
#else
// ThreadSanitizer can't be combined with AddressSanitizer in one build, so the race has its own
// instantiation.
INSTANTIATE_TEST_SUITE_P(ThreadSanitizer, ChildSanitizerReport,
                         ::testing::Values(SanitizerCase{"race", "WARNING: ThreadSanitizer: data race"}));
#endif
#endif

}  // namespace
}  // namespace support
