// The wrapper's settings from the configuration store.
#include <string.h>

#include <cctype>

#include "dirquery_internal.h"
#include "knobstore.h"

namespace dirquery {
namespace {

// Blanks and tabs at both ends go; text of nothing else becomes empty. For " ab " the first kept
// position is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool starts_with_ignoring_case(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// The host as the URI takes it: a name or IPv4 address as it is, an IPv6 address in brackets
// (given with or without them, or after "ldap://"); empty for anything else.
std::string uri_host(std::string host) {
    // The order matters: the scheme and the closing slash have to go before the brackets can be
    // recognised as the outermost characters. Brackets are taken off here and put back at the end,
    // so both spellings of an IPv6 address give the same host.
    if (starts_with_ignoring_case(host, "ldap://")) host.erase(0, 7);
    if (!host.empty() && host.back() == '/') host.pop_back();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::string();
    bool colon = false;
    for (unsigned char c : host) {
        // Names and IPv4 addresses have no colon, so one marks an IPv6 address. Refusing other
        // characters also keeps a path, a query or a blank out of the URI that is built from the
        // host.
        if (c == ':') {
            colon = true;
        } else if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') {
            return std::string();
        }
    }
    return colon ? "[" + host + "]" : host;
}

}  // namespace

Settings read_settings() {
    Settings settings;
    const std::string host = trimmed(configParser_GetConfigString("LDAPhost"));
    settings.host = uri_host(host);
    // A host that is simply not set gives no warning here; connect_and_bind reports that case.
    if (settings.host.empty() && !host.empty()) DQ_LOG(LOGSINK_WARNING, "dirquery: \"%s\" is no server address\n", host.c_str());
    const int port = configParser_GetConfigInt("LDAPport");
    settings.port = port >= 1 && port <= 65535 ? port : kDefaultPort;
    const int version = configParser_GetConfigInt("LDAPversion");
    settings.version = version == 2 ? 2 : kDefaultVersion;
    // Trimmed, so a user of blanks only counts as empty, as for an anonymous bind. The password is
    // read untrimmed, since blanks may belong to it.
    settings.user = trimmed(configParser_GetConfigString("LDAPuser"));
    settings.base = trimmed(configParser_GetConfigString("LDAPbase"));
    settings.number_filter = trimmed(configParser_GetConfigString("LDAPNumberFilter"));
    settings.name_attrs = parse_attributes(configParser_GetConfigString("LDAPNameAttr"));
    settings.number_attrs = parse_attributes(configParser_GetConfigString("LDAPNumbAttr"));
    const int max_hits = configParser_GetConfigInt("LDAPMaxHits");
    // At least 1, because 0 would mean "no limit" to the server, while a chain with limit 0 is
    // full from the start.
    settings.max_records = max_hits >= 1 && max_hits <= kMaxRecords ? max_hits : kMaxRecords;
    return settings;
}

// Kept out of Settings because a session holds its settings until the unbind, while the password
// is needed only during the bind.
std::string read_password() { return configParser_GetConfigString("LDAPpswd"); }

void wipe(std::string& secret) {
    // Overwriting comes before clear(), after which the size would be 0 and nothing would be
    // overwritten. explicit_bzero is used because a plain memset may be optimised away. Only this
    // string is wiped, not copies made of it.
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace dirquery
