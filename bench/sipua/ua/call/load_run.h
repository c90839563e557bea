#pragma once

// What the call load runs share: the brief run of the test tree, and percentiles of sorted
// figures as printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace load_run {

// A minimal time below 1 s (the test tree's run of every benchmark) asks for the brief run.
inline bool brief_run(int argc, char** argv) {
    constexpr char kMinTime[] = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kMinTime, sizeof kMinTime - 1) == 0 && std::atof(argv[i] + sizeof kMinTime - 1) < 1)
            return true;
    return false;
}

// The figure at fraction `p` of the sorted figures; -1 when there are none.
inline double at(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return -1;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// "p50 … p90 … p99 … max … ms (count)" of sorted milliseconds, or "none".
inline std::string percentiles(const std::vector<double>& sorted) {
    if (sorted.empty()) return "none";
    char text[128];
    std::snprintf(text, sizeof text, "p50 %.1f p90 %.1f p99 %.1f max %.1f ms (%zu)", at(sorted, 0.5),
                  at(sorted, 0.9), at(sorted, 0.99), sorted.back(), sorted.size());
    return text;
}

}  // namespace load_run
