// Dial rules against outside references of the same regular-expression dialect: each dial-now
// pattern, once transformed, is matched by GNU grep's PCRE mode (-P -x), and each replacement is
// done by perl's s/^(?:pattern)$/replacement/; both must agree with the controller.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "DialRuleFixture.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"

namespace dialrule_test {
namespace {

// Checks the dial rule controller by giving the same rule and number to an outside program and
// comparing the answers. Each test first asks have_references, then for each table row loads the
// raw rule into the controller, turns a copy into a plain regular expression with TransformString
// and hands that copy to grep or perl through run. Both sides are held against the value in the
// row, so a failure shows which of them strayed. run reports through this struct, whose code stays
// -1 unless the program exited by itself.
struct Outcome {
    int code = -1;  // exit code, -1 when the program could not run
    std::string output;
};

class DialRuleReferenceTest : public DialRuleTest {
protected:
    // Runs a reference program on a file holding the number and a newline.
    Outcome run(std::vector<std::string> argv, const std::string& number) {
        const std::string input = root_.path("/tmp/number.txt");
        // The counter goes up before use, so the first run writes reference1.out and a later run
        // cannot read an earlier run's output.
        const std::string output = root_.path("/tmp/reference" + std::to_string(++runs_) + ".out");
        support::write_file(input, number + "\n");
        argv.push_back(input);
        Outcome outcome;
        try {
            support::ChildProcess child({argv, support::environment_with({"LC_ALL=C"}), output});
            auto status = child.wait(std::chrono::seconds(20));
            // A program still running after 20 seconds, or one that did not end by a normal exit,
            // keeps the code -1.
            if (!status || !status->exited()) return outcome;
            outcome.code = status->code();
        } catch (const std::exception&) {
            return outcome;
        }
        outcome.output = support::read_file(output).value_or("");
        return outcome;
    }

    bool have_references() {
        // Tries the very options the tests use: grep must find "12" matched by "1.", and perl must
        // cut it to its captured "2". When grep fails, perl is not started.
        return run({"grep", "-P", "-x", "-e", "1."}, "12").code == 0 &&
               run({"perl", "-pe", "s/^(?:1(.))$/$1/"}, "12").output == "2\n";
    }

private:
    int runs_ = 0;
};

TEST_F(DialRuleReferenceTest, DialNowPatternsMatchAsGrepMatchesThem) {
    SUPPORT_REQUIRE(have_references(), "grep with PCRE support and perl");
    // The rows fix the dialect: "9." takes "9" as well as "95", so the dot stands for a run that
    // may be empty, and a leading "*" is the key itself. "1|12" against "12" needs the whole
    // number matched, not just its first digit.
    const struct {
        const char* rule;
        const char* number;
        bool matches;
    } cases[] = {
        {"1xx", "123", true},          {"1xx", "12", false},         {"1xx", "1234", false},
        {"9.", "9", true},             {"9.", "95", true},           {"9.", "89", false},
        {"*12", "*12", true},          {"*12", "112", false},        {"*12", "*123", false},
        {"[2-9]xx", "234", true},      {"[2-9]xx", "134", false},    {"0[1-9]\\d{6,7}", "01234567", true},
        {"0[1-9]\\d{6,7}", "0123456", false}, {"(00|\\+).", "+49", true}, {"(00|\\+).", "049", false},
        {"1|12", "12", true},          {"9(1|2)?x", "915", true},    {"9(1|2)?x", "9", false},
        {"*x#", "*5#", true},          {"(?!911)xxx", "911", false}, {"(?!911)xxx", "912", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " ~ " + c.number);
        load(DIAL_RULE_DIALNOW, kDialNow, std::string("<dialnow><Data DialNowRule=\"") + c.rule + "\"/></dialnow>");
        std::string pattern = c.rule;
        // Rewrites the pattern in place; the rule file above holds the untransformed text.
        CDialRuleController::TransformString(pattern);
        const int grep = run({"grep", "-P", "-x", "-e", pattern}, c.number).code;
        // grep answers 0 for a match and 1 for none; another code means an unusable pattern or a
        // failed run and must not count as "no match".
        ASSERT_TRUE(grep == 0 || grep == 1) << "grep failed on " << pattern;
        EXPECT_EQ(grep == 0, c.matches);
        EXPECT_EQ(rules().IsDialNowNumber(c.number, 0), c.matches);
    }
}

TEST_F(DialRuleReferenceTest, ReplacementsAgreeWithPerl) {
    SUPPORT_REQUIRE(have_references(), "grep with PCRE support and perl");
    // Unmatched and competing groups are covered too: in "13" the group (2)? takes no part and
    // yields "[]3". For "123", (1|12) has to give up "1" for "12" so that the rest fits, giving
    // "(12|3)".
    const struct {
        const char* prefix;
        const char* replace;
        const char* number;
        const char* expected;
    } cases[] = {
        {"9(.)", "0$1", "9123", "0123"},        {"(xxx)(xxxx)", "$2$1", "1234567", "4567123"},
        {"00(.)", "+$1", "0049301", "+49301"},  {"*7(x)", "#$1", "*75", "#5"},
        {"1(2)?(3)", "[$1]$2", "13", "[]3"},    {"0(xx)(.)", "${1}-$2", "01234", "12-34"},
        {"(1|12)(3?)", "($1|$2)", "123", "(12|3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " -> " + c.replace);
        load(DIAL_RULE_REPLACE, kDialPlan,
             std::string("<dialrule><Data Prefix=\"") + c.prefix + "\" Replace=\"" + c.replace + "\"/></dialrule>");
        std::string pattern = c.prefix;
        CDialRuleController::TransformString(pattern);
        // The (?:...) group holds an alternation together, so that both anchors apply to all of
        // its branches.
        const Outcome perl = run({"perl", "-pe", "s/^(?:" + pattern + ")$/" + c.replace + "/"}, c.number);
        ASSERT_EQ(perl.code, 0) << perl.output;
        // The $ matches before the final newline, which therefore survives the replacement and is
        // expected here, though not in the controller's result.
        EXPECT_EQ(perl.output, std::string(c.expected) + "\n");
        std::string out;
        EXPECT_TRUE(rules().GetReplaceNumber(c.number, out, 0));
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
}  // namespace dialrule_test
