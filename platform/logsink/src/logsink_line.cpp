// app_log: one bounded line per call, with its prefix, handed to the capture hook and the outputs.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "logsink.h"
#include "logsink_internal.h"

namespace logsink_detail {
namespace {

std::atomic<logsinkx_capture> g_capture{nullptr};

const char* const kLabels[] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARN", "NOTICE", "INFO", "DEBUG"};
constexpr int kLabelCount = sizeof kLabels / sizeof kLabels[0];

std::size_t format_prefix(char* line, std::size_t room, int module, int level) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char label[16];
    if (level >= 0 && level < kLabelCount)
        std::snprintf(label, sizeof label, "%s", kLabels[level]);
    else
        std::snprintf(label, sizeof label, "L%d", level);
    int length = std::snprintf(line, room, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %.64s[%d] %d %s: ",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, local.tm_sec, now.tv_nsec / 1000000, program_name(),
                               static_cast<int>(::getpid()), module, label);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Where a text of `length` bytes is cut to fit `room` bytes: not inside a UTF-8 sequence.
// text[room] is still a byte of the text when it is longer.
std::size_t cut_point(const char* text, std::size_t length, std::size_t room) {
    if (length <= room) return length;
    std::size_t cut = room;
    while (cut > 0 && room - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

__attribute__((format(printf, 3, 0))) void write_formatted(int module, int level, const char* format, va_list args) {
    int saved_errno = errno;  // a caller may log errno's text and then look at errno again
    char line[LOGSINK_LINE_MAX + 1];
    std::size_t prefix = format_prefix(line, sizeof line, module, level);
    // The text and the newline share what the prefix leaves; one byte more is formatted to see
    // whether the cut falls inside a character.
    std::size_t room = LOGSINK_LINE_MAX - prefix - 1;
    int formatted = std::vsnprintf(line + prefix, room + 2, format ? format : "", args);
    std::size_t text = cut_point(line + prefix, formatted > 0 ? static_cast<std::size_t>(formatted) : 0, room);
    line[prefix + text] = '\0';
    if (logsinkx_capture hook = g_capture.load()) hook(module, level, line + prefix);
    std::size_t size = prefix + text;
    if (size == 0 || line[size - 1] != '\n') line[size++] = '\n';
    write_line(line, size);
    errno = saved_errno;
}

}  // namespace

const char* program_name() {
    const char* name = program_invocation_short_name;
    return name && *name ? name : "program";
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_formatted(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, format, args);
    va_end(args);
}

}  // namespace logsink_detail

void app_log(int module, int level, const char* format, ...) {
    if (!logsink_detail::passes(module, level)) return;
    va_list args;
    va_start(args, format);
    logsink_detail::write_formatted(module, level, format, args);
    va_end(args);
}

void logsinkx_set_capture(logsinkx_capture hook) { logsink_detail::g_capture.store(hook); }

void logsinkx_reset() {
    logsink_detail::reset_thresholds();
    logsink_detail::reset_outputs();
}
