// Fixture of the incoming-subscription tests: SUBSCRIBEs of the peer and calls on the driver.
#include "insub_fixture.h"

#include "msg/from.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"

namespace insubtest {

namespace {

// The branch joins tag and CSeq, as in z9hG4bKsubw1-2, so a refresh with a new CSeq is a new
// transaction and not a retransmission. The extra lines are inserted as they are, so each must end
// with its own CRLF.
std::string subscribe_text(const std::string& call_id, int cseq, const std::string& to, const std::string& extra,
                           const std::string& tag) {
    return "SUBSCRIBE sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKsub" + tag + "-" + std::to_string(cseq) + "\r\n"
           "From: <sip:watcher@192.0.2.5>;tag=" + tag + "\r\n"
           "To: " + to + "\r\n"
           "Call-ID: " + call_id + "\r\n"
           "CSeq: " + std::to_string(cseq) + " SUBSCRIBE\r\n"
           "Contact: <sip:watcher@192.0.2.5>\r\n" + extra + "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// The field is taken by reference and gets a copy from the stack's own allocator, so the dialog
// owns the new text just as it owned the old one.
void replace(char*& field, const std::string& text) {
    core_util_free(field);
    field = core_util_strdup(text.c_str());
}

}  // namespace

// The members are constructed before this body runs, so the phone root and the driver exist when
// the credential is added.
InsubTest::InsubTest() { ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr); }

// Runs before the members are destroyed, so the context is discarded while the driver and the
// phone root still exist.
InsubTest::~InsubTest() { sipua_phone_context_discard(); }

// The number n feeds both the Call-ID and the From tag while the CSeq stays 1. Two subscriptions
// in one test therefore need different numbers.
ecore_event_t* InsubTest::subscribe(const std::string& extra, int n) {
    last_subscribe_ = subscribe_text("watch-" + std::to_string(n) + "@192.0.2.5", 1, "<sip:alice@192.0.2.10>",
                                     extra, "w" + std::to_string(n));
    EXPECT_EQ(driver_.receive(last_subscribe_), 0);
    for (ecore_event_t* event : driver_.take_events())
        if (event->type == ECORE_IN_SUBSCRIPTION_NEW) return event;
    return nullptr;
}

// The tags and the Call-ID are read from the stored dialog: its local tag goes into To and its
// remote tag into From, which places the request inside the dialog. The CSeq must be above the 1
// of the first SUBSCRIBE. The text is not kept in last_subscribe_.
ecore_event_t* InsubTest::refresh(const ecore_event_t* first, int cseq, const std::string& extra) {
    ecore_notify_t* n = notification(first);
    const core_dialog_t* dialog = n->dialogs->dialog;
    const std::string to = "<sip:alice@192.0.2.10>;tag=" + std::string(dialog->local_tag);
    EXPECT_EQ(driver_.receive(subscribe_text(dialog->call_id, cseq, to, extra, dialog->remote_tag)), 0);
    for (ecore_event_t* event : driver_.take_events())
        if (event->type == ECORE_IN_SUBSCRIPTION_NEW) return event;
    return nullptr;
}

ecore_notify_t* InsubTest::notification(const ecore_event_t* event) {
    ecore_notify_t* found = nullptr;
    ecore_dialog_t* dialog = nullptr;
    EXPECT_EQ(ecore_notify_dialog_find(event->dialog_id, &found, &dialog), 0);
    return found;
}

// Builds a dialog from a parsed INVITE and its 180, then overwrites single fields of it. An
// outgoing call is made the same way and differs only in the dialog type set afterwards.
ecore_call_t* InsubTest::call(const DialogTexts& texts) {
    // The remote URI goes through the parser as part of From, so unlike the other texts it must be
    // something the parser accepts.
    const std::string remote = texts.remote_uri.empty() ? "sip:bob@192.0.2.5" : texts.remote_uri;
    const std::string invite = "INVITE sip:alice@192.0.2.10 SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKinv\r\n"
                               "From: <" + remote + ">;tag=caller\r\n"
                               "To: <sip:alice@192.0.2.10>\r\n"
                               "Call-ID: call@192.0.2.5\r\nCSeq: 1 INVITE\r\n"
                               "Contact: <sip:bob@192.0.2.5:5070;transport=udp>\r\n"
                               "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    core_message_t* request = support::StackDriver::parse(invite);
    core_message_t* answer = support::StackDriver::parse(
        "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKinv\r\n"
        "From: <" + remote + ">;tag=caller\r\nTo: <sip:alice@192.0.2.10>;tag=callee\r\n"
        "Call-ID: call@192.0.2.5\r\nCSeq: 1 INVITE\r\nContact: <sip:alice@192.0.2.10>\r\nContent-Length: 0\r\n\r\n");
    EXPECT_NE(request, nullptr);
    EXPECT_NE(answer, nullptr);
    ecore_call_t* made = driver_.new_call();
    ecore_dialog_t* dialog = nullptr;
    EXPECT_EQ(ecore_dialog_init_as_uas(&dialog, request, answer), 0);
    // Both messages are still owned here after the dialog has been built from them.
    core_message_free(request);
    core_message_free(answer);
    core_dialog_t* core = dialog->dialog;
    if (!texts.call_id.empty()) replace(core->call_id, texts.call_id);
    if (!texts.local_tag.empty()) replace(core->local_tag, texts.local_tag);
    if (!texts.remote_tag.empty()) replace(core->remote_tag, texts.remote_tag);
    core->type = texts.incoming ? CORE_DIALOG_CALLEE : CORE_DIALOG_CALLER;
    // Otherwise the dialog keeps the state that the 180 gave it.
    if (texts.confirmed) core->state = DIALOG_CONFIRMED;
    ecore_list_link_first(made->dialogs, dialog);
    // Called after linking, so that the update finds the new dialog in the call's list.
    ecore_update_ids();
    return made;
}

// The leading CRLF ties the match to the start of a line, so a name inside a value or at the end
// of a longer name is not taken. The name is compared case-sensitively.
std::string InsubTest::header(const std::string& text, const std::string& name) {
    const std::string start = "\r\n" + name + ": ";
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    // Without a further CRLF the count becomes huge and substr stops at the end of the text.
    return text.substr(from, text.find("\r\n", from) - from);
}

// Skips the four characters of the blank line; a text without one yields an empty body.
std::string InsubTest::body(const std::string& text) {
    const size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
}

}  // namespace insubtest
