// Configuration-key tables over the configuration store.
#include "WebConfigTable.h"

#include <cstring>

#include "WebPageHelpers.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// One less than kConfigValueSize, which leaves room for the terminator.
constexpr std::size_t kValueLength = 1023;
constexpr std::size_t kShowValueLength = 15;

std::string stored_name(FILETYPE type, const char* key, int account) {
    // The account number matters only for account keys; phone-wide keys ignore it.
    return type == FILETYPE_ACCOUNT ? configParser_GetAccountConfigName(key, account) : std::string(key);
}

// The stored value cut to `length` characters, then escaped for a page.
std::string page_value(FILETYPE type, const char* key, int account, std::size_t length = kValueLength) {
    std::string value = configParser_GetConfigString(stored_name(type, key, account));
    // The cut comes before the escaping, so it cannot split an entity. The escaped text may
    // therefore be longer than `length`.
    if (value.size() > length) value.resize(length);
    ReplaceSpecailStrs(value);
    return value;
}

// A line break in a value would end its line of the settings file.
bool storable_value(const char* key, const char* value) {
    if (std::strpbrk(value, "\r\n") == nullptr) return true;
    WebDebug::warn("writeConfigOperate() %s: a value with a line break is not stored", key);
    return false;
}

int store(FILETYPE type, const char* key, const char* value, int account) {
    // The refusal is -1, so callers that look for a result above 0 do not take it for a change.
    if (!storable_value(key, value)) return -1;
    return configParser_SetConfigString(stored_name(type, key, account), value);
}

}  // namespace

TMPL_varlist* readConfigOperate(FILETYPE type, const char* const* keys, int count, TMPL_varlist* list, int account) {
    if (keys == nullptr) {
        WebDebug::warn("readConfigOperate() para error");
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        // The list has to be taken back from each call: starting from null, the first added
        // variable creates it.
        if (keys[i] != nullptr) list = TMPL_add_var(list, keys[i], page_value(type, keys[i], account).c_str(), nullptr);
    }
    return list;
}

void readConfigOperate(FILETYPE type, const char* key, char* out, int account) {
    if (key == nullptr || out == nullptr) {
        WebDebug::warn("readConfigOperate() para error");
        return;
    }
    // Escaping can make a value of 1023 characters outgrow the buffer, so the copy is given its
    // size.
    CopyEscapedText(page_value(type, key, account), out, kConfigValueSize);
}

TMPL_varlist* readConfigOperate(FILETYPE type, const char* key, TMPL_varlist* list, int account) {
    if (key == nullptr) {
        WebDebug::warn("readConfigOperate() para error");
        return nullptr;
    }
    return TMPL_add_var(list, key, page_value(type, key, account).c_str(), nullptr);
}

TMPL_varlist* readConfigOperate(FILETYPE type, const char* key, TMPL_varlist* list, char quote, int account) {
    return readConfigOperate(type, key, list, account);
}

int writeConfigOperate(FILETYPE type, const char* const* keys, int count, HttpRequest* request, int account) {
    if (keys == nullptr || request == nullptr) {
        WebDebug::warn("Parameter is null");
        return -1;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        if (keys[i] == nullptr) continue;
        const char* value = request->getParameter(keys[i]);
        // A parameter the request lacks leaves the stored value alone, while an empty one is
        // passed to the store. A refused or failed value does not stop the keys after it, and only
        // a result above 0 counts as a change.
        if (value != nullptr && store(type, keys[i], value, account) > 0) changed = true;
    }
    return changed ? 1 : 0;
}

int writeConfigOperate(FILETYPE type, const char* key, const char* value, int account) {
    if (key == nullptr || value == nullptr) {
        WebDebug::warn("Parameter is null");
        return -1;
    }
    return store(type, key, value, account);
}

int writeConfigOperate(FILETYPE type, const char* key, HttpRequest* request, int account) {
    if (key == nullptr || request == nullptr) {
        WebDebug::error("writeConfigOperate() para error.");
        return -1;
    }
    const char* value = request->getParameter(key);
    // Unlike in the table form, where a missing parameter is skipped, the caller gets -1 here.
    if (value == nullptr) {
        WebDebug::warn("writeConfigOperate() get %s =NULL.", key);
        return -1;
    }
    // The result is passed on as it is, not reduced to 0 or 1 as in the table form.
    return store(type, key, value, account);
}

void showString(SHOWTYPE type, const char* const* keys, int count, std::string& out) {
    if (keys == nullptr) {
        WebDebug::error("readConfigOperate() para error");
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (keys[i] == nullptr) continue;
        out += keys[i];
        out += '=';
        // The account 0 is only a filler, because phone-wide keys do not use it.
        out += page_value(FILETYPE_PHONE, keys[i], 0, kShowValueLength);
        // For keys a and b with the values 1 and 2, SHOWTYPE_END appends "a=1&b=2$" and
        // SHOWTYPE_PLAIN "a=1&b=2". Text already in `out` stays in front.
        if (i < count - 1) {
            out += '&';
        } else if (type == SHOWTYPE_END) {
            out += '$';
        }
    }
}
