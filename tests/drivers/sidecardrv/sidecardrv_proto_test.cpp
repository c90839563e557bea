// The wire protocols: discovery and detection, message frames of both dialects, events read
// from the chain, and the module models' identification, key and position maps.
#include <cstring>

#include "hk_sleep.h"
#include "sidecardrv_fixture.h"
#include "sidecardrv_model.h"
#include "sidecardrv_params.h"
#include "sidecardrv_proto.h"

namespace sidecardrv_test {
namespace {

using ProtoTest = SidecardrvTest;

// Leaves the remaining fields at zero, so a test sets only those that matter to it.
exp_msg message(uint16_t cmd, uint16_t hop = 0) {
    exp_msg msg{};
    msg.cmd = cmd;
    msg.hop = hop;
    return msg;
}

// The dialect PROTO00 is tried first, so a module speaking it is found with a single frame. A
// chain of the other dialect sees that first query as an ordinary command and answers the second
// one.
TEST_F(ProtoTest, DiscoveryFindsEitherDialect) {
    plug(kLyra);
    start_link(SCD_FREQ_TASK);
    EXPECT_EQ(sidecardrv_proto_current(), SCD_PROTO_NONE);
    EXPECT_EQ(sidecardrv_proto_discovery(), SCD_PROTO_00);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, HK_EXPCHAIN_DETECT);
    EXPECT_EQ(bits(sent[0]).substr(0, 4), "1110");
    EXPECT_EQ(sent[0].answered, 4u);

    // Ends the first protocol before the chain is replaced, so the second discovery starts with
    // none selected.
    sidecardrv_proto_exit();
    install_chain(HK_EXPCHAIN_PROTO01);
    plug(kLyra);
    EXPECT_EQ(sidecardrv_proto_discovery(), SCD_PROTO_01);
    EXPECT_EQ(sidecardrv_proto_current(), SCD_PROTO_01);
    sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, HK_EXPCHAIN_COMMAND);
    EXPECT_EQ(sent[1].kind, HK_EXPCHAIN_DETECT);
    EXPECT_EQ(sent[1].code, 0x16u);
    EXPECT_EQ(sent[1].addr, 0u);
    // In this dialect the check is the address XOR the low three bits of the code: 0 ^ 6 = 6.
    EXPECT_EQ(sent[1].check, 6u);
    EXPECT_EQ(sidecardrv_proto_online(), 1);
    hk_expchain_unplug(0);
    EXPECT_EQ(sidecardrv_proto_online(), 0);
}

TEST_F(ProtoTest, DiscoveryWithoutModuleGivesUpAfterEightRounds) {
    // The recorded pauses add up to 120 ms; with instant sleeps they are noted but not waited for.
    hk_sleep_set_instant(1);
    use_debug = 2;
    start_link(SCD_FREQ_TASK);
    EXPECT_EQ(sidecardrv_proto_discovery(), -1);
    EXPECT_EQ(log("sidecardrv:discovery 2 15,...").size(), 1u);
    EXPECT_EQ(counter("proto_dis_overrun"), 8);
    EXPECT_EQ(counter("proto_dis_failed"), 1);
    // Eight rounds with one query for each of the two dialects. Each round adds to
    // proto_dis_overrun, and the failed discovery as a whole is counted once.
    EXPECT_EQ(frames().size(), 16u);
    ASSERT_EQ(hk_sleep_count(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        hk_sleep pause{};
        hk_sleep_get(i, &pause);
        // The pauses alternate between 5 ms and 10 ms, so one round takes 15 ms.
        EXPECT_EQ(pause.us, i % 2 ? 10000u : 5000u) << i;
    }
}

TEST_F(ProtoTest, OperationsWithoutProtocolAreRefused) {
    start_link(SCD_FREQ_TASK);
    exp_msg msg = message(EXP_CMD_LED);
    EXPECT_LT(sidecardrv_proto_online(), 0);
    EXPECT_EQ(sidecardrv_proto_report(0), -EFAULT);
    EXPECT_EQ(sidecardrv_proto_send_msg(&msg), -EFAULT);
    int rc = 0;
    read_event(&rc);
    EXPECT_EQ(rc, -EFAULT);
    // One for each of the four calls above: online, report, send and read. None of them may reach
    // the wire.
    EXPECT_EQ(counter("proto_overrun"), 4);
    EXPECT_TRUE(frames().empty());
}

// The frame of a message as built, field by field.
struct FrameCase {
    const char* what;
    // Handed directly to sidecardrv_frame_from_msg, so 0 and 1 must be the values of SCD_PROTO_00
    // and SCD_PROTO_01.
    int proto;
    uint16_t cmd, hop, screen, row;
    uint32_t value;
    uint32_t code;
    int code_bits;
    uint32_t addr;
    uint32_t check;
    int check_bits;
    uint32_t data;
    int data_bits;
};

// Joins up to four data bytes, buf[0] lowest. The bit count is rounded up to bytes, so 18 bits
// take in three of them.
uint32_t data_word(const sidecardrv_frame& frame) {
    uint32_t word = 0;
    for (int i = 0; i < (frame.data.tx_len + 7) / 8 && i < 4; ++i) word |= uint32_t{frame.data.buf[i]} << (8 * i);
    return word;
}

// Checks the translation alone; no chain or link is needed for it. Values are reduced to the width
// of their field: screen 6 in two bits becomes 2, test mode 9 in three bits becomes 1 and control
// 70 becomes 6.
TEST_F(ProtoTest, MessageFramesOfBothDialects) {
    // An LED message carries the value shifted by 6 above the row: (2 << 6) | 16 = 0x90. The icon
    // has the screen at bit 11 and the value at bit 5. The second dialect adds a check of hop XOR
    // the low code bits, 2 ^ 5 = 7 for the init case, and for the icon appends the screen in two
    // more bits. Backlight goes out in steps, where 100 is 0, 80 is 3 and 30 is 1.
    const FrameCase cases[] = {
        {"init", 0, EXP_CMD_INIT, 2, 0, 0, 0, 13, 4, 2, 0, 0, 0x30000, 18},
        {"reset", 0, EXP_CMD_RESET, 1, 0, 0, 0, 12, 4, 1, 0, 0, 59, 10},
        {"report", 0, EXP_CMD_REPORT, 1, 0, 0, 0, 12, 4, 1, 0, 0, 57, 10},
        {"led", 0, EXP_CMD_LED, 3, 0, 16, 2, 12, 4, 3, 0, 0, 0x090, 10},
        {"icon", 0, EXP_CMD_ICON, 2, 1, 5, 7, 11, 4, 2, 1, 2, (1u << 11) | (7u << 5) | 5u, 13},
        {"backlight 100", 0, EXP_CMD_BKLIGHT, 0, 0, 0, 100, 10, 4, 0, 0, 0, 0, 2},
        {"backlight 80", 0, EXP_CMD_BKLIGHT, 0, 0, 0, 80, 10, 4, 0, 0, 0, 3, 2},
        {"backlight 30", 0, EXP_CMD_BKLIGHT, 0, 0, 0, 30, 10, 4, 0, 0, 0, 1, 2},
        {"contrast 50", 0, EXP_CMD_CONTRAST, 0, 0, 0, 50, 9, 4, 0, 0, 0, 4, 4},
        {"contrast 100", 0, EXP_CMD_CONTRAST, 0, 0, 0, 100, 9, 4, 0, 0, 0, 9, 4},
        {"screen", 0, EXP_CMD_SCREEN, 0, 6, 0, 0, 8, 4, 0, 0, 0, 2, 2},
        {"test mode", 0, EXP_CMD_TESTMODE, 0, 0, 0, 9, 15, 4, 0, 0, 0, 1, 3},
        {"control", 0, EXP_CMD_CONTROL, 0, 0, 0, 70, 12, 4, 0, 0, 0, 6, 10},
        {"bare 1", 0, 1, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0},
        {"bare 30", 0, EXP_CMD_BARE, 5, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0},
        {"init 01", 1, EXP_CMD_INIT, 2, 0, 0, 0, 0x15, 5, 2, 2 ^ 5, 3, 0x30000, 18},
        {"report 01", 1, EXP_CMD_REPORT, 6, 0, 0, 0, 0x14, 5, 6, 6 ^ 4, 3, 57, 10},
        {"led 01", 1, EXP_CMD_LED, 3, 0, 16, 2, 0x14, 5, 3, 3 ^ 4, 3, 0x090, 10},
        {"icon 01", 1, EXP_CMD_ICON, 2, 1, 5, 7, 0x13, 5, 2, ((2 ^ 3) << 2) | 1, 5,
         (1u << 11) | (7u << 5) | 5u, 13},
        {"backlight 01", 1, EXP_CMD_BKLIGHT, 4, 0, 0, 80, 0x12, 5, 4, 4 ^ 2, 3, 3, 2},
        {"contrast 01", 1, EXP_CMD_CONTRAST, 4, 0, 0, 50, 0x11, 5, 4, 4 ^ 1, 3, 4, 4},
        {"screen 01", 1, EXP_CMD_SCREEN, 4, 1, 0, 0, 0x10, 5, 4, 4, 3, 1, 2},
        {"test mode 01", 1, EXP_CMD_TESTMODE, 4, 0, 0, 5, 0x17, 5, 4, 4 ^ 7, 3, 5, 3},
        {"bare 01", 1, 2, 3, 0, 0, 0, 8, 5, 0, 0, 0, 0, 0},
    };
    for (const FrameCase& c : cases) {
        exp_msg msg = message(c.cmd, c.hop);
        msg.screen = c.screen;
        msg.row = c.row;
        msg.value = c.value;
        sidecardrv_frame frame{};
        ASSERT_EQ(sidecardrv_frame_from_msg(c.proto, &msg, &frame), 0) << c.what;
        EXPECT_EQ(frame.cmd.word, c.code) << c.what;
        EXPECT_EQ(frame.cmd.tx_len, c.code_bits) << c.what;
        EXPECT_EQ(frame.addr.word, c.addr) << c.what;
        // The address always has three bits in these cases, even for the bare commands, which send
        // 0 whatever hop the message names.
        EXPECT_EQ(frame.addr.tx_len, 3) << c.what;
        EXPECT_EQ(frame.check.word, c.check) << c.what;
        EXPECT_EQ(frame.check.tx_len, c.check_bits) << c.what;
        EXPECT_EQ(frame.data.tx_len, c.data_bits) << c.what;
        EXPECT_EQ(data_word(frame), c.data) << c.what;
        // None of these commands asks for an acknowledgement; the text item in the next test does.
        EXPECT_EQ(msg.flags & EXP_MSG_ACK, 0u) << c.what;
    }
}

TEST_F(ProtoTest, TextItemsAndRefusedCommands) {
    // One byte longer than the limit, so that the message with the refused length still points to
    // enough memory.
    char text[EXP_MSG_DATA_MAX + 1];
    std::memset(text, 'x', sizeof text);
    std::memcpy(text, "AB", 2);
    exp_msg msg = message(EXP_CMD_ITEM, 1);
    msg.screen = 1;
    msg.row = 9;
    msg.value = 5;
    msg.flags = 0x1100;
    msg.len = 2;
    msg.data = text;
    for (int proto : {SCD_PROTO_00, SCD_PROTO_01}) {
        sidecardrv_frame frame{};
        ASSERT_EQ(sidecardrv_frame_from_msg(proto, &msg, &frame), 0);
        EXPECT_EQ(frame.cmd.word, proto ? 0x13u : 11u);
        // The shifted part is hop XOR code as for the icon, (1 ^ 3) << 2 = 8. The two low bits
        // stay 0 here although the screen is 1.
        EXPECT_EQ(frame.check.word, proto ? uint32_t((1 ^ 3) << 2) : 0u);
        EXPECT_EQ(frame.check.tx_len, proto ? 5 : 2);
        ASSERT_EQ(frame.data.tx_len, 40);
        const uint8_t wire[] = {5, 0x53, 0x45, 'A', 'B'};
        // The buffer is filled backwards, because the highest byte is sent first: three leading
        // bytes and two of text make 40 bits, with the first wire byte in buf[4].
        for (int i = 0; i < 5; ++i) EXPECT_EQ(frame.data.buf[4 - i], wire[i]) << i;
        // The translation sets this flag in the caller's message, so the message is changed and
        // not only read.
        EXPECT_NE(msg.flags & EXP_MSG_ACK, 0u);
    }
    // 46 bytes fill the frame; 47 are refused.
    sidecardrv_frame frame{};
    msg.len = EXP_MSG_DATA_MAX;
    ASSERT_EQ(sidecardrv_frame_from_msg(SCD_PROTO_00, &msg, &frame), 0);
    // Three leading bytes and 46 of text give 49 bytes, the full size of the frame.
    EXPECT_EQ(frame.data.tx_len, 8 * SCD_FRAME_DATA_MAX);
    msg.len = EXP_MSG_DATA_MAX + 1;
    EXPECT_EQ(sidecardrv_frame_from_msg(SCD_PROTO_00, &msg, &frame), -EINVAL);

    for (uint16_t cmd : {0, 5, 26, 27, 28, 29, 31}) {
        exp_msg refused = message(cmd);
        EXPECT_EQ(sidecardrv_frame_from_msg(SCD_PROTO_00, &refused, &frame), -EINVAL) << cmd;
        EXPECT_EQ(log("sidecardrv:unsuported cmd=" + std::to_string(cmd)).size(), 1u) << cmd;
    }
    // Only the seven unsupported commands are counted; the text that was too long returned the
    // same error without adding to proto_overrun.
    EXPECT_EQ(counter("proto_overrun"), 7);
    EXPECT_EQ(sidecardrv_frame_from_msg(SCD_PROTO_00, nullptr, &frame), -1);
    EXPECT_EQ(log("sidecardrv:argument is err").size(), 1u);
}

TEST_F(ProtoTest, MessagesOnTheWire) {
    plug(kVela);
    ASSERT_EQ(start_proto(), SCD_PROTO_00);
    char text[] = "AB";
    exp_msg msg = message(EXP_CMD_ITEM, 0);
    msg.screen = 1;
    msg.row = 4;
    msg.col = 1;
    msg.value = 5;
    msg.flags = 0x1100;
    msg.len = 2;
    msg.data = text;
    // The position must be mapped before sending, as the translation uses only the row. For this
    // model row 4, column 1 becomes 2 * 4 + 1 = 9, which gives the same five wire bytes as in the
    // test above.
    EXPECT_EQ(sidecardrv_model_fix_msg(SCD_TYPE_VELA, &msg), 0);
    ASSERT_EQ(sidecardrv_proto_send_msg(&msg), 0);
    EXPECT_EQ(sidecardrv_proto_reset(0), 0);
    EXPECT_EQ(sidecardrv_proto_report(0), 0);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, 11u);
    EXPECT_EQ(sent[0].check_bits, 2u);
    EXPECT_EQ(sent[0].check, 0u);
    ASSERT_EQ(sent[0].data_bits, 40u);
    const uint8_t wire[] = {5, 0x53, 0x45, 'A', 'B'};
    EXPECT_EQ(std::memcmp(sent[0].bytes, wire, sizeof wire), 0);
    EXPECT_EQ(sent[1].code, 12u);
    EXPECT_EQ(sent[1].data, 59u);
    EXPECT_EQ(sent[2].code, 12u);
    EXPECT_EQ(sent[2].data, 57u);

    use_debug = 1;
    msg.len = EXP_MSG_DATA_MAX + 1;
    // The translation refuses the message, so it is counted as a send error and the chain still
    // holds three frames.
    EXPECT_EQ(sidecardrv_proto_send_msg(&msg), -EINVAL);
    EXPECT_EQ(counter("proto_tx_error"), 1);
    EXPECT_EQ(log("sidecardrv:unable to translate message,").size(), 1u);
    EXPECT_EQ(frames().size(), 3u);
}

// The parameter is the dialect of the chain, so the same events must decode alike in both.
class EventTest : public SidecardrvTest, public ::testing::WithParamInterface<int> {};

TEST_P(EventTest, EventsAreReadAndDecoded) {
    // Replaces the chain before the modules are plugged in, since they belong to the chain that is
    // installed at that moment.
    install_chain(GetParam());
    plug(kLyra, 0x0203);
    plug(kLyra);
    plug(kLyra);
    // Compares the chain's dialect constant directly with the protocol's, so the two sets of
    // values have to agree.
    ASSERT_EQ(start_proto(), GetParam());
    // The status byte decides the kind: 0x31 and 0x33 have meanings of their own, 0x3F is the key
    // release, and 0x32 or 0x05 is a pressed key. The two top bits are dropped first, so 0xC5
    // arrives as 0x05. An acknowledgement has no bytes.
    struct {
        unsigned position, type;
        uint64_t payload;
        unsigned bits;
        int kind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {1, HK_EXPCHAIN_EV_STATUS, 0x31, 8, SCD_EV_OFFLINE, {0x31}},
        {2, HK_EXPCHAIN_EV_STATUS, 0x33, 8, SCD_EV_SIGNAL, {0x33}},
        {0, HK_EXPCHAIN_EV_STATUS, 0x3F, 8, SCD_EV_KEY_UP, {0x3F}},
        {1, HK_EXPCHAIN_EV_STATUS, 0x32, 8, SCD_EV_KEY_DOWN, {0x32}},
        {2, HK_EXPCHAIN_EV_STATUS, 0xC5, 8, SCD_EV_KEY_DOWN, {0x05}},
        {1, HK_EXPCHAIN_EV_ACK, 0, 0, SCD_EV_ACK, {}},
    };
    for (const auto& c : cases) {
        hk_expchain_event(c.position, c.type, c.payload, c.bits);
        int rc = -1;
        auto events = read_event(&rc);
        EXPECT_EQ(rc, 0) << c.payload;
        ASSERT_EQ(events.size(), 1u) << c.payload;
        EXPECT_EQ(events[0].kind, c.kind) << c.payload;
        EXPECT_EQ(events[0].hop, int(c.position)) << c.payload;
        EXPECT_EQ(events[0].bytes, c.bytes) << c.payload;
    }
    // Reading an event also takes it off the chain.
    EXPECT_EQ(hk_expchain_events_waiting(), 0u);

    // Online: the module is then asked for its versions, which come as two events.
    hk_expchain_frames_clear();
    hk_expchain_event(0, HK_EXPCHAIN_EV_STATUS, 0x30, 8);
    int rc = -1;
    auto events = read_event(&rc);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SCD_EV_ONLINE);
    auto sent = frames();
    // The first frame read the status, and the second is the report request (data 57) that the
    // protocol sends on its own when a module comes online.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].code, GetParam() ? 0x14u : 12u);
    EXPECT_EQ(sent[1].data, 57u);
    events = read_event(&rc);
    // A single read delivers both versions, software first. The software version 0x0203 arrives
    // low byte first.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, SCD_EV_SWVER);
    EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0x03, 0x02}));
    EXPECT_EQ(events[1].kind, SCD_EV_HWVER);
    EXPECT_EQ(events[1].bytes, (std::vector<uint8_t>{kLyra}));

    use_debug = 1;
    // Type 3 is neither a status nor an acknowledgement. The read then delivers no event, returns
    // -1 and counts a receive error.
    hk_expchain_event(1, 3, 0, 0);
    EXPECT_TRUE(read_event(&rc).empty());
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(log("sidecardrv:invalid cmd from hop,1").size(), 1u);
    EXPECT_EQ(counter("proto_rx_error"), 1);
}

INSTANTIATE_TEST_SUITE_P(Dialects, EventTest, ::testing::Values(HK_EXPCHAIN_PROTO00, HK_EXPCHAIN_PROTO01));

// Needs no fixture, because known bytes are only translated. The unknown byte has its own test
// below, which also looks at the log.
TEST(ModelTest, IdentificationBytes) {
    const struct {
        uint8_t id;
        int type;
    } ids[] = {{0x10, 0}, {0x11, 3}, {0x20, 1}, {0x21, 4}, {0x30, 2}, {0x42, 5}};
    for (const auto& c : ids) EXPECT_EQ(sidecardrv_model_type(c.id), c.type) << int(c.id);
}

TEST_F(ProtoTest, UnknownIdentificationIsLogged) {
    EXPECT_EQ(sidecardrv_model_type(0x43), SCD_TYPE_UNKNOWN);
    EXPECT_EQ(log("sidecardrv:unindentify sidecardrv device 0x00000043").size(), 1u);
}

// On the first model the keys 0 to 31 run down columns of eight from column 3 to column 0: key 8
// is row 0, column 2. The keys above that follow no such rule. The second model has two columns of
// ten, so key 13 is row 3, column 1. The adapter answers 0, 0 for its key.
TEST_F(ProtoTest, KeyMaps) {
    const struct {
        int type, index, rc, row, col;
    } keys[] = {
        {SCD_TYPE_PAVO, 0, 0, 0, 3},   {SCD_TYPE_PAVO, 7, 0, 7, 3},   {SCD_TYPE_PAVO, 8, 0, 0, 2},
        {SCD_TYPE_PAVO, 31, 0, 7, 0},  {SCD_TYPE_PAVO, 33, 0, 0, 0},  {SCD_TYPE_PAVO, 34, 0, 8, 3},
        {SCD_TYPE_PAVO_VARIANT, 35, 0, 8, 2}, {SCD_TYPE_PAVO, 36, 0, 9, 2}, {SCD_TYPE_PAVO, 37, 0, 8, 1},
        {SCD_TYPE_PAVO, 38, 0, 9, 0},  {SCD_TYPE_PAVO, 39, 0, 8, 0},  {SCD_TYPE_PAVO, 40, -EFAULT, 0, 0},
        {SCD_TYPE_LYRA, 0, 0, 0, 0},   {SCD_TYPE_LYRA, 13, 0, 3, 1},  {SCD_TYPE_LYRA_VARIANT, 19, 0, 9, 1},
        {SCD_TYPE_LYRA, 20, -EFAULT, 0, 0}, {SCD_TYPE_VELA, 20, 0, 10, 0}, {SCD_TYPE_VELA, 21, 0, 10, 1},
        {SCD_TYPE_VELA, 22, -EFAULT, 0, 0}, {SCD_TYPE_VELA, 40, -EFAULT, 0, 0},
        {SCD_TYPE_ADAPTER, 5, 0, 0, 0}, {SCD_TYPE_UNKNOWN, 5, -EFAULT, 0, 0},
    };
    for (const auto& k : keys) {
        // Starting from -1 shows that both outputs are written even when the key is refused, and
        // that they are then 0.
        int row = -1, col = -1;
        EXPECT_EQ(sidecardrv_model_key(k.type, k.index, &row, &col), k.rc) << k.type << " " << k.index;
        EXPECT_EQ(row, k.row) << k.type << " " << k.index;
        EXPECT_EQ(col, k.col) << k.type << " " << k.index;
    }
    EXPECT_EQ(log("sidecardrv:unindentify sidecardrv device -1").size(), 1u);
}

// The mapped position is stored in the row. For items and icons on the two-column models it is 2 *
// row + column, so row 4, column 1 gives 9; LEDs have an order of their own, where row 3, column 1
// gives 16. Backlight messages and the adapter keep their row.
TEST_F(ProtoTest, PositionMaps) {
    const struct {
        int type;
        uint16_t cmd, row, col;
        int rc;
        uint16_t fixed_row;
    } fixes[] = {
        {SCD_TYPE_PAVO, EXP_CMD_LED, 0, 0, 0, 28},     {SCD_TYPE_PAVO, EXP_CMD_LED, 0, 3, 0, 0},
        {SCD_TYPE_PAVO_VARIANT, EXP_CMD_LED, 9, 0, 0, 37}, {SCD_TYPE_PAVO, EXP_CMD_LED, 9, 1, 0, 255},
        {SCD_TYPE_PAVO, EXP_CMD_LED, 10, 0, -EINVAL, 0}, {SCD_TYPE_PAVO, EXP_CMD_LED, 0, 4, -EINVAL, 0},
        {SCD_TYPE_PAVO, EXP_CMD_ITEM, 4, 1, 0, 4},     {SCD_TYPE_LYRA, EXP_CMD_LED, 3, 0, 0, 3},
        {SCD_TYPE_LYRA, EXP_CMD_LED, 3, 1, 0, 16},     {SCD_TYPE_LYRA_VARIANT, EXP_CMD_ITEM, 4, 1, 0, 9},
        {SCD_TYPE_VELA, EXP_CMD_ICON, 9, 1, 0, 19},    {SCD_TYPE_VELA, EXP_CMD_LED, 9, 2, -EINVAL, 0},
        {SCD_TYPE_LYRA, EXP_CMD_BKLIGHT, 12, 3, 0, 12}, {SCD_TYPE_ADAPTER, EXP_CMD_LED, 12, 3, 0, 12},
    };
    for (const auto& f : fixes) {
        exp_msg msg = message(f.cmd);
        msg.row = f.row;
        msg.col = f.col;
        EXPECT_EQ(sidecardrv_model_fix_msg(f.type, &msg), f.rc) << f.type << " " << f.row << "," << f.col;
        // A position outside the model's range is refused, and the row is set to 0 as well.
        EXPECT_EQ(msg.row, f.fixed_row) << f.type << " " << f.row << "," << f.col;
        // Where the column has been worked into the row it is cleared, also for refused positions.
        // On the first model and its variant this concerns LEDs only, since items and icons are
        // not mapped there.
        bool moved = f.cmd == EXP_CMD_LED || (f.type != SCD_TYPE_PAVO && f.type != SCD_TYPE_PAVO_VARIANT &&
                                              (f.cmd == EXP_CMD_ITEM || f.cmd == EXP_CMD_ICON));
        if (f.type != SCD_TYPE_ADAPTER && moved) {
            EXPECT_EQ(msg.col, 0) << f.type;
        }
    }
    exp_msg msg = message(EXP_CMD_LED);
    msg.row = 2;
    EXPECT_EQ(sidecardrv_model_fix_msg(7, &msg), -EINVAL);
    // An unknown model leaves the message as it was, unlike a known model with a position out of
    // range.
    EXPECT_EQ(msg.row, 2);
    EXPECT_EQ(log("sidecardrv:unindentify sidecardrv device 7").size(), 1u);
}

}  // namespace
}  // namespace sidecardrv_test
