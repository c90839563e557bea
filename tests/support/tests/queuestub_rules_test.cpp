// queuestub's reply rules and journal lines.
#include <gtest/gtest.h>

#include "journal.h"
#include "rules.h"
#include "support/sip_records.h"

namespace queuestub {
namespace {

// Each row pairs a rule text with whether it parses and, if so, its parts. The queue comes before
// an optional colon and is empty when there is none.
TEST(QueuestubRules, ParseTheForms) {
    struct Case {
        const char* text;
        bool valid;
        const char* queue;
        uint32_t id;
        int64_t value;
    };
    // The id may be hex or decimal (196617 is 0x30009) and blanks around the parts do not matter,
    // but the value must be decimal, so 0x1 is refused. An id beyond 32 bits such as 0x1FFFFFFFF
    // or a negative one is refused too, not wrapped into uint32_t.
    const Case cases[] = {
        {"0xB0009 -> 1", true, "", 0xB0009, 1},
        {"app_AutoProvision: 0xb0009->1", true, "app_AutoProvision", 0xB0009, 1},
        {"  196617  ->  -1 ", true, "", 196617, -1},
        {"0x30007 -> 0x1", false, "", 0, 0},
        {"0xB0009 1", false, "", 0, 0},
        {": 0xB0009 -> 1", false, "", 0, 0},
        {"0x1FFFFFFFF -> 1", false, "", 0, 0},
        {"-1 -> 1", false, "", 0, 0},
        {"0xB0009 -> ", false, "", 0, 0},
        {"id -> 1", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        const auto rule = parse_rule(c.text);
        ASSERT_EQ(rule.has_value(), c.valid) << c.text;
        // A refused row has no rule to read, so the zeros in its last columns are not compared.
        if (!rule) continue;
        EXPECT_EQ(rule->queue, c.queue) << c.text;
        EXPECT_EQ(rule->id, c.id) << c.text;
        EXPECT_EQ(rule->value, c.value) << c.text;
    }
}

TEST(QueuestubRules, AQueuesOwnRuleWinsAndTheDefaultIsMinusOne) {
    // The general rule stands before the queue's own one, so the answer 1 for app_AutoProvision
    // cannot come from taking the first rule whose id fits.
    const auto file = parse_rule_file("# provisioning\n\n0xB0009 -> 0\napp_AutoProvision: 0xB0009 -> 1\n");
    ASSERT_EQ(file.bad_line, 0);
    EXPECT_EQ(answer(file.rules, "app_AutoProvision", 0xB0009), 1);
    EXPECT_EQ(answer(file.rules, "autoServer", 0xB0009), 0);
    EXPECT_EQ(answer(file.rules, "autoServer", 0xB0001), kDefaultAnswer);
    // The literal -1 and an empty rule list pin the default itself, so a changed constant fails
    // here.
    EXPECT_EQ(answer({}, "smGui", 0xB0001), -1);
}

TEST(QueuestubRules, AFileNamesItsFirstBadLine) {
    EXPECT_EQ(parse_rule_file("0x1 -> 1\n# note\nnot a rule\n0x2 -> 2\n").bad_line, 3);
}

TEST(QueuestubJournal, LinesCarryTheMessageAndItsExtraDataInHex) {
    // The leading zero byte shows that the data is taken by its size, not as a C string. Every
    // byte gives two lower-case digits, so 0x0a becomes 0a.
    const unsigned char extra[] = {0x00, 0x0a, 0xff};
    JournalEntry entry{"app_vpScreen", 0x70008, 1, -1, extra, sizeof extra, -1};
    EXPECT_EQ(journal_line(entry),
              "{\"queue\":\"app_vpScreen\",\"id\":\"0x70008\",\"wParam\":1,\"lParam\":-1,\"size\":3,"
              "\"extra\":\"000aff\",\"answer\":-1}\n");
    // With no extra data the key stays in the line with an empty text.
    entry.extra = nullptr;
    entry.size = 0;
    EXPECT_NE(journal_line(entry).find("\"size\":0,\"extra\":\"\""), std::string::npos);
}

// The voice engine's lines add the ring path and the media record's audio fields; other queues' and
// other requests' lines stay as they are.
TEST(QueuestubJournal, VoiceEngineLinesDecodeTheRingPathAndTheMediaRecord) {
    support::VoiceParamFields fields;
    fields.audio_remote_ip = "127.0.1.1";
    fields.audio_remote_port = 6000;
    fields.audio_enc_payload = 8;
    fields.audio_send_recv = 1;
    const std::string media = support::encode_voice_param(fields);
    // The path carries its closing NUL as a sender's C string does, and the NUL must not reach the
    // line. The quotes must come out escaped for JSON.
    const std::string ring = std::string("/phone/resource/\"a\".wav") + '\0';
    // Decoded fields come after the answer, so the text behind this tail is just what the decoding
    // added.
    const std::string tail = ",\"answer\":-1";
    struct Case {
        const char* queue;
        uint32_t id;
        std::string extra;
        std::string added;
    };
    // A path without a NUL is taken up to its size. A media record cut to 1000 bytes adds nothing,
    // and neither does an empty path, another id or another queue.
    const Case cases[] = {
        {"voRerizi", 0x70008, ring, ",\"ring\":\"/phone/resource/\\\"a\\\".wav\""},
        {"voRerizi", 0x70008, "/no/nul", ",\"ring\":\"/no/nul\""},
        {"voRerizi", 0x70001, media, ",\"payload\":8,\"remote_ip\":\"127.0.1.1\",\"remote_port\":6000,\"send_recv\":1"},
        {"voRerizi", 0x70016, media, ",\"payload\":8,\"remote_ip\":\"127.0.1.1\",\"remote_port\":6000,\"send_recv\":1"},
        {"voRerizi", 0x70001, media.substr(0, 1000), ""},
        {"voRerizi", 0x70007, ring, ""},
        {"voRerizi", 0x70008, "", ""},
        {"app_vpScreen", 0x70008, ring, ""},
        {"app_vpScreen", 0x70001, media, ""},
    };
    for (const Case& c : cases) {
        const JournalEntry entry{c.queue, c.id, 1, 1, c.extra.data(), c.extra.size(), -1};
        const std::string line = journal_line(entry);
        const std::size_t at = line.find(tail);
        ASSERT_NE(at, std::string::npos) << line;
        // Comparing the whole rest of the line also catches a field that should not be there; an
        // empty `added` leaves just the brace and the newline.
        EXPECT_EQ(line.substr(at + tail.size()), c.added + "}\n") << c.queue << " " << c.id;
    }
}

}  // namespace
}  // namespace queuestub
