#pragma once
// The one ini-text parser of the platform layers: turns ini text into an ordered document and
// back. It does no file access; callers read and write the text (through the root).
//
// Text rules:
// - Lines end with "\n"; a "\r" before it is dropped.
// - A line whose first non-blank character is '[' and that has a ']' starts a section; the name is
//   the trimmed text between them.
// - A line with '=' is a key: name and value are the trimmed texts before and after the first '='.
//   Keys before the first section belong to the unnamed section "".
// - Every other line (blank, ";" or "#" comment, text without '=') is kept verbatim, so that a
//   document written back keeps its comments and layout.
// - Section and key names match without regard to ASCII case; the first of repeated keys counts.
// format() writes "[name]" and "key=value" lines; verbatim lines come back as they were read.
#include <string>
#include <string_view>
#include <vector>

namespace ini_text {

struct Line {
    bool is_key = false;
    std::string key;    // key lines: the name
    std::string value;  // key lines: the value
    std::string text;   // other lines: the line as read, without its end
};

struct Section {
    std::string name;
    std::vector<Line> lines;

    // The value of the first key named `key`, or null.
    const std::string* find(std::string_view key) const;
    // Sets the first key named `key` (appending it when missing); true when the value changed.
    bool set(std::string_view key, std::string_view value);
    // Removes every key named `key`; true when one was removed.
    bool erase(std::string_view key);
};

struct Document {
    std::vector<Section> sections;  // in file order; the unnamed section, when present, first

    const Section* find(std::string_view section) const;
    Section* find(std::string_view section);
    // The section, appended empty when missing.
    Section& section(std::string_view name);
    // The value of [section] key, or null.
    const std::string* value(std::string_view section, std::string_view key) const;
};

Document parse(std::string_view text);
std::string format(const Document& document);

// ASCII case-insensitive equality, as used for section and key names.
bool same_name(std::string_view a, std::string_view b);

}  // namespace ini_text
