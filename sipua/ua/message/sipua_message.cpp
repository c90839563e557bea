// Requests outside calls: the dispatch of new requests by method, and the answers and failures
// of the MESSAGE, REFER and INFO requests this phone sent outside calls.
#include "ua/message/sipua_message.h"

#include <cstring>

#include "msg/records.h"
#include "msg/single_value.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_conf_api.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/call/sipua_rfc4475.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_notify_api.h"

namespace {

// A new request outside calls is matched by method against a constant table, and the row's handler
// answers it or passes it on; a method without a row gets a 405. Final answers to this phone's own
// requests meet in report_outcome, which picks the receiver by the method of the original request.
// A failure first goes through the authentication retry, so it counts as an outcome only when
// nothing was resent. No state is kept here between events: all decisions rest on the event, its
// request and its response.
constexpr int kOk = 200;
constexpr int kMultipleChoices = 300;
constexpr int kUnauthorized = 401;
constexpr int kProxyAuthRequired = 407;
constexpr int kMethodNotAllowed = 405;
constexpr int kNoTransaction = 481;

// Compares without regard to case; a null message or method matches nothing, so callers can pass
// either unchecked.
bool is_method(const core_message_t* message, const char* method) {
    return message != nullptr && message->method != nullptr && core_util_strcasecmp(message->method, method) == 0;
}

// An UPDATE needs an existing dialog, and one that arrives on this path belongs to no call, hence
// 481.
int answer_update(ecore_event_t* event) {
    ecore_message_send_answer(event->transaction_id, kNoTransaction, nullptr);
    return 0;
}

int answer_unknown(ecore_event_t* event) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "method %s is unknown\n", event->request->method);
    core_message_t* answer = nullptr;
    if (ecore_message_build_answer(event->transaction_id, kMethodNotAllowed, &answer) != 0 || answer == nullptr)
        return 0;
    // A 405 has to name the supported methods, so the Allow list goes in before the answer is
    // sent.
    core_message_set_allow(answer, SIPUA_CALL_ALLOW);
    ecore_message_send_answer(event->transaction_id, kMethodNotAllowed, answer);
    return 0;
}

int probe_answer(ecore_event_t* event) {
    sipua_reg_on_probe_answer(event);
    return 0;
}

int refer_out_of_call(ecore_event_t* event) {
    sipua_transfer_on_refer_out_of_call(event);
    return 0;
}

int notify_out_of_dialog(ecore_event_t* event) {
    sipua_notify_out_of_dialog(event);
    return 0;
}

// One signature for all rows; the small wrappers above give their calls the constant result 0.
struct method_row_t {
    const char* method;
    int (*handler)(ecore_event_t* event);
};

constexpr method_row_t kNewRequestRows[] = {
    {"OPTIONS", sipua_msg_on_options}, {"NOTIFY", notify_out_of_dialog}, {"INFO", sipua_msg_on_info},
    {"UPDATE", answer_update},         {"MESSAGE", sipua_msg_on_message}, {"REGISTER", probe_answer},
    {"REFER", refer_out_of_call},
};

// The answer or failure of a MESSAGE, REFER or INFO this phone sent outside calls.
void report_outcome(ecore_event_t* event) {
    const core_message_t* request = event->request;
    if (is_method(request, "MESSAGE")) {
        // sipua_msg_on_message_answered passes the event on without looking at its response, so
        // the null test is made here.
        if (event->response != nullptr) sipua_msg_report_sms_result(event->response);
    } else if (is_method(request, "REFER")) {
        // Reached after a 2xx and after a final failure alike, so a refused REFER also leads to
        // this call.
        sipua_conf_send_next_refer(event);
    } else if (is_method(request, "INFO")) {
        sipua_info_out_of_dialog_result(event);
    }
}

// Needs the method and the Event value together, so an ordinary OPTIONS that times out is not
// taken for a keep-alive.
bool is_keep_alive_options(const core_message_t* request) {
    const char* value = sipua_util_get_header_value(request, "Event");
    return is_method(request, "OPTIONS") && value != nullptr && core_util_strcasecmp(value, "keep-alive") == 0;
}

}  // namespace

int sipua_msg_on_message_new(ecore_event_t* event) {
    // answer_update, answer_unknown and sipua_msg_on_options use the event unchecked, so this test
    // must stay ahead of the dispatch.
    if (event == nullptr || event->request == nullptr || event->request->method == nullptr) return 0;
    for (const method_row_t& row : kNewRequestRows)
        if (is_method(event->request, row.method)) return row.handler(event);
    return answer_unknown(event);
}

int sipua_msg_on_message_proceeding(ecore_event_t* /*event*/) { return 0; }
int sipua_msg_on_message_redirected(ecore_event_t* /*event*/) { return 0; }

int sipua_msg_on_options(ecore_event_t* event) {
    const ecore_context_t* context = ecore_context_get();
    // The check runs only with the rfc4475 option set; a non-zero result ends the handling before
    // the 200 is sent.
    if (context != nullptr && context->options.rfc4475 != 0 && sipua_rfc4475_check_options(event) != 0) return 0;
    ecore_options_send_answer(event->transaction_id, kOk, nullptr);
    return 0;
}

int sipua_msg_on_message_answered(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    report_outcome(event);
    return 0;
}

int sipua_msg_on_message_failure(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    const core_message_t* response = event->response;
    if (response == nullptr) {
        if (is_keep_alive_options(event->request)) sipua_reg_on_timeout(event);
        return 0;
    }
    const int status = response->status_code;
    // A challenge is answered once per realm (bounded); one that is not resent is the outcome.
    if ((status == kUnauthorized || status == kProxyAuthRequired) &&
        sipua_util_retry_with_auth(event->request, response) == 0)
        return 0;
    // A 401 whose retry returned non-zero falls through to here, while a 486 comes here directly;
    // both are reported. A status below 300 is ignored.
    if (status >= kMultipleChoices) report_outcome(event);
    return 0;
}
