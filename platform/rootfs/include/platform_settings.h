#pragma once
// Platform settings of the stand-in layers: the optional file <root>/etc/platform.ini with the
// sections [paths], [orv], [cipher], [log], [board] and [ui]. Every key can be overridden by the
// environment variable PHONE_<SECTION>_<KEY> (upper case; characters other than letters and
// digits become '_'), which wins over the file. Without the file and the variable the caller's
// default holds.
//
// The file is read once per process, when first needed; platform_settings::reload() (tests)
// reads PHONE_ROOT and the file again. Safe from any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform_settings {

// The value of [section] key, or `fallback` when neither variable nor file gives one.
std::string get(std::string_view section, std::string_view key, std::string_view fallback = {});

// The value as a number (decimal, or hexadecimal with 0x); `fallback` when unset or not a number.
long long get_int(std::string_view section, std::string_view key, long long fallback);

// Every key of a section of the file, in file order, each with its environment override applied.
std::vector<std::pair<std::string, std::string>> section(std::string_view section);

// The variable name that overrides [section] key, e.g. "PHONE_ORV_IDLE_MS".
std::string variable_name(std::string_view section, std::string_view key);

// Forgets what was read, so that the next call reads PHONE_ROOT and the file again.
void reload();

}  // namespace platform_settings
