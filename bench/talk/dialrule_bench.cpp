// Dial-rule questions with 200 rules in each file, in a temporary root:
// - DialNow/<kept>: the dial-now question asked 500 ms after each keystroke, for a number that only
//   the last rule matches (every rule is tried);
// - Replace/<kept>: the rewrite of the call-out for a number that only the last rule matches.
// kept:1 uses the compiled patterns kept for the load, kept:0 compiles each pattern at each try.
// Log lines are formatted but not written.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DialRuleController.h"
#include "logsink.h"
#include "patmatch.h"
#include "rootfs.h"

namespace {

constexpr double kMinSeconds = 0.05;
constexpr int kRules = 200;

// A temporary root holding the three rule files, removed when the program ends.
class BenchRoot {
public:
    BenchRoot() {
        char pattern[] = "/tmp/bench-dialrule-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir_ = pattern;
        ::setenv("PHONE_ROOT", dir_.c_str(), 1);
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        rootfs_reload();
        logsinkx_reset();
        std::filesystem::create_directories(dir_ + "/config/data");
        std::string plan = "<dialrule>", now = "<dialnow>";
        for (int i = 0; i < kRules; ++i) {
            const std::string prefix = std::to_string(100 + i);
            plan += "<Data Prefix=\"" + prefix + "(xxxx)\" Replace=\"0$1\" LineID=\"1,2\"/>";
            now += "<Data DialNowRule=\"" + prefix + "[2-9]xxx.\" LineID=\"1,2\"/>";
        }
        write("/config/data/DialPlan.xml", plan + "</dialrule>");
        write("/config/data/DialNow.xml", now + "</dialnow>");
        write("/config/data/DialBlock.xml", "<dialblock/>");
    }
    ~BenchRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    void write(const std::string& logical, const std::string& content) { std::ofstream(dir_ + logical) << content; }

    std::string dir_;
};

CDialRuleController& loaded_rules(bool kept) {
    static BenchRoot root;
    regExpx_SetKeeping(kept ? 1 : 0);
    CDialRuleController& rules = *CDialRuleController::GetControllerInstance();
    rules.LoadDialRule(DIAL_RULE_ALL);
    regExpx_SetKeeping(1);
    return rules;
}

const std::string kLastRule = std::to_string(100 + kRules - 1);

void BM_DialNow(benchmark::State& state) {
    CDialRuleController& rules = loaded_rules(state.range(0) != 0);
    const std::string number = kLastRule + "5123";
    for (auto _ : state) benchmark::DoNotOptimize(rules.IsDialNowNumber(number, 0));
    if (!rules.IsDialNowNumber(number, 0)) state.SkipWithError("the last rule does not match");
}
BENCHMARK(BM_DialNow)->ArgName("kept")->Arg(0)->Arg(1)->MinTime(kMinSeconds);

void BM_Replace(benchmark::State& state) {
    CDialRuleController& rules = loaded_rules(state.range(0) != 0);
    const std::string number = kLastRule + "1234";
    std::string out;
    for (auto _ : state) benchmark::DoNotOptimize(rules.GetReplaceNumber(number, out, 0));
    if (out != "01234") state.SkipWithError("the last rule does not rewrite");
}
BENCHMARK(BM_Replace)->ArgName("kept")->Arg(0)->Arg(1)->MinTime(kMinSeconds);

}  // namespace
