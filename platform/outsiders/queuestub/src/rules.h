#pragma once
// Reply rules of queuestub: "[QUEUE:]ID -> VALUE", e.g. "0xB0009 -> 1" or
// "app_AutoProvision: 0xB0009 -> 1". A rule without a queue holds for every queue; a rule
// for the queue wins over one for all. Without a rule the answer is -1.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace queuestub {

struct Rule {
    std::string queue;  // empty: every queue
    uint32_t id = 0;
    int64_t value = 0;
};

constexpr int64_t kDefaultAnswer = -1;

// One rule; nothing when the text is not one. Ids in decimal or 0x hex, values decimal.
std::optional<Rule> parse_rule(const std::string& text);

// The rules of a rule file: one a line; blank lines and lines starting with '#' are skipped.
// Fails with the line number of the first line that is not a rule.
struct RuleFile {
    std::vector<Rule> rules;
    int bad_line = 0;  // 0: every line was read
};
RuleFile parse_rule_file(const std::string& content);

// The answer of `queue` to message `id`.
int64_t answer(const std::vector<Rule>& rules, const std::string& queue, uint32_t id);

}  // namespace queuestub
