// Logging costs:
// - BelowThreshold: a detail line of a module at the default threshold (one comparison, nothing
//   formatted or written).
// - Written/file: a normal line formatted and appended to the program's log file in a temporary
//   root (the file moves aside at its bound, as in a running program).
// - Written/none: the same line formatted with no output, the share of the prefix and the text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "logsink.h"
#include "rootfs.h"

namespace {

constexpr double kMinSeconds = 0.05;

// A temporary root for the log file, removed when the program ends.
class BenchRoot {
public:
    BenchRoot() {
        char pattern[] = "/tmp/bench-logsink-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir_ = pattern;
        ::setenv("PHONE_ROOT", dir_.c_str(), 1);
        rootfs_reload();
    }
    ~BenchRoot() {
        logsinkx_reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
};

BenchRoot& bench_root() {
    static BenchRoot root;
    return root;
}

void BM_BelowThreshold(benchmark::State& state) {
    logsinkx_reset();
    int call = 0;
    for (auto _ : state) app_log(3, 7, "call %d: detail below the threshold", ++call);
    benchmark::DoNotOptimize(call);
}
BENCHMARK(BM_BelowThreshold)->MinTime(kMinSeconds);

void BM_Written(benchmark::State& state, const char* output) {
    bench_root();
    ::setenv("PHONE_LOG_OUTPUT", output, 1);
    logsinkx_reset();
    int call = 0;
    for (auto _ : state) app_log(3, 6, "call %d: session %s moved to state %d", ++call, "0x55aa", 4);
    ::unsetenv("PHONE_LOG_OUTPUT");
    logsinkx_reset();
}
BENCHMARK_CAPTURE(BM_Written, file, "file")->MinTime(kMinSeconds);
BENCHMARK_CAPTURE(BM_Written, none, "none")->MinTime(kMinSeconds);

}  // namespace
