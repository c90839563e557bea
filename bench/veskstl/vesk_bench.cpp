// Vesk containers against their standard counterparts.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "VeskHashMap.h"
#include "VeskVector.h"

namespace {

// Times the same two loops, look-up and append, on the Vesk containers and on the standard ones,
// so that the results pair up. The look-up template makes its keys and fills its map before the
// timed loop, which leaves that cost out. The append benchmarks build and destroy a vector in each
// iteration, so growth from empty is part of their time.
std::vector<std::string> user_names(int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        names.push_back("user" + std::to_string(i) + "@example.com");
    }
    return names;
}

// The web code's map: 100 fixed buckets, blocks of 10 entries.
struct VeskTextMap : VeskHashMap<std::string, int, STRING_HASH> {
    VeskTextMap() : VeskHashMap(false, 10, 100) {}
};

// Look-ups of present keys in a map of state.range(0) entries.
template <typename Map>
void BM_Lookup(benchmark::State &state) {
    const std::vector<std::string> names = user_names(static_cast<int>(state.range(0)));
    Map map;
    for (std::size_t i = 0; i < names.size(); ++i) {
        map[names[i]] = static_cast<int>(i);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        // Every name was inserted above, so operator[] only finds here; on std::unordered_map it
        // would insert an absent key and change the map being measured.
        benchmark::DoNotOptimize(map[names[next]]);
        // Walks the keys in insertion order and wraps: with 10 names the index runs 0 to 9, then 0
        // again.
        next = next + 1 == names.size() ? 0 : next + 1;
    }
}
BENCHMARK_TEMPLATE(BM_Lookup, VeskTextMap)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Lookup, std::unordered_map<std::string, int>)->Arg(10)->Arg(1000)->Arg(100000);

constexpr int kPushes = 100000;

void BM_VeskVectorPushBack(benchmark::State &state) {
    for (auto _ : state) {
        VeskVector<int> vector;
        for (int i = 0; i < kPushes; ++i) {
            vector.push_back(i);
        }
        benchmark::DoNotOptimize(vector[kPushes - 1]);
    }
}
BENCHMARK(BM_VeskVectorPushBack);

void BM_StdVectorPushBack(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<int> vector;
        for (int i = 0; i < kPushes; ++i) {
            vector.push_back(i);
        }
        benchmark::DoNotOptimize(vector[kPushes - 1]);
    }
}
BENCHMARK(BM_StdVectorPushBack);

}  // namespace
