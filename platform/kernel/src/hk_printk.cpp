// The kernel log: printk text split into lines, each with the level it started with.
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "hk_internal.h"
#include "hk_printk.h"

namespace {

// Formats each message into a bounded stack buffer and walks it character by character, collecting
// text in g_open until a newline moves it to g_lines. A line can therefore be built by several
// calls, and it takes a level only from a prefix at its very start. One mutex guards the open
// line, the ended lines and the line-start flag, and readers see ended lines only.
constexpr int kDefaultLevel = 4;

struct Line {
    int level;
    std::string text;
};

std::mutex g_mutex;
std::deque<Line> g_lines;
Line g_open{kDefaultLevel, {}};  // the line not yet ended by a newline
bool g_at_line_start = true;

void finish_line() {
    // At the limit the oldest line goes, so the index of each remaining line drops by one.
    if (g_lines.size() >= HK_PRINTK_KEPT) g_lines.pop_front();
    g_lines.push_back(std::move(g_open));
    g_open = Line{kDefaultLevel, {}};
    g_at_line_start = true;
}

bool level_prefix(const char* p) { return p[0] == '<' && p[1] >= '0' && p[1] <= '7' && p[2] == '>'; }

}  // namespace

extern "C" int hk_vprintk(const char* fmt, va_list args) {
    char text[HK_PRINTK_LINE_MAX];
    int length = std::vsnprintf(text, sizeof text, fmt, args);
    if (length < 0) return 0;
    // vsnprintf returns the length the whole text would have had, so a cut message is counted by
    // what the buffer holds.
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;

    std::lock_guard<std::mutex> lock(g_mutex);
    for (const char* p = text; *p;) {
        if (g_at_line_start) {
            g_at_line_start = false;
            // "<3>text" gives level 3 and skips three characters; the flag is already cleared, so
            // a second prefix right behind it stays as text.
            if (level_prefix(p)) {
                g_open.level = p[1] - '0';
                p += 3;
                continue;
            }
        }
        if (*p == '\n')
            finish_line();
        else
            g_open.text += *p;
        ++p;
    }
    return length;
}

extern "C" int hk_printk(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int length = hk_vprintk(fmt, args);
    va_end(args);
    return length;
}

extern "C" int hk_printk_get(size_t index, int* level, char* buf, size_t size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (index >= g_lines.size() || size == 0) return -1;
    if (level) *level = g_lines[index].level;
    std::snprintf(buf, size, "%s", g_lines[index].text.c_str());
    return static_cast<int>(g_lines[index].text.size());
}

extern "C" void hk_printk_clear(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    g_open = Line{kDefaultLevel, {}};
    g_at_line_start = true;
}

void hk::printk_reset() { hk_printk_clear(); }
