// The local phone book with 1000 contacts and 30 blacklisted ones, in a temporary root:
// - NameByNumber, IsBlack, RingByNumber: the incoming-call look-ups for a number that only the
//   last contact in name order has (every contact is compared);
// - RewriteContactFile: one write of the whole contact file (through a temporary and a rename);
// - Search/step/key: the incremental search of a page of ten, for a digit key (key:0: "55501", in
//   141 mobile numbers, then "555010", in 41) and a text key (key:1: "contact 101", 100 names, then
//   "contact 1010", 10): the longer key searched afresh (step:0), the same key reached by narrowing
//   the matches of the shorter one (step:1; the search of the shorter key is not timed), and the
//   copy of another page of the shorter key's matches (step:2).
// Log lines are formatted but not written.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ContactGeneralModel.h"
#include "ContactGeneralSearchHelper.h"
#include "logsink.h"
#include "rootfs.h"

namespace {

using NS_DIRECTORY::CContactGeneralModel;
using NS_DIRECTORY::CContactGeneralSearchHelper;
using NS_DIRECTORY::ContactGeneralSearchItemListData;

constexpr int kContacts = 1000;
constexpr int kBlacklisted = 30;
const char kLastNumber[] = "5550999";

// A temporary root holding the contact file, removed when the program ends.
class BenchRoot {
public:
    BenchRoot() {
        char pattern[] = "/tmp/bench-directory-XXXXXX";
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
        std::filesystem::create_directories(dir_ + "/tmp");
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n";
        for (int i = 0; i < kContacts + kBlacklisted; ++i) {
            const bool black = i >= kContacts;
            xml += "\t<contact display_name=\"Contact " + std::to_string(10000 + i) + "\" office_number=\"4440" +
                   std::to_string(i) + "\" mobile_number=\"5550" + std::to_string(i) + "\" other_number=\"\" line=\"0\" " +
                   "ring=\"Config:missing.wav\" group_id_name=\"" + (black ? "1" : "3") + "\" default_photo=\"\" " +
                   "selected_photo=\"0\" is_favorate=\"0\" name_index=\"\" />\n";
        }
        std::ofstream(dir_ + "/config/data/contact_list.xml") << xml << "</root_contact>\n";
    }
    ~BenchRoot() {
        CContactGeneralModel::ReleaseInstance();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
};

CContactGeneralModel* Model() {
    static BenchRoot root;
    static CContactGeneralModel* model = CContactGeneralModel::GetInstance();
    return model;
}

void NameByNumber(benchmark::State& state) {
    CContactGeneralModel* model = Model();
    for (auto _ : state) benchmark::DoNotOptimize(model->GetContactNameByPhoneNumber(kLastNumber));
    state.counters["contacts"] = static_cast<double>(model->GetItemList().size());
}

void IsBlack(benchmark::State& state) {
    CContactGeneralModel* model = Model();
    for (auto _ : state) benchmark::DoNotOptimize(model->IsBlackContactNumber("5551030"));
}

void RingByNumber(benchmark::State& state) {
    CContactGeneralModel* model = Model();
    for (auto _ : state) benchmark::DoNotOptimize(model->GetContactRingByNumber(kLastNumber, nullptr));
}

void RewriteContactFile(benchmark::State& state) {
    CContactGeneralModel* model = Model();
    for (auto _ : state) {
        model->MySetContactDirty(true);
        if (model->MyGetContactDirty()) state.SkipWithError("the contact file was not written");
    }
}

enum SearchStep { kFresh, kNarrow, kPageCopy };
const char* const kKeys[] = {"55501", "contact 101"};

bool SearchPage(CContactGeneralSearchHelper& helper, const std::string& key, int from) {
    ContactGeneralSearchItemListData page;
    page.m_nIndexFrom = from;
    page.m_nCountToGet = 10;
    return helper.Search(&page, 0, key, false);
}

void Search(benchmark::State& state) {
    Model();
    const SearchStep step = static_cast<SearchStep>(state.range(0));
    const std::string key = kKeys[state.range(1)];
    const std::string longer = key + "0";
    CContactGeneralSearchHelper helper;
    if (step == kPageCopy) SearchPage(helper, key, 0);
    int from = 0;
    for (auto _ : state) {
        bool found = false;
        switch (step) {
            case kFresh:
                helper.ResetKey();
                found = SearchPage(helper, longer, 0);
                break;
            case kNarrow:
                state.PauseTiming();
                helper.ResetKey();
                SearchPage(helper, key, 0);
                state.ResumeTiming();
                found = SearchPage(helper, longer, 0);
                break;
            case kPageCopy:
                from = (from + 10) % 100;  // within the 100 matches
                found = SearchPage(helper, key, from);
                break;
        }
        if (!found) state.SkipWithError("the search found nothing");
    }
}

void SearchArguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"step", "key"});
    for (int step : {kFresh, kNarrow, kPageCopy})
        for (int key : {0, 1}) bench->Args({step, key});
}

}  // namespace

BENCHMARK(NameByNumber);
BENCHMARK(IsBlack);
BENCHMARK(RingByNumber);
BENCHMARK(RewriteContactFile)->Unit(benchmark::kMillisecond);
BENCHMARK(Search)->Apply(SearchArguments)->Unit(benchmark::kMicrosecond);
