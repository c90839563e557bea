/*
 * Builds SIP messages for tests from plain header texts. request_spec fills a MessageSpec for a
 * common request, a test may change its fields, and build passes them one by one to the library's
 * setters. A refused text is reported as a test failure and gives a null message, so callers have
 * to check the result before using it.
 */
#include "stack_messages.h"

#include <gtest/gtest.h>

#include "msg/from.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"

namespace stacktest {

MessageSpec request_spec(const std::string& method, const std::string& transport, const std::string& branch) {
    MessageSpec spec;
    spec.method = method;
    spec.uri = "sip:bob@example.com";
    std::string via = "SIP/2.0/" + transport + " pc33.example.com:5060";
    // An empty branch leaves the parameter out. The defaults give "SIP/2.0/UDP
    // pc33.example.com:5060;branch=z9hG4bK776asdhds".
    if (!branch.empty()) via += ";branch=" + branch;
    spec.vias.push_back(via);
    return spec;
}

core_message_t* build(const MessageSpec& spec) {
    core_message_t* message = nullptr;
    if (core_message_init(&message) != 0) {
        ADD_FAILURE() << "no message";
        return nullptr;
    }
    bool ok = true;
    if (spec.status != 0) {
        core_message_set_status_code(message, spec.status);
        core_message_set_reason_phrase(message, core_util_strdup("Reason"));
    } else {
        core_message_set_method(message, core_util_strdup(spec.method.c_str()));
    }
    core_message_set_version(message, core_util_strdup("SIP/2.0"));
    if (!spec.uri.empty()) {
        core_uri_t* uri = nullptr;
        ok = core_uri_init(&uri) == 0 && core_uri_parse(uri, spec.uri.c_str()) == 0;
        // The URI is attached even when its parse failed; the failure path below frees only the
        // message.
        if (uri != nullptr) core_message_set_req_uri(message, uri);
    }
    // Once ok is false the && skips every later setter, so one refusal is enough to reach the
    // failure branch.
    for (const std::string& via : spec.vias) ok = ok && core_message_set_via(message, via.c_str()) == 0;
    for (const std::string& route : spec.routes) ok = ok && core_message_set_route(message, route.c_str()) == 0;
    for (const std::string& route : spec.record_routes)
        ok = ok && core_message_set_record_route(message, route.c_str()) == 0;
    for (const std::string& contact : spec.contacts) ok = ok && core_message_set_contact(message, contact.c_str()) == 0;
    if (!spec.from.empty()) ok = ok && core_message_set_from(message, spec.from.c_str()) == 0;
    if (!spec.to.empty()) ok = ok && core_message_set_to(message, spec.to.c_str()) == 0;
    if (!spec.call_id.empty()) ok = ok && core_message_set_call_id(message, spec.call_id.c_str()) == 0;
    // Method INVITE gives "1 INVITE". A response has no method, which gives "1 " and no CSeq
    // header, so a response spec that needs one must set cseq itself.
    std::string cseq = spec.cseq.empty() ? "1 " + spec.method : spec.cseq;
    if (cseq != "1 ") ok = ok && core_message_set_cseq(message, cseq.c_str()) == 0;
    if (!ok) {
        ADD_FAILURE() << "a setter refused the message description";
        core_message_free(message);
        return nullptr;
    }
    return message;
}

}  // namespace stacktest
