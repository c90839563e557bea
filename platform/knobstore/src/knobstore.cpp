// The configuration store's calls: named keys read and written through libORV's ini layer.
#include "knobstore.h"

#include <climits>
#include <cstdlib>

#include "knobstore_cipher.h"
#include "knobstore_locate.h"
#include "orv_cipher.h"
#include "orv_registry.h"
#include "orv_trace.h"

namespace {

using knobstore::Location;

void trace(const std::string& text) { orvWarningMessage("knobstore", text.c_str()); }

// A decimal text as an int (clamped), or `fallback` when it does not start with a number.
int to_int(const char* text, int fallback) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return fallback;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string stored_text(const Location& where) {
    return ORV_SubClass::orvGetRegistryString(where.file.c_str(), where.section(), where.ini_key.c_str(),
                                              where.default_text());
}

// What Get returns for the location.
std::string current_text(const Location& where) {
    std::string text = stored_text(where);
    return where.enciphered() ? knobstore::plain_form(text) : text;
}

// The value with CR and LF removed, so that it stays on its line.
std::string one_line(const char* key, const char* value) {
    std::string text;
    for (const char* p = value; *p != '\0'; ++p)
        if (*p != '\r' && *p != '\n') text += *p;
    if (text.size() != std::char_traits<char>::length(value))
        trace(std::string("line break removed from the value of ") + key);
    return text;
}

// The text to write for a value: an enciphered key's plain text in the form "EnLock" asks for.
bool form_to_store(const char* key, const Location& where, const std::string& text, std::string& stored) {
    if (!where.enciphered() || configParser_GetConfigInt("EnLock") == 0) {
        stored = text;
        return true;
    }
    if (knobstore::enciphered_form(text, stored)) return true;
    trace(std::string("the value of ") + key + " cannot be held enciphered (at most " +
          std::to_string(PW_DATA_MAX_PLAIN) + " characters); not stored");
    return false;
}

}  // namespace

void configParser_Init() { knobstore::index_rows(); }

void configParser_Uninit() {}

int configParser_GetConfigInt(const char* key) {
    Location where = knobstore::locate(key);
    if (!where.usable()) return 0;
    int fallback = to_int(where.default_text(), 0);
    if (where.enciphered()) return to_int(current_text(where).c_str(), fallback);
    return orvGetRegistryInt(where.file.c_str(), where.section(), where.ini_key.c_str(), fallback);
}

configParser_String configParser_GetConfigString(const char* key) {
    Location where = knobstore::locate(key);
    return where.usable() ? current_text(where) : std::string();
}

int configParser_SetConfigInt(const char* key, int value) {
    return configParser_SetConfigString(key, std::to_string(value).c_str());
}

int configParser_SetConfigString(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) {
        trace("set without a key or a value");
        return 0;
    }
    Location where = knobstore::locate(key);
    if (!where.usable()) return 0;
    std::string text = one_line(key, value);
    if (text.size() > KNOBSTORE_VALUE_MAX) {
        trace(std::string("the value of ") + key + " is longer than " + std::to_string(KNOBSTORE_VALUE_MAX) +
              " characters; not stored");
        return 0;
    }
    if (where.enciphered()) text = knobstore::plain_form(text);  // an enciphered value counts as its plain text
    if (current_text(where) == text) return 0;

    std::string stored;
    if (!form_to_store(key, where, text, stored)) return 0;
    if (orvSetRegistryString(where.file.c_str(), where.section(), where.ini_key.c_str(), stored.c_str()) != 0)
        return 1;
    if (current_text(where) == text) return 0;  // another writer stored the same value first
    trace(std::string("cannot store ") + key + " in [" + where.section() + "] of " + where.file);
    return 0;
}

configParser_String configParser_GetAccountConfigName(const char* baseKey, int index) {
    return knobstore::account_key_name(baseKey, index);
}
