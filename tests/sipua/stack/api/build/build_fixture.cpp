/*
 * Sets up a transport with a chosen masquerade address and port for the builder tests and turns
 * parts of a built message into strings they can compare. The readers mostly go through text_of,
 * which calls the serializer of the record, copies its text and frees it. Whatever is missing or
 * cannot be serialized reads as an empty string. The masquerade values live in globals that the
 * transport's callback reads, so they must be set before a message is built. Dialogs and messages
 * handed to the fixture stay valid until TearDown.
 */
#include "build_fixture.h"

#include <cstdio>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/message.h"
#include "msg/serializer.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/engine/core_dialog.h"
#include "ua/core/sipua_util.h"

namespace buildtest {

namespace {

// Global because the transport calls fake_masquerade without any pointer to the fixture. SetUp
// resets both values, so one test's choice does not reach the next.
std::string g_masquerade_address;
std::string g_masquerade_port;

// Copies within the sizes the caller gives; a longer text is cut and still terminated.
int fake_masquerade(char* address, int address_size, char* port, int port_size) {
    std::snprintf(address, static_cast<size_t>(address_size), "%s", g_masquerade_address.c_str());
    std::snprintf(port, static_cast<size_t>(port_size), "%s", g_masquerade_port.c_str());
    return 0;
}

// The serializer allocates the text, so it is copied and then released with core_util_free. A null
// record is caught before the call.
template <typename T>
std::string text_of(const T* record, int (*to_str)(const T*, char**)) {
    char* text = nullptr;
    if (record == nullptr || to_str(record, &text) != 0) return "";
    std::string result = text;
    core_util_free(text);
    return result;
}

}  // namespace

std::string req_uri(const core_message_t* message) { return text_of(message->req_uri, core_uri_to_str); }
std::string to_text(const core_message_t* message) { return text_of(message->to, core_to_to_str); }
std::string from_text(const core_message_t* message) { return text_of(message->from, core_from_to_str); }
std::string call_id(const core_message_t* message) { return text_of(message->call_id, core_call_id_to_str); }
std::string cseq(const core_message_t* message) { return text_of(message->cseq, core_cseq_to_str); }

std::string top_via(const core_message_t* message) {
    return text_of(core_list_get_as<core_via_t>(&message->via_list, 0), core_via_to_str);
}

std::string contact(const core_message_t* message) {
    return text_of(core_list_get_as<core_contact_t>(&message->contact_list, 0), core_contact_to_str);
}

std::vector<std::string> routes(const core_message_t* message) {
    std::vector<std::string> texts;
    for (core_list_node_t* node = message->route_list.first; node != nullptr; node = node->next)
        texts.push_back(text_of(static_cast<const core_route_t*>(node->element), core_route_to_str));
    return texts;
}

std::vector<std::string> header_names(const core_message_t* message) {
    std::vector<std::string> names;
    for (core_list_node_t* node = message->header_list.first; node != nullptr; node = node->next)
        names.push_back(static_cast<const core_header_t*>(node->element)->name);
    return names;
}

// Searches from position 0, so of several headers with that name the first is read. A header
// without a value looks the same as a missing one.
std::string header(const core_message_t* message, const char* name) {
    core_header_t* found = nullptr;
    if (core_message_get_header_by_name(message, name, 0, &found) < 0 || found->value == nullptr) return "";
    return found->value;
}

// A parameter without a value, such as ";lr", also reads as an empty string, so this cannot tell
// it from an absent one.
std::string param(const core_from_t* header, const char* name) {
    core_uri_param_t* found = nullptr;
    if (header == nullptr || core_uri_param_get_by_name(&header->params, name, &found) != 0) return "";
    return found->value != nullptr ? found->value : "";
}

std::string wire(core_message_t* message) {
    char* text = nullptr;
    size_t length = 0;
    if (core_message_to_str(message, &text, &length) != 0) return "";
    // Built with the reported length, so a body containing NUL bytes is kept in full.
    std::string result(text, length);
    core_util_free(text);
    return result;
}

void BuildTest::SetUp() {
    // Must come first, because the lines below fill in the context that the base fixture provides.
    HandlersTest::SetUp();
    set_masquerade("", "5060");
    context_->udp.get_masquerade_contact = fake_masquerade;
    context_->current_transport = &context_->udp;
    std::snprintf(context_->transport_name, sizeof context_->transport_name, "%s", "UDP");
    context_->user_agent = core_util_strdup("Desk/1.0");
}

void BuildTest::TearDown() {
    // Dialogs are freed before the base fixture takes down the context they were made in.
    for (core_dialog_t* dialog : dialogs_) core_dialog_free(dialog);
    // Takes back the address set by use_ipv6, which is not stored in the fixture and would
    // otherwise remain for later tests.
    sipua_util_set_local_ip(10, nullptr);
    HandlersTest::TearDown();
}

void BuildTest::set_masquerade(const std::string& address, const std::string& port) {
    g_masquerade_address = address;
    g_masquerade_port = port;
}

void BuildTest::use_ipv6() {
    line_.address_family = 10;
    sipua_util_set_local_ip(10, "2001:db8::10");
}

// Accepts null, so the result of a failed build can be passed straight through.
core_message_t* BuildTest::keep(core_message_t* message) {
    if (message != nullptr) messages_.push_back(message);
    return message;
}

core_dialog_t* BuildTest::dialog_from(const std::string& response) {
    core_dialog_t* dialog = nullptr;
    // EXPECT is used because ASSERT cannot leave a function that returns a value. After a failure
    // the caller may therefore get null.
    EXPECT_EQ(core_dialog_init_as_uac(&dialog, parse(response)), 0);
    if (dialog != nullptr) dialogs_.push_back(dialog);
    return dialog;
}

}  // namespace buildtest
