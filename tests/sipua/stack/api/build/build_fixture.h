#pragma once
// The builders' test ground: the handlers' context with a current transport whose masquerade
// address and contact port the test chooses, an IPv4 account at 192.0.2.10, and readers of the
// parts of a built message.
#include <string>
#include <vector>

#include "handlers_fixture.h"
#include "msg/records.h"

namespace buildtest {

// Texts of a built message's parts; "" when absent.
std::string req_uri(const core_message_t* message);
std::string to_text(const core_message_t* message);
std::string from_text(const core_message_t* message);
std::string call_id(const core_message_t* message);
std::string cseq(const core_message_t* message);
std::string top_via(const core_message_t* message);
std::string contact(const core_message_t* message);
std::vector<std::string> routes(const core_message_t* message);
// Names of the generic headers, in order.
std::vector<std::string> header_names(const core_message_t* message);
// Value of the first generic header of that name.
std::string header(const core_message_t* message, const char* name);
std::string param(const core_from_t* header, const char* name);
// The whole message as it goes on the wire.
std::string wire(core_message_t* message);

class BuildTest : public handlerstest::HandlersTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The masquerade address ("" none) and contact port text the transport gives.
    static void set_masquerade(const std::string& address, const std::string& port);
    // An IPv6 account at 2001:db8::10.
    void use_ipv6();
    // Keeps a built message to be freed with the fixture and returns it.
    core_message_t* keep(core_message_t* message);
    // A core dialog made as the calling side from a response of the text (freed with the fixture).
    core_dialog_t* dialog_from(const std::string& response);

    std::vector<core_dialog_t*> dialogs_;
};

}  // namespace buildtest
