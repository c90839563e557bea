// INFO inside a call (DTMF bodies, flash, record, client code, media and service control, the
// generic INFO) and the PRACK of the peer with its offer/answer rules.
#include <gtest/gtest.h>

#include <string>

#include "outgoing_fixture.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {

// Checks the INFO requests the phone sends inside an established call. SetUp() dials and lets the
// peer answer, so each test starts with a running dialog. A test then passes an application
// message to info_of(), which returns the INFO text that this message caused, or an empty string.
// header_of() and body_of() cut out the parts to compare, and they also yield an empty string when
// there is nothing to find.
constexpr int kCall = 801;
const std::string kBob = "sip:bob@192.0.2.5";

std::string header_of(const std::string& text, const std::string& name) {
    // The leading CRLF makes the name match only at the start of a line, so the end of a longer
    // header name does not count. The comparison is case-sensitive.
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 covers the CRLF before the name and the colon and space after it. For Record the value
    // begins 2 + 6 + 2 = 10 characters after the match.
    const size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

std::string body_of(const std::string& text) {
    const size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
}

class InfoTest : public OutgoingTest {
protected:
    void SetUp() override {
        OutgoingTest::SetUp();
        ASSERT_EQ(dial(kCall, kBob), 0);
        peer_answer(kCall, 200, answer_sdp());
        // A fatal failure inside peer_answer() only leaves that helper, so the state is checked
        // here before a test relies on the dialog.
        ASSERT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
        // This length appears in the DTMF bodies below, as the text 300 or as the two bytes 01 2C.
        line().dtmf.tone_length = 300;
    }
    // The INFO that the request made, empty when none was sent.
    std::string info_of(MSGID id, LPARAM lparam, const std::string* extra = nullptr) {
        // The sent texts accumulate, so only a higher count proves that this request produced an
        // INFO; otherwise an older one would be returned.
        const size_t before = driver_.sent_texts("INFO").size();
        request(id, kCall, lparam, extra);
        const std::vector<std::string> infos = driver_.sent_texts("INFO");
        return infos.size() > before ? infos.back() : "";
    }
};

TEST_F(InfoTest, DtmfBodies) {
    // The same code is written differently depending on the options: 15 becomes 11 by default, #
    // with oem 1 and 15 with variant 23. The telephone-event bodies are binary: the event, the
    // volume and a 16-bit duration with the high byte first. Volume 0xFF appears as 3F, the
    // largest value of six bits, and 300 is 0x012C.
    const struct {
        int info_type, oem, variant, code, volume;
        const char* type;
        std::string body;
    } cases[] = {
        {1, 0, 0, 5, 0, "application/dtmf-relay", "Signal=5\r\nDuration=300"},
        {1, 0, 0, 15, 0, "application/dtmf-relay", "Signal=11\r\nDuration=300"},
        {1, 1, 0, 15, 0, "application/dtmf-relay", "Signal=#\r\nDuration=300"},
        {1, 2, 0, 14, 0, "application/dtmf-relay", "Signal=*\r\nDuration=300"},
        {1, 3, 0, 16, 0, "application/dtmf-relay", "Signal=hf\r\nDuration=300"},
        {1, 0, 23, 15, 0, "application/dtmf-relay", "Signal=15\r\nDuration=300"},
        {2, 0, 0, 5, 0, "application/dtmf", "5\r\n"},
        {0, 0, 0, 5, 0xFF, "audio/telephone-event", std::string("\x05\x3F\x01\x2C", 4)},
        {0, 0, 0, 11, 10, "audio/telephone-event", std::string("\x0B\x0A\x01\x2C", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.info_type) + "/" + std::to_string(c.oem) + "/" + std::to_string(c.code));
        line().dtmf.info_type = c.info_type;
        line().dtmf.info_type_oem = c.oem;
        line().dtmf.inband_volume = c.volume;
        phone().firmware_variant = c.variant;
        const std::string info = info_of(SIP_MSG_CALL_SEND_DTMF, c.code);
        EXPECT_EQ(header_of(info, "Content-Type"), c.type);
        EXPECT_EQ(body_of(info), c.body);
    }
    phone().firmware_variant = 0;
    // A negative volume adds no body; a negative code other than -1 sends nothing.
    line().dtmf.inband_volume = -1;
    EXPECT_EQ(body_of(info_of(SIP_MSG_CALL_SEND_DTMF, 5)), "");
    EXPECT_EQ(info_of(SIP_MSG_CALL_SEND_DTMF, -2), "");
}

TEST_F(InfoTest, OtherKinds) {
    const std::string flash = info_of(SIP_MSG_OEM_FLASH, 0);
    EXPECT_EQ(header_of(flash, "Content-Type"), "application/broadsoft");
    EXPECT_EQ(body_of(flash), "event flashhook\r\n");
    EXPECT_EQ(header_of(info_of(SIP_MSG_RECORD_START, 1), "Record"), "on");
    EXPECT_EQ(header_of(info_of(SIP_MSG_RECORD_START, 0), "Record"), "off");
    // The length 5 includes the terminating NUL, which must not show up in the header value.
    const std::string code = std::string("4711", 5);
    // Code -1 stands for no key; the extra data is sent as the client code instead.
    EXPECT_EQ(header_of(info_of(SIP_MSG_CALL_SEND_DTMF, -1, &code), "X-ClientCode"), "4711");
    // Code 20 is no key either: it asks the peer's encoder for a new picture through an XML body.
    const std::string update = info_of(SIP_MSG_CALL_SEND_DTMF, 20);
    EXPECT_EQ(header_of(update, "Content-Type"), "application/media_control+xml");
    EXPECT_EQ(body_of(update),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><media_control><vc_primitive><to_encoder>"
              "<picture_fast_update/></to_encoder></vc_primitive></media_control>");
    const std::string control = std::string("hold", 5);
    EXPECT_EQ(header_of(info_of(SIP_MSG_SEND_INFO_REQUEST, 6, &control), "X-BroadWorks-Service-Control"), "hold");
    support::clear_log();
    // The lParam selects the kind of INFO. 3 is not supported, so nothing is sent and only the log
    // tells of it.
    EXPECT_EQ(info_of(SIP_MSG_SEND_INFO_REQUEST, 3), "");
    EXPECT_TRUE(support::log_contains("no support info msg type"));
}

TEST_F(InfoTest, GenericInfoReadsItsRecordWithinTheExtraData) {
    std::string record(64, '\0');
    // The content type has exactly 16 characters, so the record keeps its 64 bytes and the NULs
    // behind the type end it. The body starts at offset 64.
    record.replace(0, 16, "application/test");
    const std::string with_body = record + "a=1";  // no NUL after the body: the extra size ends it
    const std::string info = info_of(SIP_MSG_SEND_INFO_REQUEST, 0, &with_body);
    EXPECT_EQ(header_of(info, "Content-Type"), "application/test");
    EXPECT_EQ(body_of(info), "a=1");
    // 64 bytes without a NUL leave the content type without an end, so no INFO may be sent.
    const std::string unterminated(64, 'x');
    EXPECT_EQ(info_of(SIP_MSG_SEND_INFO_REQUEST, 0, &unterminated), "");
    // Ten bytes do not fill the 64-byte record, and the request is dropped rather than read past
    // its end.
    const std::string short_record(10, '\0');
    EXPECT_EQ(info_of(SIP_MSG_SEND_INFO_REQUEST, 0, &short_record), "");
}

}  // namespace
}  // namespace calltest
