#pragma once
// The application/dialog-info+xml document (RFC 4235) that a NOTIFY of the dialog package
// carries: the root with its version, state and entity, one element per dialog of this side's
// calls, and the close. Every substituted text is XML-escaped; a dialog element longer than
// ECORE_DIALOG_INFO_ELEMENT_MAX, or one that would not leave room for the close within
// ECORE_DIALOG_INFO_MAX, is left out whole, so the document is always well formed.
#include <cstddef>
#include <string>

#include "msg/records.h"

struct ecore_call_t;
struct ecore_dialog_t;

constexpr std::size_t ECORE_DIALOG_INFO_MAX = 4095;          // characters of a document
constexpr std::size_t ECORE_DIALOG_INFO_ELEMENT_MAX = 2047;  // characters of one dialog element

struct ecore_dialog_info_t {
    std::string text;
    int elements = 0;  // dialog elements appended
};

// The entity of a NOTIFY: its From URI as text. 0, or the URI writer's code (-2 without From).
int ecore_dialog_info_entity(const core_message_t* notify, std::string* entity);
// Starts the document: the XML declaration and the root with the version, state ("full" or
// "partial") and entity.
void ecore_dialog_info_open(ecore_dialog_info_t* document, int version, const char* state, const std::string& entity);
// Appends the element of the call's dialog with the state text ("early", "confirmed",
// "terminated"): direction from the core dialog's side, the entity as local identity and
// target, the remote URI as remote identity, and the Contact of the call's last INVITE (else the
// remote URI) as remote target. True when appended; false for a dialog without core dialog or
// remote URI text, or an element that does not fit.
bool ecore_dialog_info_add(ecore_dialog_info_t* document, ecore_call_t* call, ecore_dialog_t* dialog,
                           const char* state, const std::string& entity);
// Closes the document, with the lone terminated dialog element first when terminated_when_empty
// is set and no element was appended; attaches it to the NOTIFY with Content-Type
// "application/dialog-info+xml" and "Event: dialog". 0; -5 when the opening alone leaves no room
// (an overlong entity); or the library's code.
int ecore_dialog_info_attach(ecore_dialog_info_t* document, bool terminated_when_empty, core_message_t* notify);
