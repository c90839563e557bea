// Account services of calls: emergency numbers, the voice-quality test request, URI users,
// forward targets and codec names.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/uri.h"
#include "slog/slog.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/services/sipua_misc.h"

namespace {

bool starts_with(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// Matching ignores case, so "SIP:" counts too. A "tel:" text does not count, and the forward-URI
// builder deals with that scheme before it asks here.
bool has_scheme(const char* text) { return starts_with(text, "sip:") || starts_with(text, "sips:"); }

// Copies the text into out; -1 when it does not fit (out is then empty).
int put(const std::string& text, char* out, int size) {
    // The size includes the terminator, so a size of 8 takes at most 7 characters. Callers have
    // already refused a size of 0 or less, without which the cast would wrap and out[0] would not
    // be writable.
    if (text.size() >= static_cast<std::size_t>(size)) {
        out[0] = '\0';
        return CORE_UNDEFINED_ERROR;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// The search starts at from, but the result still begins at the start of the text. Without an '@'
// from there on, the text comes back whole.
std::string cut_before_at(const std::string& text, std::size_t from = 0) {
    const std::size_t at = text.find('@', from);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string bracketed(const std::string& host) {
    return sipua_util_is_ipv6_literal(host.c_str()) == 1 ? "[" + host + "]" : host;
}

// The configured name of the first codec of the account whose name holds the word.
bool configured_codec_name(const char* word, char* name, std::size_t size) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr) return false;
    // The first match wins and the walk begins at the list's next pointer. When nothing matches,
    // name is left as it was, which the codec mapping relies on.
    for (const sipua_codec_entry_t* entry = line->codecs.next; entry != nullptr; entry = entry->next) {
        if (std::strstr(entry->name, word) == nullptr) continue;
        std::snprintf(name, size, "%s", entry->configured_name[0] != '\0' ? entry->configured_name : entry->name);
        return true;
    }
    return false;
}

}  // namespace

int sipua_misc_uri_get_user(const char* text, char* out, int size) {
    if (out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    // Cleared before the text is looked at, so every later failure leaves an empty string. The
    // emergency check depends on this, as it reads the buffer and not the result.
    std::memset(out, 0, static_cast<std::size_t>(size));
    if (text == nullptr) return CORE_UNDEFINED_ERROR;
    core_from_t* address = nullptr;
    if (core_from_init(&address) != 0) return CORE_NO_MEMORY;
    // Success only means that the text parsed and has a URL. A URL without a user part also gives
    // 0, with out left empty.
    int result = CORE_UNDEFINED_ERROR;
    if (core_from_parse(address, text) == 0 && address->url != nullptr) {
        result = 0;
        if (address->url->username != nullptr)
            std::snprintf(out, static_cast<std::size_t>(size), "%s", address->url->username);
    }
    core_from_free(address);
    return result;
}

int sipua_misc_is_emergency_call(const char* dialled) {
    if (dialled == nullptr) return 0;
    char user[256];
    sipua_misc_uri_get_user(dialled, user, sizeof user);
    // A number dialled as it is, without scheme or host, is its own user part.
    if (user[0] == '\0' && std::strpbrk(dialled, ":@<") == nullptr)
        std::snprintf(user, sizeof user, "%s", dialled);
    // A text with ':', '@' or '<' that yields no user skips the fallback above and ends here as
    // not an emergency.
    if (user[0] == '\0') return 0;
    char numbers[SIPUA_CFG_EMERGENCY_SIZE];
    if (sipua_phone_context_get() == nullptr || sipua_phone_context_get_emergency(numbers, sizeof numbers) != 0)
        return 0;
    const std::size_t length = std::strlen(user);
    // Walks the comma-separated list in place. With "110,119" and user "119", the first item
    // fails, item moves past the comma, and the last item is measured to the end of the string and
    // matches.
    for (const char* item = numbers; *item != '\0';) {
        const char* end = std::strchr(item, ',');
        const std::size_t item_length = end != nullptr ? static_cast<std::size_t>(end - item) : std::strlen(item);
        // Equal lengths are required first, so neither "11" nor "1190" matches "119".
        if (item_length == length && strncasecmp(item, user, length) == 0) {
            SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "EMERGENCY CALL\n");
            return 1;
        }
        // The last item has no comma after it, so there is nothing to step over.
        if (end == nullptr) break;
        item = end + 1;
    }
    return 0;
}

int sipua_misc_pesq_requested(const core_message_t* message) {
    if (message == nullptr) return 0;
    for (const core_list_node_t* node = message->call_info_list.first; node != nullptr; node = node->next) {
        const auto* info = static_cast<const core_call_info_t*>(node->element);
        // Reset for each Call-Info entry, so a parameter found in an earlier one cannot be taken
        // for this one's.
        core_uri_param_t* pesq = nullptr;
        if (core_uri_param_get_by_name(&info->params, "PESQ", &pesq) == 0 && pesq->value != nullptr &&
            strcasecmp(pesq->value, "TRUE") == 0) {
            SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "enable PESQ\n");
            return 1;
        }
    }
    return 0;
}

int sipua_misc_forward_target_user(const char* target, char* out, int size) {
    if (target == nullptr || out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    std::string user = target;
    if (starts_with(target, "tel:")) {
        // The scheme stays: "tel:123@host" becomes "tel:123".
        user = cut_before_at(user);
    } else if (starts_with(target, "sip:sip:")) {
        // Drops the doubled scheme. If two '@' remain, the text is cut at the second:
        // "sip:sip:100@a@b" becomes "sip:100@a@b" and then "sip:100@a". With a single '@' the host
        // stays.
        user.erase(0, 4);
        const std::size_t first = user.find('@');
        if (first != std::string::npos && user.find('@', first + 1) != std::string::npos)
            user = cut_before_at(user, first + 1);
    }
    // Runs after the branches because removing a doubled scheme can uncover this form:
    // "sip:sip:tel:5@h" is "sip:tel:5@h" by now and ends as "tel:5".
    if (starts_with(user.c_str(), "sip:tel:")) user = cut_before_at(user.substr(4));
    return put(user, out, size);
}

int sipua_misc_build_forward_uri(const char* target, char* out, int size, const char* host, int port, int direct_ip) {
    if (target == nullptr || out == nullptr || size <= 0 || host == nullptr) return CORE_UNDEFINED_ERROR;
    const std::string t = target;
    // Port 0 and the default port are left out of the URI, so the text added at the end is either
    // empty or a colon and the number.
    const std::string port_text = port == 0 || port == CORE_SIP_DEFAULT_PORT ? "" : ":" + std::to_string(port);
    // A tel URI has no host part to add, so it is passed on unchanged, without server or port.
    if (starts_with(target, "tel:")) return put(t, out, size);
    const bool scheme = has_scheme(target);
    if (t.find('@') != std::string::npos) return put((scheme ? t : "sip:" + t) + port_text, out, size);
    // On a direct-IP account the target is the host as well.
    const std::string bare = scheme ? t.substr(t.find(':') + 1) : t;
    const std::string server = bracketed(direct_ip != 0 ? bare : std::string(host));
    return put((scheme ? t : "sip:" + t) + "@" + server + port_text, out, size);
}

int sipua_misc_is_number(const char* text) {
    if (text == nullptr) return 0;
    // Only Latin letters disqualify a text, so "+49", "*72#" and even the empty string count as
    // numbers, while "sip:1" does not.
    for (const char* c = text; *c != '\0'; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) return 0;
    return 1;
}

void sipua_misc_map_codec_name(char* name, std::size_t size, const char* parameters) {
    if (name == nullptr || size == 0) return;
    // A null parameter text is treated as empty, so iLBC without a mode falls through to the
    // configured name.
    const char* format = parameters != nullptr ? parameters : "";
    if (std::strstr(name, "G723") != nullptr) {
        // The name is rewritten in place. If the account has no such codec it keeps its present
        // value, so the result needs no check.
        configured_codec_name("G723", name, size);
    } else if (starts_with(name, "iLBC")) {
        if (starts_with(format, "mode=20"))
            std::snprintf(name, size, "%s", "iLBC_15_2");
        else if (starts_with(format, "mode=30"))
            std::snprintf(name, size, "%s", "iLBC_13_3");
        else
            configured_codec_name("iLBC", name, size);
    } else if (std::strstr(name, "G729") != nullptr) {
        // Any name containing "G729" is reduced to the plain one, so "G729AB" becomes "G729".
        std::snprintf(name, size, "%s", "G729");
    }
}
