// The queuestub program, reached from the test process through the cross-process queues.
#include <gtest/gtest.h>

#include <algorithm>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/sip_records.h"
#include "support/wait.h"

namespace support {
namespace {

using std::chrono::milliseconds;

class Queuestub : public ::testing::Test {
protected:
    PhoneRoot root_;
    // Built from root_, so it must stay declared after it; destruction then runs the other way and
    // the group goes before its root.
    ProcessGroup group_{root_};
};

TEST_F(Queuestub, JournalsAPostWithItsExtraData) {
    // One program serves both queues, and the journal has a file for each queue name.
    group_.start("voice", QUEUESTUB, {"--name", "voRerizi", "--name", "app_vpScreen", "--journal"});
    // The queues come into being some time after the start, so both must be there before
    // msgGetThreadByName looks them up.
    ASSERT_TRUE(group_.wait_for_queue("voice", "voRerizi")) << group_.output("voice");
    ASSERT_TRUE(group_.wait_for_queue("voice", "app_vpScreen"));

    // The zero in the middle would cut the data short if it were handled as a string.
    const unsigned char extra[] = {0x01, 0x00, 0xfe, 0x7f};
    ASSERT_EQ(msgPostMsgToThreadEx(msgGetThreadByName("app_vpScreen"), 0x70008, 2, -1, sizeof extra, extra), 1);
    const std::string journal = "/run/journal/app_vpScreen.jsonl";
    // A post does not wait for the receiver, so the journal is polled. The file may exist before
    // its line is written, hence the check for content too.
    ASSERT_TRUE(wait_until([&] { return root_.exists(journal) && !root_.read(journal).empty(); },
                           milliseconds(10000)));
    EXPECT_EQ(root_.read(journal),
              "{\"queue\":\"app_vpScreen\",\"id\":\"0x70008\",\"wParam\":2,\"lParam\":-1,\"size\":4,"
              "\"extra\":\"0100fe7f\",\"answer\":-1}\n");

    // The voice engine's lines decode the ring path and the media record.
    const HTHREAD engine = msgGetThreadByName("voRerizi");
    const std::string ring = "/phone/resource/ring.wav";
    // The size takes in the closing NUL, while the journal is expected to show the path without
    // it.
    ASSERT_EQ(msgPostMsgToThreadEx(engine, 0x70008, 1, 1, static_cast<int>(ring.size() + 1), ring.c_str()), 1);
    VoiceParamFields fields;
    fields.audio_remote_ip = "127.0.1.1";
    fields.audio_remote_port = 6000;
    fields.audio_enc_payload = 18;
    const std::string media = encode_voice_param(fields);
    ASSERT_EQ(msgPostMsgToThreadEx(engine, 0x70001, 7, 1, static_cast<int>(media.size()), media.data()), 1);
    const std::string voice = "/run/journal/voRerizi.jsonl";
    // Counts finished lines by their newlines; a journal that does not exist yet counts as none.
    const auto lines = [&] {
        const std::string text = root_.exists(voice) ? root_.read(voice) : "";
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    // Both posts went to one queue, so their lines stand in the order sent: the ring first, the
    // media record second.
    ASSERT_TRUE(wait_until([&] { return lines() == 2; }, milliseconds(10000))) << root_.read(voice);
    const std::string text = root_.read(voice);
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(first.find("\"id\":\"0x70008\""), std::string::npos) << first;
    // The closing brace in the searched text pins the ring path as the last field of the line.
    EXPECT_NE(first.find(",\"ring\":\"/phone/resource/ring.wav\"}"), std::string::npos) << first;
    const std::string second = text.substr(text.find('\n') + 1);
    // 1124 is the size of the encoded media record; 7 and 1 are the parameters posted with it.
    EXPECT_NE(second.find("\"id\":\"0x70001\",\"wParam\":7,\"lParam\":1,\"size\":1124,"), std::string::npos);
    // send_recv was not set above and reads as 0.
    EXPECT_NE(second.find(",\"payload\":18,\"remote_ip\":\"127.0.1.1\",\"remote_port\":6000,\"send_recv\":0}"),
              std::string::npos)
        << second;
    // stop() tells which step ended the program, so ending by any step other than the quit message
    // fails here.
    EXPECT_EQ(group_.stop("voice"), StopStep::Quit);
}

TEST_F(Queuestub, AnswersSendsByRuleElseMinusOne) {
    // One rule comes from this file and the other from --rule on the command line, so the answers
    // below show that both sources are in force together.
    root_.write("/etc/queuestub.rules", "# provisioning\nautoServer: 0xB0009 -> 0\n");
    group_.start("provisioning", QUEUESTUB,
                 {"--name", "autoServer", "--name", "app_AutoProvision", "--rule",
                  "app_AutoProvision: 0xB0009 -> 1", "--rules", "/etc/queuestub.rules"});
    ASSERT_TRUE(group_.wait_for_queue("provisioning", "app_AutoProvision")) << group_.output("provisioning");
    ASSERT_TRUE(group_.wait_for_queue("provisioning", "autoServer"));

    // A send waits for the receiver's answer, here up to 5000 ms, and returns it. That makes the
    // rule's value directly visible, with no polling.
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(msgGetThreadByName("app_AutoProvision"), 0xB0009, 0, 0, 0, nullptr, 5000), 1);
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(msgGetThreadByName("autoServer"), 0xB0009, 0, 0, 0, nullptr, 5000), 0);
    // Neither source has a rule for 0xB0001, so the default comes back although the queue has a
    // rule for another id.
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(msgGetThreadByName("app_AutoProvision"), 0xB0001, 0, 0, 0, nullptr, 5000), -1);
    EXPECT_FALSE(root_.exists("/run/journal/autoServer.jsonl")) << "no journal unless asked";

    // TM_QUIT to a queue of its worker threads ends the whole program too.
    EXPECT_EQ(group_.stop("provisioning"), StopStep::Quit);
    EXPECT_EQ(group_.process("provisioning").status()->code(), 0);
}

TEST_F(Queuestub, RefusesABadCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    // Exit code 2 stands for arguments that cannot be understood: no queue name, a rule without
    // its arrow, an unknown option. Code 1 stands for arguments that read well but cannot be
    // carried out, such as a rules file that does not exist or a queue name with a blank.
    const Case cases[] = {
        {{}, 2},
        {{"--name", "smGui", "--rule", "0xB0001 = 0"}, 2},
        {{"--name", "smGui", "--rules", "/etc/none.rules"}, 1},
        {{"--name", "smGui", "--frobnicate"}, 2},
        {{"--name", "bad name"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The group finds its processes by name, so every case gets a new one: bad0, bad1 and so
        // on.
        const std::string name = "bad" + std::to_string(n++);
        group_.start(name, QUEUESTUB, c.args);
        // The program must end by itself; no status after 10 s means it is still running, and the
        // test stops there.
        const auto status = group_.process(name).wait(milliseconds(10000));
        ASSERT_TRUE(status.has_value()) << name;
        EXPECT_EQ(status->code(), c.exit_code) << group_.output(name);
    }
}

}  // namespace
}  // namespace support
