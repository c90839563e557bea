/*
 * Reads reply rules from text and picks the answer for a message. A rule file is split into lines,
 * each parsed like a single rule, and reading stops at the first bad one. The resulting list keeps
 * its order, which matters: among rules of equal scope for the same id, the earliest wins.
 */
#include "rules.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace queuestub {

namespace {

std::string trim(const std::string& text) {
    // Dropping '\r' lets files with CRLF line ends parse.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A whole number of the text, in the base strtoll finds (10, or 16 with 0x for ids).
std::optional<int64_t> parse_number(const std::string& text, int base) {
    // strtoll would accept an empty text as 0, with its end pointer at the terminator.
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    // Overflow shows only in errno, which is why it is cleared before the call; the other test
    // refuses trailing characters.
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

}  // namespace

// "app_AutoProvision: 0xB0009 -> 1" splits at the arrow, then at the colon, giving that queue, id
// 720905 and value 1.
std::optional<Rule> parse_rule(const std::string& text) {
    const auto arrow = text.find("->");
    if (arrow == std::string::npos) return std::nullopt;
    Rule rule;
    std::string id_text = trim(text.substr(0, arrow));
    if (const auto colon = id_text.find(':'); colon != std::string::npos) {
        rule.queue = trim(id_text.substr(0, colon));
        // An empty name before a colon is refused, as it would otherwise turn into a rule for
        // every queue.
        if (rule.queue.empty()) return std::nullopt;
        id_text = trim(id_text.substr(colon + 1));
    }
    const auto id = parse_number(id_text, 0);
    const auto value = parse_number(trim(text.substr(arrow + 2)), 10);
    // The range is checked on 64 bits, before the cast could wrap the id.
    if (!id || *id < 0 || *id > UINT32_MAX || !value) return std::nullopt;
    rule.id = static_cast<uint32_t>(*id);
    rule.value = *value;
    return rule;
}

RuleFile parse_rule_file(const std::string& content) {
    RuleFile file;
    std::istringstream lines(content);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const auto rule = parse_rule(text);
        if (!rule) {
            // Rules read before the bad line stay in the result, so callers must test bad_line.
            file.bad_line = number;
            return file;
        }
        file.rules.push_back(*rule);
    }
    return file;
}

int64_t answer(const std::vector<Rule>& rules, const std::string& queue, uint32_t id) {
    std::optional<int64_t> for_all;
    for (const Rule& rule : rules) {
        if (rule.id != id) continue;
        if (rule.queue == queue) return rule.value;
        // A general rule is only remembered, since a rule for this queue may still follow. With "5
        // -> 1" before "a:5 -> 2", queue a gets 2 and the others 1.
        if (rule.queue.empty() && !for_all) for_all = rule.value;
    }
    return for_all.value_or(kDefaultAnswer);
}

}  // namespace queuestub
