// The module loader: registered init, exit and parameters; parameter text parsed like the
// kernel's command-line parser.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_module.h"
#include "hk_printk.h"

// The kernel log level of the loader's complaints.
#define KERN_ERR_TEXT "<3>"

namespace {

// Keeps a registry of modules by name and drives each through load and unload. The registration
// calls create an entry on first mention and fill in init, exit, parameters and info in any order.
// Loading puts the parameters back to their registered values, applies the argument text, runs
// init and marks the module loaded; unloading runs exit and clears the mark. One mutex guards the
// registry but is released around init and exit, so these may call back into the loader.
constexpr size_t kCharpMax = 1024;

struct Param {
    std::string name;
    hk_param_type type;
    void* var;
    // Raw copy of the variable as it was at registration, sized for the widest type, a long or a
    // pointer.
    unsigned char initial[sizeof(long) > sizeof(char*) ? sizeof(long) : sizeof(char*)];
    char* owned = nullptr;  // a string the loader set
};

struct Module {
    int (*init)(void) = nullptr;
    void (*exit)(void) = nullptr;
    std::vector<Param> params;
    std::multimap<std::string, std::string> info;
    bool loaded = false;
};

struct Loader {
    std::mutex mutex;
    std::map<std::string, Module> modules;
};

// Built on first use, so registration also works from static constructors, and never destroyed, so
// it outlasts static destructors.
Loader& loader() {
    static Loader* instance = new Loader;
    return *instance;
}

// The byte count for saving and restoring a variable; both boolean kinds are stored as int, not
// bool.
size_t size_of(hk_param_type type) {
    switch (type) {
    case HK_PARAM_BYTE: return sizeof(unsigned char);
    case HK_PARAM_SHORT:
    case HK_PARAM_USHORT: return sizeof(short);
    case HK_PARAM_INT:
    case HK_PARAM_UINT:
    case HK_PARAM_BOOL:
    case HK_PARAM_INVBOOL: return sizeof(int);
    case HK_PARAM_LONG:
    case HK_PARAM_ULONG: return sizeof(long);
    case HK_PARAM_CHARP: return sizeof(char*);
    }
    return 0;
}

// The variable gets its initial value back before the string is freed, so it is not left pointing
// at freed memory. Clearing owned makes a repeated call harmless.
void restore(Param& param) {
    std::memcpy(param.var, param.initial, size_of(param.type));
    std::free(param.owned);
    param.owned = nullptr;
}

// A whole number in C notation (one trailing newline allowed) within [low, high].
bool whole_number(const char* text, long long low, long long high, long long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // The conversions report overflow through errno but do not clear it on success, so a stale
    // value would reject good input.
    errno = 0;
    bool is_unsigned = low >= 0;
    long long value = 0;
    if (is_unsigned) {
        // strtoull accepts a minus sign and negates the result in the unsigned type, so the sign
        // is refused beforehand.
        if (*text == '-') return false;
        // Base 0 takes the notation from the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
        unsigned long long u = std::strtoull(text, &end, 0);
        if (u > static_cast<unsigned long long>(LLONG_MAX)) return false;
        value = static_cast<long long>(u);
    } else {
        value = std::strtoll(text, &end, 0);
    }
    if (errno || end == text || (*end && !(end[0] == '\n' && end[1] == '\0'))) return false;
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// 0, or the error of the kernel's parameter setters.
int set(Param& param, const char* value) {
    long long n = 0;
    switch (param.type) {
    case HK_PARAM_BOOL:
    case HK_PARAM_INVBOOL: {
        // A bare name without a value switches the option on. Only the first character counts, so
        // "yes" and "1" both mean on; the inverted kind then stores 0.
        const char* v = value ? value : "1";
        int on;
        if (v[0] == 'y' || v[0] == 'Y' || v[0] == '1')
            on = 1;
        else if (v[0] == 'n' || v[0] == 'N' || v[0] == '0')
            on = 0;
        else
            return -EINVAL;
        *static_cast<int*>(param.var) = param.type == HK_PARAM_BOOL ? on : !on;
        return 0;
    }
    case HK_PARAM_CHARP: {
        if (!value) {
            hk_printk(KERN_ERR_TEXT "%s: string parameter expected\n", param.name.c_str());
            return -EINVAL;
        }
        // 1024 characters still pass; 1025 give -ENOSPC.
        if (std::strlen(value) > kCharpMax) {
            hk_printk(KERN_ERR_TEXT "%s: string parameter too long\n", param.name.c_str());
            return -ENOSPC;
        }
        // The same parameter may appear twice in one argument text; the earlier copy is released
        // and the later one wins.
        std::free(param.owned);
        param.owned = strdup(value);
        *static_cast<char**>(param.var) = param.owned;
        return 0;
    }
    case HK_PARAM_BYTE:
        if (!whole_number(value, 0, UCHAR_MAX, &n)) return -EINVAL;
        *static_cast<unsigned char*>(param.var) = static_cast<unsigned char>(n);
        return 0;
    case HK_PARAM_SHORT:
        if (!whole_number(value, SHRT_MIN, SHRT_MAX, &n)) return -EINVAL;
        *static_cast<short*>(param.var) = static_cast<short>(n);
        return 0;
    case HK_PARAM_USHORT:
        if (!whole_number(value, 0, USHRT_MAX, &n)) return -EINVAL;
        *static_cast<unsigned short*>(param.var) = static_cast<unsigned short>(n);
        return 0;
    case HK_PARAM_INT:
        if (!whole_number(value, INT_MIN, INT_MAX, &n)) return -EINVAL;
        *static_cast<int*>(param.var) = static_cast<int>(n);
        return 0;
    case HK_PARAM_UINT:
        if (!whole_number(value, 0, UINT_MAX, &n)) return -EINVAL;
        *static_cast<unsigned int*>(param.var) = static_cast<unsigned int>(n);
        return 0;
    case HK_PARAM_LONG:
        if (!whole_number(value, LONG_MIN, LONG_MAX, &n)) return -EINVAL;
        *static_cast<long*>(param.var) = static_cast<long>(n);
        return 0;
    case HK_PARAM_ULONG:
        if (!whole_number(value, 0, LLONG_MAX, &n)) return -EINVAL;
        *static_cast<unsigned long*>(param.var) = static_cast<unsigned long>(n);
        return 0;
    }
    return -EINVAL;
}

// Parameter names compare with '-' and '_' alike.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '-' ? '_' : a[i], y = b[i] == '-' ? '_' : b[i];
        if (x != y) return false;
    }
    return true;
}

// Splits "name=value" words; a value may be quoted to hold blanks. false on an open quote.
bool split(const char* args, std::vector<std::pair<std::string, std::pair<bool, std::string>>>* out) {
    const char* p = args ? args : "";
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
        if (!*p) return true;
        std::string name, value;
        bool has_value = false, quoted = false;
        // Quotes are dropped wherever they stand and blanks between them are kept: name="a b"
        // gives the value a b.
        for (; *p && (quoted || (*p != ' ' && *p != '\t' && *p != '\n')); ++p) {
            if (*p == '"') {
                quoted = !quoted;
                continue;
            }
            // Only the first equals sign separates, so a=b=c gives name a and value b=c.
            if (!has_value && *p == '=') {
                has_value = true;
                continue;
            }
            (has_value ? value : name) += *p;
        }
        if (quoted) return false;
        out->push_back({name, {has_value, value}});
    }
}

// Words are applied in order and the first failure stops the loop with earlier parameters already
// changed; the caller has to restore them.
int parse(const std::string& module_name, Module& module, const char* args) {
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> words;
    if (!split(args, &words)) return -EINVAL;
    for (const auto& word : words) {
        Param* param = nullptr;
        for (Param& candidate : module.params)
            if (same_name(candidate.name, word.first)) param = &candidate;
        if (!param) {
            hk_printk(KERN_ERR_TEXT "%s: Unknown parameter `%s'\n", module_name.c_str(), word.first.c_str());
            return -ENOENT;
        }
        // A null value means no equals sign was given, which differs from an empty value after
        // one: for a boolean the first means on, the second is invalid.
        const char* value = word.second.first ? word.second.second.c_str() : nullptr;
        int rc = set(*param, value);
        // Other errors from set have already been logged there.
        if (rc == -EINVAL)
            hk_printk(KERN_ERR_TEXT "%s: `%s' invalid for parameter `%s'\n", module_name.c_str(),
                value ? value : "", word.first.c_str());
        if (rc) return rc;
    }
    return 0;
}

// Call with the loader's mutex held. Unlike the registration calls it does not create a missing
// entry.
Module* find_locked(const char* name) {
    auto it = loader().modules.find(name ? name : "");
    return it == loader().modules.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" void hk_module_set_init(const char* module, int (*init)(void)) {
    std::lock_guard<std::mutex> lock(loader().mutex);
    loader().modules[module].init = init;
}

extern "C" void hk_module_set_exit(const char* module, void (*exit)(void)) {
    std::lock_guard<std::mutex> lock(loader().mutex);
    loader().modules[module].exit = exit;
}

// The initial value is copied from the variable right here, so register before anything changes
// it; later loads return to this value.
extern "C" void hk_module_param(const char* module, const char* name, hk_param_type type, void* var) {
    Param param{name, type, var, {}};
    std::memcpy(param.initial, var, size_of(type));
    std::lock_guard<std::mutex> lock(loader().mutex);
    loader().modules[module].params.push_back(param);
}

extern "C" void hk_module_info_add(const char* module, const char* tag, const char* value) {
    std::lock_guard<std::mutex> lock(loader().mutex);
    loader().modules[module].info.emplace(tag, value);
}

extern "C" int hk_module_load(const char* name, const char* args) {
    hk_might_sleep("module load");
    int (*init)(void);
    {
        std::lock_guard<std::mutex> lock(loader().mutex);
        Module* module = find_locked(name);
        if (!module) return -ENOENT;
        if (module->loaded) return -EEXIST;
        // Values from an earlier load stay in place after unloading, so they are cleared before
        // the new text is applied.
        for (Param& param : module->params) restore(param);
        int rc = parse(name, *module, args);
        if (rc) {
            for (Param& param : module->params) restore(param);
            return rc;
        }
        init = module->init;
    }
    // Runs without the mutex, since init may itself use the loader. A module without init loads
    // successfully.
    int rc = init ? init() : 0;
    std::lock_guard<std::mutex> lock(loader().mutex);
    Module* module = find_locked(name);
    // Only a negative result is a failure; a positive one counts as loaded and the caller gets 0.
    // On failure the parameters go back to their initial values.
    if (rc < 0) {
        for (Param& param : module->params) restore(param);
        return rc;
    }
    module->loaded = true;
    return 0;
}

extern "C" int hk_module_unload(const char* name) {
    hk_might_sleep("module unload");
    void (*exit)(void);
    {
        std::lock_guard<std::mutex> lock(loader().mutex);
        Module* module = find_locked(name);
        if (!module || !module->loaded) return -ENOENT;
        // A module that registered no exit cannot be unloaded.
        if (!module->exit) return -EBUSY;
        exit = module->exit;
    }
    // The module still counts as loaded while exit runs, so a load attempted meanwhile gets
    // -EEXIST.
    exit();
    std::lock_guard<std::mutex> lock(loader().mutex);
    find_locked(name)->loaded = false;
    return 0;
}

extern "C" int hk_module_loaded(const char* name) {
    std::lock_guard<std::mutex> lock(loader().mutex);
    Module* module = find_locked(name);
    return module && module->loaded;
}

// Returns null for an unknown module or tag. The text belongs to the registry, so the caller must
// not free it.
extern "C" const char* hk_module_info(const char* name, const char* tag) {
    std::lock_guard<std::mutex> lock(loader().mutex);
    Module* module = find_locked(name);
    if (!module) return nullptr;
    auto it = module->info.find(tag);
    return it == module->info.end() ? nullptr : it->second.c_str();
}

void hk::check_quiescent_modules() {
    std::lock_guard<std::mutex> lock(loader().mutex);
    for (const auto& entry : loader().modules)
        if (entry.second.loaded) hk_fault("module %s still loaded", entry.first.c_str());
}

// Only the loaded marks are cleared: registrations stay, exit is not run, and parameters keep
// their values until the next load restores them.
void hk::modules_reset() {
    std::lock_guard<std::mutex> lock(loader().mutex);
    for (auto& entry : loader().modules) entry.second.loaded = false;
}
