// Requests outside dialogs (MESSAGE, OPTIONS, PUBLISH, REFER) and the answers to received
// MESSAGE and OPTIONS requests.
#include "stack/api/ecore_message.h"

#include <cstdio>
#include <cstring>

#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_retry.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_transaction.h"

namespace {

// Creates and sends SIP requests that stand outside dialogs, and answers received ones by
// transaction id. MESSAGE, OPTIONS and REFER share one path: a builder fills a message, and
// send_alone starts a client transaction for it and puts that in the context's list. Received
// requests are looked up by id and answered through build_alone_answer and send_alone_answer.
// PUBLISH alone keeps state between requests: a publication per address of record holds its last
// transaction, entity tag and period, from which the next PUBLISH is completed.
constexpr int kRedirectWithoutDefault = 300;  // no default answer is made for 300

void log_error(const char* text) { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s\n", text); }

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Lets an error exit free the message and return its code in one expression. send_alone_answer
// also comes here with a NULL answer, so core_message_free has to accept NULL.
int refuse(core_message_t* message, int code) {
    core_message_free(message);
    return code;
}

// A new stand-alone transaction first in the context's list, its owner record naming nothing.
int send_alone(core_message_t* request, core_transaction_t** out = nullptr) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    core_transaction_t* tr = nullptr;
    const int rc = ecore_call_start_transaction(request, NICT, true, nullptr, nullptr, &tr);
    if (rc != 0) return rc;
    // A caller that passes out gets the transaction unlisted and must keep it reachable itself, as
    // the publication does. Without out the context's list is its only holder.
    if (out != nullptr)
        *out = tr;
    else
        core_list_add(&ecore_context_get()->transactions, tr, 0);
    ecore_wakeup();
    return 0;
}

int build_alone_answer(int transaction_id, int status, core_message_t** answer) {
    *answer = nullptr;
    // Only final statuses have a default answer here: 180 is refused, 200 and 699 pass.
    if (transaction_id <= 0 || status < 200 || status > 699) return CORE_BAD_PARAMETER;
    core_transaction_t* tr = nullptr;
    if (ecore_transaction_find(transaction_id, &tr) != 0) {
        log_error("No call here?");
        return CORE_NOT_FOUND;
    }
    // Tested after the lookup, so an unknown id with status 300 reports CORE_NOT_FOUND, and only a
    // known one gets this code.
    if (status == kRedirectWithoutDefault) return CORE_UNDEFINED_ERROR;
    return ecore_build_response_default(answer, nullptr, status, tr->orig_request);
}

// Every answer given is the stack's from here on, also when it is refused.
int send_alone_answer(int transaction_id, int status, core_message_t* answer, const char* missing) {
    // A provisional status needs a ready answer: 180 with a message goes on, 180 with NULL is
    // refused. 100 and 700 are refused either way.
    if (transaction_id <= 0 || status <= 100 || status >= 700 || (status <= 199 && answer == nullptr))
        return refuse(answer, CORE_BAD_PARAMETER);
    core_transaction_t* tr = nullptr;
    if (ecore_transaction_find(transaction_id, &tr) != 0) {
        log_error(missing);
        return refuse(answer, CORE_NOT_FOUND);
    }
    // In these two states a final answer has already been given. A provisional answer leads to
    // neither, so it can still be followed by a final one.
    if (tr->state == NIST_COMPLETED || tr->state == NIST_TERMINATED) {
        log_error("transaction already answered");
        return refuse(answer, CORE_WRONG_STATE);
    }
    if (answer == nullptr) {
        // A plain return is enough in this branch, because there is no answer to free.
        if (status == kRedirectWithoutDefault) return CORE_UNDEFINED_ERROR;
        const int rc = ecore_build_response_default(&answer, nullptr, status, tr->orig_request);
        if (rc != 0) return rc;
    }
    // From here the answer belongs to the transaction's queue and must not be used again.
    ecore_queue_answer(tr, answer);
    ecore_wakeup();
    return 0;
}

// The CSeq number after the one of the publication's last PUBLISH.
int follow_cseq(core_message_t* request, const core_transaction_t* last) {
    // The transaction's own CSeq comes first, with the one in its request as fallback. With
    // neither number the request keeps the CSeq it was built with, and that counts as success.
    const core_cseq_t* cseq = last->cseq != nullptr ? last->cseq : last->orig_request->cseq;
    if (cseq == nullptr || cseq->number == nullptr) return 0;
    // Copied before the old number is freed, so a failed allocation leaves the request intact.
    // With a last PUBLISH numbered 7, the request first takes 7 and the increment below makes it
    // 8.
    char* number = core_util_strdup(cseq->number);
    if (number == nullptr) return CORE_NO_MEMORY;
    core_util_free(request->cseq->number);
    request->cseq->number = number;
    return ecore_increment_cseq(request);
}

// The Expires text of a PUBLISH; logs its absence.
const char* publish_expires(const core_message_t* request) {
    const char* expires = sipua_util_get_header_value(request, "expires");
    if (expires == nullptr) log_error("missing expires header in PUBLISH!");
    return expires;
}

}  // namespace

// ---- MESSAGE -----------------------------------------------------------------------------------

int ecore_message_build_request(core_message_t** request, const char* method, const char* to, const char* from,
                                const char* route) {
    *request = nullptr;
    if (empty(method) || empty(to) || empty(from)) return CORE_BAD_PARAMETER;
    // An empty route becomes NULL, so the generator meets a single form of "no route".
    return ecore_generate_request_out_of_dialog(request, method, to, "UDP", from, empty(route) ? nullptr : route);
}

int ecore_message_send_request(core_message_t* request) { return send_alone(request); }

int ecore_message_build_answer(int transaction_id, int status, core_message_t** answer) {
    return build_alone_answer(transaction_id, status, answer);
}

int ecore_message_send_answer(int transaction_id, int status, core_message_t* answer) {
    return send_alone_answer(transaction_id, status, answer, "No MESSAGE transaction found");
}

// ---- OPTIONS -----------------------------------------------------------------------------------

int ecore_options_build_request(core_message_t** request, const char* to, const char* from, const char* route) {
    *request = nullptr;
    if (empty(to) || empty(from)) return CORE_BAD_PARAMETER;
    // Built in a local variable: the caller sees either the complete request or NULL, and a
    // half-made one is freed by refuse.
    core_message_t* made = nullptr;
    int rc = ecore_generate_request_out_of_dialog(&made, "OPTIONS", to, "UDP", from, empty(route) ? nullptr : route);
    if (rc != 0) return rc;
    if ((rc = core_message_set_header(made, "Expires", "120")) != 0) return refuse(made, rc);
    *request = made;
    return 0;
}

int ecore_options_send_request(core_message_t* request) { return send_alone(request); }

int ecore_options_build_answer(int transaction_id, int status, core_message_t** answer) {
    return build_alone_answer(transaction_id, status, answer);
}

int ecore_options_send_answer(int transaction_id, int status, core_message_t* answer) {
    return send_alone_answer(transaction_id, status, answer, "No OPTIONS transaction found");
}

// ---- PUBLISH -----------------------------------------------------------------------------------

int ecore_build_publish(core_message_t** request, const char* to, const char* from, const char* route,
                        const char* event, const char* expires, const char* content_type, const char* body) {
    *request = nullptr;
    // The inequality is true when exactly one of the two is empty, so "text/plain" without a body
    // is refused, while neither of them gives a PUBLISH with no body.
    if (empty(to) || empty(from) || empty(event) || empty(content_type) != empty(body)) return CORE_BAD_PARAMETER;
    core_message_t* made = nullptr;
    int rc = ecore_generate_publish(&made, to, from, route);
    if (rc != 0) {
        log_error("cannot send message (cannot build PUBLISH)! ");
        return rc;
    }
    // The length comes from strlen, so the body is text that ends at its first NUL.
    if (!empty(body) && ((rc = core_message_set_content_type(made, content_type)) != 0 ||
                         (rc = core_message_set_body(made, body, static_cast<int>(std::strlen(body)))) != 0))
        return refuse(made, rc);
    if ((rc = core_message_set_header(made, "Expires", empty(expires) ? "3600" : expires)) != 0 ||
        (rc = core_message_set_header(made, "Event", event)) != 0)
        return refuse(made, rc);
    *request = made;
    return 0;
}

int ecore_publish_send_request(core_message_t* request, const char* aor) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    // Checked first because follow_cseq later replaces this number and relies on request->cseq
    // being there.
    if (request->cseq == nullptr || request->cseq->number == nullptr) return refuse(request, CORE_SYNTAX_ERROR);
    if (empty(aor)) return refuse(request, CORE_BAD_PARAMETER);
    ecore_context_t* context = ecore_context_get();
    ecore_pub_t* publication = nullptr;
    const bool known = ecore_pub_find_by_aor(&publication, aor) == 0;
    int rc = 0;
    if (!known) {
        const char* expires = publish_expires(request);
        if (expires == nullptr) return refuse(request, CORE_SYNTAX_ERROR);
        // The new publication takes its expiry from the request itself, so a PUBLISH without
        // Expires is turned down before anything is created.
        if ((rc = ecore_pub_init(&publication, aor, expires)) != 0) return refuse(request, rc);
        ecore_list_link_first(context->publications, publication);
    } else {
        // An empty tag means there is no earlier state to refer to, and the PUBLISH then goes out
        // without the condition.
        if (publication->entity_tag[0] != '\0' &&
            (rc = core_message_set_header(request, "SIP-If-Match", publication->entity_tag)) != 0)
            return refuse(request, rc);
        const char* expires = publish_expires(request);
        if (expires == nullptr) return refuse(request, CORE_SYNTAX_ERROR);
        // The period follows the newest request: "3600" gives 3600, and a later "0" gives 0.
        publication->period = core_util_atoi(expires);
        if (publication->last_transaction != nullptr &&
            (rc = follow_cseq(request, publication->last_transaction)) != 0)
            return refuse(request, rc);
    }
    core_transaction_t* tr = nullptr;
    // send_alone has taken the request over, so the failure path below cleans up the publication
    // only.
    if ((rc = send_alone(request, &tr)) != 0) {
        if (!known) {  // a publication that never sent anything does not stay
            ecore_list_unlink(context->publications, publication);
            ecore_pub_free(publication);
        }
        return rc;
    }
    // The old transaction is released to the context's list only once the new one has started.
    // After a failed send the publication therefore still has it, and the next PUBLISH counts its
    // CSeq from there.
    if (publication->last_transaction != nullptr) core_list_add(&context->transactions, publication->last_transaction, 0);
    publication->last_transaction = tr;
    return 0;
}

// ---- REFER -------------------------------------------------------------------------------------

int ecore_refer_build_request(core_message_t** request, const char* refer_to, const char* from, const char* to,
                              const char* route) {
    *request = nullptr;
    if (empty(refer_to) || empty(from) || empty(to)) return CORE_BAD_PARAMETER;
    core_message_t* made = nullptr;
    int rc = ecore_generate_request_out_of_dialog(&made, "REFER", to, "UDP", from, empty(route) ? nullptr : route);
    if (rc != 0) return rc;
    // Without Refer-To a REFER has no target, so failing to set it discards the whole request.
    if ((rc = core_message_set_header(made, "Refer-To", refer_to)) != 0) return refuse(made, rc);
    *request = made;
    return 0;
}

// Nothing but the transaction is recorded for a REFER; no dialog or subscription is made here.
int ecore_refer_send_request(core_message_t* request) { return send_alone(request); }
