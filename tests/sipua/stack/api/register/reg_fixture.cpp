/*
 * Plays the server's side for client transactions without a network peer. challenge_text() writes
 * an answer that matches a sent request, answer() stores it in the transaction and completes that,
 * and sent() runs the machines so that the next request goes out. The readers for branch and CSeq
 * then show whether a request is a new one. Set-up and tear-down wrap the base fixture around the
 * credential and the publications in the shared context.
 */
#include "reg_fixture.h"

#include "msg/from.h"
#include "msg/header.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"

namespace regtest {

// Looks at the topmost Via only; a missing Via, a missing branch and a branch without value all
// give "".
std::string branch(const core_message_t* message) {
    core_via_t* via = nullptr;
    core_uri_param_t* param = nullptr;
    if (core_message_get_via(message, 0, &via) != 0 || core_uri_param_get_by_name(&via->params, "branch", &param) != 0)
        return "";
    return param->value != nullptr ? param->value : "";
}

std::string cseq_number(const core_message_t* message) {
    return message != nullptr && message->cseq != nullptr && message->cseq->number != nullptr ? message->cseq->number
                                                                                               : "";
}

// Any status but 407 gets WWW-Authenticate, and so does the 200 that tests use for success. The
// tag srv1 is appended to the request's To, which must not have a tag yet. Extra lines need their
// own CRLF.
std::string challenge_text(int status, const core_message_t* request, const std::string& extra) {
    char* from = nullptr;
    char* to = nullptr;
    char* call_id = nullptr;
    char* via = nullptr;
    core_from_to_str(request->from, &from);
    core_to_to_str(request->to, &to);
    core_call_id_to_str(request->call_id, &call_id);
    core_via_t* top = nullptr;
    core_message_get_via(request, 0, &top);
    core_via_to_str(top, &via);
    const char* name = status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    std::string text = "SIP/2.0 " + std::to_string(status) + " Unauthorized\r\nVia: " + via + "\r\nFrom: " + from +
                       "\r\nTo: " + to + ";tag=srv1\r\nCall-ID: " + call_id + "\r\nCSeq: " + request->cseq->number +
                       " " + request->cseq->method + "\r\n" + name +
                       ": Digest realm=\"example.com\", nonce=\"n0nce\", algorithm=MD5\r\n" + extra +
                       "Content-Length: 0\r\n\r\n";
    // The to_str calls allocate these strings, and the text above has already copied them.
    core_util_free(from);
    core_util_free(to);
    core_util_free(call_id);
    core_util_free(via);
    return text;
}

void RegTest::SetUp() {
    BuildTest::SetUp();
    line_.rereg_auth = 1;
    line_.sub_expires_overlap = -1;
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, ""), 0);
}

void RegTest::TearDown() {
    // The head moves on before the node is freed, so the loop never reads a freed publication.
    while (ecore_pub_t* publication = context_->publications) {
        context_->publications = publication->next;
        ecore_pub_free(publication);
    }
    ecore_clear_authentication_info();
    BuildTest::TearDown();
}

void RegTest::answer(core_transaction_t* tr, const std::string& text) {
    core_message_t* response = nullptr;
    core_message_init(&response);
    // A text that does not parse ends the helper before the transaction is touched.
    ASSERT_EQ(core_message_parse(response, text.c_str(), text.size()), 0) << text;
    // The transaction owns its last response, so an earlier answer is released before the new one
    // takes its place.
    core_message_free(tr->last_response);
    tr->last_response = response;
    tr->state = tr->ctx_type == ICT ? ICT_COMPLETED : NICT_COMPLETED;
}

// The returned request still belongs to the transaction, so callers must not free it.
core_message_t* RegTest::sent(core_transaction_t* tr) {
    run_machines();
    return tr != nullptr ? tr->orig_request : nullptr;
}

}  // namespace regtest
