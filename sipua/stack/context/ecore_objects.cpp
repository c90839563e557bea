// Stack objects: calls, dialogs, subscriptions, notifications, registrations, publications.
#include "stack/context/ecore_objects.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "msg/header.h"
#include "msg/md5.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"

namespace {

// Highest object id. take_object_id tests before it takes: at 100000 it still returns 100000 and
// leaves 100001, and the next call restarts at 1.
constexpr int kObjectCounterLimit = 100000;
// Limit for both the registration and the publication counter. take_counted_id tests before it
// increments, so a counter at 1000000 still yields 1000001; the call after that resets it to 0 and
// returns 1.
constexpr int kRegistrationCounterLimit = 1000000;
// Seconds a subscription lasts when its request gives no usable Expires value.
constexpr int kDefaultNotifyExpires = 600;

// The process-wide id counters. Each take tests the restart, takes the value and advances the
// counter in one step under one lock, so threads of different accounts never share an id.
std::mutex g_counter_mutex;
// Holds the next id to give out, while the two counters below hold the last id given out. That is
// why they start at 1 and 0, though the first id of each kind is 1.
int g_object_counter = 1;
int g_registration_counter = 0;
int g_publication_counter = 0;

int take_object_id() {
    std::lock_guard<std::mutex> lock(g_counter_mutex);
    if (g_object_counter > kObjectCounterLimit) g_object_counter = 1;
    return g_object_counter++;
}

// Serves the registration and the publication counter, passed by reference. The reference is only
// read and written under the lock, so it must name one of the counters guarded by g_counter_mutex.
int take_counted_id(int& counter) {
    std::lock_guard<std::mutex> lock(g_counter_mutex);
    if (counter > kRegistrationCounterLimit) counter = 0;
    return ++counter;
}

// Allocates with core_util_malloc and runs no constructor, so T has to be a plain record for which
// all-zero bytes are a valid start. The zeroing leaves the pointers NULL, which lets the free
// functions work on a half-filled record. Release it with core_util_free.
template <typename T>
T* new_zeroed() {
    auto* record = static_cast<T*>(core_util_malloc(sizeof(T)));
    if (record != nullptr) std::memset(record, 0, sizeof(T));
    return record;
}

// Empties the list from the front, taking each transaction out before it enters the context's
// list. Since each one is put at the front there, the order turns round: newest-first c, b, a ends
// up as a, b, c. The list head itself stays with the caller.
void hand_over_all(core_list_t* list) {
    if (list == nullptr) return;
    while (list->count > 0) {
        auto* transaction = static_cast<core_transaction_t*>(core_list_get(list, 0));
        core_list_remove(list, 0);
        ecore_transaction_hand_over(transaction);
    }
}

// The returned text belongs to the transaction's original request, so use it before that
// transaction is released. NULL when a link on the way is missing.
const char* call_id_number(const core_transaction_t* transaction) {
    if (transaction == nullptr || transaction->orig_request == nullptr || transaction->orig_request->call_id == nullptr)
        return nullptr;
    return transaction->orig_request->call_id->number;
}


bool is_terminated(int state) {
    return state == ICT_TERMINATED || state == IST_TERMINATED || state == NICT_TERMINATED || state == NIST_TERMINATED;
}

// Gives ids to dialogs that have a core dialog and no id yet; ids above 0 are kept. A dialog
// without a core dialog is set back to -1, so the lookups, which refuse ids of 0 or less, can't
// return it.
void number_dialogs(ecore_dialog_t* dialogs) {
    for (ecore_dialog_t* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
        if (dialog->dialog == nullptr)
            dialog->id = -1;
        else if (dialog->id <= 0)
            dialog->id = take_object_id();
    }
}

ecore_dialog_t* dialog_of_id(ecore_dialog_t* dialogs, int id) {
    for (ecore_dialog_t* dialog = dialogs; dialog != nullptr; dialog = dialog->next)
        if (dialog->id == id) return dialog;
    return nullptr;
}

// Compares the method of the CSeq header; a transaction without one matches nothing. The lookups
// that take a method from their caller ignore case, the ones with a built-in name compare exactly.
bool method_is(const core_transaction_t* transaction, const char* method, bool ignore_case) {
    if (transaction->cseq == nullptr || transaction->cseq->method == nullptr) return false;
    return ignore_case ? core_util_strcasecmp(transaction->cseq->method, method) == 0
                       : std::strcmp(transaction->cseq->method, method) == 0;
}

// The newest transaction of the list with the method, other than skip.
core_transaction_t* first_of_method(const core_list_t* list, const char* method, bool ignore_case,
                                    const core_transaction_t* skip = nullptr) {
    if (list == nullptr) return nullptr;
    // Dialog lists keep the newest transaction first, so the first hit is the newest and the walk
    // can stop there.
    for (core_list_node_t* node = list->first; node != nullptr; node = node->next) {
        auto* transaction = static_cast<core_transaction_t*>(node->element);
        if (transaction != skip && method_is(transaction, method, ignore_case)) return transaction;
    }
    return nullptr;
}

// The newer of two transactions; the outgoing one on equal birth times.
core_transaction_t* newer(core_transaction_t* incoming, core_transaction_t* outgoing) {
    // A missing side loses to the other one, so the result is NULL only when both are NULL.
    if (incoming == nullptr) return outgoing;
    if (outgoing == nullptr) return incoming;
    return incoming->birth_time > outgoing->birth_time ? incoming : outgoing;
}

// Turns the skipped transaction into NULL so that newer() passes over it.
core_transaction_t* unless(core_transaction_t* transaction, const core_transaction_t* skip) {
    return transaction != skip ? transaction : nullptr;
}

int new_dialog(ecore_dialog_t** out) {
    *out = new_zeroed<ecore_dialog_t>();
    if (*out == nullptr) return CORE_NO_MEMORY;
    (*out)->id = -1;
    return 0;
}

// Steps after the core dialog: creation time, the two empty transaction lists.
int finish_dialog(ecore_dialog_t** out) {
    ecore_dialog_t* dialog = *out;
    // Whole seconds here; ecore_dialog_set_200ok later overwrites the field with milliseconds, so
    // a reader has to know whether a 200 OK is kept.
    dialog->resend_time = core_getsystemtime(nullptr);
    dialog->incoming = static_cast<core_list_t*>(core_util_malloc(sizeof(core_list_t)));
    dialog->outgoing = static_cast<core_list_t*>(core_util_malloc(sizeof(core_list_t)));
    if (dialog->incoming == nullptr || dialog->outgoing == nullptr) {
        ecore_dialog_free(dialog);
        *out = nullptr;
        return CORE_NO_MEMORY;
    }
    core_list_init(dialog->incoming);
    core_list_init(dialog->outgoing);
    return 0;
}

// For a failure before finish_dialog: the record has no transaction lists yet, so freeing the
// record alone is enough. Returns the given result so that the callers can pass the core dialog's
// error on in one step.
int core_dialog_failed(ecore_dialog_t** out, int result) {
    core_util_free(*out);
    *out = nullptr;
    return result;
}

// "AOR:registrar:local address:masquerade address:masquerade port" of the registration. The
// masquerade parts are the current transport's, empty while no transport is current.
void make_line_id(ecore_reg_t* registration) {
    char local[128] = "";
    // A failed lookup may have left text in the buffer, so it is emptied and the address counts as
    // an empty part.
    if (sipua_util_get_local_ip_by_family(AF_INET, local, sizeof local) != 0) local[0] = '\0';
    char masquerade_address[65] = "";
    char masquerade_port[10] = "";
    const ecore_transport_t* transport = ecore_context_get()->current_transport;
    if (transport != nullptr && transport->get_masquerade_contact != nullptr)
        transport->get_masquerade_contact(masquerade_address, sizeof masquerade_address, masquerade_port,
                                          sizeof masquerade_port);
    core_md5_ctx_t md5;
    core_md5_init(&md5);
    // Colons go between the parts, and an empty part keeps its colon. With no local address and no
    // transport the hashed text is "AOR:registrar:::", so a value can't slide into its neighbour's
    // place.
    bool first = true;
    for (const char* part :
         {static_cast<const char*>(registration->aor), static_cast<const char*>(registration->registrar),
          static_cast<const char*>(local), static_cast<const char*>(masquerade_address),
          static_cast<const char*>(masquerade_port)}) {
        if (!first) core_md5_update(&md5, ":", 1);
        core_md5_update(&md5, part, std::strlen(part));
        first = false;
    }
    uint8_t digest[16];
    core_md5_final(digest, &md5);
    ecore_hashhex_t hex;
    ecore_digest_to_hex(digest, hex);
    // line_id has 16 bytes, so only the first 15 of the 32 hex digits are kept; the zeroed record
    // supplies the terminator.
    core_util_strncpy(registration->line_id, hex, sizeof registration->line_id - 1);
}

// Compares pointers, not transaction ids. A NULL transaction would match the first object that has
// no last transaction.
template <typename T>
T* find_by_last_transaction(T* head, const core_transaction_t* transaction) {
    for (T* object = head; object != nullptr; object = object->next)
        if (object->last_transaction == transaction) return object;
    return nullptr;
}

// Shared ending of the lookups: stores the object, NULL included, and turns it into 0 or
// CORE_NOT_FOUND.
template <typename T>
int found(T** out, T* object) {
    *out = object;
    return object != nullptr ? 0 : CORE_NOT_FOUND;
}

// Hands the last transaction over after dropping its challenge; the owner record stays.
void release_last_transaction(core_transaction_t* transaction) {
    if (transaction == nullptr) return;
    // Reads the Call-ID while the transaction is still in hand; once it is in the context's list,
    // the release pass decides how long it lives.
    ecore_drop_nonce_of(transaction, nullptr);
    core_list_add(&ecore_context_get()->transactions, transaction, 0);
}

// Clock of ecore_notify_t's expiry_time; setting the expiry and computing the time left must both
// use it.
int seconds_now() { return core_getsystemtime(nullptr); }

}  // namespace

// ---- Calls and dialogs --------------------------------------------------------------------------

int ecore_call_init(ecore_call_t** call) {
    *call = new_zeroed<ecore_call_t>();
    if (*call == nullptr) return CORE_NO_MEMORY;
    (*call)->id = -1;
    return 0;
}

int ecore_call_find(int call_id, ecore_call_t** call) {
    *call = nullptr;
    // Unnumbered calls carry -1, so a search for such a value could return a call that has no id
    // yet. The other id lookups of calls and dialogs refuse it for the same reason.
    if (call_id <= 0) return CORE_BAD_PARAMETER;
    for (ecore_call_t* candidate = ecore_context_get()->calls; candidate != nullptr; candidate = candidate->next)
        if (candidate->id == call_id) return found(call, candidate);
    return CORE_NOT_FOUND;
}

int ecore_call_dialog_find(int dialog_id, ecore_call_t** call, ecore_dialog_t** dialog) {
    *call = nullptr;
    *dialog = nullptr;
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    for (ecore_call_t* candidate = ecore_context_get()->calls; candidate != nullptr; candidate = candidate->next) {
        ecore_dialog_t* match = dialog_of_id(candidate->dialogs, dialog_id);
        if (match != nullptr) {
            *call = candidate;
            *dialog = match;
            return 0;
        }
    }
    return CORE_NOT_FOUND;
}

// Each dialog freed here makes ecore_dialog_free renumber everything in the context's lists. A
// call that is still linked would be visited in the middle of its teardown, which is why it has to
// be unlinked first.
void ecore_call_free(ecore_call_t* call) {
    if (call == nullptr) return;
    sipua_call_free_ext(call);
    // Must come before the hand-over, as it reads the Call-ID from the INVITE requests. Only one
    // entry is dropped: the incoming INVITE's, or the outgoing one's when the incoming has no
    // Call-ID.
    ecore_drop_nonce_of(call->incoming_invite, call->outgoing_invite);
    ecore_dialog_free_all(&call->dialogs);
    ecore_transaction_hand_over(call->incoming_invite);
    ecore_transaction_hand_over(call->outgoing_invite);
    core_util_free(call);
}

// To be used when a dialog goes away while its call lives on. The INVITE transactions sit in the
// call and not in the dialog's lists, so ecore_dialog_free doesn't touch their owner records,
// which would keep pointing at the freed dialog.
void ecore_call_detach_dialog(ecore_call_t* call, ecore_dialog_t* dialog) {
    if (call == nullptr || dialog == nullptr) return;
    for (core_transaction_t* transaction : {call->incoming_invite, call->outgoing_invite}) {
        if (transaction == nullptr) continue;
        auto* owner = static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(transaction));
        if (owner != nullptr && owner->dialog == dialog) owner->dialog = nullptr;
    }
}

// Only unlinks: the transaction keeps its owner record and isn't put in another list, so the
// caller has to decide what becomes of it.
int ecore_call_remove_transaction(core_transaction_t* transaction, ecore_call_t* call) {
    if (transaction != nullptr && call != nullptr) {
        if (call->incoming_invite == transaction) {
            call->incoming_invite = nullptr;
            return 0;
        }
        // Pass 0 searches the incoming list of each dialog; pass 1 tests the call's outgoing
        // INVITE first and then searches the outgoing lists. The position is counted along because
        // core_list_remove takes an index.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 && call->outgoing_invite == transaction) {
                call->outgoing_invite = nullptr;
                return 0;
            }
            for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
                core_list_t* list = pass == 0 ? dialog->incoming : dialog->outgoing;
                int position = 0;
                for (core_list_node_t* node = list->first; node != nullptr; node = node->next, ++position) {
                    if (node->element == transaction) {
                        core_list_remove(list, position);
                        return 0;
                    }
                }
            }
        }
    }
    // Reached for a NULL argument as well as for a transaction the call doesn't hold.
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "No information.\n");
    return CORE_NOT_FOUND;
}

int ecore_dialog_init_as_uac(ecore_dialog_t** dialog, core_message_t* message) {
    const int made = new_dialog(dialog);
    if (made != 0) return made;
    // A status code of 0 marks a request. A 200 answer thus takes the second branch, while a
    // request from the peer takes the first, where the remote side is the sender.
    const int result = message != nullptr && message->status_code == 0
                           ? core_dialog_init_as_uac_with_remote_request(&(*dialog)->dialog, message, -1)
                           : core_dialog_init_as_uac(&(*dialog)->dialog, message);
    if (result != 0) return core_dialog_failed(dialog, result);
    return finish_dialog(dialog);
}

// Differs from the calling side only in the core dialog's constructor; on success the dialog has
// two empty lists and the id -1 until ecore_update_ids runs.
int ecore_dialog_init_as_uas(ecore_dialog_t** dialog, core_message_t* request, core_message_t* answer) {
    const int made = new_dialog(dialog);
    if (made != 0) return made;
    const int result = core_dialog_init_as_uas(&(*dialog)->dialog, request, answer);
    if (result != 0) return core_dialog_failed(dialog, result);
    return finish_dialog(dialog);
}

int ecore_dialog_set_state(ecore_dialog_t* dialog, int state) {
    if (dialog == nullptr) return CORE_BAD_PARAMETER;
    dialog->state = state;
    return 0;
}

int ecore_dialog_set_200ok(ecore_dialog_t* dialog, const core_message_t* answer) {
    if (dialog == nullptr) return CORE_BAD_PARAMETER;
    // The old copy goes first and the pointer is cleared, so a failed clone doesn't leave the
    // dialog pointing at freed memory.
    core_message_free(dialog->kept_200ok);
    dialog->kept_200ok = nullptr;
    // From here on resend_time is in milliseconds. At clock 50000 with a T1 of 500 the first
    // resend is due at 50500.
    dialog->resend_time = core_getsystemtime_ms() + sipua_util_get_timer_value(1);
    dialog->resend_count = 0;
    return core_message_clone(answer, &dialog->kept_200ok);
}

// The transactions have to leave the two lists before the list heads are freed below. They survive
// the dialog, without owner records that could lead back to it.
void ecore_dialog_free(ecore_dialog_t* dialog) {
    if (dialog == nullptr) return;
    hand_over_all(dialog->incoming);
    hand_over_all(dialog->outgoing);
    core_message_free(dialog->kept_200ok);
    core_message_free(dialog->kept_ack);
    core_dialog_free(dialog->dialog);
    core_util_free(dialog->incoming);
    core_util_free(dialog->outgoing);
    core_util_free(dialog);
    // Runs after the record is gone, so the dialog must no longer be reachable from any object in
    // the context.
    ecore_update_ids();
}

// The head moves on before each dialog is freed. ecore_dialog_free ends in a walk over the
// context's lists, and that walk must find only dialogs that still exist.
void ecore_dialog_free_all(ecore_dialog_t** head) {
    while (*head != nullptr) {
        ecore_dialog_t* dialog = *head;
        *head = dialog->next;
        if (*head != nullptr) (*head)->previous = nullptr;
        dialog->next = nullptr;
        ecore_dialog_free(dialog);
    }
}

// Doesn't take the transaction out of the list or field it came from; the caller clears that or
// frees the holder. The owner record goes now because the objects it names may be gone before the
// release pass runs.
void ecore_transaction_hand_over(core_transaction_t* transaction) {
    if (transaction == nullptr) return;
    ecore_tr_owner_free(transaction);
    core_list_add(&ecore_context_get()->transactions, transaction, 0);
}

void ecore_drop_nonce_of(const core_transaction_t* first, const core_transaction_t* second) {
    const char* number = call_id_number(first);
    if (number == nullptr) number = call_id_number(second);
    if (number != nullptr) ecore_delete_nonce(number);
}

// The parameters start with the call, but the record's first field is the dialog, so the
// initializer below swaps the two. It fills the fields by position: a change to their order in
// ecore_tr_owner_t must be repeated here. The caller attaches the record to its transaction.
ecore_tr_owner_t* ecore_tr_owner_new(ecore_call_t* call, ecore_dialog_t* dialog, ecore_subscribe_t* subscription,
                                     ecore_notify_t* notification) {
    auto* owner = new_zeroed<ecore_tr_owner_t>();
    if (owner == nullptr) return nullptr;
    *owner = {dialog, call, subscription, notification};
    return owner;
}

int ecore_tr_owner_free(core_transaction_t* transaction) {
    if (transaction == nullptr) return 0;
    core_util_free(core_transaction_get_owner(transaction));
    // Clearing the owner keeps later readers, such as ecore_call_detach_dialog, from following the
    // freed record.
    core_transaction_set_owner(transaction, nullptr);
    return 0;
}

// Walks only objects linked into the context, so a new object gets its id after it has been linked
// and this has run. Existing ids above 0 are left alone, which makes repeated calls harmless to
// them.
void ecore_update_ids() {
    ecore_context_t* context = ecore_context_get();
    for (ecore_call_t* call = context->calls; call != nullptr; call = call->next) {
        if (call->id <= 0) {
            // The phone lock covers only the taking of the call id and is released before
            // take_object_id locks the counters, so the two locks are not held together.
            sipua_util_phone_lock();
            call->id = sipua_util_next_call_id();
            sipua_util_phone_unlock();
            // The call's id comes from the user agent, yet one object id is used up and thrown
            // away. With the object counter at 5, a new call with one dialog leaves 5 unused and
            // gives the dialog 6.
            take_object_id();
        }
        number_dialogs(call->dialogs);
    }
    for (ecore_subscribe_t* subscription = context->subscriptions; subscription != nullptr;
         subscription = subscription->next) {
        // Subscriptions draw from the same counter as dialogs, which lets
        // ecore_subscribe_dialog_find take either kind of id in one argument.
        if (subscription->id <= 0) subscription->id = take_object_id();
        number_dialogs(subscription->dialogs);
    }
    for (ecore_notify_t* notification = context->notifications; notification != nullptr;
         notification = notification->next) {
        // ecore_notify_init leaves the id at 0, not -1; the test for 0 or less covers both.
        if (notification->id <= 0) notification->id = take_object_id();
        number_dialogs(notification->dialogs);
    }
}

// The values don't mean the same: object is the next id given out, the other two are the last
// ones. Setting all three to 5 makes the next ids 5, 6 and 6.
void ecore_set_id_counters(int object, int registration, int publication) {
    std::lock_guard<std::mutex> lock(g_counter_mutex);
    g_object_counter = object;
    g_registration_counter = registration;
    g_publication_counter = publication;
}

// ---- Registrations and publications -------------------------------------------------------------

int ecore_reg_init(ecore_reg_t** registration, const char* aor, const char* registrar, const char* contact) {
    *registration = nullptr;
    if (aor == nullptr || registrar == nullptr) return CORE_BAD_PARAMETER;
    auto* made = new_zeroed<ecore_reg_t>();
    if (made == nullptr) return CORE_NO_MEMORY;
    made->aor = core_util_strdup(aor);
    made->registrar = core_util_strdup(registrar);
    made->contact = contact != nullptr ? core_util_strdup(contact) : nullptr;
    // A NULL contact is allowed and stays NULL; a NULL copy counts as a failure only when there
    // was text to copy.
    if (made->aor == nullptr || made->registrar == nullptr || (contact != nullptr && made->contact == nullptr)) {
        ecore_reg_free(made);
        return CORE_NO_MEMORY;
    }
    // Taken after the copies have succeeded, so a failed attempt uses up no id.
    made->id = take_counted_id(g_registration_counter);
    made->period = 3600;
    // Needs the AOR and registrar copies in place, as it hashes both. The finished registration
    // isn't linked into the context; that is left to the caller.
    make_line_id(made);
    *registration = made;
    return 0;
}

void ecore_reg_free(ecore_reg_t* registration) {
    if (registration == nullptr) return;
    core_util_free(registration->aor);
    core_util_free(registration->registrar);
    core_util_free(registration->contact);
    core_transaction_t* last = registration->last_transaction;
    if (last != nullptr) {
        // The state only selects the log text; a transaction still running is handed over just
        // like a finished one.
        SLOG_LINE(
            SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "%s",
            is_terminated(last->state) ? "Release terminated transaction\n" : "Release non-terminated transaction\n");
        // The owner record has to be freed here, because release_last_transaction leaves it
        // attached.
        ecore_tr_owner_free(last);
        release_last_transaction(last);
    }
    core_util_free(registration);
}

int ecore_reg_find_by_transaction(ecore_reg_t** registration, const core_transaction_t* transaction) {
    *registration = nullptr;
    // NULL is refused before the search, since it would match a registration that hasn't sent
    // anything yet.
    if (transaction == nullptr) return CORE_BAD_PARAMETER;
    return found(registration, find_by_last_transaction(ecore_context_get()->registrations, transaction));
}

int ecore_reg_find_id(ecore_reg_t** registration, int id) {
    *registration = nullptr;
    // Lets 0 through, unlike the call and dialog lookups. Registration ids count from 1, so 0
    // normally ends in CORE_NOT_FOUND.
    if (id < 0) return CORE_BAD_PARAMETER;
    for (ecore_reg_t* candidate = ecore_context_get()->registrations; candidate != nullptr; candidate = candidate->next)
        if (candidate->id == id) return found(registration, candidate);
    return CORE_NOT_FOUND;
}

int ecore_pub_init(ecore_pub_t** publication, const char* aor, const char* expires) {
    *publication = nullptr;
    if (aor == nullptr) return CORE_BAD_PARAMETER;
    auto* made = new_zeroed<ecore_pub_t>();
    if (made == nullptr) return CORE_NO_MEMORY;
    made->id = take_counted_id(g_publication_counter);
    // Keeps at most 255 characters of the AOR; the zeroed record supplies the terminator.
    core_util_strncpy(made->aor, aor, sizeof made->aor - 1);
    // No expires text gives a period of 0, the value that stands for a removal.
    made->period = expires != nullptr ? core_util_atoi(expires) : 0;
    *publication = made;
    return 0;
}

int ecore_pub_update(ecore_pub_t** publication, const core_transaction_t* transaction, const core_message_t* answer) {
    if (found(publication, find_by_last_transaction(ecore_context_get()->publications, transaction)) != 0)
        return CORE_NOT_FOUND;
    // The publication was found, so the result is 0 even without an answer. A provisional or
    // failed answer leaves the entity tag as it was: a 180 or 412 changes nothing, a 200 goes on.
    if (answer == nullptr || answer->status_code < 200 || answer->status_code > 299) return 0;
    core_header_t* etag = nullptr;
    // A 2xx without a SIP-ETag keeps the previous tag too. At most 63 characters are stored.
    if (core_message_get_header_by_name(answer, "SIP-ETag", 0, &etag) >= 0 && etag->value != nullptr)
        core_util_strncpy((*publication)->entity_tag, etag->value, sizeof(*publication)->entity_tag - 1);
    return 0;
}

// Returns the first publication whose AOR matches without regard to case. A NULL AOR counts as not
// found rather than as a bad parameter.
int ecore_pub_find_by_aor(ecore_pub_t** publication, const char* aor) {
    *publication = nullptr;
    if (aor == nullptr) return CORE_NOT_FOUND;
    for (ecore_pub_t* candidate = ecore_context_get()->publications; candidate != nullptr; candidate = candidate->next)
        if (core_util_strcasecmp(candidate->aor, aor) == 0) return found(publication, candidate);
    return CORE_NOT_FOUND;
}

// Goes by the number of the last transaction, so it also works for a caller that no longer holds
// the pointer. Publications without a last transaction are passed over.
int ecore_pub_find_by_transaction_id(ecore_pub_t** publication, int transaction_id) {
    *publication = nullptr;
    for (ecore_pub_t* candidate = ecore_context_get()->publications; candidate != nullptr; candidate = candidate->next)
        if (candidate->last_transaction != nullptr && candidate->last_transaction->transactionid == transaction_id)
            return found(publication, candidate);
    return CORE_NOT_FOUND;
}

// Doesn't unlink the publication, so it must already be out of the context's list.
void ecore_pub_free(ecore_pub_t* publication) {
    if (publication == nullptr) return;
    release_last_transaction(publication->last_transaction);
    core_util_free(publication);
}

// ---- Notifications and subscriptions ------------------------------------------------------------

int ecore_notify_init(ecore_notify_t** notification, const core_message_t* request) {
    *notification = nullptr;
    // Only the first Contact is looked at. The request is checked but not stored; attaching the
    // SUBSCRIBE transaction is the caller's part.
    const auto* contact = request != nullptr ? core_list_get_as<core_contact_t>(&request->contact_list, 0) : nullptr;
    if (contact == nullptr || contact->url == nullptr) return CORE_UNDEFINED_ERROR;
    *notification = new_zeroed<ecore_notify_t>();
    return *notification != nullptr ? 0 : CORE_NO_MEMORY;
}

// Same order as ecore_call_free: the challenge goes while the requests can still be read, then the
// dialogs, then the transactions. Unlink the notification first, as freeing its dialogs walks the
// context's lists.
void ecore_notify_free(ecore_notify_t* notification) {
    if (notification == nullptr) return;
    ecore_drop_nonce_of(notification->incoming_subscribe, notification->outgoing_notify);
    ecore_dialog_free_all(&notification->dialogs);
    ecore_transaction_hand_over(notification->incoming_subscribe);
    ecore_transaction_hand_over(notification->outgoing_notify);
    core_util_free(notification);
}

int ecore_notify_update_expiry(ecore_notify_t* notification, const core_message_t* request) {
    if (notification == nullptr || request == nullptr) return CORE_UNDEFINED_ERROR;
    core_header_t* expires = nullptr;
    // -1 stands for "no usable value" and selects the default below; 0 is a real value and makes
    // the subscription expire at once.
    int seconds = -1;
    if (core_message_get_header_by_name(request, "Expires", 0, &expires) >= 0 && expires->value != nullptr &&
        expires->value[0] != '\0')
        seconds = core_util_atoi(expires->value);
    // An absolute time: at clock 1000 an Expires of 300 gives 1300, and a missing one gives 1600.
    notification->expiry_time = seconds_now() + (seconds == -1 ? kDefaultNotifyExpires : seconds);
    return 0;
}

int ecore_notify_add_expires(const ecore_notify_t* notification, core_message_t* message) {
    if (notification == nullptr || message == nullptr) return CORE_BAD_PARAMETER;
    // With an expiry of 1300, clock 1290 yields "10" and clock 1310 yields "0"; a negative number
    // is not written.
    const int left = notification->expiry_time - seconds_now();
    char text[16];
    std::snprintf(text, sizeof text, "%d", left > 0 ? left : 0);
    return core_message_set_header(message, "Expires", text);
}

int ecore_notify_dialog_find(int dialog_id, ecore_notify_t** notification, ecore_dialog_t** dialog) {
    *notification = nullptr;
    *dialog = nullptr;
    if (dialog_id <= 0) return CORE_BAD_PARAMETER;
    for (ecore_notify_t* candidate = ecore_context_get()->notifications; candidate != nullptr;
         candidate = candidate->next) {
        // Matches dialog ids only; the notification's own id is not compared, unlike in the
        // subscription lookup below.
        ecore_dialog_t* match = dialog_of_id(candidate->dialogs, dialog_id);
        if (match != nullptr) {
            *notification = candidate;
            *dialog = match;
            return 0;
        }
    }
    return CORE_NOT_FOUND;
}

int ecore_subscribe_dialog_find(int id, ecore_subscribe_t** subscription, ecore_dialog_t** dialog) {
    *subscription = nullptr;
    *dialog = nullptr;
    if (id <= 0) return CORE_BAD_PARAMETER;
    for (ecore_subscribe_t* candidate = ecore_context_get()->subscriptions; candidate != nullptr;
         candidate = candidate->next) {
        // The subscription's own id is tested before its dialogs. On this hit the result is 0 with
        // a NULL dialog, so callers must check the dialog before using it.
        if (candidate->id == id) {
            *subscription = candidate;
            return 0;
        }
        ecore_dialog_t* match = dialog_of_id(candidate->dialogs, id);
        if (match != nullptr) {
            *subscription = candidate;
            *dialog = match;
            return 0;
        }
    }
    return CORE_NOT_FOUND;
}

// ---- Newest transaction of a dialog -------------------------------------------------------------

core_transaction_t* ecore_find_last_inc_transaction(ecore_call_t* /*call*/, ecore_dialog_t* dialog,
                                                    const char* method) {
    // Searches the dialog's list only and ignores the call. An INVITE held by the call itself
    // isn't found here; ecore_find_last_inc_invite covers that one.
    if (dialog == nullptr || method == nullptr || method[0] == '\0') return nullptr;
    return first_of_method(dialog->incoming, method, true);
}

core_transaction_t* ecore_find_last_out_transaction(ecore_call_t* /*call*/, ecore_dialog_t* dialog,
                                                    const char* method) {
    // As with the incoming lookup, the call's own outgoing INVITE isn't considered.
    if (dialog == nullptr || method == nullptr || method[0] == '\0') return nullptr;
    return first_of_method(dialog->outgoing, method, true);
}

core_transaction_t* ecore_find_last_transaction(ecore_call_t* call, ecore_dialog_t* dialog, const char* method) {
    // Compares the newest of each direction by birth time; 20 against 20 picks the outgoing one.
    return newer(ecore_find_last_inc_transaction(call, dialog, method),
                 ecore_find_last_out_transaction(call, dialog, method));
}

core_transaction_t* ecore_find_last_inc_invite(ecore_call_t* call, ecore_dialog_t* dialog) {
    // An INVITE in the dialog's list wins over the one held by the call, without comparing birth
    // times. The call's INVITE is the fallback when the dialog is NULL or its list has none.
    core_transaction_t* match = dialog != nullptr ? first_of_method(dialog->incoming, "INVITE", false) : nullptr;
    if (match != nullptr) return match;
    return call != nullptr ? call->incoming_invite : nullptr;
}

core_transaction_t* ecore_find_last_out_invite(ecore_call_t* call, ecore_dialog_t* dialog) {
    core_transaction_t* match = dialog != nullptr ? first_of_method(dialog->outgoing, "INVITE", false) : nullptr;
    if (match != nullptr) return match;
    return call != nullptr ? call->outgoing_invite : nullptr;
}

core_transaction_t* ecore_find_last_invite(ecore_call_t* call, ecore_dialog_t* dialog) {
    // Each side may already be a fallback to the call's INVITE, so this also works for a call that
    // has no dialog yet.
    return newer(ecore_find_last_inc_invite(call, dialog), ecore_find_last_out_invite(call, dialog));
}

// Finds the INVITE before a given one. If the dialog's incoming list holds only B, the call holds
// A as its incoming INVITE and skip is B, the list yields nothing and A is returned, provided no
// outgoing INVITE is as new or newer.
core_transaction_t* ecore_find_previous_invite(ecore_call_t* call, ecore_dialog_t* dialog,
                                               const core_transaction_t* skip) {
    core_transaction_t* incoming =
        dialog != nullptr ? first_of_method(dialog->incoming, "INVITE", false, skip) : nullptr;
    core_transaction_t* outgoing =
        dialog != nullptr ? first_of_method(dialog->outgoing, "INVITE", false, skip) : nullptr;
    if (call != nullptr) {
        // The skipped transaction can be the call's own INVITE, so the fallback has to filter it
        // as well.
        if (incoming == nullptr) incoming = unless(call->incoming_invite, skip);
        if (outgoing == nullptr) outgoing = unless(call->outgoing_invite, skip);
    }
    return newer(incoming, outgoing);
}

core_transaction_t* ecore_find_last_inc_subscribe(ecore_notify_t* notification, ecore_dialog_t* dialog) {
    // The dialog's list comes first; the SUBSCRIBE held by the notification is used only when that
    // gives nothing.
    core_transaction_t* match = dialog != nullptr ? first_of_method(dialog->incoming, "SUBSCRIBE", false) : nullptr;
    if (match != nullptr) return match;
    return notification != nullptr ? notification->incoming_subscribe : nullptr;
}

core_transaction_t* ecore_find_last_out_notify(ecore_notify_t* /*notification*/, ecore_dialog_t* dialog) {
    // No fallback here: the notification's own outgoing_notify is not consulted, so the result is
    // NULL when the dialog is NULL or has sent no NOTIFY.
    return dialog != nullptr ? first_of_method(dialog->outgoing, "NOTIFY", false) : nullptr;
}
