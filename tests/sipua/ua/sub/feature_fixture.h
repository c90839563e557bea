#pragma once
// Helpers of the hoteling and ACD tests: phone requests with exactly sized extra data, NOTIFY
// events inside a subscription, message bodies and the outside tools that check them.
#include <memory>
#include <string>

#include "orv_msg.h"
#include "sub_ua_fixture.h"
#include "support/outside_checks.h"

struct ecore_subscribe_t;

namespace subua {

// A request of the phone application whose extra data is a heap block of exactly its size, so
// that a read past its end is caught.
class PhoneRequest {
public:
    PhoneRequest(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = "");
    ORV_MsgQueueHelper::msgObject& msg() { return *msg_; }

private:
    std::unique_ptr<char[]> block_;
    std::unique_ptr<ORV_MsgQueueHelper::msgObject> msg_;
};

// Two texts in fixed 100-byte fields (the 200-byte credential records).
std::string two_fields(const std::string& first, const std::string& second);

class FeatureTest : public SubUaTest {
protected:
    // An event inside the subscription's first dialog (state 2 unless given) with the request.
    static ecore_event_t* in_dialog(int type, const ecore_subscribe_t* s, const std::string& request, int state = 2);
    // A NOTIFY of the event with Content-Type (none when empty) and body.
    static std::string notify_with(const std::string& event, const std::string& content_type, const std::string& body);
    // The body of a message text (after the blank line).
    static std::string body_of(const std::string& text);
    // Requests sent since the start, by method, in the order they left.
    std::vector<std::string> sent_methods();
};

using support::have_program;
using support::well_formed_xml;
// MD5 of the text as `openssl dgst -md5` prints it: 32 lower-case hex digits.
std::string openssl_md5(const support::PhoneRoot& root, const std::string& text);

}  // namespace subua
