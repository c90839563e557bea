// Numbered options of a stack instance, the account-info table and the User-Agent text.
#include "stack/context/ecore_options.h"

#include <cstring>

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"

namespace {

// Text options: a NULL or empty value clears the field, longer texts are cut.
void store_text(char (&field)[256], const void* value) {
    const char* text = static_cast<const char*>(value);
    core_util_strncpy(field, text != nullptr ? text : "", ECORE_OPTION_TEXT_MAX);
}

// Logs "set <name>:<text>!".
int store_text_logged(char (&field)[256], const void* value, const char* name) {
    store_text(field, value);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "set %s:%s!\n", name, field);
    return 0;
}

// A NULL value leaves the field as it was. There is no range check, so whatever int the caller
// points at is stored, negative values included.
int store_int(int& field, const void* value) {
    if (value == nullptr) return CORE_BAD_PARAMETER;
    field = *static_cast<const int*>(value);
    return 0;
}

// Compares without regard to case, so "Proxy.Example" and "proxy.example" share one slot. Free
// slots are passed over by their empty proxy.
ecore_account_info_t* find_account_info(ecore_context_t* context, const char* proxy) {
    for (ecore_account_info_t& slot : context->account_info)
        if (slot.proxy[0] != '\0' && core_util_strcasecmp(slot.proxy, proxy) == 0) return &slot;
    return nullptr;
}

void copy_nat(ecore_account_info_t& slot, const ecore_account_info_t& info) {
    core_util_strncpy(slot.nat_address, info.nat_address, sizeof slot.nat_address - 1);
    slot.nat_port = info.nat_port;
}

// One call adds, updates or deletes, decided by whether the proxy is already in the table and
// whether an address is given. A first record for proxy "p1" with an address takes a free slot, a
// second one with another address overwrites address and port in place, and one with an empty
// address clears the slot.
int set_account_info(ecore_context_t* context, const ecore_account_info_t* info) {
    if (info == nullptr || info->proxy[0] == '\0') return CORE_BAD_PARAMETER;
    const bool has_address = info->nat_address[0] != '\0';
    ecore_account_info_t* slot = find_account_info(context, info->proxy);
    if (slot != nullptr && has_address) {
        copy_nat(*slot, *info);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "account info updated:%s -> %s:%i\n", slot->proxy,
                  slot->nat_address, slot->nat_port);
        return 0;
    }
    if (slot != nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "deleted account info :%s\n", slot->proxy);
        // Zeroing empties the proxy, which is what marks the slot as free for a later add. The log
        // line above has to come first because it prints that text.
        std::memset(slot, 0, sizeof *slot);
        return 0;
    }
    // Here the proxy is unknown, so a record without an address has nothing to delete.
    if (!has_address) return CORE_BAD_PARAMETER;
    for (ecore_account_info_t& free_slot : context->account_info) {
        if (free_slot.proxy[0] != '\0') continue;
        core_util_strncpy(free_slot.proxy, info->proxy, sizeof free_slot.proxy - 1);
        copy_nat(free_slot, *info);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "add account info: %s -> %s:%i\n", free_slot.proxy,
                  free_slot.nat_address, free_slot.nat_port);
        return 0;
    }
    return CORE_UNDEFINED_ERROR;
}

}  // namespace

int ecore_set_option(int option, const void* value) {
    ecore_context_t* context = ecore_context_get();
    ecore_options_t& options = context->options;
    ecore_options2_t& options2 = context->options2;
    // The option number decides what value must point to: an int, a text or a record. Nothing here
    // can check that, so a wrong pairing reads the wrong memory layout.
    switch (option) {
        case 1: return store_int(options.keepalive_interval, value);
        case 2: return store_int(options.learn_port, value);
        case 3:
            if (store_int(options.http_port, value) != 0) return CORE_BAD_PARAMETER;
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "http_port:%i!\n", options.http_port);
            return 0;
        case 4: return store_text_logged(options.http_proxy, value, "http_proxy");
        case 5: return store_text_logged(options.outbound_proxy, value, "http_outbound_proxy");
        case 6: return store_int(options.drop_101, value);
        case 7: return store_int(options.rport, value);
        case 8: return store_text_logged(options.ipv4_probe, value, "ipv4 gateway");
        case 10: return store_text_logged(options.event_package, value, "event package");
        case 11: return store_text_logged(options.ipv6_probe, value, "ipv6 gateway");
        case 12: return set_account_info(context, static_cast<const ecore_account_info_t*>(value));
        case 13: return store_int(options.option13, value);
        case 15: return store_int(options2.server_type, value);
        case 16: return store_int(options.rfc4475, value);
        case 17: return store_int(options2.option17, value);
        case 19: return store_int(options2.reply_to_source, value);
        case 20: return store_int(options2.compact_header, value);
        case 21: return store_int(options2.cancel_timer, value);
        case 23:
            // Replaces the whole server array at once, so value must point to a complete array,
            // unused entries included. NULL changes nothing and still counts as success, unlike
            // the int options.
            if (value != nullptr) std::memcpy(context->servers, value, sizeof context->servers);
            return 0;
        case 24: return store_int(context->redundancy_type, value);
        default:
            return CORE_BAD_PARAMETER;
    }
}

char* ecore_set_user_agent(const char* text) {
    ecore_context_t* context = ecore_context_get();
    // The previous copy dies here, so a pointer returned by an earlier call must not be used after
    // this one.
    core_util_free(context->user_agent);
    context->user_agent = core_util_strdup(text);
    return context->user_agent;
}

int ecore_is_public_address(const char* address) {
    if (address == nullptr) return 1;
    if (std::strncmp(address, "192.168", 7) == 0 || std::strncmp(address, "10.", 3) == 0 ||
        std::strncmp(address, "169.254", 7) == 0)
        return 0;
    if (std::strncmp(address, "172.", 4) == 0) {
        const char* second = address + 4;
        if (second[0] >= '1' && second[0] <= '3' && second[1] >= '0' && second[1] <= '9' && second[2] == '.') {
            const int octet = (second[0] - '0') * 10 + (second[1] - '0');
            if (octet >= 16 && octet <= 31) return 0;
        }
    }
    return 1;
}
