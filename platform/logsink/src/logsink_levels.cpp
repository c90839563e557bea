// Per-module thresholds and the setting texts that change them ("ANY=6,3=7").
#include <cstring>
#include <string_view>

#include "logsink.h"
#include "logsink_internal.h"

namespace logsink_detail {

// Constant-initialized, so the default of 6 already holds when another file's static initializer
// logs a line.
Threshold g_thresholds[kModuleCount + 1];

namespace {

constexpr int kAnyModule = -1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal number from 0 to `max`, digits only.
bool parse_number(std::string_view text, int max, int& number) {
    if (text.empty()) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
        // Checking after each digit stops the number long before it could overflow: with max 255,
        // "256" goes 2, 25, 256 and is refused. After a refusal `number` may hold such a partial
        // value.
        if (number > max) return false;
    }
    return true;
}

bool is_any(std::string_view name) {
    return name.size() == 3 && std::strncmp(name.data(), "ANY", 3) == 0;
}

// "<module>=<level>" with blanks around the parts; module is kAnyModule for ANY.
bool parse_item(std::string_view item, int& module, int& level) {
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view name = trimmed(item.substr(0, equals));
    if (is_any(name))
        module = kAnyModule;
    else if (!parse_number(name, kModuleCount - 1, module))
        return false;
    // When '=' ends the item, substr gives an empty text, which parse_number refuses; "3=7=1"
    // fails on its second '='.
    return parse_number(trimmed(item.substr(equals + 1)), kMaxLevel, level);
}

void set_threshold(int module, int level) {
    if (module != kAnyModule) {
        threshold_of(module).store(level, std::memory_order_relaxed);
        return;
    }
    // ANY also sets the slot shared by module numbers outside 0 to 255. Items apply from left to
    // right, so "ANY=6,3=7" leaves module 3 at 7, while "3=7,ANY=6" leaves it at 6.
    for (Threshold& slot : g_thresholds) slot.value.store(level, std::memory_order_relaxed);
}

}  // namespace

// Null and "" both count as one empty item, which is warned about and gives false. A skipped item
// does not undo the others.
bool apply_setting(const char* text) {
    std::string_view rest = text ? text : "";
    bool all_applied = true;
    for (;;) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        int module = 0, level = 0;
        if (parse_item(item, module, level)) {
            set_threshold(module, level);
        } else {
            all_applied = false;
            warn("log setting item \"%.*s\" skipped: not <module>=<level> (module ANY or 0 to %d, level 0 to %d)",
                 static_cast<int>(trimmed(item).size()), trimmed(item).data(), kModuleCount - 1, kMaxLevel);
        }
        // A trailing comma leaves an empty rest, which gets one more pass and is refused.
        if (comma == std::string_view::npos) return all_applied;
        rest.remove_prefix(comma + 1);
    }
}

void reset_thresholds() { set_threshold(kAnyModule, kDefaultThreshold); }

}  // namespace logsink_detail

int logsinkx_threshold(int module) {
    return logsink_detail::threshold_of(module).load(std::memory_order_relaxed);
}
