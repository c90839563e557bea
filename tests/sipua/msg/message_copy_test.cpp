// Headers moved and copied between parsed messages: each message owns what it holds, so either
// may be freed first (the sanitizers see any shared or freed text).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "msg/via.h"
#include "test_helpers.h"

namespace {

using msgtest::parsed;
using msgtest::take;
using msgtest::written;

// The two Vias differ in host and branch, so a test can tell from the written text which one is
// left. Subject and X-Trace are looked up by name in the list of generic headers.
const char kInvite[] =
    "INVITE sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-1\r\n"
    "Via: SIP/2.0/UDP 192.0.2.9:5060;branch=z9hG4bK-2\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=a1\r\n"
    "To: <sip:bob@example.com>\r\n"
    "Call-ID: c1@192.0.2.1\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:alice@192.0.2.1>\r\n"
    "Subject: lunch\r\n"
    "X-Trace: one\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 4\r\n"
    "\r\n"
    "v=0\n";

// The generic header of that name, or NULL.
core_header_t* header_named(const core_message_t* message, const char* name) {
    // The result still belongs to the message; a caller that wants to free it must first take it
    // out of header_list.
    core_header_t* header = nullptr;
    return core_message_get_header_by_name(message, name, 0, &header) >= 0 ? header : nullptr;
}

class MessageCopyTest : public msgtest::HookedTest {
protected:
    // Each test begins with parsed text, so the parser is set up first. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        HookedTest::SetUp();
        ASSERT_EQ(0, core_parser_init());
    }
};

TEST_F(MessageCopyTest, CopyAndOriginalFreeInEitherOrderAfterEdits) {
    // Each round parses, edits and frees its own pair, so text shared between the two shows up
    // whichever message goes first.
    for (const bool original_first : {true, false}) {
        SCOPED_TRACE(original_first ? "original freed first" : "copy freed first");
        core_message_t* original = parsed(kInvite);
        ASSERT_NE(original, nullptr);
        core_message_t* copy = nullptr;
        ASSERT_EQ(core_message_clone(original, &copy), 0);

        // Edits on the original: a Via removed, a generic header replaced, one added.
        core_via_t* via = static_cast<core_via_t*>(core_list_get(&original->via_list, 0));
        // Removing only unlinks the record and returns how many remain, here 1 of 2. The pointer
        // has to be fetched before, and the record freed by hand after.
        ASSERT_EQ(core_list_remove(&original->via_list, 0), 1);
        core_via_free(via);
        ASSERT_EQ(core_message_replace_header(original, "Subject", "dinner"), 0);
        ASSERT_EQ(core_message_set_header(original, "X-Extra", "two"), 0);
        // The list was edited directly, without the message knowing, so it must be marked changed
        // for the next write to build its text from the lists.
        core_message_mark_changed(original);
        // Edits on the copy: the other generic header removed.
        core_header_t* trace = header_named(copy, "X-Trace");
        ASSERT_NE(trace, nullptr);
        // Lists remove by position, but the lookup gave a pointer, so the position is searched
        // for. The loop stops at once because the removal shifts the later entries, and the record
        // is freed only when no list holds it.
        for (int at = 0; at < core_list_size(&copy->header_list); ++at) {
            if (core_list_get(&copy->header_list, at) != trace) continue;
            core_list_remove(&copy->header_list, at);
            break;
        }
        core_header_free(trace);
        core_message_mark_changed(copy);

        // Both texts are taken while both messages live; the survivor is compared with its own
        // text after the other is gone.
        const std::string original_text = written(original);
        const std::string copy_text = written(copy);
        EXPECT_EQ(original_text.find("branch=z9hG4bK-1"), std::string::npos);
        EXPECT_NE(original_text.find("Subject: dinner\r\n"), std::string::npos);
        EXPECT_NE(original_text.find("X-Extra: two\r\n"), std::string::npos);
        EXPECT_NE(copy_text.find("branch=z9hG4bK-1"), std::string::npos);
        EXPECT_NE(copy_text.find("Subject: lunch\r\n"), std::string::npos);
        // Parsed names are stored in lower case and written with a capital first letter, so
        // X-Trace from the input would appear as "X-trace".
        EXPECT_EQ(copy_text.find("X-trace"), std::string::npos);

        core_message_t* first = original_first ? original : copy;
        core_message_t* second = original_first ? copy : original;
        const std::string second_text = original_first ? copy_text : original_text;
        core_message_free(first);
        // Marking the survivor changed makes it write from its records again instead of handing
        // back text made earlier, so a record lost with the other message would be noticed.
        core_message_mark_changed(second);
        EXPECT_EQ(written(second), second_text);
        core_message_free(second);
        // Checked in each round, so a leak or a double free is tied to one order of freeing.
        EXPECT_EQ(support::alloc_balance(), 0);
    }
}

TEST_F(MessageCopyTest, HeaderTakenIntoAnotherMessageOutlivesItsSource) {
    struct Case {
        const char* name;
        bool clone;  // a copy goes over, else the record itself leaves its source
    } cases[] = {{"moved", false}, {"copied", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_message_t* source = parsed(kInvite);
        core_message_t* target = parsed(kInvite);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);

        // Position 1 is the second Via, the one with branch z9hG4bK-2, so it can be told from the
        // target's own first Via.
        core_via_t* via = static_cast<core_via_t*>(core_list_get(&source->via_list, 1));
        ASSERT_NE(via, nullptr);
        core_via_t* taken = nullptr;
        if (c.clone) {
            ASSERT_EQ(core_via_clone(via, &taken), 0);
        } else {
            // Once unlinked, the record is no longer freed with its source; it belongs to the test
            // until the target's list takes it.
            ASSERT_EQ(core_list_remove(&source->via_list, 1), 1);
            taken = via;
        }
        core_header_t* subject = header_named(source, "Subject");
        ASSERT_NE(subject, nullptr);
        core_header_t* subject_copy = nullptr;
        // Subject is cloned in both cases; only the Via switches between moving and copying.
        ASSERT_EQ(core_header_clone(subject, &subject_copy), 0);

        // Position 0 puts the Via in front of the two already there, and -1 appends the header at
        // the end. From here the target frees both.
        ASSERT_GE(core_list_add(&target->via_list, taken, 0), 0);
        ASSERT_GE(core_list_add(&target->header_list, subject_copy, -1), 0);
        core_message_mark_changed(target);
        // The source goes before the target is written, so anything the target still borrowed from
        // it would be read after being freed.
        core_message_free(source);

        const std::string text = written(target);
        // With a start position of 0, rfind can match only at the very beginning, so this checks
        // that the text starts with the request line and the added Via.
        EXPECT_EQ(text.rfind("INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9:5060;branch=z9hG4bK-2\r\n", 0),
                  0u)
            << text;
        // The target's own Subject and X-Trace keep their order and the copied Subject follows
        // them, as a second header of the same name.
        EXPECT_NE(text.find("Subject: lunch\r\nX-trace: one\r\nSubject: lunch\r\n"), std::string::npos) << text;
        core_message_free(target);
        EXPECT_EQ(support::alloc_balance(), 0);
    }
}

}  // namespace
