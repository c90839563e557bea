// Messages of the engine benchmarks.
#include "bench_messages.h"

#include <string>

#include "msg/from.h"
#include "msg/message.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"

namespace benchsip {

core_message_t* message_of(int n, const char* method, int status, const char* cseq_method, bool branch) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    if (status == 0) {
        core_message_set_method(message, core_util_strdup(method));
        core_uri_t* uri = nullptr;
        core_uri_init(&uri);
        core_uri_parse(uri, "sip:bob@example.com");
        core_message_set_req_uri(message, uri);
    } else {
        core_message_set_status_code(message, status);
    }
    std::string id = std::to_string(n);
    std::string via = "SIP/2.0/UDP 192.0.2.10:5060";
    if (branch) via += ";branch=z9hG4bK" + id;
    core_message_set_via(message, via.c_str());
    core_message_set_from(message, ("<sip:alice@example.com>;tag=" + id).c_str());
    // Responses and ACK carry a To tag, other requests do not. The status is tested first, so
    // method is not read for a response.
    core_message_set_to(message, status != 0 || std::string(method) == "ACK" ? "<sip:bob@example.com>;tag=b"
                                                                              : "<sip:bob@example.com>");
    core_message_set_call_id(message, (id + "@192.0.2.10").c_str());
    // A response names its method only here.
    core_message_set_cseq(message, (std::string("1 ") + cseq_method).c_str());
    return message;
}

}  // namespace benchsip
