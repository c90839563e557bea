// Random texts, the top Via, the default response, dialog-forming answers and the answer to a
// pending INVITE.
#include "stack/api/ecore_build.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"

namespace {

// Builds the stack's own answers to requests, and the random texts, Via and Contact that messages
// carry. ecore_answer_invite runs the longest path: it finds the pending INVITE transaction, has
// ecore_build_response_default copy the request's identifying headers, adds Record-Route and
// Contact for statuses 101 to 299, then queues the answer or hands it to the caller. Names and the
// public address come from the shared context, whose current transport may supply an address that
// replaces the local one. An answer that fails halfway is freed, not returned.
constexpr int kRandomTextSize = 33;

// The two method-specific phrases are tested first, since the library's own phrase for the status
// would otherwise win. The result is never NULL, and it is not allocated for the caller, who
// copies it.
const char* reason_of(int status, const core_message_t* request) {
    const char* method = request->method != nullptr ? request->method : "";
    if (status == 481 && core_util_strcasecmp(method, "NOTIFY") == 0) return "Subscription Does Not Exist";
    if (status == 202 && core_util_strcasecmp(method, "SUBSCRIBE") == 0) return "Accepted subscription";
    const char* phrase = core_message_default_reason(status);
    if (phrase != nullptr) return phrase;
    return status == 101 ? "Dialog Establishement" : "Unknown code";
}

bool has_tag(const core_to_t* to) {
    core_uri_param_t* tag = nullptr;
    return core_uri_param_get_by_name(&to->params, "tag", &tag) == 0;
}

int add_to_tag(core_to_t* to, const core_dialog_t* dialog) {
    const bool from_dialog = dialog != nullptr && dialog->local_tag != nullptr;
    char* value = from_dialog ? core_util_strdup(dialog->local_tag) : ecore_to_tag_new_random();
    char* name = core_util_strdup("tag");
    // Both texts are allocated before either is tested, so one branch covers both failures and
    // frees whichever one exists.
    if (name == nullptr || value == nullptr) {
        core_util_free(name);
        core_util_free(value);
        return CORE_NO_MEMORY;
    }
    return core_uri_param_add(&to->params, name, value);
}

// Stops at the first failure and leaves the answer partly filled; the caller then frees it as a
// whole.
int copy_headers(core_message_t* answer, int status, const core_dialog_t* dialog, const core_message_t* request) {
    int rc = 0;
    if (request->to != nullptr && (rc = core_to_clone(request->to, &answer->to)) != 0) return rc;
    // The tag goes on the answer's clone, so the request stays unchanged. A To that already has a
    // tag, as in a request within a dialog, keeps it, because a different tag would no longer
    // match that dialog.
    if (answer->to != nullptr && status != 100 && !has_tag(answer->to) && (rc = add_to_tag(answer->to, dialog)) != 0)
        return rc;
    if (request->from != nullptr && (rc = core_from_clone(request->from, &answer->from)) != 0) return rc;
    if ((rc = core_list_clone_as(&request->via_list, &answer->via_list, core_via_clone, core_via_free)) != 0) return rc;
    if (request->call_id != nullptr && (rc = core_call_id_clone(request->call_id, &answer->call_id)) != 0) return rc;
    if (request->cseq != nullptr && (rc = core_cseq_clone(request->cseq, &answer->cseq)) != 0) return rc;
    if (request->method != nullptr && core_util_strcasecmp(request->method, "SUBSCRIBE") == 0) {
        core_header_t* event = nullptr;
        // A negative lookup result means that there is no such header, and the && then keeps event
        // from being followed. A missing header and one without a value both end as "presence".
        const bool given = core_message_get_header_by_name(request, "Event", 0, &event) >= 0 && event->value != nullptr;
        if ((rc = core_message_set_header(answer, "Event", given ? event->value : "presence")) != 0) return rc;
    }
    const char* user_agent = ecore_context_get()->user_agent;
    if (user_agent != nullptr && (rc = core_message_set_header(answer, "User-Agent", user_agent)) != 0) return rc;
    return 0;
}

// An empty user name counts as none, so that ecore_complete_answer_establishing_dialog goes on to
// the To header instead of taking an empty text.
const char* user_of(const core_uri_t* uri) {
    return uri != nullptr && uri->username != nullptr && uri->username[0] != '\0' ? uri->username : nullptr;
}

// Any other state lets the answer through, so provisional answers can be sent while the
// transaction is outside these three.
bool is_answered(const core_transaction_t* tr) {
    return tr->state == IST_COMPLETED || tr->state == IST_CONFIRMED || tr->state == IST_TERMINATED;
}

char digit() { return static_cast<char>('0' + core_util_random_number() % 10); }

// Works in blocks of ten. The decimal digits of one random number choose the kind of each
// character by their value modulo 3 (0 digit, 1 small letter, 2 capital), and a further draw picks
// the character itself. For the number 472, the 4 and 7 give small letters, the 2 a capital, and
// the rest of the block becomes digits.
void fill_alnum(char* text, int length) {
    for (int start = 0; length - start > 1; start += 10) {
        char number[11];
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(core_util_random_number()));
        // Keeps the last place free for the closing digit: length 12 gives blocks of 10 and 1, and
        // place 11 is filled after the loop.
        const int count = std::min(10, length - start - 1);
        bool ended = false;
        for (int k = 0; k < count; ++k) {
            ended = ended || number[k] == '\0';
            // Past the end of the number the value is that of '\0' - '0', and -48 % 3 is 0, so
            // these places become digits. Once ended is set, number[k] is no longer read; the
            // bytes after the NUL were not written.
            const int c = ended ? -48 : number[k] - '0';
            const unsigned draw = static_cast<unsigned>(core_util_random_number());
            switch (c % 3) {
            case 0: text[start + k] = static_cast<char>('0' + draw % 10); break;
            case 1: text[start + k] = static_cast<char>('a' + draw % 26); break;
            default: text[start + k] = static_cast<char>('A' + draw % 26); break;
            }
        }
    }
    text[length - 1] = digit();
}

}  // namespace

void ecore_build_log_error(const char* text) { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s\n", text); }

void ecore_build_masquerade_contact(char* address, int address_size, char* port, int port_size) {
    address[0] = '\0';
    port[0] = '\0';
    ecore_transport_t* transport = ecore_context_get()->current_transport;
    if (transport == nullptr || transport->get_masquerade_contact == nullptr ||
        transport->get_masquerade_contact(address, address_size, port, port_size) != 0) {
        // A transport that reports failure may have written part of its texts, so both are emptied
        // again; callers look only at the first character to see whether there is an address or
        // port.
        address[0] = '\0';
        port[0] = '\0';
    }
}

int ecore_build_add_local_contact(core_message_t* message, const char* user, const char* local, int family,
                                  const char* transport, int size) {
    char masquerade[66];
    char port[11];
    ecore_build_masquerade_contact(masquerade, sizeof masquerade, port, sizeof port);
    // Serves as a plain character buffer of size bytes. It is longer than the URI as a rule, so
    // the text is passed on through c_str(), which ends at the first NUL.
    std::string contact(static_cast<size_t>(size), '\0');
    // An empty port text becomes 0 through atoi, which stands for no port in the Contact.
    if (sipua_util_build_uri(nullptr, user, masquerade[0] != '\0' ? masquerade : local, std::atoi(port), transport,
                             family, 1, &contact[0], size) != 0)
        return CORE_SYNTAX_ERROR;
    return core_message_set_contact(message, contact.c_str());
}

char* ecore_random_number_string() {
    auto* text = static_cast<char*>(core_util_malloc(kRandomTextSize));
    if (text != nullptr) ecore_random_number_to_buffer(text, kRandomTextSize);
    return text;
}

int ecore_random_number_to_buffer(char* buffer, int size) {
    // The text is cut to fit and still ends in a NUL: with size 4, the draw 12345 leaves "123".
    std::snprintf(buffer, static_cast<size_t>(size), "%u", static_cast<unsigned>(core_util_random_number()));
    return 0;
}

char* ecore_from_tag_new_random() { return ecore_random_number_string(); }

char* ecore_to_tag_new_random() { return ecore_random_number_string(); }

unsigned int ecore_via_branch_new_random() { return static_cast<unsigned>(core_util_random_number()); }

int ecore_build_response_default(core_message_t** response, core_dialog_t* dialog, int status,
                                 const core_message_t* request) {
    *response = nullptr;
    if (request == nullptr) return CORE_BAD_PARAMETER;
    core_message_t* answer = nullptr;
    if (core_message_init(&answer) != 0) return CORE_NO_MEMORY;
    char* version = core_util_strdup("SIP/2.0");
    char* reason = core_util_strdup(reason_of(status, request));
    // Both texts are handed to the answer before they are tested for NULL, so the failure path has
    // only the answer to free.
    core_message_set_version(answer, version);
    core_message_set_status_code(answer, status);
    core_message_set_reason_phrase(answer, reason);
    const int rc = version == nullptr || reason == nullptr ? -4 : copy_headers(answer, status, dialog, request);
    if (rc != 0) {
        core_message_free(answer);
        return rc;
    }
    *response = answer;
    return 0;
}

int ecore_complete_answer_establishing_dialog(core_message_t* answer, const core_message_t* request) {
    auto* via = core_list_get_as<core_via_t>(&request->via_list, 0);
    // The protocol of the top Via becomes the transport of the Contact below, so its absence is
    // reported before anything is added to the answer.
    if (via == nullptr || via->protocol == nullptr || via->protocol[0] == '\0') return CORE_SYNTAX_ERROR;
    // SIP has the caller take the dialog's route set from these headers in the answer; without
    // them its later requests would bypass the proxies that asked to stay on the path.
    int rc = core_list_clone_as(&request->record_route_list, &answer->record_route_list, core_from_clone,
                                core_from_free);
    if (rc != 0) return rc;
    int family = 0;
    char local[128] = "";
    if (sipua_util_get_local_ip(request, &family, local, sizeof local) != 0 || local[0] == '\0') {
        ecore_build_log_error("no default interface defined");
        return CORE_NO_NETWORK;
    }
    const char* user = user_of(request->req_uri);
    // The Contact names the user the request was addressed to; the To header is asked only when
    // the request-URI has none.
    if (user == nullptr && request->to != nullptr) user = user_of(request->to->url);
    return ecore_build_add_local_contact(answer, user, local, family, via->protocol, 1024);
}

int ecore_answer_invite(ecore_call_t* call, ecore_dialog_t* dialog, int status, core_message_t** answer, int send) {
    *answer = nullptr;
    core_transaction_t* tr = call != nullptr ? ecore_find_last_inc_invite(call, dialog) : nullptr;
    if (tr == nullptr || tr->orig_request == nullptr) {
        ecore_build_log_error("cannot find transaction to answer");
        return CORE_NOT_FOUND;
    }
    const bool success = status >= 200 && status <= 299;
    // Also protects the state change further down, which uses dialog->dialog untested. Other
    // statuses pass without an engine dialog, since the response builder accepts NULL and draws a
    // new To tag.
    if (success && dialog != nullptr && dialog->dialog == nullptr) {
        ecore_build_log_error("cannot answer this closed transaction");
        return CORE_WRONG_STATE;
    }
    if (is_answered(tr)) {
        ecore_build_log_error("transaction already answered");
        return CORE_WRONG_STATE;
    }
    core_message_t* response = nullptr;
    int rc = ecore_build_response_default(&response, dialog != nullptr ? dialog->dialog : nullptr, status,
                                          tr->orig_request);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "ERROR: Could not create response for invite\n");
        return rc;
    }
    // For example, 180 and 200 get Record-Route and Contact, while 100 and 486 go out without
    // them.
    if (status >= 101 && status <= 299 && (rc = ecore_complete_answer_establishing_dialog(response, tr->orig_request)) != 0) {
        core_message_free(response);
        return rc;
    }
    // On this path the dialog is left as it is: neither the 200 record nor the confirmed state is
    // set for the caller.
    if (send != 1) {
        *answer = response;
        return 0;
    }
    if (success && dialog != nullptr) {
        // Done while the response is still held here; once queued it belongs to the transaction
        // and is not touched again.
        ecore_dialog_set_200ok(dialog, response);
        core_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
    }
    ecore_queue_answer(tr, response);
    // Comes after the queueing, so that the woken loop finds the answer waiting.
    ecore_wakeup();
    return 0;
}
char* ecore_random_alnum_string(int length) {
    if (length <= 0) return nullptr;
    auto* text = static_cast<char*>(core_util_malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) return nullptr;
    // Draws the whole text again until it holds a digit from 1 to 9. With length 1 the only
    // character is the closing digit, so just a 0 is redrawn.
    do {
        std::memset(text, 0, static_cast<size_t>(length) + 1);
        fill_alnum(text, length);
    } while (std::strpbrk(text, "123456789") == nullptr);
    return text;
}

int ecore_request_add_via(core_message_t* request, const char* /*transport*/, const char* local, int family) {
    if (request == nullptr) return CORE_BAD_PARAMETER;
    // The Call-ID is required even when local is given, though its host is used only without
    // local.
    if (request->call_id == nullptr) return CORE_SYNTAX_ERROR;
    const char* host = local != nullptr ? local : request->call_id->host;
    if (host == nullptr) return CORE_SYNTAX_ERROR;
    char masquerade[66];
    char port[11];
    ecore_build_masquerade_contact(masquerade, sizeof masquerade, port, sizeof port);
    // Replaces the host only after one was found, so a masquerade address alone does not make up
    // for a missing local and Call-ID host.
    if (masquerade[0] != '\0') host = masquerade;
    const char* shown_port = port[0] != '\0' ? port : CORE_SIP_DEFAULT_PORT_TEXT;
    const char* name = ecore_context_get()->transport_name;
    const unsigned branch = ecore_via_branch_new_random();
    char via[200];
    // An IPv6 host needs brackets to set its colons apart from the port's, and this form carries
    // no rport. The prefix z9hG4bK marks a branch made by the RFC 3261 rules; a draw of 12345
    // gives "branch=z9hG4bK12345".
    if (family == AF_INET6)
        std::snprintf(via, sizeof via, "SIP/2.0/%s [%s]:%s;branch=z9hG4bK%u", name, host, shown_port, branch);
    else if (ecore_context_get()->options.rport != 0)
        std::snprintf(via, sizeof via, "SIP/2.0/%s %s:%s;rport;branch=z9hG4bK%u", name, host, shown_port, branch);
    else
        std::snprintf(via, sizeof via, "SIP/2.0/%s %s:%s;branch=z9hG4bK%u", name, host, shown_port, branch);
    return core_message_set_via(request, via);
}

