// The dialog-info document of the dialog package: root, escaped dialog elements within the size
// limits, close, and its attachment to a NOTIFY.
#include "stack/api/ecore_dialog_info.h"

#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_port.h"

namespace {

// These 15 characters are held in reserve by ecore_dialog_info_add, which accepts an element when
// the text so far, the element and this close together stay within ECORE_DIALOG_INFO_MAX.
constexpr const char* kClose = "</dialog-info>\n";
constexpr const char* kTerminated = "<dialog>\n<state>terminated</state>\n</dialog>\n";
constexpr int kTargetSize = 512;

// The output is cleared first, so a missing URI or a failed conversion leaves it empty.
// ecore_dialog_info_add relies on this: it ignores the code and tests the text.
int uri_text(const core_uri_t* uri, std::string* out) {
    out->clear();
    if (uri == nullptr) return CORE_BAD_PARAMETER;
    char* text = nullptr;
    const int rc = core_uri_to_str(uri, &text);
    if (rc == 0 && text != nullptr) *out = text;
    core_util_free(text);
    return rc;
}

std::string escaped(const std::string& text) { return sipua_util_xml_escaped(text.c_str()); }

}  // namespace

int ecore_dialog_info_entity(const core_message_t* notify, std::string* entity) {
    return uri_text(notify != nullptr && notify->from != nullptr ? notify->from->url : nullptr, entity);
}

// The entity must arrive unescaped, here and in ecore_dialog_info_add, because both escape it
// themselves. Text escaped beforehand would be escaped twice, "&" ending up as "&amp;amp;".
void ecore_dialog_info_open(ecore_dialog_info_t* document, int version, const char* state, const std::string& entity) {
    document->text = "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"" +
                     std::to_string(version) + "\" state=\"" + state + "\" entity=\"" + escaped(entity) + "\">\n";
    document->elements = 0;
}

bool ecore_dialog_info_add(ecore_dialog_info_t* document, ecore_call_t* call, ecore_dialog_t* dialog,
                           const char* state, const std::string& entity) {
    const core_dialog_t* core = dialog != nullptr ? dialog->dialog : nullptr;
    if (core == nullptr) return false;
    std::string remote;
    uri_text(core->remote_uri != nullptr ? core->remote_uri->url : nullptr, &remote);
    if (remote.empty()) return false;
    char target[kTargetSize];
    // An empty target marks the failed lookup and selects the remote URI when the element is put
    // together below.
    if (sipua_util_get_last_invite_contact(call, dialog, target, sizeof target) != 0) target[0] = '\0';
    const std::string call_id = sipua_util_xml_escaped(core->call_id);
    const std::string local = escaped(entity);
    const std::string element =
        "<dialog id=\"" + call_id + "\" call-id=\"" + call_id + "\"\t\tlocal-tag=\"" +
        sipua_util_xml_escaped(core->local_tag) + "\" remote-tag=\"" + sipua_util_xml_escaped(core->remote_tag) +
        "\" direction=\"" + (core->type == CORE_DIALOG_CALLEE ? "recipient" : "initiator") + "\">\n<state>" + state +
        "</state>\n<local>\n<identity>" + local + "</identity>\n<target uri=\"" + local +
        "\">\n</target>\n</local>\n<remote>\n<identity>" + escaped(remote) + "</identity>\n<target uri=\"" +
        escaped(target[0] != '\0' ? std::string(target) : remote) + "\">\n</target>\n</remote>\n</dialog>\n";
    // Sizes are measured after escaping. An element of 2047 characters still fits behind 2033
    // characters of text, as 2033 + 2047 + 15 = 4095; behind 2034 it is dropped. A dropped element
    // leaves text and counter untouched, so a shorter one can still be added later.
    if (element.size() > ECORE_DIALOG_INFO_ELEMENT_MAX ||
        document->text.size() + element.size() + std::char_traits<char>::length(kClose) > ECORE_DIALOG_INFO_MAX) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "dialog left out of dialog-info: no room\n");
        return false;
    }
    document->text += element;
    ++document->elements;
    return true;
}

// Call this once per document: the closing text is appended in place, and a second call would
// append it again. On failure the NOTIFY stays with the caller.
int ecore_dialog_info_attach(ecore_dialog_info_t* document, bool terminated_when_empty, core_message_t* notify) {
    // The 45 characters of this element are not reserved while dialogs are added. They are
    // appended when the opening stands alone, and the size check below covers that case.
    if (terminated_when_empty && document->elements == 0) document->text += kTerminated;
    document->text += kClose;
    if (document->text.size() > ECORE_DIALOG_INFO_MAX) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "dialog-info entity too long\n");
        return CORE_SYNTAX_ERROR;
    }
    int rc = core_message_set_content_type(notify, "application/dialog-info+xml");
    if (rc == 0) rc = core_message_set_header(notify, "Event", "dialog");
    if (rc == 0) rc = core_message_set_body(notify, document->text.data(), static_cast<int>(document->text.size()));
    return rc;
}
