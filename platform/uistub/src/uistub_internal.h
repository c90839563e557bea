#pragma once
// Shared pieces of the user-interface stand-in's sources.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "guikernel_dialog.h"
#include "stubjournal.h"

namespace uistub_detail {

inline void record(const char* call, std::vector<stubjournal::Field> fields = {}) {
    stubjournal::record("uistub", call, std::move(fields));
}

// A whole decimal or 0x-hexadecimal number within int.
bool read_int(const std::string& text, int& value);

// The text as one answer line: backslashes and control characters written as \xNN, so that a
// text from a server cannot fake an answer line.
inline std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out;
}

// A state word, "0" or "1".
inline bool read_flag(const std::string& word, bool& value) {
    if (word != "0" && word != "1") return false;
    value = word == "1";
    return true;
}

// The words from `first` on, joined by blanks.
inline std::string rest(const std::vector<std::string>& words, size_t first) {
    std::string text;
    for (size_t i = first; i < words.size(); ++i) text += (i > first ? " " : "") + words[i];
    return text;
}

// A function's last answer line.
inline std::string result(bool value) { return std::string("result ") + (value ? "1" : "0") + "\n"; }

// The private dialogs the window manager made.
std::vector<std::unique_ptr<CBaseDialog>>& dialogs();

}  // namespace uistub_detail
