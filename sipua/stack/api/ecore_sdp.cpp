// SDP bodies of a call's messages and the first stream of a type in an SDP record.
#include "stack/api/ecore_sdp.h"

#include "msg/body.h"
#include "msg/list.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"

namespace {

// Any multipart subtype passes, since ecore_get_sdp_info() tries the bodies one by one;
// "application" needs the subtype "sdp". Case is ignored throughout.
bool carries_sdp(const core_content_type_t* type) {
    if (type == nullptr || type->type == nullptr) return false;
    if (core_util_strcasecmp(type->type, "multipart") == 0) return true;
    return core_util_strcasecmp(type->type, "application") == 0 && type->subtype != nullptr &&
           core_util_strcasecmp(type->subtype, "sdp") == 0;
}

// IST and NIST are the server sides of INVITE and of other requests. The side decides whose
// message is whose: in a server transaction the peer wrote the request and the phone the response,
// in a client transaction it is the reverse.
bool is_server(const core_transaction_t* tr) { return tr->ctx_type == IST || tr->ctx_type == NIST; }

void log_no_call() { SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "No call here?\n"); }

core_transaction_t* call_transaction(int transaction_id) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    core_transaction_t* tr = nullptr;
    // An unknown id is only logged; the null result goes on to the calls that take a transaction,
    // and they answer it with null.
    if (ecore_call_transaction_find(transaction_id, &call, &dialog, &tr) != 0) log_no_call();
    return tr;
}

// The dialog's last INVITE, or with `before` the newest one other than it.
core_transaction_t* dialog_invite(int dialog_id, bool before) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_call_dialog_find(dialog_id, &call, &dialog) != 0) {
        log_no_call();
        return nullptr;
    }
    core_transaction_t* last = ecore_find_last_invite(call, dialog);
    // The previous INVITE is searched relative to the last one, so a dialog without any INVITE
    // gives null in both modes.
    return before && last != nullptr ? ecore_find_previous_invite(call, dialog, last) : last;
}

}  // namespace

sdp_message_t* ecore_get_sdp_info(const core_message_t* message) {
    if (message == nullptr || !carries_sdp(message->content_type)) return nullptr;
    for (const core_list_node_t* node = message->body_list.first; node != nullptr; node = node->next) {
        const auto* body = static_cast<const core_body_t*>(node->element);
        // A part without text is skipped, and so is one that does not parse, so in a multipart
        // message the SDP may follow other parts.
        if (body->body == nullptr) continue;
        sdp_message_t* sdp = nullptr;
        // Each body gets a fresh record, so a half-parsed one leaves nothing behind for the next
        // try. If no record can be made, the search ends.
        if (sdp_message_init(&sdp) != 0) return nullptr;
        if (sdp_message_parse(sdp, body->body) == 0) return sdp;
        sdp_message_free(sdp);
    }
    return nullptr;
}

sdp_message_t* ecore_get_remote_sdp_from_transaction(const core_transaction_t* transaction) {
    if (transaction == nullptr) return nullptr;
    // For an outgoing INVITE this reads the last response, so the result is null while that
    // response has no SDP, for example a plain 180.
    return ecore_get_sdp_info(is_server(transaction) ? transaction->orig_request : transaction->last_response);
}

sdp_message_t* ecore_get_local_sdp_from_transaction(const core_transaction_t* transaction) {
    if (transaction == nullptr) return nullptr;
    return ecore_get_sdp_info(is_server(transaction) ? transaction->last_response : transaction->orig_request);
}

sdp_message_t* ecore_get_remote_sdp_from_tid(int transaction_id) {
    return ecore_get_remote_sdp_from_transaction(call_transaction(transaction_id));
}

sdp_message_t* ecore_get_local_sdp_from_tid(int transaction_id) {
    return ecore_get_local_sdp_from_transaction(call_transaction(transaction_id));
}

sdp_message_t* ecore_get_remote_sdp(int dialog_id) {
    return ecore_get_remote_sdp_from_transaction(dialog_invite(dialog_id, false));
}

sdp_message_t* ecore_get_local_sdp(int dialog_id) {
    return ecore_get_local_sdp_from_transaction(dialog_invite(dialog_id, false));
}

sdp_message_t* ecore_get_previous_local_sdp(int dialog_id) {
    // With INVITEs 1, 2 and 3 in the dialog this reads the phone's SDP of 2; with a single INVITE
    // the result is null.
    return ecore_get_local_sdp_from_transaction(dialog_invite(dialog_id, true));
}

sdp_media_t* ecore_get_media(const sdp_message_t* sdp, const char* type) {
    if (sdp == nullptr || type == nullptr) return nullptr;
    for (const core_list_node_t* node = sdp->media.first; node != nullptr; node = node->next) {
        auto* media = static_cast<sdp_media_t*>(node->element);
        // Entries without a type are passed over. With two audio streams the first one in the
        // record wins.
        if (media->type != nullptr && core_util_strcasecmp(media->type, type) == 0) return media;
    }
    return nullptr;
}

sdp_media_t* ecore_get_audio_media(const sdp_message_t* sdp) { return ecore_get_media(sdp, "audio"); }

sdp_media_t* ecore_get_video_media(const sdp_message_t* sdp) { return ecore_get_media(sdp, "video"); }

sdp_connection_t* ecore_get_media_connection(const sdp_message_t* sdp, const char* type) {
    const sdp_media_t* media = ecore_get_media(sdp, type);
    if (media == nullptr) return nullptr;
    // A connection given for the media itself overrides the one of the session, and only the first
    // is looked at. The result is still null when the session has none either.
    auto* first = core_list_get_as<sdp_connection_t>(&media->connections, 0);
    return first != nullptr ? first : sdp->connection;
}

sdp_connection_t* ecore_get_audio_connection(const sdp_message_t* sdp) {
    return ecore_get_media_connection(sdp, "audio");
}

sdp_connection_t* ecore_get_video_connection(const sdp_message_t* sdp) {
    return ecore_get_media_connection(sdp, "video");
}
