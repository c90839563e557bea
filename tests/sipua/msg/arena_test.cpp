// Parsed messages on the message arena (no allocation hooks installed): every block can be
// freed, kept or moved alone, and the arena's slots come back once the last block is freed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msg/arena.h"
#include "msg/body.h"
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

const char kInvite[] =
    "INVITE sip:carol@example.net SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 198.51.100.1:5060;branch=z9hG4bK-1\r\n"
    "Via: SIP/2.0/UDP 198.51.100.9:5060;branch=z9hG4bK-2\r\n"
    "From: \"Dave\" <sip:dave@example.net>;tag=a1\r\n"
    "To: <sip:carol@example.net>\r\n"
    "Call-ID: c1@198.51.100.1\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:dave@198.51.100.1>\r\n"
    "Subject: tea\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 4\r\n"
    "\r\n"
    "v=0\n";

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        core_util_set_allocators(nullptr, nullptr, nullptr);
        ASSERT_EQ(0, core_parser_init());
        // One message first: the thread's open slot then stays counted.
        core_message_free(parsed(kInvite));
        baseline = msg_arena_slots_in_use();
    }
    // Parses enough messages that the thread moves past the slots of the test's messages.
    void move_past_open_slot() {
        for (int i = 0; i < 8; ++i) core_message_free(parsed(kInvite));
    }
    int baseline = 0;
};

TEST_F(ArenaTest, ParsedBlocksComeFromTheArenaAndTheirSlotsReturn) {
    std::vector<core_message_t*> messages;
    for (int i = 0; i < 20; ++i) messages.push_back(parsed(kInvite));
    ASSERT_NE(messages.back(), nullptr);
    EXPECT_TRUE(msg_arena_owns(messages.back()->from));
    EXPECT_TRUE(msg_arena_owns(messages.back()->call_id->number));
    EXPECT_GT(msg_arena_slots_in_use(), baseline);
    for (core_message_t* message : messages) core_message_free(message);
    move_past_open_slot();
    EXPECT_LE(msg_arena_slots_in_use(), baseline + 1);
}

// Once many messages have come and gone, the pages of their free slots go back to the system
// and come back, zeroed, when the slots are used again.
TEST_F(ArenaTest, FreeSlotsGiveTheirPagesBack) {
    const auto resident_pages = [] {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<uintptr_t>(g_msg_arena_base.load());
        const uintptr_t start = base & ~(page - 1);
        const uintptr_t end = (base + kMsgArenaBytes + page - 1) & ~(page - 1);
        std::vector<unsigned char> residence((end - start) / page);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(start), end - start, residence.data()), 0);
        size_t resident = 0;
        for (unsigned char flags : residence) resident += flags & 1;
        return resident;
    };
    std::vector<core_message_t*> messages;
    for (int i = 0; i < 400; ++i) messages.push_back(parsed(kInvite));
    for (core_message_t* message : messages) core_message_free(message);
    move_past_open_slot();
    const size_t busy = resident_pages();
    const size_t released = msg_arena_release_free_pages();
    EXPECT_GE(released, 100 * kMsgArenaSlotBytes);
    EXPECT_LT(resident_pages(), busy / 4);
    // The slots serve again.
    core_message_t* again = parsed(kInvite);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(msg_arena_owns(again->from));
    EXPECT_STREQ(again->call_id->number, "c1");
    EXPECT_NE(written(again).find("Subject: tea\r\n"), std::string::npos);
    core_message_free(again);
}

TEST_F(ArenaTest, EditedCopyAndOriginalFreeInEitherOrder) {
    for (const bool original_first : {true, false}) {
        SCOPED_TRACE(original_first ? "original freed first" : "copy freed first");
        core_message_t* original = parsed(kInvite);
        ASSERT_NE(original, nullptr);
        core_message_t* copy = nullptr;
        ASSERT_EQ(core_message_clone(original, &copy), 0);

        auto* via = static_cast<core_via_t*>(core_list_get(&original->via_list, 0));
        ASSERT_EQ(core_list_remove(&original->via_list, 0), 1);
        core_via_free(via);
        ASSERT_EQ(core_message_replace_header(original, "Subject", "dinner"), 0);
        // A text of a parsed record replaced by one from the heap, the old one freed alone.
        core_util_free(original->call_id->number);
        original->call_id->number = core_util_strdup("c2");
        core_message_mark_changed(original);
        core_util_free(copy->cseq->number);
        copy->cseq->number = core_util_strdup("7");
        core_message_mark_changed(copy);

        const std::string original_text = written(original);
        const std::string copy_text = written(copy);
        EXPECT_EQ(original_text.find("branch=z9hG4bK-1"), std::string::npos);
        EXPECT_NE(original_text.find("Subject: dinner\r\n"), std::string::npos) << original_text;
        EXPECT_NE(original_text.find("Call-ID: c2@198.51.100.1\r\n"), std::string::npos) << original_text;
        EXPECT_NE(copy_text.find("branch=z9hG4bK-1"), std::string::npos);
        EXPECT_NE(copy_text.find("CSeq: 7 INVITE\r\n"), std::string::npos) << copy_text;
        core_message_free(original_first ? original : copy);
        EXPECT_EQ(written(original_first ? copy : original), original_first ? copy_text : original_text);
        core_message_free(original_first ? copy : original);
    }
    move_past_open_slot();
    EXPECT_LE(msg_arena_slots_in_use(), baseline + 1);
}

TEST_F(ArenaTest, HeaderMovedIntoAnotherMessageOutlivesItsMessage) {
    core_message_t* source = parsed(kInvite);
    ASSERT_NE(source, nullptr);
    move_past_open_slot();
    core_message_t* target = nullptr;
    ASSERT_EQ(core_message_init(&target), 0);  // built, not parsed: its own blocks are heap blocks
    core_message_set_method(target, core_util_strdup("OPTIONS"));

    auto* via = static_cast<core_via_t*>(core_list_get(&source->via_list, 1));
    ASSERT_EQ(core_list_remove(&source->via_list, 1), 1);
    ASSERT_GE(core_list_add(&target->via_list, via, 0), 0);
    core_from_t* from = source->from;
    source->from = nullptr;
    target->from = from;
    core_message_free(source);

    EXPECT_TRUE(msg_arena_owns(via->host));
    EXPECT_STREQ(via->host, "198.51.100.9");
    EXPECT_STREQ(from->displayname, "\"Dave\"");
    char* text = nullptr;
    ASSERT_EQ(core_via_to_str(via, &text), 0);
    EXPECT_EQ(take(text), "SIP/2.0/UDP 198.51.100.9:5060;branch=z9hG4bK-2");
    const int held = msg_arena_slots_in_use();
    core_message_free(target);
    EXPECT_LT(msg_arena_slots_in_use(), held);
}

// The texts of a parsed message are views into its copy; each is counted like a block, so a text
// taken out of its record outlives the message and frees alone, and the slots come back after.
TEST_F(ArenaTest, TextTakenOutOfItsRecordOutlivesItsMessage) {
    core_message_t* message = parsed(kInvite);
    ASSERT_NE(message, nullptr);
    char* number = message->call_id->number;
    message->call_id->number = nullptr;
    char* host = message->from->url->host;
    message->from->url->host = nullptr;
    const char* body = nullptr;
    int body_length = 0;
    body = core_message_get_received_body(message, &body_length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body, static_cast<size_t>(body_length)), "v=0\n");
    core_message_free(message);
    move_past_open_slot();
    EXPECT_TRUE(msg_arena_owns(number));
    EXPECT_STREQ(number, "c1");
    EXPECT_STREQ(host, "example.net");
    core_util_free(number);
    core_util_free(host);
    move_past_open_slot();
    EXPECT_LE(msg_arena_slots_in_use(), baseline + 1);
}

// A value that fails to parse is read again whole (here for the error line) although its texts
// were cut in place before the failure, and the message's other texts stay as they were cut.
TEST_F(ArenaTest, FailedValueIsReadAgainWhole) {
    support::clear_log();
    core_message_t* message =
        parsed("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nAccept: text/plain;a=1;=x\r\n"
               "Accept: text/plain;level=1\r\nCall-ID: x@y\r\n\r\n");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(support::log_contains("Could not set header: accept: text/plain;a=1;=x"));
    ASSERT_EQ(message->accept_list.count, 1);
    auto* accept = core_list_get_as<core_content_type_t>(&message->accept_list, 0);
    EXPECT_STREQ(accept->subtype, "plain");
    EXPECT_STREQ(message->call_id->host, "y");
    core_message_free(message);
}

TEST_F(ArenaTest, ReallocatedBlockKeepsItsText) {
    core_message_t* message = parsed(kInvite);
    ASSERT_NE(message, nullptr);
    char* user = message->from->url->username;
    ASSERT_TRUE(msg_arena_owns(user));
    auto* grown = static_cast<char*>(core_util_realloc(user, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(msg_arena_owns(grown));
    std::strcat(grown, "-and-more");
    message->from->url->username = grown;
    EXPECT_STREQ(message->from->url->username, "dave-and-more");
    core_message_free(message);
}

TEST_F(ArenaTest, MessagesParsedOnOneThreadAreFreedOnAnother) {
    std::vector<core_message_t*> messages(200, nullptr);
    std::thread parser([&messages] {
        for (core_message_t*& message : messages) message = parsed(kInvite);
    });
    parser.join();  // the thread's open slot closes when it ends
    std::thread freer([&messages] {
        for (core_message_t* message : messages) core_message_free(message);
    });
    freer.join();
    EXPECT_LE(msg_arena_slots_in_use(), baseline);
}

// Two parsers hand messages to a freer while they go on cutting blocks from their open slots,
// so frees of other threads land on slots still open and on slots being closed.
TEST_F(ArenaTest, MessagesFreedWhileTheirParsersGoOn) {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<core_message_t*> queue;
    int parsers_left = 2;
    auto parse_many = [&] {
        for (int i = 0; i < 300; ++i) {
            core_message_t* message = parsed(kInvite);
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(message);
            ready.notify_one();
        }
        std::lock_guard<std::mutex> guard(lock);
        --parsers_left;
        ready.notify_one();
    };
    int freed = 0;
    std::thread freer([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            ready.wait(guard, [&] { return !queue.empty() || parsers_left == 0; });
            if (queue.empty()) return;
            core_message_t* message = queue.front();
            queue.pop_front();
            guard.unlock();
            EXPECT_NE(message, nullptr);
            if (message != nullptr) {
                EXPECT_STREQ(message->from->url->username, "dave");
                core_message_free(message);
            }
            ++freed;
            guard.lock();
        }
    });
    std::thread first(parse_many);
    std::thread second(parse_many);
    first.join();
    second.join();
    freer.join();
    EXPECT_EQ(freed, 600);
    EXPECT_LE(msg_arena_slots_in_use(), baseline);
}

}  // namespace
