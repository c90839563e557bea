// Requests the stack builds: out of a dialog (with REGISTER and PUBLISH), within a dialog (with
// BYE), CANCEL, and the Contact of a dialog-forming request.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"

namespace {

// Returned both when the context has no current transport and when local_address finds nothing, so
// a caller sees one code for either cause.
constexpr int kNoNetwork = -10;

bool has_transport() { return ecore_context_get()->current_transport != nullptr; }

bool same_text(const char* a, const char* b) { return core_util_strcasecmp(a, b) == 0; }

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The result points into the header's own URI and lives only as long as that header. A missing
// header, a missing URI and an empty user all come back as nullptr, so callers test one value.
const char* user_of(const core_from_t* header) {
    return header != nullptr && header->url != nullptr && !empty(header->url->username) ? header->url->username
                                                                                          : nullptr;
}

// The account's address family and local address; false when there is none.
bool local_address(const core_message_t* message, int* family, char* local, int size) {
    local[0] = '\0';
    return sipua_util_get_local_ip(message, family, local, size) == 0 && local[0] != '\0';
}

// A new message with the start line of a request; -4 when memory runs out.
int new_request(core_message_t** message, const char* method) {
    *message = nullptr;
    // The setters below take over the duplicated strings, so once they are attached
    // core_message_free releases them together with the message.
    if (core_message_init(message) != 0) return CORE_NO_MEMORY;
    char* version = core_util_strdup("SIP/2.0");
    char* name = core_util_strdup(method);
    core_message_set_version(*message, version);
    core_message_set_method(*message, name);
    if (version != nullptr && name != nullptr) return 0;
    core_message_free(*message);
    *message = nullptr;
    return CORE_NO_MEMORY;
}

// Hands a built request to the caller, or frees it when building failed.
int finish(core_message_t* made, int rc, core_message_t** request) {
    // The caller's pointer is written on success alone. On failure the half-built message is freed
    // here, which is why the fill functions can return at any step without cleaning up the
    // request.
    if (rc != 0) {
        core_message_free(made);
        return rc;
    }
    *request = made;
    return 0;
}

// The request gets its own clone because it is freed independently of the dialog, header or INVITE
// that lends the URI.
int set_req_uri_copy(core_message_t* request, const core_uri_t* uri) {
    core_uri_t* copy = nullptr;
    const int rc = core_uri_clone(uri, &copy);
    if (rc == 0) core_message_set_req_uri(request, copy);
    return rc;
}

// Appends at the end, so copying a list node by node keeps its order. Until the list has accepted
// the clone it still belongs to this function and must be freed here.
int add_route_copy(core_message_t* request, const core_route_t* route) {
    core_route_t* copy = nullptr;
    int rc = core_from_clone(route, &copy);
    if (rc == 0 && core_list_add(&request->route_list, copy, -1) < 0) {
        core_route_free(copy);
        rc = -4;
    }
    return rc;
}

// A route without a URI counts as strict. The lr parameter counts by its presence, whatever its
// value.
bool loose_routing(const core_route_t* route) {
    core_uri_param_t* lr = nullptr;
    return route->url != nullptr && core_uri_param_get_by_name(&route->url->params, "lr", &lr) == 0;
}

// Takes the headers embedded in the URI out of it and adds them, in order, as generic headers;
// those the request sets itself are dropped, also in their compact forms, and so is a
// Content-Length, which the writer computes: a target from the network must not frame the message.
int move_uri_headers(core_message_t* request, core_uri_t* uri) {
    static const char* const kOwnHeaders[] = {"from", "f", "to",      "t", "call-id",        "i", "cseq",
                                              "via",  "v", "contact", "m", "content-length", "l"};
    int rc = 0;
    // For "sip:100@host?Subject=hi&From=x" the loop adds "Subject: hi" and skips From. A header
    // without a value is added with empty text, and the first failure ends the loop.
    for (core_list_node_t* node = uri->headers.first; node != nullptr && rc == 0; node = node->next) {
        const auto* header = static_cast<const core_uri_param_t*>(node->element);
        bool own = header->name == nullptr;
        for (const char* name : kOwnHeaders) own = own || same_text(header->name, name);
        if (!own) rc = core_message_set_header(request, header->name, header->value != nullptr ? header->value : "");
    }
    // The list is emptied even after a failure. On success the To URI has lost its header part
    // before set_target copies it into the Request-URI, where SIP does not allow embedded headers.
    core_uri_param_free_list(&uri->headers);
    return rc;
}

// Request-URI and Route of a request outside a dialog sent over the route.
int apply_route(core_message_t* request, const char* to, const char* route) {
    core_route_t* parsed = nullptr;
    if (core_route_init(&parsed) != 0) return CORE_NO_MEMORY;
    int rc = core_route_parse(parsed, route);
    // A route can parse without yielding a URI, and both branches below need one.
    if (rc == 0 && parsed->url == nullptr) rc = -5;
    if (rc == 0 && loose_routing(parsed)) {
        // Loose routing: the Request-URI stays the target, and the parsed route goes to the front
        // of the route list. The list then owns it, hence the early return that skips the free at
        // the end.
        rc = set_req_uri_copy(request, request->to->url);
        if (rc == 0 && core_list_add(&request->route_list, parsed, 0) >= 0) return 0;
        if (rc == 0) rc = -4;
    } else if (rc == 0) {
        // Strict routing: the route is the next hop itself and the target travels as the Route.
        core_message_set_req_uri(request, parsed->url);
        // The URI now belongs to the request. Clearing the pointer keeps core_route_free below
        // from freeing it a second time.
        parsed->url = nullptr;
        rc = core_message_set_route(request, to);
    }
    core_route_free(parsed);
    return rc;
}

// The To header is set first because the Request-URI is derived from its parsed URI. With
// "sip:100@host" and no route, both carry that URI; with a route, apply_route decides which of the
// two becomes the Request-URI.
int set_target(core_message_t* request, const char* to, const char* route) {
    const int rc = to != nullptr ? core_message_set_to(request, to) : -2;
    if (rc != 0 || request->to == nullptr || request->to->url == nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "ERROR: callee address does not seems to be a sipurl: %s\n",
                  to != nullptr ? to : "");
        return rc != 0 ? rc : CORE_SYNTAX_ERROR;
    }
    if (const int moved = move_uri_headers(request, request->to->url)) return moved;
    if (!empty(route)) return apply_route(request, to, route);
    return set_req_uri_copy(request, request->to->url);
}

// In a REGISTER the Request-URI names the registrar, while To names the address being registered,
// so To is built from the From text. The URI is owned here until core_message_set_req_uri takes
// it, hence the free on a parse error.
int set_registrar(core_message_t* request, const char* from, const char* registrar) {
    core_uri_t* uri = nullptr;
    if (core_uri_init(&uri) != 0) return CORE_NO_MEMORY;
    int rc = registrar != nullptr ? core_uri_parse(uri, registrar) : -2;
    if (rc != 0) {
        core_uri_free(uri);
        return rc;
    }
    core_message_set_req_uri(request, uri);
    return core_message_set_to(request, from);
}

// Each request built out of a dialog gets a fresh random From tag, which SIP uses with the Call-ID
// and the To tag to identify a dialog. Both strings are allocated before either is attached, so
// running out of memory leaves no half-made parameter.
int set_from(core_message_t* request, const char* from) {
    const int rc = from != nullptr ? core_message_set_from(request, from) : -5;
    if (rc != 0) return rc;
    if (request->from == nullptr) return CORE_SYNTAX_ERROR;
    char* name = core_util_strdup("tag");
    char* value = ecore_from_tag_new_random();
    if (name == nullptr || value == nullptr) {
        core_util_free(name);
        core_util_free(value);
        return CORE_NO_MEMORY;
    }
    return core_uri_param_add(&request->from->params, name, value);
}

// "number@local" (the number alone with CallIDNoIPAddr); the number is ten letters and digits
// with CallIDType 1, else a random number text.
int set_new_call_id(core_message_t* request, const char* local) {
    char* number = sipua_cfg_get_callid_type() == 1 ? ecore_random_alnum_string(10) : nullptr;
    // Covers two cases: a type other than 1, and type 1 when the letter-and-digit string could not
    // be made.
    if (number == nullptr) number = ecore_random_number_string();
    if (number == nullptr) return CORE_NO_MEMORY;
    std::string text = number;
    core_util_free(number);
    if (sipua_cfg_get_callid_no_ipaddr() == 0) text += std::string("@") + local;
    return core_message_set_call_id(request, text.c_str());
}

// The buffer fits the longest result: 11 characters for the lowest int, a space, 50 of the method
// and the terminator make 63 of 64. Number 1 with INVITE gives "1 INVITE".
int set_cseq(core_message_t* request, int number, const char* method) {
    char text[64];
    std::snprintf(text, sizeof text, "%i %.50s", number, method);
    return core_message_set_cseq(request, text);
}

// Without a configured user agent the header is left out and the call still counts as a success.
int add_user_agent(core_message_t* request) {
    const char* user_agent = ecore_context_get()->user_agent;
    return user_agent != nullptr ? core_message_set_header(request, "User-Agent", user_agent) : 0;
}

// The steps depend on each other: the target and From come first, then the local address, which
// both the Call-ID and the Via need. Any failure returns at once and leaves the partly filled
// request for finish to free.
int fill_out_of_dialog(core_message_t* request, const char* method, const char* to, const char* from,
                       const char* route) {
    const bool registering = same_text(method, "REGISTER");
    // The route argument has two meanings: for REGISTER it is the registrar's URI, for other
    // methods the optional first hop.
    int rc = registering ? set_registrar(request, from, route) : set_target(request, to, route);
    if (rc != 0 || (rc = set_from(request, from)) != 0) return rc;
    int family = 0;
    char local[128];
    if (!local_address(request, &family, local, sizeof local)) {
        ecore_build_log_error("generate dialog: no default interface defined");
        return kNoNetwork;
    }
    if ((rc = set_new_call_id(request, local)) != 0) return rc;
    // A request outside a dialog starts its own numbering, so the CSeq number is 1 here. Requests
    // within a dialog count on from local_cseq instead.
    if ((rc = set_cseq(request, 1, method)) != 0) return rc;
    if ((rc = ecore_request_add_via(request, nullptr, local, family)) != 0) return rc;
    if ((rc = core_message_set_header(request, "Max-Forwards", "70")) != 0) return rc;
    if (same_text(method, "OPTIONS") && (rc = core_message_set_accept(request, "application/sdp")) != 0) return rc;
    if ((rc = add_user_agent(request)) != 0) return rc;
    // The registrar is no route: a REGISTER never follows the stored Service-Route.
    if (!registering && empty(route) && (rc = sipua_util_add_service_route(request)) != 0) return rc;
    return sipua_util_add_proxy_require(request);
}

// Runs on a request that fill_out_of_dialog has already completed and adds what only a REGISTER
// needs: Contact, Expires and an empty body length.
int fill_register(core_message_t* request, const char* transport, const char* contact, int expires) {
    int family = 0;
    char local[128];
    if (!local_address(request, &family, local, sizeof local)) {
        ecore_build_log_error("generate register: no default interface defined");
        return kNoNetwork;
    }
    char built[256];
    // A caller's Contact is used as it is. Otherwise one is built from the user in From, the local
    // address and the port text from ecore_build_masquerade_contact; the buffer is declared
    // outside this block because contact still points to it afterwards.
    if (empty(contact)) {
        char masquerade[66];
        char port[11];
        ecore_build_masquerade_contact(masquerade, sizeof masquerade, port, sizeof port);
        if (sipua_util_build_uri(nullptr, user_of(request->from), local, std::atoi(port), transport, family, 1, built,
                                 sizeof built) != 0)
            return CORE_SYNTAX_ERROR;
        contact = built;
    }
    int rc = core_message_set_contact(request, contact);
    char value[16];
    std::snprintf(value, sizeof value, "%i", expires);
    // The number is written as given. In SIP an Expires of 0 asks the registrar to remove the
    // binding, so zero must not be treated as missing.
    if (rc == 0) rc = core_message_set_header(request, "Expires", value);
    if (rc == 0) rc = core_message_set_content_length(request, "0");
    return rc;
}

// Builds the request from the dialog's stored state. To comes from the remote party and From from
// the local one, whichever side sent the first INVITE, and their clones carry the tags held in the
// dialog.
int fill_within_dialog(core_message_t* request, const char* method, core_dialog_t* dialog) {
    if (dialog->remote_contact_uri == nullptr || dialog->remote_contact_uri->url == nullptr) return CORE_SYNTAX_ERROR;
    int rc = ecore_dialog_fill_route_set(dialog, request);
    if (rc != 0 || (rc = core_to_clone(dialog->remote_uri, &request->to)) != 0) return rc;
    if ((rc = core_from_clone(dialog->local_uri, &request->from)) != 0) return rc;
    if ((rc = core_message_set_call_id(request, dialog->call_id)) != 0) return rc;
    // An ACK belongs to its INVITE's transaction and repeats its number.
    if (!same_text(method, "ACK")) ++dialog->local_cseq;
    // With local_cseq at 1, a BYE raises it to 2 and is sent as "2 BYE". The counter stays raised
    // if a later step fails; SIP needs the numbers to increase, not to be free of gaps.
    if ((rc = set_cseq(request, dialog->local_cseq, method)) != 0) return rc;
    if ((rc = core_message_set_header(request, "Max-Forwards", "70")) != 0) return rc;
    int family = 0;
    char local[128];
    if (!local_address(request, &family, local, sizeof local)) {
        ecore_build_log_error("build dialog: no default interface defined");
        return kNoNetwork;
    }
    if ((rc = ecore_request_add_via(request, nullptr, local, family)) != 0) return rc;
    // The user in the Contact that answered the dialog is preferred, so the peer keeps seeing the
    // same user part. The local URI's user is the fallback.
    const char* user = user_of(dialog->answer_contact);
    if (user == nullptr) user = user_of(dialog->local_uri);
    if ((rc = ecore_build_add_local_contact(request, user, local, family, ecore_context_get()->transport_name, 200)) != 0)
        return rc;
    if (same_text(method, "OPTIONS") && (rc = core_message_set_accept(request, "application/sdp")) != 0) return rc;
    if ((rc = sipua_util_add_proxy_require(request)) != 0) return rc;
    request->app_flag = 1;
    return add_user_agent(request);
}

// SIP matches a CANCEL to its INVITE by identical fields, so the Request-URI, To, From, Call-ID
// and CSeq number are cloned and not generated. No local address is looked up, because the Via is
// a copy too.
int fill_cancel(core_message_t* request, const core_message_t* invite) {
    int rc = core_uri_clone(invite->req_uri, &request->req_uri);
    if (rc != 0 || (rc = core_to_clone(invite->to, &request->to)) != 0) return rc;
    if ((rc = core_from_clone(invite->from, &request->from)) != 0) return rc;
    if ((rc = core_call_id_clone(invite->call_id, &request->call_id)) != 0) return rc;
    if ((rc = core_cseq_clone(invite->cseq, &request->cseq)) != 0) return rc;
    char* method = core_util_strdup("CANCEL");
    if (method == nullptr) return CORE_NO_MEMORY;
    // The cloned CSeq still says INVITE. Its number stays and only the method is replaced, so "1
    // INVITE" becomes "1 CANCEL"; the old text is freed first because the new pointer takes its
    // place.
    core_util_free(request->cseq->method);
    core_cseq_set_method(request->cseq, method);
    // Only the top Via is copied. It carries the branch by which the next hop finds the INVITE
    // transaction, so a newly generated Via would match nothing.
    auto* top = core_list_get_as<core_via_t>(&invite->via_list, 0);
    core_via_t* via = nullptr;
    if ((rc = core_via_clone(top, &via)) != 0) return rc;
    if (core_list_add(&request->via_list, via, -1) < 0) {
        core_via_free(via);
        return CORE_NO_MEMORY;
    }
    // The CANCEL has to take the same path as the INVITE, so its Route entries are repeated in the
    // same order.
    for (core_list_node_t* node = invite->route_list.first; node != nullptr && rc == 0; node = node->next)
        rc = add_route_copy(request, static_cast<const core_route_t*>(node->element));
    if (rc != 0 || (rc = core_message_set_header(request, "Max-Forwards", "70")) != 0) return rc;
    return add_user_agent(request);
}

}  // namespace

// Needs a request that already has a Via with a protocol, so it must run after
// ecore_request_add_via.
int ecore_dialog_add_contact(core_message_t* request, const core_message_t* answer) {
    if (!has_transport()) return kNoNetwork;
    if (request == nullptr) return CORE_BAD_PARAMETER;
    auto* via = core_list_get_as<core_via_t>(&request->via_list, 0);
    if (via == nullptr || empty(via->protocol)) {
        ecore_build_log_error("missing via header");
        return CORE_SYNTAX_ERROR;
    }
    // The local party depends on the direction: with an answer it is the answer's To, without one
    // it is the sender in the request's From.
    const core_from_t* party = answer != nullptr ? answer->to : request->from;
    if (party == nullptr || party->url == nullptr) return CORE_SYNTAX_ERROR;
    int family = 0;
    char local[128];
    if (!local_address(request, &family, local, sizeof local)) {
        ecore_build_log_error("dialog build contact: no default interface defined");
        return kNoNetwork;
    }
    return ecore_build_add_local_contact(request, user_of(party), local, family, ecore_context_get()->transport_name, 256);
}

// On success the caller owns the new message; on failure the pointer is null and nothing is left
// to free. The transport argument is not used here.
int ecore_generate_request_out_of_dialog(core_message_t** request, const char* method, const char* to,
                                         const char* /*transport*/, const char* from, const char* route) {
    *request = nullptr;
    if (!has_transport()) return kNoNetwork;
    if (method == nullptr) return CORE_BAD_PARAMETER;
    core_message_t* made = nullptr;
    const int rc = new_request(&made, method);
    if (rc != 0) return rc;
    return finish(made, fill_out_of_dialog(made, method, to, from, route), request);
}

int ecore_generate_register(ecore_reg_t* /*registration*/, core_message_t** request, const char* transport,
                            const char* from, const char* registrar, const char* contact, int expires) {
    core_message_t* made = nullptr;
    // The registrar goes in the route position, where fill_out_of_dialog reads it for REGISTER.
    // The message stays in a local pointer until the Contact and Expires are in place, so the
    // caller never receives a REGISTER without them.
    const int rc = ecore_generate_request_out_of_dialog(&made, "REGISTER", nullptr, transport, from, registrar);
    *request = nullptr;
    if (rc != 0) return rc;
    return finish(made, fill_register(made, transport, contact, expires), request);
}

int ecore_generate_publish(core_message_t** request, const char* to, const char* from, const char* route) {
    *request = nullptr;
    if (empty(to)) return CORE_BAD_PARAMETER;
    // An empty route is passed on as none. The "UDP" argument has no effect, because the called
    // function ignores its transport.
    return ecore_generate_request_out_of_dialog(request, "PUBLISH", to, "UDP", from, empty(route) ? nullptr : route);
}

// Sets the Request-URI and the Route headers together. With target T and routes R1, R2: if R1 has
// lr, the Request-URI is T and the Routes are R1, R2; if not, the Request-URI is R1 and the Routes
// are R2, T. With no routes the Request-URI is T alone.
int ecore_dialog_fill_route_set(core_dialog_t* dialog, core_message_t* request) {
    if (dialog == nullptr || request == nullptr) return CORE_BAD_PARAMETER;
    const core_contact_t* target = dialog->remote_contact_uri;
    if (target == nullptr || target->url == nullptr) return CORE_SYNTAX_ERROR;
    auto* first = core_list_get_as<core_route_t>(&dialog->route_set, 0);
    if (first == nullptr) return set_req_uri_copy(request, target->url);
    const bool loose = loose_routing(first);
    int rc = set_req_uri_copy(request, loose ? target->url : first->url);
    // Under strict routing the first entry has already become the Request-URI, so copying starts
    // at the second one.
    core_list_node_t* node = loose ? dialog->route_set.first : dialog->route_set.first->next;
    for (; node != nullptr && rc == 0; node = node->next)
        rc = add_route_copy(request, static_cast<const core_route_t*>(node->element));
    if (rc != 0 || loose) return rc;
    // Strict routing: the first route is the next hop and the remote target goes last.
    char* uri = nullptr;
    if ((rc = core_uri_to_str(target->url, &uri)) != 0) return rc;
    // The angle brackets keep the URI's own parameters inside the URI; without them they would be
    // read as parameters of the Route header.
    const std::string route = std::string("<") + uri + ">";
    core_util_free(uri);
    return core_message_set_route(request, route.c_str());
}

// The dialog is changed as well as read: each method but ACK advances its local_cseq. Build a
// request only when it is meant to be sent.
int ecore_generate_request_within_dialog(core_message_t** request, const char* method, core_dialog_t* dialog,
                                         const char* /*transport*/) {
    *request = nullptr;
    if (dialog == nullptr || method == nullptr) return CORE_BAD_PARAMETER;
    if (!has_transport()) return kNoNetwork;
    core_message_t* made = nullptr;
    const int rc = new_request(&made, method);
    if (rc != 0) return rc;
    return finish(made, fill_within_dialog(made, method, dialog), request);
}

int ecore_generate_bye(core_message_t** request, core_dialog_t* dialog, const char* transport) {
    return ecore_generate_request_within_dialog(request, "BYE", dialog, transport);
}

// Needs neither a transport nor a dialog, since what identifies the request comes from the INVITE.
// That INVITE is only read and stays with the caller.
int ecore_generate_cancel(core_message_t** request, const core_message_t* invite) {
    *request = nullptr;
    if (invite == nullptr) return CORE_BAD_PARAMETER;
    core_message_t* made = nullptr;
    const int rc = new_request(&made, "CANCEL");
    if (rc != 0) return rc;
    return finish(made, fill_cancel(made, invite), request);
}
