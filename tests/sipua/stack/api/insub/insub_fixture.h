#pragma once
// Fixture of the incoming-subscription tests: the stack driver with account alice (a credential
// for her), SUBSCRIBEs of the peer to the dialog package, calls with dialogs of chosen texts,
// and readers of what went out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/phone_root.h"
#include "support/stack_driver.h"

namespace insubtest {

// Texts of a call dialog; empty ones are the defaults of call().
struct DialogTexts {
    std::string call_id;
    std::string local_tag;
    std::string remote_tag;
    std::string remote_uri;  // "sip:..." of the far end
    bool incoming = true;    // the phone is the called side
    bool confirmed = false;
};

class InsubTest : public ::testing::Test {
protected:
    InsubTest();
    ~InsubTest() override;

    // The peer's SUBSCRIBE outside a dialog with the extra header lines ("Event: dialog\r\n..."):
    // the ECORE_IN_SUBSCRIPTION_NEW event it raised (the driver frees it), NULL when none.
    ecore_event_t* subscribe(const std::string& extra, int n = 1);
    // A refreshing SUBSCRIBE in the dialog of the event's first SUBSCRIBE, with CSeq and extra
    // header lines; its event.
    ecore_event_t* refresh(const ecore_event_t* first, int cseq, const std::string& extra);
    // The notification of the event.
    ecore_notify_t* notification(const ecore_event_t* event);
    // A call with one dialog of those texts.
    ecore_call_t* call(const DialogTexts& texts);

    // Texts of what went out: answers of the status (requests for status 0 with the method).
    std::vector<std::string> answers(int status) const { return driver_.sent_texts("", status); }
    std::vector<std::string> notifies() const { return driver_.sent_texts("NOTIFY"); }
    // The value of the first header line of that name, "" when absent.
    static std::string header(const std::string& text, const std::string& name);
    static std::string body(const std::string& text);

    support::PhoneRoot root_;
    support::StackDriver driver_;
    std::string last_subscribe_;  // text of the last SUBSCRIBE received
};

}  // namespace insubtest
