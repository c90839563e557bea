/*
 * Turns ini text into sections of lines, looks up and edits keys there, and prints the result as
 * text again. parse() files lines under the section of the latest header, as a key with its value
 * or as plain text, and format() walks the same structure, so comments and blank lines survive a
 * round trip. Section and key names compare without regard to ASCII case, through same_name().
 */
#include "ini_text.h"

namespace ini_text {
namespace {

std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// With duplicate keys the first one counts, which is also the line that set() changes. The pointer
// leads into the section's own line, so it must not be kept across changes to the lines.
const std::string* Section::find(std::string_view key) const {
    for (const Line& line : lines)
        if (line.is_key && same_name(line.key, key)) return &line.value;
    return nullptr;
}

// The result tells whether anything changed: storing the value that is already there gives false.
bool Section::set(std::string_view key, std::string_view value) {
    for (Line& line : lines) {
        if (!line.is_key || !same_name(line.key, key)) continue;
        if (line.value == value) return false;
        line.value = std::string(value);
        return true;
    }
    // Append after the last key so that trailing blank lines stay at the end of the section.
    auto position = lines.end();
    // The walk back passes blank text lines and stops at a key or a comment. For the lines "a=1",
    // "", "" it ends at index 1, so the new key lands right below a=1.
    while (position != lines.begin() && !(position - 1)->is_key && trim((position - 1)->text).empty())
        --position;
    Line line;
    line.is_key = true;
    line.key = std::string(key);
    line.value = std::string(value);
    lines.insert(position, std::move(line));
    return true;
}

// Duplicates go too; otherwise find() would return the next line of that name after the first is
// gone.
bool Section::erase(std::string_view key) {
    auto before = lines.size();
    for (auto it = lines.begin(); it != lines.end();)
        it = (it->is_key && same_name(it->key, key)) ? lines.erase(it) : it + 1;
    return lines.size() != before;
}

const Section* Document::find(std::string_view name) const {
    for (const Section& s : sections)
        if (same_name(s.name, name)) return &s;
    return nullptr;
}

Section* Document::find(std::string_view name) {
    for (Section& s : sections)
        if (same_name(s.name, name)) return &s;
    return nullptr;
}

Section& Document::section(std::string_view name) {
    if (Section* existing = find(name)) return *existing;
    Section added;
    added.name = std::string(name);
    // The nameless section has to be first, since format() omits the header only for a nameless
    // section in that place.
    if (name.empty()) {
        sections.insert(sections.begin(), std::move(added));
        return sections.front();
    }
    sections.push_back(std::move(added));
    return sections.back();
}

const std::string* Document::value(std::string_view section, std::string_view key) const {
    const Section* s = find(section);
    return s ? s->find(key) : nullptr;
}

Document parse(std::string_view text) {
    Document document;
    Section* current = nullptr;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // A final newline ends the last line and does not start another, so "a=1\n" gives one
        // line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        std::string_view content = trim(raw);
        auto close = content.find(']');
        // Text behind the ']' is dropped, and "[ paths ] x" names the section "paths". A '['
        // without any ']' is treated as an ordinary line.
        if (!content.empty() && content.front() == '[' && close != std::string_view::npos) {
            // A repeated section header continues the first section of that name.
            current = &document.section(trim(content.substr(1, close - 1)));
            continue;
        }
        if (!current) current = &document.section("");
        Line line;
        auto equals = content.find('=');
        // Only a leading ';' or '#' makes a comment; in "a=b ; c" the value is "b ; c".
        bool comment = !content.empty() && (content.front() == ';' || content.front() == '#');
        // The first '=' divides the line, so "a=b=c" gives the key "a" and the value "b=c".
        if (!comment && equals != std::string_view::npos) {
            line.is_key = true;
            line.key = std::string(trim(content.substr(0, equals)));
            line.value = std::string(trim(content.substr(equals + 1)));
        } else {
            line.text = std::string(raw);
        }
        current->lines.push_back(std::move(line));
    }
    return document;
}

std::string format(const Document& document) {
    std::string out;
    for (const Section& s : document.sections) {
        // A nameless section further down is printed as "[]", because without a header its lines
        // would read back as part of the section above.
        if (!s.name.empty() || &s != &document.sections.front()) out += "[" + s.name + "]\n";
        for (const Line& line : s.lines) {
            if (line.is_key)
                out += line.key + "=" + line.value + "\n";
            else
                out += line.text + "\n";
        }
    }
    return out;
}

}  // namespace ini_text
