#pragma once
// Fixture of the outgoing-subscription tests: a stack driver whose account holds a credential
// for alice, SUBSCRIBEs built and sent through the subscription API, answers and NOTIFYs of the
// peer, and readers of the requests that went out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/records.h"
#include "stack/api/ecore_subscribe.h"
#include "support/phone_root.h"
#include "support/stack_driver.h"

namespace subtest {

constexpr const char* kTo = "<sip:bob@192.0.2.5>";
constexpr const char* kFrom = "<sip:alice@example.com>";
// A digest challenge of the peer, one header line.
constexpr const char* kChallenge = "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n0nce\", qop=\"auth\"\r\n";

class SubTest : public ::testing::Test {
public:
    static std::string cseq(const core_message_t* message);

protected:
    SubTest();
    ~SubTest() override;

    // A first SUBSCRIBE to kTo from kFrom with the event and expires, and extra header lines
    // added to it ("Name: value" each).
    static core_message_t* build(const char* event = "dialog", int expires = 600,
                                 const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Builds and sends it with the subscription type and value; the subscription.
    ecore_subscribe_t* subscribe(int type = 3, int value = 0, const char* event = "dialog", int expires = 600,
                                 const std::vector<std::pair<std::string, std::string>>& headers = {});
    // The peer's answer to the transaction's request (a To tag added when given).
    void answer(const core_transaction_t* tr, int status, const std::string& tag = "",
                const std::string& extra = "");
    // A subscription answered 200 with the tag and Expires: its dialog.
    ecore_dialog_t* confirmed(ecore_subscribe_t* subscription, const std::string& tag = "s1", int expires = 600);
    // The peer's NOTIFY in the subscription's dialog; the incoming entry's result.
    int notify(const ecore_subscribe_t* subscription, const std::string& tag, int cseq, const std::string& state);
    // Refreshes the dialog as the automatic actions do (0) or ends it (1); the result.
    int refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, int unsubscribe = 0);

    // The dialog's newest outgoing transaction, NULL when it has none.
    static core_transaction_t* newest(const ecore_dialog_t* dialog);
    static int outgoing_count(const ecore_dialog_t* dialog);
    // The message as it goes on the wire.
    static std::string text(core_message_t* message);
    // Values of the other-headers of that name (ignoring case), in order.
    static std::vector<std::string> values(const core_message_t* message, const char* name);
    static std::string branch(const core_message_t* message);
    // Whether the transaction is in the context's list of transactions of no object.
    bool handed_over(const core_transaction_t* tr) const;

    support::PhoneRoot root_;
    support::StackDriver driver_;
};

}  // namespace subtest
