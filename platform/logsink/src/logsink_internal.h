#pragma once
// Shared state of the logging layer: the threshold table, the setting parser and the outputs.
#include <atomic>
#include <cstddef>

namespace logsink_detail {

constexpr int kDefaultThreshold = 6;
constexpr int kModuleCount = 256;  // modules 0..255 have a threshold each
constexpr int kMaxLevel = 9;

// One slot per module, and a last one shared by every other module number.
struct Threshold {
    std::atomic<int> value{kDefaultThreshold};
};
extern Threshold g_thresholds[kModuleCount + 1];

inline std::atomic<int>& threshold_of(int module) {
    return g_thresholds[static_cast<unsigned>(module) < kModuleCount ? module : kModuleCount].value;
}

inline bool passes(int module, int level) {
    return level <= threshold_of(module).load(std::memory_order_relaxed);
}

// Applies a setting text; false when an item was skipped (each one warned).
bool apply_setting(const char* text);
void reset_thresholds();

// Writes one whole line (newline included) to the configured outputs.
void write_line(const char* line, std::size_t size);
// Closes the outputs; the settings are read again at the next line.
void reset_outputs();

// The program's name as lines and the log file carry it.
const char* program_name();

// Writes a warning of the logging layer itself, whatever the thresholds say.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace logsink_detail
