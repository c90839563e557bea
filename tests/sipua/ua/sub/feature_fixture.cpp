// Helpers of the hoteling and ACD tests.
#include "feature_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/xml_check.h"

namespace subua {

// Builds the inputs that the hoteling and ACD tests feed to the phone and takes apart the messages
// it sends. A phone request keeps its extra data in block_ and gives the message a raw pointer to
// it; empty extra data gives a null pointer and size 0. The message is declared after the block
// and so is destroyed before it.
PhoneRequest::PhoneRequest(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) {
    if (!extra.empty()) {
        block_.reset(new char[extra.size()]);
        std::memcpy(block_.get(), extra.data(), extra.size());
    }
    msg_ = std::make_unique<ORV_MsgQueueHelper::msgObject>(id, wparam, lparam, block_.get(), extra.size(), nullptr);
}

// Each text overwrites as many NULs as it is long, so the record stays 200 bytes: "bob" and "pw"
// land at offsets 0 and 100. Longer texts are cut, and one of 100 bytes or more leaves no NUL in
// its field.
std::string two_fields(const std::string& first, const std::string& second) {
    std::string record(200, '\0');
    record.replace(0, std::min<size_t>(first.size(), 100), first.substr(0, 100));
    record.replace(100, std::min<size_t>(second.size(), 100), second.substr(0, 100));
    return record;
}

ecore_event_t* FeatureTest::in_dialog(int type, const ecore_subscribe_t* s, const std::string& request, int state) {
    ecore_event_t* made = event(type, request);
    made->subscription_id = s->id;
    // Before the first answer there may be no dialog; the event then carries 0.
    made->dialog_id = s->dialogs != nullptr ? s->dialogs->id : 0;
    made->subscription_state = state;
    return made;
}

std::string FeatureTest::notify_with(const std::string& event, const std::string& content_type,
                                     const std::string& body) {
    return notify_text(event, content_type.empty() ? "" : "Content-Type: " + content_type + "\r\n", body);
}

std::string FeatureTest::body_of(const std::string& text) {
    const size_t at = text.find("\r\n\r\n");
    // A text without a blank line counts as having no body.
    return at == std::string::npos ? "" : text.substr(at + 4);
}

std::vector<std::string> FeatureTest::sent_methods() {
    std::vector<std::string> methods;
    for (const support::TransportCall& call : driver_.transport().calls())
        if (call.slot == 5 && !call.method.empty()) methods.push_back(call.method);
    return methods;
}

bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool well_formed_xml(const support::PhoneRoot& root, const std::string& text) {
    return support::xml_well_formed(root, text);
}

std::string openssl_md5(const support::PhoneRoot& root, const std::string& text) {
    const std::string in = root.path("/tmp/md5.in");
    const std::string out = root.path("/tmp/md5.out");
    support::write_file(in, text);
    // With -r the digest comes first on the line, followed by a space and the file, so the text up
    // to the first space is the result. A failed run gives an empty string.
    if (std::system(("openssl dgst -md5 -r '" + in + "' > '" + out + "'").c_str()) != 0) return "";
    const std::string printed = support::read_file(out).value_or("");
    return printed.substr(0, printed.find(' '));
}

}  // namespace subua
