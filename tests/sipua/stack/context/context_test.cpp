// The per-thread stack context: binding, the account index of log lines, the fatal checks, the
// lock and wake-up writes, and the transactions of the context.
#include <unistd.h>

#include <thread>

#include "context_fixture.h"
#include "msg/auth.h"
#include "msg/util.h"
#include "stack/context/ecore_objects.h"
#include "stack/transport/ecore_addr.h"
#include "support/alloc_hooks.h"
#include "support/sip_ua_hooks.h"
#include "support/sipua_fakes.h"

namespace contexttest {
namespace {

TEST_F(ContextTest, ThreadWithoutContextLogsAccountIndexMinusOne) {
    context_->account_index = 4;
    EXPECT_EQ(ecore_context_line_index(), 4);
    EXPECT_EQ(ecore_context_get(), context_);

    int index = 0;
    // The binding is per thread, so the new thread starts without a context although the test
    // thread has one.
    std::thread other([&index] {
        index = ecore_context_line_index();
        addrinfo* list = nullptr;
        // Called for the log line it writes. The prefix pads the index to three characters, which
        // turns -1 into "-01".
        if (ecore_get_addrinfo(&list, "127.0.0.1", 5060, 17) == 0) freeaddrinfo(list);
    });
    other.join();
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(support::log_contains("[-01] DNS resolution with 127.0.0.1:5060\n"));
}

TEST_F(ContextTest, SetBindsTheContextOfAnotherThread) {
    context_->account_index = 7;
    int index = 0;
    std::thread stack_thread([this, &index] {
        ecore_context_set(context_);
        index = ecore_context_line_index();
        // Only drops the binding. The context still belongs to the fixture, which uses and frees
        // it later on the test thread.
        ecore_context_set(nullptr);
    });
    stack_thread.join();
    EXPECT_EQ(index, 7);
}

using ContextDeathTest = ContextTest;

TEST_F(ContextDeathTest, GetWithoutContextEndsTheProgramAtLine111) {
    // In this style the child process runs the test again from the start instead of going on from
    // a fork, which is the safer choice in a program that also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            support::set_log_echo(true);
            ecore_context_set(nullptr);
            ecore_context_get();
        },
        "\\[-01\\] \nAssertion failed: eCore, line 111\n");
}

TEST_F(ContextDeathTest, AllocWithoutMemoryEndsTheProgramAtLine88) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            support::set_log_echo(true);
            core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
            support::alloc_reset(1);
            ecore_context_alloc();
        },
        "Assertion failed: eCore, line 88\n");
}

TEST_F(ContextTest, LockAndWakeUpWrites) {
    EXPECT_EQ(ecore_lock(), 0);
    EXPECT_EQ(ecore_unlock(), 0);

    // Without a pipe in the context both calls return -2.
    EXPECT_EQ(ecore_wakeup(), -2);
    EXPECT_EQ(ecore_wakeup_event(), -2);
    int fds[2][2];
    ASSERT_EQ(pipe(fds[0]), 0);
    ASSERT_EQ(pipe(fds[1]), 0);
    // pipe() puts the read end first, the same order as in ecore_pipe_t.
    ecore_pipe_t wakeup{fds[0][0], fds[0][1]};
    ecore_pipe_t events{fds[1][0], fds[1][1]};
    context_->wakeup_pipe = &wakeup;
    context_->event_pipe = &events;
    // The result is the number of bytes written.
    EXPECT_EQ(ecore_wakeup(), 1);
    EXPECT_EQ(ecore_wakeup_event(), 1);
    // The second byte stays zero and ends the string for the comparisons below.
    char byte[2] = {};
    EXPECT_EQ(read(wakeup.read_fd, byte, 1), 1);
    EXPECT_STREQ(byte, "w");
    EXPECT_EQ(read(events.read_fd, byte, 1), 1);
    EXPECT_STREQ(byte, "w");
    // The two records are local variables, so the context must not keep pointing at them after the
    // test.
    context_->wakeup_pipe = nullptr;
    context_->event_pipe = nullptr;
    for (auto& fd : fds) {
        close(fd[0]);
        close(fd[1]);
    }
}

TEST_F(ContextTest, TransactionInitFillsTheStackBlock) {
    // The two counts differ so that the result shows which server entry was used.
    context_->servers[0].retry_count = 3;
    context_->servers[1].retry_count = 5;
    // This request is recorded in messages_ and is not set as orig_request, so only the fixture's
    // message list frees it.
    core_message_t* request = parse(request_text("INVITE"));
    request->app_type = 16;
    core_transaction_t* none = nullptr;
    ASSERT_EQ(ecore_transaction_init(&none, ICT, engine_, request), 0);
    // With no server chosen the index is -1, yet the retry count of 3 comes from entry 0.
    EXPECT_EQ(none->stack.server_index, -1);
    EXPECT_EQ(none->stack.retries_per_destination, 3);
    EXPECT_EQ(none->stack.failover, 0);
    EXPECT_EQ(none->retransmissions, 0);
    EXPECT_EQ(none->stack.app_type, 16);
    // Hands the transaction to the fixture, which frees it in TearDown.
    transactions_.push_back(none);

    // Selects server 1 for the calls that follow, so the next transaction takes its count of 5.
    support::SipServerIndex server(1);
    core_transaction_t* second = nullptr;
    ASSERT_EQ(ecore_transaction_init(&second, NICT, engine_, parse(request_text("OPTIONS"))), 0);
    EXPECT_EQ(second->stack.server_index, 1);
    EXPECT_EQ(second->stack.retries_per_destination, 5);
    transactions_.push_back(second);

    core_transaction_t* failed = nullptr;
    EXPECT_EQ(ecore_transaction_init(&failed, NICT, engine_, nullptr), -2);
    EXPECT_EQ(failed, nullptr);
}

// One transaction is on the context's list, the other hangs on a call of the same context. The
// lookup by id must find the first and miss the second.
TEST_F(ContextTest, TransactionFindSearchesOnlyTheContextList) {
    core_transaction_t* listed = transaction(NIST, request_text("MESSAGE"));
    core_transaction_t* held = transaction(IST, request_text("INVITE", "c2@pc33.example.com"));
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(held, nullptr);
    core_list_add(&context_->transactions, listed, 0);
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_init(&call), 0);
    call->incoming_invite = held;
    context_->calls = call;

    core_transaction_t* found = nullptr;
    EXPECT_EQ(ecore_transaction_find(listed->transactionid, &found), 0);
    EXPECT_EQ(found, listed);
    // Set to a valid pointer first, so the null afterwards shows that a failed search clears the
    // result.
    found = listed;
    EXPECT_EQ(ecore_transaction_find(held->transactionid, &found), -6);
    EXPECT_EQ(found, nullptr);
    found = listed;
    EXPECT_EQ(ecore_transaction_find(987654, &found), -6);
    EXPECT_EQ(found, nullptr);

    // The call has to leave the context before it is freed, or TearDown would meet a dangling
    // pointer. The transaction it referred to is still in the fixture's vector and is freed from
    // there.
    context_->calls = nullptr;
    core_util_free(call);
}

TEST_F(ContextTest, CredentialsAndChallengesLiveInTheContext) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    // A lookup without a realm returns the very record that the context holds.
    EXPECT_EQ(context_->credentials, ecore_find_authentication_info("alice", nullptr));
    core_www_authenticate_t* challenge = nullptr;
    core_www_authenticate_init(&challenge);
    core_www_authenticate_parse(challenge, "Digest realm=\"example.com\", nonce=\"4f2a8b\"");
    ASSERT_EQ(ecore_add_nonce("kept-call", challenge, 401, "0a4f113b"), 0);
    // The test owns the challenge and frees it here; the stored entry is still read after that.
    core_www_authenticate_free(challenge);
    EXPECT_STREQ(context_->nonces[0].call_id, "kept-call");

    // Another thread's context holds neither.
    std::thread other([] {
        // The allocation also binds the new context to this thread, so the lookups below search
        // that one. It is freed on the same thread.
        ecore_context_alloc();
        EXPECT_EQ(ecore_find_authentication_info("alice", nullptr), nullptr);
        EXPECT_EQ(ecore_delete_nonce("kept-call"), -6);
        ecore_context_free();
    });
    other.join();
    // Freeing the context releases both (the leak checker watches).
}

}  // namespace
}  // namespace contexttest
