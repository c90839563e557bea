// Stack objects: numbering, lookups, the newest transaction of a dialog, registrations,
// publications, notifications and their release.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "context_fixture.h"
#include "msg/auth.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/md5.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_dialog.h"
#include "stack/transport/ecore_transport.h"
#include "support/sip_clock_hook.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_util.h"

namespace contexttest {
namespace {

// Fixture for tests that link stack objects into the lists of the context. A test builds an
// object, links it at the head of its list, runs the call under test and leaves the release to the
// teardown, which takes each remaining object off its list and frees it. A test that frees an
// object itself must first take it off that list, or it is freed twice. Transactions start in the
// fixture's own list and move to an object through owned().
class ObjectsTest : public ContextTest {
protected:
    // Each loop moves the head to the next object before it frees the current one, so the context
    // never points at freed memory. The base teardown runs last because freeing a call,
    // registration or dialog hands its transactions to the context, which must still exist then.
    void TearDown() override {
        while (context_->calls != nullptr) {
            ecore_call_t* call = context_->calls;
            context_->calls = call->next;
            ecore_call_free(call);
        }
        while (context_->notifications != nullptr) {
            ecore_notify_t* notification = context_->notifications;
            context_->notifications = notification->next;
            ecore_notify_free(notification);
        }
        while (context_->subscriptions != nullptr) {
            ecore_subscribe_t* subscription = context_->subscriptions;
            context_->subscriptions = subscription->next;
            ecore_subscribe_free(subscription);
        }
        while (context_->registrations != nullptr) {
            ecore_reg_t* registration = context_->registrations;
            context_->registrations = registration->next;
            ecore_reg_free(registration);
        }
        while (context_->publications != nullptr) {
            ecore_pub_t* publication = context_->publications;
            context_->publications = publication->next;
            ecore_pub_free(publication);
        }
        // The line id tests set this address outside the context, so it would outlive the test and
        // enter the line ids of the next one.
        sipua_util_set_local_ip(2, nullptr);
        ContextTest::TearDown();
    }

    // A dialog with a core dialog, made from a 200 answer.
    ecore_dialog_t* dialog() {
        // The result belongs to nobody yet: the caller has to link it into an object of the
        // context or free it. Its id stays -1 until a numbering pass reaches it through such a
        // list.
        ecore_dialog_t* made = nullptr;
        // EXPECT is used because ASSERT returns without a value, which a function with a result
        // can't do. After a failure the caller gets whatever the init left in the pointer.
        EXPECT_EQ(ecore_dialog_init_as_uac(&made, parse(response_text(200, "INVITE"))), 0);
        return made;
    }

    // Puts an object at the front of a doubly linked list. The head is taken by reference so that
    // the field of the owner itself changes. The object's own previous pointer is not written, so
    // it has to be null already, as in a fresh object.
    template <typename T>
    static void link(T*& head, T* object) {
        object->next = head;
        if (head != nullptr) head->previous = object;
        head = object;
    }

    // The dialog hangs on the call and the call on the context, so one numbering pass reaches both
    // and the teardown frees both. The dialog comes back through the parameter because most checks
    // need the two of them.
    ecore_call_t* call_with_dialog(ecore_dialog_t** made_dialog) {
        ecore_call_t* call = nullptr;
        EXPECT_EQ(ecore_call_init(&call), 0);
        *made_dialog = dialog();
        link(call->dialogs, *made_dialog);
        link(context_->calls, call);
        return call;
    }

    // Hands the transaction to the object's list; the object frees it from now on.
    core_transaction_t* owned(core_transaction_t* tr) {
        // Without this the fixture and the object would both hold the transaction at teardown.
        // remove() shifts the others forward and erase() cuts the rest; a transaction that is not
        // in the list changes nothing.
        transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), tr), transactions_.end());
        return tr;
    }
};

// Numbering is a separate step over the lists of the context. An object that was only created, or
// not linked, has no usable id, so the lookups by id need a pass first.
TEST_F(ObjectsTest, NumberingPassGivesCallsAndDialogsTheirIds) {
    // The first counter is raised before use: 40 gives the first dialog 41 and the second 42. The
    // call takes its id from elsewhere, otherwise it would have used up one of these numbers.
    ecore_set_id_counters(40, 0, 0);
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    EXPECT_EQ(call->id, -1);
    EXPECT_EQ(made->id, -1);
    ecore_update_ids();
    EXPECT_GE(call->id, 101);
    EXPECT_TRUE(support::log_contains("generate Call ID (" + std::to_string(call->id) + ")"));
    EXPECT_EQ(made->id, 41);

    ecore_dialog_t* second = dialog();
    // The new dialog stands in front of the numbered one. The second pass gives it 42 and leaves
    // the 41 behind it alone, so ids held by a caller stay valid.
    link(call->dialogs, second);
    ecore_update_ids();
    EXPECT_EQ(second->id, 42);
    EXPECT_EQ(made->id, 41);

    // A dialog that lost its core dialog is renumbered -1.
    core_dialog_t* core = made->dialog;
    // The core dialog is kept in a local and put back at the end, as nothing else would point at
    // it when the teardown frees the dialog.
    made->dialog = nullptr;
    ecore_update_ids();
    EXPECT_EQ(made->id, -1);
    made->dialog = core;
}

TEST_F(ObjectsTest, ObjectCounterRestartsAboveItsLimit) {
    // The counter already stands above its limit, so the pass starts again at 1. The subscription
    // takes 1 and its dialog 2, which shows that both draw on the same counter and that the owner
    // is numbered before its dialogs.
    ecore_set_id_counters(100001, 0, 0);
    // The memory comes from the stack's allocator because the teardown releases it with
    // ecore_subscribe_free. Zeroing leaves the id at 0, which the pass treats as not numbered yet,
    // and the list pointers null.
    ecore_subscribe_t* subscription = static_cast<ecore_subscribe_t*>(core_util_malloc(sizeof(ecore_subscribe_t)));
    std::memset(subscription, 0, sizeof *subscription);
    link(context_->subscriptions, subscription);
    ecore_dialog_t* made = dialog();
    link(subscription->dialogs, made);
    ecore_update_ids();
    EXPECT_EQ(subscription->id, 1);
    EXPECT_EQ(made->id, 2);
}

// Registrations and publications get their ids in their init functions, so no numbering pass is
// needed here. Each kind has its own counter, which is why both can receive 1.
TEST_F(ObjectsTest, RegistrationAndPublicationCountersRestartAboveTheirLimit) {
    ecore_set_id_counters(1, 1000001, 1000001);
    ecore_reg_t* registration = nullptr;
    ASSERT_EQ(ecore_reg_init(&registration, "sip:alice@example.com", "sip:example.com", nullptr), 0);
    link(context_->registrations, registration);
    EXPECT_EQ(registration->id, 1);
    ecore_pub_t* publication = nullptr;
    ASSERT_EQ(ecore_pub_init(&publication, "sip:alice@example.com", "3600"), 0);
    link(context_->publications, publication);
    EXPECT_EQ(publication->id, 1);
    EXPECT_EQ(publication->period, 3600);

    // The limit is tested before the counter is raised, and reaching it is not enough for a
    // restart: 1000000 still gives 1000001, while 1000001 gave 1 above.
    ecore_set_id_counters(1, 1000000, 7);
    ecore_reg_t* next = nullptr;
    ASSERT_EQ(ecore_reg_init(&next, "sip:bob@example.com", "sip:example.com", "<sip:bob@192.0.2.4>"), 0);
    link(context_->registrations, next);
    EXPECT_EQ(next->id, 1000001);
}

// The counters are shared by all contexts, while each thread numbers the objects of a context of
// its own. A counter that is read and raised in two separate steps could give both threads the
// same number.
TEST(IdCounterThreadsTest, TwoThreadsNumberingAtOnceNeverShareAnId) {
    support::reset_sipua_fakes();
    ecore_set_id_counters(1, 0, 0);
    constexpr int kPerThread = 300;
    std::vector<int> ids[2];
    std::atomic<int> ready{0};
    auto number = [&](std::vector<int>& out) {
        ecore_context_alloc();
        ecore_context_t* context = ecore_context_get();
        // Three hundred unnumbered notifications make the pass long enough for the two threads to
        // overlap. They are zeroed like the subscriptions above, so each of them asks for a new
        // id.
        for (int i = 0; i < kPerThread; ++i) {
            auto* notification = static_cast<ecore_notify_t*>(core_util_malloc(sizeof(ecore_notify_t)));
            std::memset(notification, 0, sizeof *notification);
            notification->next = context->notifications;
            context->notifications = notification;
        }
        // Both threads build their lists first and then wait for each other. Without this meeting
        // point the first could finish numbering before the second has started, and the test would
        // pass without any contention.
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        ecore_update_ids();
        // The id is copied out before the notification is freed, and the list is emptied before
        // the context goes.
        while (context->notifications != nullptr) {
            ecore_notify_t* notification = context->notifications;
            context->notifications = notification->next;
            out.push_back(notification->id);
            ecore_notify_free(notification);
        }
        ecore_context_free();
    };
    // std::thread copies its arguments, so std::ref is needed for the ids to land in the vectors
    // of the test. Each thread has its own vector, which therefore needs no lock.
    std::thread first(number, std::ref(ids[0]));
    std::thread second(number, std::ref(ids[1]));
    first.join();
    second.join();
    std::set<int> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    // A set keeps equal values once. With 300 ids from each thread it must hold 600; a single
    // shared or repeated id would leave 599.
    EXPECT_EQ(all.size(), 2u * kPerThread);
}

// The lookups tell two failures apart: -2 for an id that can't belong to an object, and -6 for a
// possible id that nothing carries.
TEST_F(ObjectsTest, CallAndDialogLookups) {
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    ecore_update_ids();

    ecore_call_t* found_call = nullptr;
    ecore_dialog_t* found_dialog = nullptr;
    EXPECT_EQ(ecore_call_find(call->id, &found_call), 0);
    EXPECT_EQ(found_call, call);
    EXPECT_EQ(ecore_call_dialog_find(made->id, &found_call, &found_dialog), 0);
    EXPECT_EQ(found_dialog, made);
    for (int bad : {0, -3}) {
        // The pointer still holds the call from the successful lookup, so the null check shows
        // that a refused id clears the result instead of leaving the old one.
        EXPECT_EQ(ecore_call_find(bad, &found_call), -2);
        EXPECT_EQ(found_call, nullptr);
        EXPECT_EQ(ecore_call_dialog_find(bad, &found_call, &found_dialog), -2);
    }
    // One call and one dialog exist, so an id 1000 higher is certain to be unknown. Both results
    // must be null afterwards, even if only one of them was searched for.
    EXPECT_EQ(ecore_call_find(call->id + 1000, &found_call), -6);
    EXPECT_EQ(ecore_call_dialog_find(made->id + 1000, &found_call, &found_dialog), -6);
    EXPECT_EQ(found_call, nullptr);
    EXPECT_EQ(found_dialog, nullptr);
}

// One function serves two kinds of id. If the id is the subscription's own, the dialog result is
// null; if it is a dialog's, both the subscription and the dialog come back.
TEST_F(ObjectsTest, SubscribeDialogFindTriesOwnIdThenDialogs) {
    auto* subscription = static_cast<ecore_subscribe_t*>(core_util_malloc(sizeof(ecore_subscribe_t)));
    std::memset(subscription, 0, sizeof *subscription);
    link(context_->subscriptions, subscription);
    ecore_dialog_t* made = dialog();
    link(subscription->dialogs, made);
    ecore_update_ids();

    ecore_subscribe_t* found = nullptr;
    // Set to a real dialog on purpose: the first lookup matches the subscription itself, and a
    // result that started as null could not show that it was cleared.
    ecore_dialog_t* found_dialog = made;
    EXPECT_EQ(ecore_subscribe_dialog_find(subscription->id, &found, &found_dialog), 0);
    EXPECT_EQ(found, subscription);
    EXPECT_EQ(found_dialog, nullptr);
    EXPECT_EQ(ecore_subscribe_dialog_find(made->id, &found, &found_dialog), 0);
    EXPECT_EQ(found_dialog, made);
    EXPECT_EQ(ecore_subscribe_dialog_find(0, &found, &found_dialog), -2);
    EXPECT_EQ(ecore_subscribe_dialog_find(-1, &found, &found_dialog), -2);
    EXPECT_EQ(ecore_subscribe_dialog_find(made->id + 1000, &found, &found_dialog), -6);
    EXPECT_EQ(found, nullptr);
}

// Several lookups choose among the transactions of a dialog by direction, method and birth time.
// The call's own INVITE transactions come in only where the dialog has none that fits.
TEST_F(ObjectsTest, NewestTransactionOfADialog) {
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    core_transaction_t* incoming = owned(transaction(IST, request_text("INVITE")));
    core_transaction_t* outgoing = owned(transaction(ICT, request_text("INVITE", "c3@pc33.example.com")));
    core_transaction_t* info = owned(transaction(NIST, request_text("INFO")));
    core_list_add(made->incoming, incoming, 0);
    // Position 0 is the front, so INFO now stands before the INVITE in the incoming list. The
    // INVITE lookups have to pass over it rather than take the first entry.
    core_list_add(made->incoming, info, 0);
    core_list_add(made->outgoing, outgoing, 0);
    // Equal birth times make a tie, which the outgoing INVITE wins. One second more, 51 against
    // 50, is enough for the incoming one.
    incoming->birth_time = outgoing->birth_time = 50;

    EXPECT_EQ(ecore_find_last_invite(call, made), outgoing);
    incoming->birth_time = 51;
    EXPECT_EQ(ecore_find_last_invite(call, made), incoming);

    // The method is compared without case here. An empty method or a missing dialog gives no
    // transaction.
    EXPECT_EQ(ecore_find_last_inc_transaction(call, made, "invite"), incoming);
    EXPECT_EQ(ecore_find_last_inc_transaction(call, made, "INFO"), info);
    EXPECT_EQ(ecore_find_last_inc_transaction(call, made, ""), nullptr);
    EXPECT_EQ(ecore_find_last_inc_transaction(call, nullptr, "INVITE"), nullptr);
    EXPECT_EQ(ecore_find_last_out_transaction(call, made, "Invite"), outgoing);
    EXPECT_EQ(ecore_find_last_transaction(call, made, "INFO"), info);

    // INVITE lookups compare with case and fall back to the call's INVITE transactions.
    incoming->cseq->method[0] = 'i';
    // The dialog's own INVITE is spelled with a small i at this point and no longer matches, so
    // the call's transaction is the answer. It also answers when there is no dialog at all.
    call->incoming_invite = owned(transaction(IST, request_text("INVITE", "c4@pc33.example.com")));
    EXPECT_EQ(ecore_find_last_inc_invite(call, made), call->incoming_invite);
    EXPECT_EQ(ecore_find_last_inc_invite(call, nullptr), call->incoming_invite);
    EXPECT_EQ(ecore_find_last_inc_invite(nullptr, nullptr), nullptr);
    EXPECT_EQ(ecore_find_last_out_invite(nullptr, nullptr), nullptr);
    incoming->cseq->method[0] = 'I';

    // With birth times 10 for the call's INVITE, 50 for the outgoing and 51 for the given one, the
    // outgoing one is the newest of the others.
    call->incoming_invite->birth_time = 10;
    EXPECT_EQ(ecore_find_previous_invite(call, made, incoming), outgoing);
    // At 60 the call's INVITE is chosen, although it is younger than the given one: the function
    // looks for the newest other INVITE, not for an earlier one.
    call->incoming_invite->birth_time = 60;
    EXPECT_EQ(ecore_find_previous_invite(call, made, incoming), call->incoming_invite);
    // Here the call's INVITE of 60 is not chosen. The dialog still has an incoming INVITE of its
    // own, born at 51, and the call's stands in only when the dialog has none.
    EXPECT_EQ(ecore_find_previous_invite(call, made, outgoing), incoming);
}

TEST_F(ObjectsTest, NotifyExpiryFollowsTheSubscribeExpires) {
    support::SipClockHook clock(5000);  // engine clock at 305 s
    ecore_notify_t* notification = nullptr;
    ASSERT_EQ(ecore_notify_init(&notification, parse(request_text("SUBSCRIBE"))), 0);
    link(context_->notifications, notification);
    // The expiry is the engine time plus the Expires value: 305 + 0 = 305 and 305 + 120 = 425.
    // Without the header 600 s are assumed, giving 905, and a value that is no number counts as 0.
    const struct {
        const char* extra;
        int expiry;
    } cases[] = {
        {"Expires: 0\r\n", 305},
        {"", 905},
        {"Expires: 120\r\n", 425},
        {"Expires: x\r\n", 305},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ecore_notify_update_expiry(notification,
                                             parse(request_text("SUBSCRIBE", "c1@h", "<sip:a@h>;tag=1", c.extra))),
                  0);
        EXPECT_EQ(notification->expiry_time, c.expiry) << c.extra;
    }
    EXPECT_EQ(ecore_notify_update_expiry(nullptr, parse(request_text("SUBSCRIBE"))), -1);
    EXPECT_EQ(ecore_notify_update_expiry(notification, nullptr), -1);

    core_message_t* notify = parse(request_text("NOTIFY"));
    // The header carries the time left and not the end time: 365 - 305 = 60 seconds, written as
    // text.
    notification->expiry_time = 365;
    EXPECT_EQ(ecore_notify_add_expires(notification, notify), 0);
    core_header_t* expires = nullptr;
    // The lookup returns the position of the header, so 0 is a hit. ASSERT stops the test before
    // the null pointer would be read.
    ASSERT_GE(core_message_get_header_by_name(notify, "Expires", 0, &expires), 0);
    EXPECT_STREQ(expires->value, "60");

    ecore_notify_t* refused = nullptr;
    core_message_t* no_contact = parse(request_text("SUBSCRIBE"));
    // The parsed request has a Contact, which is taken out to get a SUBSCRIBE without one. The
    // init then fails with -1 and leaves the result null.
    core_list_free_as<core_contact_t>(&no_contact->contact_list, core_contact_free);
    EXPECT_EQ(ecore_notify_init(&refused, no_contact), -1);
    EXPECT_EQ(refused, nullptr);
}

// A parsed digest challenge for the challenge cache.
struct Challenge {
    // The record must be initialised before it is parsed into. Realm and nonce are the only
    // parameters given.
    Challenge() {
        core_www_authenticate_init(&record);
        core_www_authenticate_parse(record, "Digest realm=\"example.com\", nonce=\"4f2a8b\"");
    }
    // The same record is added to the cache under two call ids and still freed here, so the cache
    // must not take it over.
    ~Challenge() { core_www_authenticate_free(record); }
    core_www_authenticate_t* record = nullptr;
};

// Works out the expected line id apart from the stack: MD5 of the text, written as 32 hex digits
// and cut to the first 15, the length kept in a registration.
std::string md5_prefix(const std::string& text) {
    core_md5_ctx_t md5;
    core_md5_init(&md5);
    core_md5_update(&md5, text.data(), text.size());
    uint8_t digest[16];
    core_md5_final(digest, &md5);
    ecore_hashhex_t hex;
    ecore_digest_to_hex(digest, hex);
    return std::string(hex).substr(0, 15);
}

TEST_F(ObjectsTest, LineIdIsTheMd5OfTheRegistrationParts) {
    sipua_util_set_local_ip(2, "192.0.2.10");
    ecore_reg_t* first = nullptr;
    ASSERT_EQ(ecore_reg_init(&first, "sip:alice@example.com", "sip:example.com", "<sip:alice@192.0.2.10>"), 0);
    link(context_->registrations, first);
    EXPECT_EQ(first->period, 3600);
    EXPECT_STREQ(first->contact, "<sip:alice@192.0.2.10>");
    // The hashed parts are joined by colons: user address, registrar, local address, masquerade
    // address and masquerade port. No transport is current here, so the last two are empty and the
    // text ends in two colons.
    EXPECT_EQ(std::string(first->line_id), md5_prefix("sip:alice@example.com:sip:example.com:192.0.2.10::"));

    // Only the local address differs in what is hashed, and that alone must change the line id.
    // The missing contact stays null and has no part in the hash.
    sipua_util_set_local_ip(2, "192.0.2.11");
    ecore_reg_t* second = nullptr;
    ASSERT_EQ(ecore_reg_init(&second, "sip:alice@example.com", "sip:example.com", nullptr), 0);
    link(context_->registrations, second);
    EXPECT_STRNE(first->line_id, second->line_id);
    EXPECT_EQ(second->contact, nullptr);

    ecore_reg_t* found = nullptr;
    EXPECT_EQ(ecore_reg_find_id(&found, second->id), 0);
    EXPECT_EQ(found, second);
    // An id of -1 and a null transaction are refused with -2 before any search, although two
    // registrations are there.
    EXPECT_EQ(ecore_reg_find_id(&found, -1), -2);
    EXPECT_EQ(ecore_reg_find_by_transaction(&found, nullptr), -2);

    ecore_reg_t* refused = nullptr;
    EXPECT_EQ(ecore_reg_init(&refused, nullptr, "sip:example.com", nullptr), -2);
}

TEST_F(ObjectsTest, LineIdTakesTheCurrentTransportsMasquerade) {
    sipua_util_set_local_ip(2, "192.0.2.10");
    ecore_tcp_transport_copy(&context_->tcp);
    std::strcpy(context_->tcp_state.masquerade_address, "203.0.113.7");
    std::strcpy(context_->tcp_state.masquerade_port, "40000");
    // The UDP state gets another address as a decoy. The current transport is TCP, so this one
    // must not appear in the hash.
    std::strcpy(context_->udp_state.masquerade_address, "198.51.100.1");
    context_->current_transport = &context_->tcp;
    ecore_reg_t* registration = nullptr;
    ASSERT_EQ(ecore_reg_init(&registration, "sip:alice@example.com", "sip:example.com", nullptr), 0);
    link(context_->registrations, registration);
    // The line id was worked out in the init and is stored, so the transport can be unset before
    // the check.
    context_->current_transport = nullptr;
    EXPECT_EQ(std::string(registration->line_id),
              md5_prefix("sip:alice@example.com:sip:example.com:192.0.2.10:203.0.113.7:40000"));
}

TEST_F(ObjectsTest, RegFreeHandsTheLastTransactionOverWithItsLog) {
    context_->account_index = 5;
    // The same release is run for a finished and an unfinished transaction. Both end up in the
    // context's list, and only the log line tells them apart.
    for (int state : {NICT_TERMINATED, NICT_TRYING}) {
        ecore_reg_t* registration = nullptr;
        ASSERT_EQ(ecore_reg_init(&registration, "sip:alice@example.com", "sip:example.com", nullptr), 0);
        core_transaction_t* last =
            owned(transaction(NICT, request_text("REGISTER", "r" + std::to_string(state) + "@h")));
        last->state = state;
        // The owner record is empty but present. The free has to remove it, since the transaction
        // lives on after the object it belonged to.
        core_transaction_set_owner(last, ecore_tr_owner_new(nullptr, nullptr, nullptr, nullptr));
        registration->last_transaction = last;
        link(context_->registrations, registration);
        ecore_reg_t* found = nullptr;
        EXPECT_EQ(ecore_reg_find_by_transaction(&found, last), 0);
        // The registration was linked for the lookup only. It leaves the list before it is freed,
        // so the teardown does not free it again.
        context_->registrations = nullptr;
        ecore_reg_free(registration);
        // The transaction is at position 0 in both rounds, so a handed-over transaction goes to
        // the front of the list.
        EXPECT_EQ(core_list_get(&context_->transactions, 0), last);
        EXPECT_EQ(core_transaction_get_owner(last), nullptr);
    }
    EXPECT_TRUE(support::log_contains("[005] Release terminated transaction\n"));
    EXPECT_TRUE(support::log_contains("[005] Release non-terminated transaction\n"));
}

TEST_F(ObjectsTest, PublicationsAreFoundAndTakeTheEntityTag) {
    ecore_pub_t* publication = nullptr;
    ASSERT_EQ(ecore_pub_init(&publication, "sip:Alice@example.com", "600"), 0);
    link(context_->publications, publication);
    core_transaction_t* last = owned(transaction(NICT, request_text("PUBLISH")));
    publication->last_transaction = last;

    ecore_pub_t* found = nullptr;
    // Both the user part and the host differ in case from the stored address and still match.
    EXPECT_EQ(ecore_pub_find_by_aor(&found, "sip:alice@EXAMPLE.com"), 0);
    EXPECT_EQ(found, publication);
    EXPECT_EQ(ecore_pub_find_by_transaction_id(&found, last->transactionid), 0);
    EXPECT_EQ(ecore_pub_find_by_aor(&found, "sip:bob@example.com"), -6);
    EXPECT_EQ(found, nullptr);

    EXPECT_EQ(ecore_pub_update(&found, last, parse(response_text(202, "PUBLISH", "SIP-ETag: dx200xyz\r\n"))), 0);
    EXPECT_STREQ(publication->entity_tag, "dx200xyz");
    // A 412 also returns 0, because the publication was found, but its entity tag is not taken
    // over: the tag of the 202 stays.
    EXPECT_EQ(ecore_pub_update(&found, last, parse(response_text(412, "PUBLISH", "SIP-ETag: other\r\n"))), 0);
    EXPECT_STREQ(publication->entity_tag, "dx200xyz");
    EXPECT_EQ(ecore_pub_update(&found, nullptr, nullptr), -6);
}

// A call owns its extension, its dialogs and the kept 200 answer, and these go with it.
// Transactions may still be running, so they are passed to the context.
TEST_F(ObjectsTest, CallFreeReleasesEverythingButItsTransactions) {
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    ecore_update_ids();
    ASSERT_NE(sipua_call_get_ext(call->id), nullptr);  // released with the call (leak check)
    // The test frees the call itself, so the list must not show it to the teardown any more.
    context_->calls = nullptr;
    call->incoming_invite = owned(transaction(IST, request_text("INVITE", "incoming@h")));
    call->outgoing_invite = owned(transaction(ICT, request_text("INVITE", "outgoing@h")));
    core_transaction_t* in_dialog = owned(transaction(NIST, request_text("INFO", "incoming@h")));
    core_list_add(made->incoming, in_dialog, 0);
    // This owner points at the call and its dialog. It has to be cleared when they are freed, or
    // the surviving transaction would lead to freed memory.
    core_transaction_set_owner(call->incoming_invite, ecore_tr_owner_new(call, made, nullptr, nullptr));
    ASSERT_EQ(ecore_dialog_set_200ok(made, parse(response_text(200, "INVITE"))), 0);

    Challenge challenge;
    ASSERT_EQ(ecore_add_nonce("incoming", challenge.record, 401, "0a4f113b"), 0);
    ASSERT_EQ(ecore_add_nonce("outgoing", challenge.record, 401, "0a4f113b"), 0);

    ecore_call_free(call);
    // The cache is keyed by the part of the Call-ID before the @. The free drops the entry of the
    // incoming INVITE, hence -6; the one of the outgoing INVITE is still there, so deleting it
    // succeeds.
    EXPECT_EQ(ecore_delete_nonce("incoming"), -6);
    EXPECT_EQ(ecore_delete_nonce("outgoing"), 0);
    // Three transactions survive: the two INVITEs of the call and the INFO of its dialog.
    EXPECT_EQ(context_->transactions.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(core_transaction_get_owner(core_list_get_as<core_transaction_t>(&context_->transactions, i)),
                  nullptr);
}

// With no incoming INVITE on the call, the Call-ID for the nonce comes from the outgoing one. The
// call was never linked into the context, so it can be freed directly.
TEST_F(ObjectsTest, OutgoingInviteGivesTheNonceWhenTheIncomingHasNone) {
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_init(&call), 0);
    call->outgoing_invite = owned(transaction(ICT, request_text("INVITE", "only-outgoing@h")));
    Challenge challenge;
    ASSERT_EQ(ecore_add_nonce("only-outgoing", challenge.record, 407, "0a4f113b"), 0);
    ecore_call_free(call);
    EXPECT_EQ(ecore_delete_nonce("only-outgoing"), -6);
    EXPECT_EQ(context_->transactions.count, 1);
}

TEST_F(ObjectsTest, RemoveTransactionTakesTheFirstHit) {
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    core_transaction_t* incoming = owned(transaction(IST, request_text("INVITE")));
    core_transaction_t* in_dialog = owned(transaction(NICT, request_text("BYE")));
    call->incoming_invite = incoming;
    core_list_add(made->outgoing, in_dialog, 0);

    // The call's own INVITE pointers are searched as well as the lists of its dialogs. Removing
    // only unlinks: the transaction itself stays valid.
    EXPECT_EQ(ecore_call_remove_transaction(incoming, call), 0);
    EXPECT_EQ(call->incoming_invite, nullptr);
    EXPECT_EQ(ecore_call_remove_transaction(in_dialog, call), 0);
    EXPECT_EQ(made->outgoing->count, 0);
    context_->account_index = 1;
    // The same transaction is no longer held anywhere in the call, so the second removal reports
    // -6 and logs it.
    EXPECT_EQ(ecore_call_remove_transaction(in_dialog, call), -6);
    EXPECT_TRUE(support::log_contains("[001] No information.\n"));
    // After the removal no object holds these two, so they go back to the fixture for release.
    transactions_.push_back(incoming);
    transactions_.push_back(in_dialog);
}

TEST_F(ObjectsTest, DetachDialogClearsOnlyThatDialog) {
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    // This dialog serves only as a different address in the owner record. It lives on the stack
    // and must not be linked or freed.
    ecore_dialog_t other{};
    call->incoming_invite = owned(transaction(IST, request_text("INVITE")));
    call->outgoing_invite = owned(transaction(ICT, request_text("INVITE", "c9@h")));
    core_transaction_set_owner(call->incoming_invite, ecore_tr_owner_new(call, made, nullptr, nullptr));
    core_transaction_set_owner(call->outgoing_invite, ecore_tr_owner_new(call, &other, nullptr, nullptr));
    ecore_call_detach_dialog(call, made);
    EXPECT_EQ(static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(call->incoming_invite))->dialog, nullptr);
    EXPECT_EQ(static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(call->outgoing_invite))->dialog, &other);
    // A null call has to be accepted without effect.
    ecore_call_detach_dialog(nullptr, made);
}

TEST_F(ObjectsTest, NotifyFromTheOwnAccountSwapsFromAndTo) {
    const std::string notify = request_text("NOTIFY", "c1@pc33.example.com", "<sip:Alice@example.com>;tag=f1",
                                            "Event: dialog\r\n", "<sip:bob@example.com>;tag=t1");
    core_dialog_t* unswapped = nullptr;
    ASSERT_EQ(core_dialog_init_as_uac_with_remote_request(&unswapped, parse(notify), 1), 0);
    // With no registration the sender is the remote side: To gives the local address and From the
    // remote one.
    EXPECT_STREQ(unswapped->local_uri->url->username, "bob");
    EXPECT_STREQ(unswapped->remote_uri->url->username, "Alice");
    core_dialog_free(unswapped);

    // The message is the same as before; only the registration of alice with its REGISTER is new.
    // From now names the own account, so the two sides change places. Alice and alice count as
    // equal.
    ecore_reg_t* registration = nullptr;
    ASSERT_EQ(ecore_reg_init(&registration, "sip:alice@example.com", "sip:example.com", nullptr), 0);
    link(context_->registrations, registration);
    registration->last_transaction = owned(transaction(NICT, request_text("REGISTER", "reg@h")));
    core_dialog_t* swapped = nullptr;
    ASSERT_EQ(core_dialog_init_as_uac_with_remote_request(&swapped, parse(notify), 1), 0);
    EXPECT_STREQ(swapped->local_uri->url->username, "Alice");
    EXPECT_STREQ(swapped->remote_uri->url->username, "bob");
    core_dialog_free(swapped);

    // A request makes the dialog through the same path with local CSeq -1.
    ecore_dialog_t* made = nullptr;
    ASSERT_EQ(ecore_dialog_init_as_uac(&made, parse(notify)), 0);
    EXPECT_EQ(made->dialog->local_cseq, -1);
    // The dialog was never linked, so no numbering pass has reached it and it has to be freed
    // here.
    EXPECT_EQ(made->id, -1);
    ecore_dialog_free(made);
}

TEST_F(ObjectsTest, DialogFreeHandsItsTransactionsOver) {
    ecore_dialog_t* made = nullptr;
    ASSERT_EQ(ecore_dialog_init_as_uas(&made, parse(request_text("INVITE")), parse(response_text(200, "INVITE"))), 0);
    core_transaction_t* incoming = owned(transaction(IST, request_text("INVITE")));
    core_transaction_t* outgoing = owned(transaction(NICT, request_text("BYE")));
    // The owner refers to the dialog that is about to be freed, so the hand-over has to clear it.
    core_transaction_set_owner(incoming, ecore_tr_owner_new(nullptr, made, nullptr, nullptr));
    core_list_add(made->incoming, incoming, 0);
    core_list_add(made->outgoing, outgoing, 0);
    ecore_dialog_free(made);
    ASSERT_EQ(context_->transactions.count, 2);
    // Entries go to the front of the context's list, so the outgoing BYE at position 0 was passed
    // on after the incoming INVITE.
    EXPECT_EQ(core_list_get(&context_->transactions, 0), outgoing);
    EXPECT_EQ(core_transaction_get_owner(incoming), nullptr);

    ecore_dialog_t* refused = nullptr;
    // A called-side dialog needs the answer as well as the request. Without it nothing is made and
    // the result stays null.
    EXPECT_NE(ecore_dialog_init_as_uas(&refused, parse(request_text("INVITE")), nullptr), 0);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(ObjectsTest, KeptOkResendTimeIsMillisecondsOfTheEngineClock) {
    // Ten days of uptime overflow an int of milliseconds.
    support::SipClockHook clock(int64_t{10} * 24 * 3600 * 1000);
    ecore_dialog_t* made = nullptr;
    ecore_call_t* call = call_with_dialog(&made);
    (void)call;
    // A count left from an earlier answer. Keeping a new 200 must start the schedule over: the
    // count goes to 0 and the first resend is due in 500 ms.
    made->resend_count = 3;
    ASSERT_EQ(ecore_dialog_set_200ok(made, parse(response_text(200, "INVITE"))), 0);
    EXPECT_EQ(made->resend_time, core_getsystemtime_ms() + 500);
    EXPECT_EQ(made->resend_count, 0);
    ASSERT_NE(made->kept_200ok, nullptr);
    EXPECT_EQ(made->kept_200ok->status_code, 200);
    EXPECT_EQ(ecore_dialog_set_200ok(nullptr, made->kept_200ok), -2);
}

}  // namespace
}  // namespace contexttest
