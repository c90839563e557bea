// The voice channel manager against the voice engine's stand-in program, started as the demo starts
// it (queuestub --name voRerizi --journal), in a program without the call logic: the journal holds
// every request in order, the ring path and the media record decoded.
#include <gtest/gtest.h>
#include <linux/input.h>

#include <cstring>
#include <sstream>

#include "VoiceManager.h"
#include "support/fake_device.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/sip_records.h"
#include "support/wait.h"
#include "ua/core/sipua_records.h"

namespace {

using std::chrono::milliseconds;

// One journal line: the three fields compared on their own, and the whole raw line in text, so
// that the decoded extra data at its end can be compared too.
struct Line {
    std::string id;
    long wparam;
    long lparam;
    std::string text;
};

// The text after `name` up to the first of `ends`.
std::string field(const std::string& text, const std::string& name, const char* ends) {
    const std::size_t at = text.find(name);
    // A missing name gives an empty string. A missing end character is no error: find_first_of
    // then returns npos and substr takes the rest of the text.
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size();
    return text.substr(from, text.find_first_of(ends, from) - from);
}

std::vector<Line> journal_lines(const std::string& journal) {
    std::vector<Line> lines;
    std::istringstream in(journal);
    // Each line must hold both wParam and lParam, because std::stol throws on the empty string
    // that field returns for a missing name. An lParam that closes the line, as in 0}, still
    // parses as 0, since stol stops at the first character that is no digit.
    for (std::string text; std::getline(in, text);)
        lines.push_back({field(text, "\"id\":\"", "\""), std::stol(field(text, "\"wParam\":", ",")),
                         std::stol(field(text, "\"lParam\":", ",")), text});
    return lines;
}

TEST(VoiceEngineJournal, TheStandInJournalsEveryRequestInOrderWithItsFields) {
    support::PhoneRoot root;
    support::ProcessGroup group(root);
    group.start("voice", QUEUESTUB, {"--name", "voRerizi", "--journal"});
    // The queue must exist before the manager sends its first request in Init.
    ASSERT_TRUE(group.wait_for_queue("voice", "voRerizi")) << group.output("voice");
    auto keypad = std::make_shared<support::FakeDevice>();
    keypad->answer(EVIOCGKEY(256), 256, support::key_bitmap({89}, 256));
    support::RegisteredDevice registered("/dev/keypad0", keypad);

    support::VoiceParamFields fields;
    fields.audio_remote_ip = "127.0.1.1";
    fields.audio_remote_port = 6000;
    fields.audio_enc_payload = 8;
    const std::string bytes = support::encode_voice_param(fields);
    VOICE_PARAM media;
    // The record is copied byte for byte, so the encoded string must be at least sizeof media
    // long.
    std::memcpy(&media, bytes.data(), sizeof media);

    CVoiceManager* manager = CVoiceManager::GetInstance();
    manager->Init();
    manager->PlayRing("/phone/resource/ring.wav");
    manager->StopRing(false);
    manager->OnChannelKeyPress(VOICE_KEY_OFF_HOOK);
    manager->StartTalk(7, &media, false, 0);
    manager->SetFarMute(7, &media, true);
    manager->StopTalk(7);

    struct Expected {
        const char* id;
        long wparam;
        long lparam;
        const char* decoded;  // what the line carries at its end
    };
    // Init gives the first three requests, PlayRing the next four and StopRing the five after
    // them. The off-hook key opens no path, because the return to idle has already opened the
    // handset. The last four come from StartTalk, SetFarMute and StopTalk; far mute shows as
    // send_recv going from 0 to 1.
    const Expected expected[] = {
        {"0x70001", -2, 0, ""},      {"0x7000C", 1, 0, ""},  {"0x70014", 1, 8, ""},
        {"0x7000D", 1, 0, ""},       {"0x70014", 1, 8, ""},  {"0x70002", -1, 1, ""},
        {"0x70008", 1, 1, ",\"ring\":\"/phone/resource/ring.wav\"}"},
        {"0x70002", -1, 0, ""},      {"0x70008", 0, 0, ""},  {"0x70001", -2, 0, ""},
        {"0x7000C", 1, 0, ""},       {"0x70014", 1, 8, ""},
        {"0x70001", 7, 1, ",\"payload\":8,\"remote_ip\":\"127.0.1.1\",\"remote_port\":6000,\"send_recv\":0}"},
        {"0x70014", 1, 8, ""},
        {"0x70016", 7, 1, ",\"payload\":8,\"remote_ip\":\"127.0.1.1\",\"remote_port\":6000,\"send_recv\":1}"},
        {"0x70001", 7, 0, ""},
    };
    const std::size_t count = sizeof expected / sizeof expected[0];
    const std::string journal = "/run/journal/voRerizi.jsonl";
    // Waiting for at least count lines lets a surplus request end the wait too; the exact
    // comparison below then reports it.
    ASSERT_TRUE(support::wait_until(
        [&] { return root.exists(journal) && journal_lines(root.read(journal)).size() >= count; },
        milliseconds(10000)))
        << (root.exists(journal) ? root.read(journal) : "no journal");
    const std::vector<Line> lines = journal_lines(root.read(journal));
    ASSERT_EQ(lines.size(), count) << root.read(journal);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_EQ(lines[i].id, expected[i].id) << i;
        EXPECT_EQ(lines[i].wparam, expected[i].wparam) << i;
        EXPECT_EQ(lines[i].lparam, expected[i].lparam) << i;
        if (*expected[i].decoded != '\0') {
            const std::string end = expected[i].decoded;
            // Without this check a line shorter than end would wrap the unsigned subtraction
            // below, and substr would throw.
            ASSERT_GE(lines[i].text.size(), end.size());
            EXPECT_EQ(lines[i].text.substr(lines[i].text.size() - end.size()), end) << i;
        }
    }
    EXPECT_EQ(group.stop("voice"), support::StopStep::Quit);
    voicex_reset();
}

}  // namespace
