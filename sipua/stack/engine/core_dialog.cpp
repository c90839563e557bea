// Core dialog: creation for both sides, updates and the match of the peer's requests.
#include "stack/engine/core_dialog.h"

#include <cstring>
#include <new>

#include "msg/from.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_account.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"

namespace {

// Value of the header's "tag" parameter, or NULL when it has none with a value.
const char* tag_of(const core_from_t* header) {
    // A missing tag and a tag without a value both give NULL here; has_tag_param tells the two
    // apart. The text belongs to the header, so a caller that keeps it must copy it.
    core_uri_param_t* tag = nullptr;
    if (core_uri_param_get_by_name(&header->params, "tag", &tag) != 0) return nullptr;
    return tag->value;
}

// True for a tag without a value as well. core_dialog_match_as_uas needs this, as it treats a
// valueless tag as a mismatch but a missing one as an error when the remote tag is known.
bool has_tag_param(const core_from_t* header) {
    core_uri_param_t* tag = nullptr;
    return core_uri_param_get_by_name(&header->params, "tag", &tag) == 0;
}

// Replaces a header copy with a fresh clone; the old one stays on error.
int replace_copy(core_from_t** field, const core_from_t* header) {
    core_from_t* copy = nullptr;
    int rc = core_from_clone(header, &copy);
    if (rc != 0) return rc;
    core_from_free(*field);
    *field = copy;
    return 0;
}

void free_route_set(core_list_t* routes) { core_list_free_as<core_from_t>(routes, core_from_free); }

// Adds copies of the message's Record-Routes: appended in order, or each at the front.
int copy_record_routes(core_list_t* routes, const core_message_t* message, bool in_order) {
    // Inserting each copy at the front reverses the order: A, B, C in the message become C, B, A
    // in the route set.
    for (core_list_node_t* node = message->record_route_list.first; node != nullptr; node = node->next) {
        core_from_t* copy = nullptr;
        int rc = core_from_clone(static_cast<const core_from_t*>(node->element), &copy);
        if (rc != 0) return rc;
        // A copy the list did not take is still owned here and must be freed. Copies added earlier
        // stay in the list for the caller to release.
        if (core_list_add(routes, copy, in_order ? -1 : 0) < 0) {
            core_from_free(copy);
            return CORE_NO_MEMORY;
        }
    }
    return 0;
}

// The message must have a CSeq header; the callers test for it first.
int cseq_number(const core_message_t* message) { return core_util_atoi(message->cseq->number); }

core_contact_t* first_contact(const core_message_t* message) {
    return core_list_get_as<core_contact_t>(&message->contact_list, 0);
}

// A status code of 0 is what marks a message as a request.
bool is_invite_request(const core_message_t* message) {
    return message->status_code == 0 && message->method != nullptr && std::strcmp(message->method, "INVITE") == 0;
}

// The parts of a dialog taken from the creating message m, with the local and remote headers
// and the message whose Contact becomes the remote target.
int fill_dialog(core_dialog_t* dialog, const core_message_t* m, const core_from_t* local, const core_from_t* remote,
                const core_message_t* contact_source, bool request_given) {
    // An error return leaves the fields filled so far in the dialog. create_dialog then releases
    // them through core_dialog_free, so a field must hold either NULL or something the dialog owns
    // at each return.
    int rc = core_call_id_to_str(m->call_id, &dialog->call_id);
    if (rc != 0) return rc;
    // The own tag is required, since without it the dialog cannot be identified. A missing remote
    // tag is accepted, because core_dialog_update_tag_as_uac can supply it later.
    const char* local_tag = tag_of(local);
    if (local_tag == nullptr) return CORE_SYNTAX_ERROR;
    if ((dialog->local_tag = core_util_strdup(local_tag)) == nullptr) return CORE_NO_MEMORY;
    if (!core_util_copy_optional(tag_of(remote), &dialog->remote_tag)) return CORE_NO_MEMORY;
    // A dialog built for the called side or from a peer's request takes the Record-Routes in
    // message order. One built by the caller from a response needs them reversed, so that its
    // requests visit the nearest proxy first.
    if ((rc = copy_record_routes(&dialog->route_set, m, request_given)) != 0) return rc;
    // In a response to an own request this is the own number.
    // core_dialog_init_as_uac_with_remote_request replaces it afterwards, because there the number
    // read is the peer's.
    dialog->local_cseq = cseq_number(m);
    if ((rc = core_from_clone(remote, &dialog->remote_uri)) != 0) return rc;
    if ((rc = core_to_clone(local, &dialog->local_uri)) != 0) return rc;
    // The contact source is the peer's message, which for the called side is the request and not
    // m, its own response. Without a Contact the remote party's header stands in, so in-dialog
    // requests still have a target.
    if (const core_contact_t* contact = first_contact(contact_source)) {
        rc = core_contact_clone(contact, &dialog->remote_contact_uri);
    } else {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING,
                  "Remote UA is not compliant: missing a contact in remote message!\n");
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "Use From Header as dialog's remote contact!\n");
        rc = core_from_clone(remote, &dialog->remote_contact_uri);
    }
    if (rc != 0) return rc;
    // Only creators that pass an INVITE request as contact source get here. For the called side m
    // is the response, so this keeps the Contact of its own answer; a dialog made from a response
    // leaves the field NULL.
    if (is_invite_request(contact_source) && first_contact(m) != nullptr)
        rc = core_contact_clone(first_contact(m), &dialog->answer_contact);
    return rc;
}

int create_dialog(core_dialog_t** out, const core_message_t* m, const core_from_t* local, const core_from_t* remote,
                  const core_message_t* contact_source, bool request_given) {
    *out = nullptr;
    // A missing message is a bad parameter, while a message without the headers a dialog needs is
    // a syntax error.
    if (m == nullptr) return CORE_BAD_PARAMETER;
    if (m->cseq == nullptr || local == nullptr || remote == nullptr) return CORE_SYNTAX_ERROR;
    void* block = core_util_malloc(sizeof(core_dialog_t));
    if (block == nullptr) return CORE_NO_MEMORY;
    // Clearing the whole block first lets core_dialog_free release a dialog that was filled only
    // in part.
    auto* dialog = new (block) core_dialog_t{};
    core_list_init(&dialog->route_set);
    // A request has status code 0 and therefore starts as early; the creator that works from a
    // peer's request sets the confirmed state itself.
    dialog->state = m->status_code >= 200 && m->status_code <= 299 ? DIALOG_CONFIRMED : DIALOG_EARLY;
    int rc = fill_dialog(dialog, m, local, remote, contact_source, request_given);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "Could not establish dialog!\n");
        core_dialog_free(dialog);
        return rc;
    }
    *out = dialog;
    return 0;
}

// True when the request's From user is the account's own user name (ignoring case).
bool from_is_own_account(const core_message_t* request) {
    const char* own = ecore_account_user_name();
    const core_uri_t* uri = request->from != nullptr ? request->from->url : nullptr;
    return own != nullptr && uri != nullptr && uri->username != nullptr && core_util_strcasecmp(uri->username, own) == 0;
}

// Fallback for when tags cannot decide. The request comes from the peer, so its From is compared
// with the remote URI and its To with the local one.
int match_by_uris(const core_dialog_t* dialog, const core_message_t* request) {
    return core_from_compare(dialog->remote_uri, request->from) == 0 &&
                   core_from_compare(dialog->local_uri, request->to) == 0
               ? 0
               : -1;
}

}  // namespace

int core_dialog_init_as_uac(core_dialog_t** dialog, const core_message_t* response) {
    if (dialog == nullptr) return CORE_BAD_PARAMETER;
    // In a response to an own request, From is still the own side and To the peer. With a NULL
    // response both stay NULL and create_dialog reports the bad parameter.
    const core_from_t* local = response != nullptr ? response->from : nullptr;
    const core_from_t* remote = response != nullptr ? response->to : nullptr;
    int rc = create_dialog(dialog, response, local, remote, response, false);
    if (rc != 0) return rc;
    (*dialog)->type = CORE_DIALOG_CALLER;
    (*dialog)->remote_cseq = -1;
    return 0;
}

int core_dialog_init_as_uac_with_remote_request(core_dialog_t** dialog, const core_message_t* request,
                                                int local_cseq) {
    if (dialog == nullptr) return CORE_BAD_PARAMETER;
    *dialog = nullptr;
    if (request == nullptr || request->cseq == nullptr) return CORE_BAD_PARAMETER;
    // Normally the sender in From is the peer and To is the own side. When From carries the
    // account's own user name the roles are exchanged, so that the own party still ends up as
    // local.
    bool swap = from_is_own_account(request);
    const core_from_t* local = swap ? request->from : request->to;
    const core_from_t* remote = swap ? request->to : request->from;
    // The request serves both as creating message and as contact source. The state and local CSeq
    // that create_dialog derives from it do not fit this case and are overwritten below.
    int rc = create_dialog(dialog, request, local, remote, request, true);
    if (rc != 0) return rc;
    (*dialog)->type = CORE_DIALOG_CALLER;
    (*dialog)->state = DIALOG_CONFIRMED;
    (*dialog)->local_cseq = local_cseq;
    (*dialog)->remote_cseq = cseq_number(request);
    return 0;
}

int core_dialog_init_as_uas(core_dialog_t** dialog, const core_message_t* request, const core_message_t* response) {
    if (dialog == nullptr) return CORE_BAD_PARAMETER;
    *dialog = nullptr;
    if (response == nullptr || request == nullptr) return CORE_BAD_PARAMETER;
    if (response->cseq == nullptr) return CORE_SYNTAX_ERROR;
    // The called side is the To of its own response and the peer is the From. The response
    // supplies tags, route set and CSeq, while the remote target comes from the Contact of the
    // request.
    int rc = create_dialog(dialog, response, response->to, response->from, request, true);
    if (rc != 0) return rc;
    (*dialog)->type = CORE_DIALOG_CALLEE;
    (*dialog)->remote_cseq = cseq_number(response);
    return 0;
}

// Also releases a dialog that creation left half filled, so a new owned field has to be added here
// as well.
int core_dialog_free(core_dialog_t* dialog) {
    if (dialog == nullptr) return 0;
    core_util_free(dialog->call_id);
    core_util_free(dialog->local_tag);
    core_util_free(dialog->remote_tag);
    free_route_set(&dialog->route_set);
    core_from_free(dialog->remote_uri);
    core_to_free(dialog->local_uri);
    core_contact_free(dialog->remote_contact_uri);
    core_contact_free(dialog->answer_contact);
    core_util_free(dialog);
    return 0;
}

void core_dialog_set_state(core_dialog_t* dialog, int state) {
    if (dialog != nullptr) dialog->state = state;
}

int core_dialog_update_route_set_as_uac(core_dialog_t* dialog, const core_message_t* response) {
    if (dialog == nullptr || response == nullptr) return CORE_BAD_PARAMETER;
    // The remote target follows each response that has a Contact, whatever the state; the route
    // set below is replaced only while the dialog is early.
    if (const core_contact_t* contact = first_contact(response)) {
        int rc = replace_copy(&dialog->remote_contact_uri, contact);
        if (rc != 0) return rc;
    } else {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "missing a contact in response!\n");
    }
    // This must come before the state change below: the 2xx that confirms an early dialog still
    // replaces the route set, and from then on the set stays fixed.
    if (dialog->state == DIALOG_EARLY) {
        free_route_set(&dialog->route_set);
        int rc = copy_record_routes(&dialog->route_set, response, false);
        if (rc != 0) return rc;
    }
    if (response->status_code >= 200 && response->status_code <= 299) dialog->state = DIALOG_CONFIRMED;
    return 0;
}

int core_dialog_update_tag_as_uac(core_dialog_t* dialog, const core_message_t* response) {
    if (dialog == nullptr || response == nullptr || response->to == nullptr) return CORE_BAD_PARAMETER;
    // Later requests of the peer are matched against this tag, so replacing it would cut the
    // dialog off from them.
    if (dialog->remote_tag != nullptr) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "This dialog already have a remote tag: it can't be changed!\n");
        return CORE_WRONG_STATE;
    }
    const char* tag = tag_of(response->to);
    // A response without a tag is accepted with a warning, and the dialog stays open for a tag
    // from a later response.
    if (tag == nullptr) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "Remote UA is not compliant: missing a tag in response!\n");
        return 0;
    }
    // The tag is copied before the URI is replaced and stored only after that worked, so on an
    // error both keep their old values and still belong together.
    char* copy = core_util_strdup(tag);
    if (copy == nullptr) return CORE_NO_MEMORY;
    int rc = replace_copy(&dialog->remote_uri, response->to);
    if (rc != 0) {
        core_util_free(copy);
        return rc;
    }
    dialog->remote_tag = copy;
    return 0;
}

int core_dialog_update_target_as_uas(core_dialog_t* dialog, const core_message_t* request) {
    if (dialog == nullptr || request == nullptr) return CORE_BAD_PARAMETER;
    const core_contact_t* contact = first_contact(request);
    if (contact == nullptr) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "missing a contact in invite!\n");
        return 0;
    }
    return replace_copy(&dialog->remote_contact_uri, contact);
}

int core_dialog_update_cseq_as_uas(core_dialog_t* dialog, const core_message_t* request) {
    if (dialog == nullptr || request == nullptr || request->cseq == nullptr || request->cseq->number == nullptr)
        return CORE_BAD_PARAMETER;
    dialog->remote_cseq = cseq_number(request);
    return 0;
}

int core_dialog_match_as_uas(const core_dialog_t* dialog, const core_message_t* request) {
    if (dialog == nullptr || dialog->call_id == nullptr || request == nullptr || request->call_id == nullptr ||
        request->from == nullptr || request->to == nullptr)
        return CORE_BAD_PARAMETER;
    // The stored Call-ID was made by the same function, so both texts have the same form and can
    // be compared directly.
    char* call_id = nullptr;
    if (core_call_id_to_str(request->call_id, &call_id) != 0) return CORE_BAD_PARAMETER;
    bool same_call = std::strcmp(call_id, dialog->call_id) == 0;
    core_util_free(call_id);
    if (!same_call) return -1;
    if (dialog->local_tag == nullptr) return CORE_SYNTAX_ERROR;
    // With a known remote tag "abc", a From tag "abc" matches, while "xyz" or a tag without a
    // value gives -1. As long as the remote tag is unknown, the URIs decide.
    if (has_tag_param(request->from)) {
        const char* tag = tag_of(request->from);
        if (dialog->remote_tag != nullptr) return tag != nullptr && std::strcmp(tag, dialog->remote_tag) == 0 ? 0 : -1;
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "Remote UA is not compliant: missing a tag in To feilds!\n");
        return match_by_uris(dialog, request);
    }
    // The peer used a tag before, so a request without one is an error and not merely a mismatch.
    // When neither side has a tag, as with peers older than RFC 3261, the URIs decide.
    if (dialog->remote_tag != nullptr) return CORE_SYNTAX_ERROR;
    return match_by_uris(dialog, request);
}
