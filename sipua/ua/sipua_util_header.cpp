// URI builder, header helpers and the message dump (see sipua_util.h).
#include <strings.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/header.h"
#include "msg/util.h"
#include "stack/eCore.h"
#include "ua/sipua_log.h"
#include "ua/sipua_util.h"

namespace {

constexpr int kBadArgument = -2;
// Longest Supported value that sipua_util_add_supported writes, without the terminator.
constexpr std::size_t kSupportedLimit = 199;

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Calls visit(value) for every non-null value of the headers of that name until it returns true.
template <typename Visit>
bool any_header(const core_message_t* message, const char* name, Visit visit) {
    // The search resumes at the position after the last hit, so repeated headers of one name are
    // each visited; a negative position ends it.
    core_header_t* header = nullptr;
    for (int at = core_message_get_header_by_name(message, name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, name, at + 1, &header))
        if (header->value != nullptr && visit(header->value)) return true;
    return false;
}

// Masks the value after each "key=" of the line (up to ',' or the end), quotes kept.
void mask_parameter(std::string& line, const char* key) {
    // The key includes its "=", so its length leads straight to the first character of the value.
    const std::size_t key_length = std::strlen(key);
    for (std::size_t at = 0; (at = line.find(key, at)) != std::string::npos; at += key_length) {
        // Only the whole parameter name: "nonce=" inside "cnonce=" is masked with cnonce.
        if (at > 0 && std::isalpha(static_cast<unsigned char>(line[at - 1]))) continue;
        // An opening quote is stepped over and the closing one ends the value, so
        // nonce="ab12",uri= becomes nonce="***",uri= and the line keeps its form.
        std::size_t start = at + key_length;
        if (start < line.size() && line[start] == '"') ++start;
        std::size_t end = start;
        while (end < line.size() && line[end] != '"' && line[end] != ',' && line[end] != '\r') ++end;
        line.replace(start, end - start, "***");
    }
}

std::string masked(std::string line) {
    // Lines other than the two credential headers pass unchanged; 14 and 20 are the lengths of the
    // names with their colon.
    if (strncasecmp(line.c_str(), "Authorization:", 14) != 0 && strncasecmp(line.c_str(), "Proxy-Authorization:", 20) != 0)
        return line;
    for (const char* key : {"response=", "cnonce=", "nonce="}) mask_parameter(line, key);
    return line;
}

}  // namespace

// Assembles the URI in a string and copies it at the end, cut to size - 1 characters. With
// brackets, user 2001, host pbx, port 5070 and transport TCP it gives
// <sip:2001@pbx:5070;transport=TCP>. Returns -1 without a host or an output buffer.
int sipua_util_build_uri(const char* display_name, const char* user, const char* host, int port,
                         const char* transport, int family, int with_brackets, char* out, int size) {
    if (host == nullptr || out == nullptr || size <= 0) return -1;
    std::string uri;
    if (with_brackets)
        uri = empty(display_name) ? "<sip:" : "\"" + std::string(display_name) + "\"<sip:";
    else
        uri = "sip:";
    if (!empty(user)) uri += std::string(user) + "@";
    // Family 10 is IPv6, whose colons need square brackets to stay apart from the port.
    uri += family == 10 ? "[" + std::string(host) + "]" : std::string(host);
    // 5060 and UDP are the SIP defaults and are left out, as are a port of 0 or below and an empty
    // transport.
    if (port > 0 && port != 5060) uri += ":" + std::to_string(port);
    if (!empty(transport) && strcasecmp(transport, "UDP") != 0) uri += ";transport=" + std::string(transport);
    if (with_brackets) uri += ">";
    std::snprintf(out, static_cast<std::size_t>(size), "%s", uri.c_str());
    return 0;
}

// Reads the first header of the name only. The text still belongs to the message, and an empty
// value counts as absent.
const char* sipua_util_get_header_value(const core_message_t* message, const char* name) {
    if (message == nullptr) return nullptr;
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(message, name, 0, &header) < 0 || header == nullptr) return nullptr;
    return empty(header->value) ? nullptr : header->value;
}

// The whole value of one header has to equal the tag, case included, whereas
// sipua_util_require_has accepts the tag anywhere inside a value.
int sipua_util_supported_has(const core_message_t* message, const char* tag) {
    if (message == nullptr || tag == nullptr) return 0;
    return any_header(message, "Supported", [tag](const char* value) { return std::strcmp(value, tag) == 0; }) ? 1 : 0;
}

int sipua_util_require_has(const core_message_t* message, const char* tag) {
    if (message == nullptr || tag == nullptr) return 0;
    return any_header(message, "Require", [tag](const char* value) { return std::strstr(value, tag) != nullptr; })
               ? 1
               : 0;
}

// Extends the first Supported header, or creates it when there is none: "timer" plus the tag
// "100rel" becomes "timer,100rel".
int sipua_util_add_supported(core_message_t* message, const char* tag) {
    if (message == nullptr || tag == nullptr) return kBadArgument;
    core_header_t* header = nullptr;
    if (core_message_get_header_by_name(message, "Supported", 0, &header) < 0 || header == nullptr)
        return core_message_set_header(message, "Supported", tag);
    std::string value = std::string(header->value != nullptr ? header->value : "") + "," + tag;
    if (value.size() > kSupportedLimit) value.resize(kSupportedLimit);
    // The copy is made before the old value is freed, so a failed allocation returns -4 and leaves
    // the header as it was. Afterwards the header holds the copy.
    char* copy = core_util_strdup(value.c_str());
    if (copy == nullptr) return -4;
    core_util_free(header->value);
    core_header_set_value(header, copy);
    return 0;
}

// Falls back on 30 when the header is absent or empty; text that is not a number gives 0.
int sipua_util_get_min_expires(const core_message_t* response) {
    const char* value = sipua_util_get_header_value(response, "Min-Expires");
    return value != nullptr ? std::atoi(value) : 30;
}

void sipua_util_dump_msg(const char* text) {
    if (text == nullptr) return;
    // Fetched once so that the whole dump carries the same line prefix.
    const int index = ecore_context_line_index();
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] \n", index);
    // Each line is logged on its own, which lets masked() recognise a credential header at the
    // line's start.
    for (const char* line = text; const char* feed = std::strchr(line, '\n'); line = feed + 1) {
        const std::string shown = masked(std::string(line, static_cast<std::size_t>(feed - line)));
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] %s\n", index, shown.c_str());
    }
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] \n", index);
}
