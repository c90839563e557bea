// Registrations of the account: initial, refreshing and removing REGISTERs, the resend after a
// challenge, and the registration token.
#include "stack/api/ecore_register.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_retry.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"

namespace {

// Keeps the account's registrations in a linked list of the context and produces their REGISTER
// requests. Each registration holds its last transaction, and a following REGISTER is a copy of
// that transaction's request with a new CSeq, branch and credentials. An initial build creates the
// record and returns its id; sending by that id starts the transaction, building the request
// itself when given none. A new REGISTER has to wait until the last transaction is finished. After
// a challenge the resend also takes over the resolved destination and, when the answer carries
// one, a contact token computed from its Call-ID.
constexpr int kMinimumPeriod = 30;
// Server type whose redirected REGISTER (application word 32) must not reuse the cached
// destination of its server.
constexpr int kServerTypeRedirect = 7;
constexpr int kRedirectedRegister = 32;

// Logs "[<account>] <text>".
void log_line(int level, const char* text) { SLOG_LINE(SLOG_MODULE_SDL, level, "%s", text); }

// No answer at all, as after a timeout, counts as no challenge.
bool is_challenge(const core_message_t* answer) {
    return answer != nullptr && (answer->status_code == 401 || answer->status_code == 407);
}

// In any other state the transaction is still using its request, so the callers refuse a new
// REGISTER with CORE_WRONG_STATE.
bool finished(const core_transaction_t* tr) { return tr->state == NICT_COMPLETED || tr->state == NICT_TERMINATED; }

// The head moves only when it is this very record. Both links are cleared at the end, so unlinking
// a record that is no longer listed changes nothing.
void unlink(ecore_reg_t* registration) {
    ecore_context_t* context = ecore_context_get();
    if (registration->previous != nullptr)
        registration->previous->next = registration->next;
    else if (context->registrations == registration)
        context->registrations = registration->next;
    if (registration->next != nullptr) registration->next->previous = registration->previous;
    registration->next = nullptr;
    registration->previous = nullptr;
}

void link_first(ecore_reg_t* registration) {
    ecore_context_t* context = ecore_context_get();
    registration->previous = nullptr;
    registration->next = context->registrations;
    if (context->registrations != nullptr) context->registrations->previous = registration;
    context->registrations = registration;
}

// Id 0 is accepted and looked up; a negative id is a bad parameter rather than an unknown
// registration.
int find(int id, ecore_reg_t** registration) {
    if (id < 0) return CORE_BAD_PARAMETER;
    return ecore_reg_find_id(registration, id) == 0 ? 0 : CORE_NOT_FOUND;
}

// Where the challenged REGISTER went: its resolver answers and the position reached in them.
// The service answer is copied to the heap: it is large and most destinations have none.
struct kept_destination_t {
    bool kept = false;
    // Borrows the transaction's own record type, so its service helpers work on the kept copy too.
    // The destructor frees a service record that was not handed over, and copying is deleted
    // because two holders would free the same one.
    core_transaction_stack_t block{};
    kept_destination_t() = default;
    kept_destination_t(const kept_destination_t&) = delete;
    kept_destination_t& operator=(const kept_destination_t&) = delete;
    ~kept_destination_t() { core_transaction_drop_service_record(&block); }
};

void keep_destination(const core_transaction_t* tr, kept_destination_t* kept) {
    const core_transaction_stack_t& block = tr->stack;
    // A service answer wins over a host answer, and a host answer counts only when its first
    // address is filled in. With neither, kept stays false and the new transaction does its own
    // lookup.
    if (core_transaction_has_service(&block)) {
        // Without memory for the copy the resent REGISTER resolves the name again.
        core_dns_service_t* service = core_transaction_service_record(&kept->block);
        if (service == nullptr) return;
        *service = *block.service_record;
    } else if (block.host_record.addresses[0].address[0] != '\0') {
        kept->block.host_record = block.host_record;
    } else {
        return;
    }
    kept->kept = true;
    // The position goes along with the addresses: a REGISTER challenged by the candidate at index
    // 2 is resent to index 2 and does not start over at the first.
    kept->block.candidate_index = block.candidate_index;
}

// Hands the kept answers over to the new transaction.
void give_destination(core_transaction_t* tr, kept_destination_t* kept) {
    if (!kept->kept) return;
    if (kept->block.service_record != nullptr) {
        // The new transaction may have a service record of its own, which would leak if the
        // pointer were just overwritten.
        core_transaction_drop_service_record(&tr->stack);
        tr->stack.service_record = kept->block.service_record;
        // Ownership has moved to the transaction; without this the destructor of kept would free a
        // record still in use.
        kept->block.service_record = nullptr;
    } else {
        tr->stack.host_record = kept->block.host_record;
    }
    // Index 0 is not copied, so the new transaction keeps the index it was created with.
    if (kept->block.candidate_index != 0) tr->stack.candidate_index = kept->block.candidate_index;
}

// The contact parameter of that name with a non-empty value, or NULL.
core_uri_param_t* valued_param(const core_contact_t* contact, const char* name) {
    core_uri_param_t* param = nullptr;
    if (contact == nullptr || core_uri_param_get_by_name(&contact->params, name, &param) != 0 || param == nullptr ||
        param->value == nullptr || param->value[0] == '\0')
        return nullptr;
    // Points into the contact's own list, so a caller can change the value in place.
    return param;
}

// Gives the parameter a value taken over from text; false (the old value kept) without text.
bool set_value(core_uri_param_t* param, char* text) {
    // The text must be a heap string, since the parameter frees it later. NULL stands for a failed
    // allocation by the caller.
    if (text == nullptr) return false;
    core_util_free(param->value);
    param->value = text;
    return true;
}

// The copy of the last request with its transaction's answer: CSeq + 1, new branch, no old
// credentials and the Expires of the requested expiry.
int copy_last_request(const ecore_reg_t* registration, const core_transaction_t* tr, core_message_t** copy) {
    int rc = core_message_clone(tr->orig_request, copy);
    if (rc != 0) return rc;
    // The old credentials go first; otherwise those added later for the new challenge would stand
    // beside them.
    ecore_remove_authorization_headers(*copy);
    // A new branch makes this a new transaction; with the old one the server would take it for a
    // retransmission and repeat its earlier answer.
    rc = ecore_update_top_via(*copy);
    if (rc == 0) rc = ecore_increment_cseq(*copy);
    if (rc == 0) {
        char expires[16];
        // Period 0 marks a removal, so the copy says "0" and the registrar drops the binding. Any
        // other period sends requested_expires.
        std::snprintf(expires, sizeof expires, "%i", registration->period == 0 ? 0 : registration->requested_expires);
        const int replaced = ecore_replace_header_value(*copy, "Expires", expires);
        // Of the codes returned by the replacement only -4 makes the copy fail.
        if (replaced == -4) rc = replaced;
    }
    if (rc != 0) {
        core_message_free(*copy);
        *copy = nullptr;
    }
    return rc;
}

}  // namespace

// Folds both error codes of find into NULL. The record still belongs to the list, and the pointer
// is good only until the registration is removed or replaced.
ecore_reg_t* ecore_reg_lookup(int id) {
    ecore_reg_t* registration = nullptr;
    return find(id, &registration) == 0 ? registration : nullptr;
}

// Success returns the id of the new registration, not 0; the id is what the other calls take.
int ecore_register_build_initial_register(const char* from, const char* registrar, const char* contact, int expires,
                                          int server_index, core_message_t** request) {
    *request = nullptr;
    if (from == nullptr || registrar == nullptr) return CORE_BAD_PARAMETER;
    ecore_context_t* context = ecore_context_get();
    for (ecore_reg_t* old = context->registrations; old != nullptr; old = old->next) {
        // One registration exists per address and registrar, so an earlier one is dropped and its
        // id stops working. The break is needed because the loop step would read next from the
        // freed record.
        if (std::strcmp(old->aor, from) == 0 && std::strcmp(old->registrar, registrar) == 0) {
            unlink(old);
            ecore_reg_free(old);
            break;
        }
    }
    ecore_reg_t* registration = nullptr;
    int rc = ecore_reg_init(&registration, from, registrar, contact);
    if (rc != 0) {
        log_line(SLOG_LEVEL_ERROR, "cannot register! ");
        return rc;
    }
    link_first(registration);
    registration->requested_expires = expires;
    // Raises short periods to the minimum and treats negative ones as a removal: 10 becomes 30,
    // 3600 stays, 0 and -5 become 0. The unchanged value is kept in requested_expires.
    registration->period = expires <= 0 ? 0 : (expires < kMinimumPeriod ? kMinimumPeriod : expires);
    registration->server_index = server_index;
    rc = ecore_reg_build_register(registration, request);
    if (rc != 0) {
        log_line(SLOG_LEVEL_ERROR, "cannot build initial REGISTER!\n");
        *request = nullptr;
        return rc;
    }
    return registration->id;
}

int ecore_register_build_register(int id, int expires, core_message_t** request) {
    *request = nullptr;
    ecore_reg_t* registration = nullptr;
    int rc = find(id, &registration);
    if (rc != 0) return rc;
    // Only 0 may stay below the minimum, since it asks for removal: 0 stays 0, 10 becomes 30, 3600
    // stays.
    registration->period = expires != 0 && expires < kMinimumPeriod ? kMinimumPeriod : expires;
    if (registration->last_transaction != nullptr && !finished(registration->last_transaction)) return CORE_WRONG_STATE;
    rc = ecore_reg_build_register(registration, request);
    if (rc != 0) {
        log_line(SLOG_LEVEL_ERROR, "cannot build REGISTER!\n");
        *request = nullptr;
    }
    return rc;
}

int ecore_reg_build_register(ecore_reg_t* registration, core_message_t** request) {
    *request = nullptr;
    if (registration == nullptr) return CORE_BAD_PARAMETER;
    ecore_context_t* context = ecore_context_get();
    core_transaction_t* tr = registration->last_transaction;
    // Without an earlier transaction there is no request to copy, so the first REGISTER is
    // generated from the registration's own data.
    if (tr == nullptr)
        return ecore_generate_register(registration, request, context->transport_name, registration->aor,
                                       registration->registrar, registration->contact, registration->period);
    if (!finished(tr)) return CORE_WRONG_STATE;
    if (tr->orig_request == nullptr) return CORE_BAD_PARAMETER;
    core_message_t* copy = nullptr;
    // Copied before the old transaction is given up, so on failure the registration still has it
    // and the build can be tried again.
    const int rc = copy_last_request(registration, tr, &copy);
    if (rc != 0) return rc;

    // The challenged transaction is done with: the release pass frees it.
    ecore_tr_owner_free(tr);
    // The context's list holds the transaction from now on, and the registration must not point to
    // something the release pass will free.
    registration->last_transaction = nullptr;
    core_list_add(&context->transactions, tr, 0);

    core_message_force_update(copy);
    // Still readable here: the transaction has only changed lists and is freed later.
    const core_message_t* answer = tr->last_response;
    // A challenge is answered with credentials for that answer plus the contact token. After any
    // other outcome the configuration decides whether credentials are added without a challenge to
    // go by.
    if (is_challenge(answer)) {
        ecore_add_authentication_information(copy, answer);
        ecore_reg_add_zolv_params(copy, answer);
    } else if (sipua_cfg_get_rereg_auth() != 0) {
        ecore_add_authentication_information(copy, nullptr);
        log_line(SLOG_LEVEL_INFO, "add authentication header !\n");
    } else {
        log_line(SLOG_LEVEL_INFO, "not add authentication header !\n");
    }
    *request = copy;
    return 0;
}

int ecore_register_send_register(int id, core_message_t* request) {
    ecore_reg_t* registration = nullptr;
    int rc = find(id, &registration);
    if (rc != 0) {
        core_message_free(request);
        return rc;
    }
    ecore_context_t* context = ecore_context_get();
    // Filled before the request is built, because the build gives up the last transaction and with
    // it the addresses.
    kept_destination_t kept;
    if (core_transaction_t* last = registration->last_transaction) {
        if (!finished(last)) {
            core_message_free(request);
            return CORE_WRONG_STATE;
        }
        // Only the answer to a challenge must reach the same server; an ordinary refresh resolves
        // the name anew.
        if (is_challenge(last->last_response)) keep_destination(last, &kept);
        const int server = registration->server_index;
        if (context->options2.server_type == kServerTypeRedirect && last->orig_request != nullptr &&
            last->orig_request->app_type == kRedirectedRegister && server >= 0 && server < ECORE_SERVER_ENTRIES)
            std::memset(&context->registered[server], 0, sizeof context->registered[server]);
    }
    // Building here clears last_transaction, so the later block that releases it does nothing on
    // this path.
    if (request == nullptr) {
        rc = ecore_reg_build_register(registration, &request);
        if (rc != 0) {
            log_line(SLOG_LEVEL_ERROR, "cannot build REGISTER to send!\n");
            return rc;
        }
    }
    core_transaction_t* created = nullptr;
    rc = ecore_transaction_init(&created, NICT, context->engine, request);
    if (rc != 0) {
        core_message_free(request);
        return rc;
    }
    core_event_t* event = core_new_outgoing_sipmessage(request);
    // The transaction refers to the request, so it is freed first and the request after it.
    if (event == nullptr) {
        core_transaction_free(created);
        core_message_free(request);
        return CORE_NO_MEMORY;
    }
    give_destination(created, &kept);
    // A REGISTER given by the caller may still hold the last transaction.
    if (core_transaction_t* last = registration->last_transaction) {
        ecore_tr_owner_free(last);
        core_list_add(&context->transactions, last, 0);
    }
    registration->last_transaction = created;
    core_message_force_update(request);
    // Comes last, when the registration holds the transaction and the destination is in place,
    // since this event is what makes it send.
    core_transaction_add_event(created, event);
    ecore_wakeup();
    return 0;
}

// Drops the local record without building a REGISTER. To remove the binding at the registrar, send
// one built with expires 0 before calling this.
int ecore_register_remove(int id) {
    ecore_reg_t* registration = nullptr;
    const int rc = find(id, &registration);
    if (rc != 0) return rc;
    registration->period = 0;
    unlink(registration);
    ecore_reg_free(registration);
    return 0;
}

// ---- Registration token -------------------------------------------------------------------------

void ecore_reg_add_zolv_params(core_message_t* request, const core_message_t* answer) {
    if (request == nullptr || answer == nullptr) return;
    // The challenge is a parameter in the first Contact of the answer. Together with the Call-ID's
    // local part it gives the token, which replaces "sip.zolv1" in the request while "sip.zolv2"
    // gets a new random value.
    const core_uri_param_t* challenge =
        valued_param(core_list_get_as<core_contact_t>(&answer->contact_list, 0), "sip.zolv1");
    if (challenge == nullptr) return;
    const char* local_part = answer->call_id != nullptr ? answer->call_id->number : nullptr;
    const int token = ecore_reg_zolv_answer(local_part, challenge->value);
    if (token == -1) return;
    const auto* contact = core_list_get_as<core_contact_t>(&request->contact_list, 0);
    core_uri_param_t* first = valued_param(contact, "sip.zolv1");
    core_uri_param_t* second = valued_param(contact, "sip.zolv2");
    // Both parameters must already have a value in the request; they are replaced, not added, so
    // otherwise the request stays as it was.
    if (first == nullptr || second == nullptr) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", token);
    const bool answered = set_value(first, core_util_strdup(text));
    const bool renewed = set_value(second, ecore_from_tag_new_random());
    // The two values are set independently, and one success is enough to need the message written
    // out again.
    if (answered || renewed) core_message_mark_changed(request);
}

// Takes the first four digits of the text, skips everything else and fills up with zeros on the
// right: "a1b2c3" gives 123 and then 1230, "98765" gives 9876. Text without digits gives 0.
int ecore_reg_zolv_divisor(const char* call_id) {
    int divisor = 0;
    int digits = 0;
    for (const char* c = call_id; c != nullptr && *c != '\0' && digits < 4; ++c) {
        if (ecore_is_digit(*c) == 0) continue;
        divisor = divisor * 10 + (*c - '0');
        ++digits;
    }
    for (; digits < 4; ++digits) divisor *= 10;
    return divisor;
}

int ecore_reg_zolv_answer(const char* call_id, const char* value) {
    if (call_id == nullptr || value == nullptr) return -1;
    const int divisor = ecore_reg_zolv_divisor(call_id);
    // Happens when the Call-ID has no digits or its first four are zeros; dividing by it would
    // give no usable number.
    if (divisor == 0) return -1;
    // Adding 0.5 before the cut to int rounds positive quotients to the nearest number: "4500"
    // with divisor 1230 is 3.66, then 4.16, so 4. Text that is no number reads as 0 and gives 0.
    const float answer = static_cast<float>(std::atof(value)) / static_cast<float>(divisor) + 0.5f;
    // atof accepts "nan", and converting that to int is undefined.
    if (std::isnan(answer)) return -1;
    // Beyond the int range the answer saturates instead of overflowing the conversion.
    if (answer >= 2147483648.0f) return std::numeric_limits<int>::max();
    // The limits are powers of two, which a float holds exactly; the largest int itself would be
    // rounded up.
    if (answer <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(answer);
}

// Compares with ASCII digits only, so the result does not depend on the locale and negative char
// values are no problem, as they would be for isdigit.
int ecore_is_digit(char c) { return c >= '0' && c <= '9' ? 1 : 0; }
