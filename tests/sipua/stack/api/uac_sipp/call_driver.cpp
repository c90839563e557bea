// The peer tests' caller: calls, publications and registrations through the stack API.
#include "call_driver.h"

#include "msg/message_copy.h"
#include "msg/records.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/api/ecore_message.h"
#include "stack/api/ecore_register.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_dialog.h"

namespace uac_sipp {

namespace {

// The caller's address in angle brackets, as the request builders take it. kPhoneAor in the header
// is the same address without brackets and serves as the key of the publication, so the two must
// name the same user and host.
constexpr const char* kPhone = "<sip:phone@127.0.0.1>";

}  // namespace

int send_invite(const std::string& target) {
    core_message_t* invite = nullptr;
    int rc = ecore_call_build_initial_invite(&invite, target.c_str(), kPhone, nullptr, nullptr);
    if (rc != 0) return rc;
    // The call layer creates the call of its call id first.
    ecore_call_t* call = nullptr;
    if ((rc = ecore_call_init(&call)) != 0) return rc;
    // The order counts here: the call goes into the context's list, the ids are updated, and only
    // then is call->id read for the send.
    ecore_list_link_first(ecore_context_get()->calls, call);
    ecore_update_ids();
    return ecore_call_send_initial_invite(invite, call->id);
}

int send_ack(int dialog_id) { return ecore_call_send_ack(dialog_id, nullptr); }

int send_in_dialog(int dialog_id, const char* method) {
    core_message_t* request = nullptr;
    const int rc = ecore_call_build_request(dialog_id, method, &request);
    // A request that could not be built is not sent; the builder's code goes back to the caller.
    return rc != 0 ? rc : ecore_call_send_request(dialog_id, request);
}

int hang_up(int call_id, int dialog_id) { return ecore_call_terminate(call_id, dialog_id); }

int send_prack(int transaction_id, const core_message_t* response) {
    core_message_t* prack = nullptr;
    const int rc = ecore_call_build_prack(response, transaction_id, &prack);
    if (rc != 0) {
        // prack starts as null, so this releases whatever a failed build left in it before the
        // code is returned.
        core_message_free(prack);
        return rc;
    }
    return ecore_call_send_prack(transaction_id, prack);
}

int add_credentials(const std::string& user, const std::string& password) {
    // The user name doubles as the digest user id. The two nulls are the precomputed H(A1) and the
    // realm; a credential without a realm can serve the challenge of any realm.
    return ecore_add_authentication_info(user.c_str(), user.c_str(), password.c_str(), nullptr, nullptr);
}

int publish(const std::string& target, const char* expires) {
    core_message_t* request = nullptr;
    const int rc = ecore_build_publish(&request, target.c_str(), kPhone, nullptr, "presence", expires,
                                       "application/pidf+xml", "<presence entity=\"sip:phone@127.0.0.1\"/>");
    // The publication is filed under kPhoneAor, the key by which publication_tag() looks it up
    // afterwards.
    return rc != 0 ? rc : ecore_publish_send_request(request, kPhoneAor);
}

std::string publication_tag() {
    ecore_pub_t* publication = nullptr;
    return ecore_pub_find_by_aor(&publication, kPhoneAor) == 0 ? publication->entity_tag : "";
}

DialogView view_dialog(int dialog_id) {
    DialogView view;
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // An unknown id, or a dialog that has no core dialog behind it, gives the default view: found
    // is false and the numbers are -1.
    if (ecore_call_dialog_find(dialog_id, &call, &dialog) != 0 || dialog->dialog == nullptr) return view;
    view.found = true;
    view.state = dialog->state;
    view.local_cseq = dialog->dialog->local_cseq;
    // A std::string cannot be assigned from a null pointer, so a missing tag becomes the empty
    // string.
    view.remote_tag = dialog->dialog->remote_tag != nullptr ? dialog->dialog->remote_tag : "";
    return view;
}

int send_register(const std::string& registrar, int expires) {
    core_message_t* request = nullptr;
    const int id = ecore_register_build_initial_register(kPhone, registrar.c_str(), nullptr, expires, 0, &request);
    // Registration ids are positive, so a result of zero or less is returned as it is and nothing
    // is sent.
    if (id <= 0) return id;
    const int rc = ecore_register_send_register(id, request);
    return rc == 0 ? id : rc;
}

int registration_period(int registration_id) {
    const ecore_reg_t* registration = ecore_reg_lookup(registration_id);
    return registration != nullptr ? registration->period : -1;
}

}  // namespace uac_sipp
