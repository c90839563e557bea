#pragma once
// The SDP tests' account: a stack call with its record and RTP ports, the account's codec list
// from a table, phone-wide settings, and helpers that build, parse and read SDP texts.
#include <string>
#include <vector>

#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"

struct sdp_message_t;

namespace sdptest {

struct codec {
    const char* name;
    int payload;
    const char* params = "";
    int kind = 0;
    int rate = 8000;
    const char* configured = "";
};

// "a" lines and "m" lines of a text, in order, without the "a="/"m=" prefix.
std::vector<std::string> lines_of(const std::string& text, char type);
// A fixture file (tests/sipua/ua/sdp/fixtures/<name>) with CRLF line ends.
std::string fixture(const std::string& name);
// Joins lines with CRLF, one after the last.
std::string crlf(const std::vector<std::string>& lines);
// A SIP request with the SDP as its body (no body for an empty text), with or without its
// Content-Length (a request that is being built has none).
std::string invite_with(const std::string& sdp, const std::string& content_type = "application/sdp",
                        bool content_length = true);

class SdpTest : public support::UaTest {
protected:
    static constexpr int kCall = 101;
    static constexpr int kAudioPort = 11780;
    static constexpr int kVideoPort = 11782;

    void SetUp() override;
    void TearDown() override;

    void set_codecs(const std::vector<codec>& codecs);
    // A further stack call with its ports.
    sipua_call_ext_t* new_call(int id);
    sipua_call_ext_t* call() { return sipua_call_get_ext(kCall); }
    PhoneContext& phone();

    std::string offer(int direction = 0, int call_id = kCall);
    std::string answer(const std::string& offer_text, int call_id = kCall);
    // The parsed text; a test failure when it does not parse back.
    sdp_message_t* parse(const std::string& text);
    // Saves the texts as the call's offer and answer messages.
    void save_pair(const std::string& offer_text, const std::string& answer_text, int call_id = kCall);

    std::vector<sipua_codec_entry_t*> entries_;
};

}  // namespace sdptest
