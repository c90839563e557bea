// Busy-lamp NOTIFY bodies: status words, dialog-info (representative dialog, repairs, slots),
// PIDF and XPIDF, and bodies read only within their length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "blf_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/sub/sipua_blf_api.h"

namespace blf_test {
namespace {

using BlfBodyTest = BlfTest;

// Checks how NOTIFY bodies turn into a dialog record and into key status bytes. The two builders
// below make dialog-info text. Some tests hand it straight to the parser with a length, while
// others take the whole route: keys() installs a table, deliver(notify(...)) runs both handlers,
// and status() reads the resulting byte. Since keys() starts from a fresh table with status 3, the
// table-driven cases do not inherit a lamp state from the case before. The slot test leaves its
// table in place between bodies, because what it measures is the state carried from one NOTIFY to
// the next.
std::string dialog(const std::string& id, const std::string& state, const std::string& direction = "recipient",
                   const std::string& inner = "") {
    return "<dialog id=\"" + id + "\" call-id=\"c-" + id + "\" local-tag=\"l-" + id + "\" remote-tag=\"r-" + id +
           "\" direction=\"" + direction + "\"><state>" + state + "</state>" + inner + "</dialog>";
}

// The default entity is the same address as the default From of notify(), so a key whose value is
// just "bob" maps to this document without further arguments.
std::string document(const std::string& dialogs, const std::string& entity = "sip:bob@192.0.2.5") {
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
           "state=\"full\" entity=\"" + entity + "\">" + dialogs + "</dialog-info>";
}

// Words are matched without regard to case, as PROCEEDING and Ringing show. A word with no meaning
// of its own, here "busy", gives 0 like "terminated", whereas the literal word "unknown" gives 3.
TEST_F(BlfBodyTest, StatusWords) {
    const struct {
        const char* word;
        int value;
    } cases[] = {
        {"terminated", 0}, {"early", 1},       {"PROCEEDING", 1},   {"Ringing", 1},     {"offline", 1},
        {"confirmed", 2},  {"onthephone", 2},  {"alerting", 2},     {"Established", 2}, {"trying", 2},
        {"unknown", 3},    {"idle", 3},        {"Unavailable", 3},  {"online", 0},      {"open", 0},
        {"confirmedbyme", 20}, {"EarlyByMe", 21}, {"parked", 22},   {"heldbyme", 23},   {"busy", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sipua_blf_status_from_text(c.word), c.value) << c.word;
    // A null word is accepted: it gives 0 and leaves a log line.
    EXPECT_EQ(sipua_blf_status_from_text(nullptr), 0);
    EXPECT_TRUE(support::log_contains("[001] Status string NULL!\n"));
}

// A ringing dialog outranks a confirmed one in either order, so the first two cases both give 1.
// Direction matters too: early with "initiator" means the watched party is calling out, which
// counts as busy (2). A terminated dialog yields to a confirmed one. Alone it gives 0, while a
// document without dialogs gives 3.
TEST_F(BlfBodyTest, RepresentativeDialogAndKeyStatus) {
    // This parameter on the local target marks the call as held: confirmed becomes 19 on a key of
    // type 16, but stays 2 plus the pickup flag on a key of type 10.
    const std::string held = "<local><target uri=\"sip:bob@pc\"><param pname=\"+sip.rendering\" pvalue=\"no\"/>"
                             "</target></local>";
    const struct {
        std::string dialogs;
        unsigned type;
        int status;
    } cases[] = {
        {dialog("a", "early") + dialog("b", "confirmed"), 16, 1},
        {dialog("a", "confirmed") + dialog("b", "early"), 16, 1},
        {dialog("a", "early", "initiator"), 16, 2},
        {dialog("a", "terminated") + dialog("b", "confirmed"), 16, 2},
        {dialog("a", "confirmed", "recipient", held), 16, 19},
        {dialog("a", "confirmed", "recipient", held), 10, 2 | SIPUA_BLF_FLAG_PICKUP},
        {dialog("a", "terminated"), 16, 0},
        {dialog("a", "parked"), 16, 22},
        {"", 16, 3},
    };
    for (const auto& c : cases) {
        keys({{4, c.type, "bob"}});
        deliver(notify("application/dialog-info+xml", document(c.dialogs)));
        EXPECT_EQ(status(4), c.status) << c.dialogs;
    }
    // A call-park key of a ringing party keeps what a directed pickup needs.
    keys({{4, 10, "bob"}});
    // The pickup Call-ID joins three attributes: call-id c-a, then the remote tag r-a as to-tag
    // and the local tag l-a as from-tag. The pickup target is the remote target URI. Status 1 with
    // the pickup flag is the 129 in the log line.
    deliver(notify("application/dialog-info+xml",
                   document(dialog("a", "early", "recipient", "<remote><target uri=\"sip:carol@pc\"/></remote>"))));
    EXPECT_EQ(status(4), 1 | SIPUA_BLF_FLAG_PICKUP);
    EXPECT_STREQ(pickup_call_id(4), "c-a;to-tag=r-a;from-tag=l-a");
    EXPECT_STREQ(sipua_phone_context_get()->key_table->entries[4].pickup_target, "sip:carol@pc");
    EXPECT_TRUE(support::log_contains("[001] key 4: status change to 129\n"));
}

TEST_F(BlfBodyTest, RfcExamplesAndPresenceBodies) {
    keys({{0, 16, "bob@example.com"}, {1, 16, "carol"}});
    // The key value carries a host, so it has to agree with the address in the body. Carol's key
    // shares the table and must stay at 3.
    deliver(notify("application/dialog-info+xml", body("rfc4235_trying.xml"), "<sip:bob@example.com>"));
    EXPECT_EQ(status(0), 2) << "trying";
    EXPECT_EQ(status(1), 3) << "another party";
    sipua_blf_dialog_info_t record;
    const std::string full = body("rfc4235_full.xml");
    // The subtype is compared without case. The body goes in as pointer and length, and the result
    // is 0 on success and -1 on refusal.
    ASSERT_EQ(sipua_blf_parse_body("Dialog-Info+XML", full.data(), static_cast<int>(full.size()), &record), 0);
    EXPECT_EQ(record.state, 1);
    EXPECT_STREQ(record.entity, "sip:bob@example.com");
    EXPECT_STREQ(record.local_name, "bob");
    // The record keeps one state for the whole body and one for each incoming call: here
    // record.state is 1 although the first incoming call has state 2.
    ASSERT_EQ(record.incoming_count, 2);
    EXPECT_STREQ(record.incoming[0].remote_name, "Carol");
    EXPECT_EQ(record.incoming[0].state, 2);
    EXPECT_STREQ(record.incoming[1].remote_name, "dave");
    EXPECT_STREQ(record.call_id, "b84b4c76e66711;to-tag=9283912;from-tag=8736347");

    // A new table puts the byte back to 3, so the next result can't be left over from the body
    // before.
    keys({{0, 16, "bob@example.com"}});
    deliver(notify("application/pidf+xml", body("rfc3863_ringing.xml"), "<sip:bob@example.com>"));
    EXPECT_EQ(status(0), 1);
    keys({{0, 16, "bob@example.com"}});
    deliver(notify("application/xpidf+xml", body("xpidf_onthephone.xml"), "<sip:bob@example.com>"));
    EXPECT_EQ(status(0), 2);

    // The first entry is a valid document under the wrong subtype. The others fail by content: a
    // cut-off tag, a presence element lacking what is needed, and a foreign root element.
    const struct {
        const char* subtype;
        std::string body;
    } refused[] = {{"plain", full}, {"dialog-info+xml", "<dialog-info"}, {"pidf+xml", "<presence/>"},
                   {"xpidf+xml", "<presence><atom/></presence>"}, {"dialog-info+xml", "<other/>"}};
    for (const auto& c : refused)
        EXPECT_EQ(sipua_blf_parse_body(c.subtype, c.body.data(), static_cast<int>(c.body.size()), &record), -1)
            << c.body;
    const std::string huge(SIPUA_BLF_BODY_MAX + 1, ' ');
    EXPECT_EQ(sipua_blf_parse_body("dialog-info+xml", huge.data(), static_cast<int>(huge.size()), &record), -1);
}

// Two kinds of damage are mended: a missing "=" after version, and a missing "<" before
// dialog-info, which tail.substr(1) produces. The fourth body has 40 characters, so it is left
// alone for its position and not its length; the fifth has 24.
TEST_F(BlfBodyTest, RepairsOnceAndOnlyLongBodies) {
    const std::string tail = "<dialog-info entity=\"sip:bob@192.0.2.5\">" + dialog("a", "early") + "</dialog-info>";
    const struct {
        std::string body;
        std::string repaired;  // "" none
    } cases[] = {
        {"<?xml version\"1.0\"?>" + tail, "<?xml version=\"1.0\"?>" + tail},
        {"<?xml version=\"1.0\"?>" + tail.substr(1), "<?xml version=\"1.0\"?><" + tail.substr(1)},
        {"<?xml version=\"1.0\"?>" + tail, ""},
        {"dialog-info entity=\"x\"/> padding padding", ""},  // at position 0
        {"version\"1.0\" dialog-info", ""},                 // under 33 characters
    };
    for (const auto& c : cases) {
        char* repaired = nullptr;
        // The return value and the output pointer must agree: a new string comes back only when
        // something was mended. The caller owns it, and free() accepts the null left in the other
        // cases.
        EXPECT_EQ(sipua_blf_repair_body(c.body.c_str(), &repaired), !c.repaired.empty()) << c.body;
        EXPECT_EQ(repaired != nullptr ? std::string(repaired) : "", c.repaired) << c.body;
        std::free(repaired);
    }
    keys({{0, 16, "bob"}});
    deliver(notify("application/dialog-info+xml", cases[1].body));
    EXPECT_EQ(status(0), 1) << "parsed after the repair";
}

TEST_F(BlfBodyTest, BodyIsReadWithinItsLength) {
    const std::string text = document(dialog("a", "early"));
    // No terminating NUL after the last byte: ASan reports a read past it.
    char* exact = static_cast<char*>(std::malloc(text.size()));
    // The copy has exactly text.size() bytes, so a string function that looks for a NUL would run
    // off the block.
    std::memcpy(exact, text.data(), text.size());
    sipua_blf_dialog_info_t record;
    EXPECT_EQ(sipua_blf_parse_body("dialog-info+xml", exact, static_cast<int>(text.size()), &record), 0);
    EXPECT_EQ(record.state, 1);
    // The same for a body that needs a repair.
    const std::string broken = "<?xml version\"1.0\"?>" + text.substr(text.find("<dialog-info"));
    // The broken text is two bytes shorter, lacking the "=" and the line end, so the block is
    // resized to keep its end at the last byte. From here on, exact must not be used.
    char* again = static_cast<char*>(std::realloc(exact, broken.size()));
    std::memcpy(again, broken.data(), broken.size());
    EXPECT_EQ(sipua_blf_parse_body("dialog-info+xml", again, static_cast<int>(broken.size()), &record), 0);
    std::free(again);
}

TEST_F(BlfBodyTest, DialogSlotsMergeByIdAndAggregate) {
    // Switches the account to keeping dialogs in slots across NOTIFYs, which the expectations
    // below depend on.
    line_->blf_notify_parse_type = 1;
    keys({{0, 16, "bob"}});
    subscribe(3, "<sip:bob@192.0.2.5>", "dialog");
    // Each call delivers one body and returns the lamp. The table is not replaced in between, and
    // dialogs from earlier bodies still count although document() writes state="full".
    const auto partial = [&](const std::string& dialogs) {
        deliver(notify("application/dialog-info+xml", document(dialogs)));
        return static_cast<int>(status(0));
    };
    EXPECT_EQ(partial(dialog("a", "confirmed")), 2);
    EXPECT_EQ(partial(dialog("b", "early", "initiator")), 2) << "the busy slot is the highest";
    EXPECT_EQ(partial(dialog("c", "early")), 1) << "a ringing slot without initiator wins";
    EXPECT_EQ(partial(dialog("c", "terminated")), 2) << "freed, merged by id";
    // Ending both remaining dialogs brings the lamp to 0 and leaves the slots free for the
    // capacity check.
    EXPECT_EQ(partial(dialog("a", "terminated") + dialog("b", "terminated")), 0);
    // Twenty slots taken: the oldest is reused.
    for (int i = 0; i < 20; ++i) partial(dialog("d" + std::to_string(i), i == 0 ? "early" : "confirmed"));
    // Only d0 rings. Its slot still decides the lamp against 19 confirmed ones, which proves that
    // it was kept until the 21st id arrives.
    EXPECT_EQ(static_cast<int>(status(0)), 1);
    EXPECT_EQ(partial(dialog("new", "confirmed")), 2) << "the oldest (ringing) slot gave way";
    // A dialog without id clears them all.
    EXPECT_EQ(partial("<dialog><state>early</state></dialog>"), 0);
}

}  // namespace
}  // namespace blf_test
