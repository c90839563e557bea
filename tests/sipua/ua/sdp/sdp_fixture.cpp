// The SDP tests' account, call and helpers.
#include "sdp_fixture.h"

#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/sdp.h"
#include "msg/util.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/dns/sipua_dns.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace sdptest {

// Splits and joins SDP text and gives the SDP tests an account line with codecs, one call and
// fixed addresses. offer() and answer() have sipua_sdp_build make the text and parse the result
// again, so malformed SDP fails a test whatever else it checks. save_pair() stores an offer and
// its answer on the call, as negotiation needs them. The fixture owns the codec entries, while the
// line just links to them.
std::vector<std::string> lines_of(const std::string& text, char type) {
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline cuts at the line feed and leaves the carriage return of a CRLF ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line[0] == type && line[1] == '=') found.push_back(line.substr(2));
    }
    return found;
}

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Accepts files with LF or CRLF endings, drops empty lines and returns CRLF text. A missing file
// is reported as a failure and gives an empty text.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(SDP_FIXTURE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return crlf(lines);
}

// An empty SDP gets no Content-Type, and the length header can be left out to test a body without
// it. The length is counted in bytes of the SDP.
std::string invite_with(const std::string& sdp, const std::string& content_type, bool content_length) {
    std::string text =
        "INVITE sip:alice@192.0.2.10 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bK-1\r\n"
        "From: <sip:bob@192.0.2.2>;tag=1\r\n"
        "To: <sip:alice@192.0.2.10>\r\n"
        "Call-ID: sdp-test@192.0.2.2\r\n"
        "CSeq: 1 INVITE\r\n"
        "Contact: <sip:bob@192.0.2.2>\r\n";
    if (!sdp.empty()) text += "Content-Type: " + content_type + "\r\n";
    if (content_length) text += "Content-Length: " + std::to_string(sdp.size()) + "\r\n";
    text += "\r\n" + sdp;
    return text;
}

namespace {

// Names in the SDP of the tests get no DNS answer: no query leaves the test.
int no_address(const char*, sipua_dns_entry_a_t*, int) { return -1; }

}  // namespace

void SdpTest::SetUp() {
    support::UaTest::SetUp();
    // Drops the phone context so that settings changed through phone() in one test do not reach
    // the next.
    sipua_phone_context_discard();
    sipua_util_set_local_ip(AF_INET, "192.0.2.10");
    sipua_sdp_reset_hooks();
    sipua_dns_set_hooks(nullptr, no_address);
    line_->dtmf.inband_transfer = 1;
    line_->dtmf.payload = 101;
    set_codecs({{"PCMU", 0}, {"PCMA", 8}});
    new_call(kCall);
}

void SdpTest::TearDown() {
    // Unlinked before the entries are deleted, so the line never points to freed memory.
    line_->codecs.next = nullptr;
    for (sipua_codec_entry_t* entry : entries_) delete entry;
    entries_.clear();
    sipua_util_set_local_ip(AF_INET, nullptr);
    sipua_sdp_reset_hooks();
    sipua_dns_set_hooks(nullptr, nullptr);
    support::UaTest::TearDown();
    sipua_phone_context_discard();
}

void SdpTest::set_codecs(const std::vector<codec>& codecs) {
    line_->codecs.next = nullptr;
    for (sipua_codec_entry_t* entry : entries_) delete entry;
    entries_.clear();
    // The line holds the head of the list by value. It is just the anchor, and the first codec is
    // its next.
    sipua_codec_entry_t* last = &line_->codecs;
    for (const codec& c : codecs) {
        auto* entry = new sipua_codec_entry_t{};
        entry->enabled = 1;
        // The entry starts zeroed and at most size - 1 characters are copied, so the last byte
        // stays a terminator.
        core_util_strncpy(entry->name, c.name, sizeof entry->name - 1);
        core_util_strncpy(entry->configured_name, c.configured, sizeof entry->configured_name - 1);
        core_util_strncpy(entry->parameters, c.params, sizeof entry->parameters - 1);
        entry->payload_type = c.payload;
        entry->media_kind = c.kind;
        // Kind 1 with the audio rate 8000 becomes 90000, the usual RTP clock of video; another
        // rate is kept as given.
        entry->rate = c.kind == 1 && c.rate == 8000 ? 90000 : c.rate;
        entry->flag = 1;
        // Appending at the end keeps the order of the argument, which is the account's order of
        // preference.
        last->next = entry;
        last = entry;
        entries_.push_back(entry);
    }
}

sipua_call_ext_t* SdpTest::new_call(int id) {
    add_call(id);
    sipua_call_ext_t* ext = sipua_call_get_ext(id);
    ext->audio_rtp_port = kAudioPort;
    ext->video_rtp_port = kVideoPort;
    return ext;
}

PhoneContext& SdpTest::phone() { return *sipua_phone_context_get(); }

std::string SdpTest::offer(int direction, int call_id) {
    // No remote description is passed, which makes the result an offer.
    char* text = sipua_sdp_build(call_id, line_, nullptr, direction);
    EXPECT_NE(text, nullptr);
    std::string result = text != nullptr ? text : "";
    core_util_free(text);
    // Parsed just for the checks inside parse(); the message is freed at once.
    sdp_message_free(parse(result));
    return result;
}

std::string SdpTest::answer(const std::string& offer_text, int call_id) {
    sdp_message_t* remote = parse(offer_text);
    // The direction comes from the first stream of the offer, and remote has to live until the
    // build is done.
    char* text = sipua_sdp_build(call_id, line_, remote, sipua_sdp_get_direction(remote, 0));
    sdp_message_free(remote);
    EXPECT_NE(text, nullptr);
    std::string result = text != nullptr ? text : "";
    core_util_free(text);
    sdp_message_free(parse(result));
    return result;
}

// The caller frees the message. A text that does not parse is reported, and the message is still
// returned.
sdp_message_t* SdpTest::parse(const std::string& text) {
    sdp_message_t* sdp = nullptr;
    EXPECT_EQ(sdp_message_init(&sdp), 0);
    EXPECT_EQ(sdp_message_parse(sdp, text.c_str()), 0) << text;
    return sdp;
}

void SdpTest::save_pair(const std::string& offer_text, const std::string& answer_text, int call_id) {
    core_message_t* offered = support::parse_sip(invite_with(offer_text));
    // The answer travels in an INVITE as well, so one helper serves both texts.
    core_message_t* answered = support::parse_sip(invite_with(answer_text));
    EXPECT_EQ(sipua_call_save_offer(call_id, offered), 0);
    EXPECT_EQ(sipua_call_save_answer(call_id, answered), 0);
    core_message_free(offered);
    core_message_free(answered);
}

}  // namespace sdptest
