// Registration URIs: the name-addr of a registrar entry or of the current server, and the address of record.
#include <sys/socket.h>

#include <cstdio>

#include "msg/records.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

// Accepts null because sipua_reg_get_aor_uri passes the current line context on unchecked; without
// a line the account counts as not IPv6.
bool ipv6_account(const LineContext* line) { return line != nullptr && line->address_family == AF_INET6; }

}  // namespace

// Valid indexes run from 0 to SIPUA_REGISTRAR_ENTRIES - 1, and the range is checked before the
// table is touched. An entry with an empty host counts as unset and gives an error.
int sipua_reg_get_server_uri(int server, char* out, int size) {
    if (server < 0 || server >= SIPUA_REGISTRAR_ENTRIES || out == nullptr) return CORE_UNDEFINED_ERROR;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->registrars[server].host[0] == '\0') return CORE_UNDEFINED_ERROR;
    const sipua_server_entry_t& entry = line->registrars[server];
    // The entry's own address family is used here, whereas the URI of the current server takes the
    // family of the line.
    return sipua_util_build_uri(line->display_name, line->user_name, entry.host, entry.port, nullptr,
                                entry.address_family, 1, out, size);
}

// Takes the line from the caller and reads the server in use from server_host and server_port
// instead of the registrar table.
int sipua_reg_get_account_uri(const LineContext* line, char* out, int size) {
    if (line == nullptr || out == nullptr || line->server_host[0] == '\0') return CORE_UNDEFINED_ERROR;
    return sipua_util_build_uri(line->display_name, line->user_name, line->server_host, line->server_port, nullptr,
                                line->address_family, 1, out, size);
}

int sipua_reg_get_aor_uri(const core_uri_t* uri, char* out, int size) {
    if (uri == nullptr || uri->username == nullptr || out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    const char* host = uri->host != nullptr ? uri->host : "";
    // The account's family decides on the brackets, not the look of the host. On an IPv6 account
    // user 100, host 2001:db8::1 and port 5060 give sip:100@[2001:db8::1]:5060; without a port the
    // last part is left out.
    const bool bracket = ipv6_account(sipua_util_line_context());
    const char* open = bracket ? "[" : "";
    const char* close = bracket ? "]" : "";
    if (uri->port != nullptr && uri->port[0] != '\0')
        std::snprintf(out, static_cast<size_t>(size), "sip:%s@%s%s%s:%s", uri->username, open, host, close, uri->port);
    else
        std::snprintf(out, static_cast<size_t>(size), "sip:%s@%s%s%s", uri->username, open, host, close);
    return 0;
}
