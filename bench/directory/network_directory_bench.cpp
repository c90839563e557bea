// The network directory with five downloaded lists of 1000 entries each (group, the two common
// books, personal and one custom directory), in a temporary root, without network:
// - CallerName: the name of an incoming number that no entry has, so the combined list is merged
//   anew from the five lists and walked to its end, as on every incoming call;
// - Search/step: the incremental search of a window of ten in the group list for "52" (100
//   entries of the 1000 have it in their number): step:0 searched afresh, step:1 reached by
//   narrowing the matches of "5" (that search is not timed).
// Log lines are formatted but not written.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ContactBroadSoftModel.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "logsink.h"
#include "rootfs.h"

namespace {

using NS_DIRECTORY::CContactBroadSoftModel;

constexpr int kEntries = 1000;
const std::string kBase = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";

class BenchRoot {
public:
    BenchRoot() {
        char pattern[] = "/tmp/bench-network-directory-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir_ = pattern;
        ::setenv("PHONE_ROOT", dir_.c_str(), 1);
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        rootfs_reload();
        logsinkx_reset();
        for (const char* sub : {"/config/data", "/config/system", "/config/user/voip", "/tmp", "/run/board", "/run/orv"})
            std::filesystem::create_directories(dir_ + sub);
        boardx::state_set(boardx::key::kNetworkReady, "0");
        const auto account = [](const char* key) { return configParser_GetAccountConfigName(key, 0); };
        configParser_SetConfigInt("BSFTActive", 1);
        configParser_SetConfigString(account("AccountBroadsoftXSIHostAddr"), "127.0.0.1:9");
        configParser_SetConfigString(account("AccountBroadsoftXSIServerType"), "http");
        configParser_SetConfigString(account("AccountBroadsoftXSIUserID"), "4001");
        configParser_SetConfigString(account("AccountBroadsoftXSIPassword"), "bench");
        for (const char* on : {"BsftGroup", "BsftGroupCommon", "BsftEnterpriseCommon", "BsftPersonal", "BsftCustom"})
            configParser_SetConfigInt(on, 1);
        configParser_SetConfigString("BsftCustomListUse", "A");
        configParser_SetConfigString("BsftCustomListAll", "A");
        configParser_SetConfigInt("BstDirUpdateInterVal", 0);
        model_ = CContactBroadSoftModel::GetInstance();
        for (const char* directory : {"Group", "GroupCommon", "EnterpriseCommon", "Personal", "CustomContact/A"}) {
            const std::string key = kBase + directory;
            model_->MyMakeReadyForDownload(key);
            for (int i = 0; i < kEntries; ++i) Add(key, directory, i);
            model_->MyFindItemData(key)->m_nStatus = NS_DIRECTORY::BSFT_LIST_DOWNLOADED;
        }
    }
    ~BenchRoot() {
        CContactBroadSoftModel::ReleaseInstance();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    CContactBroadSoftModel* model() { return model_; }

private:
    void Add(const std::string& key, const std::string& directory, int i) {
        const std::string name = directory.substr(0, 3) + " Entry " + std::to_string(10000 + i);
        const std::string number = std::to_string(3000000 + i * 7919 % 1000000);
        if (directory == "Group") {
            NS_DIRECTORY::ContactBroadSoftGroup entry;
            entry.m_strFirstName = "First" + std::to_string(i);
            entry.m_strLastName = name;
            entry.m_strNumber = number;
            entry.m_strExtension = std::to_string(1000 + i);
            model_->MyAddGroupItem(key, entry);
        } else if (directory == "Personal") {
            NS_DIRECTORY::ContactBroadSoftPersonal entry;
            entry.m_strName = name;
            entry.m_strNumber = number;
            model_->MyAddPersonalItem(key, entry);
        } else if (directory == "CustomContact/A") {
            NS_DIRECTORY::ContactBroadSoftCustom entry;
            entry.m_strFirstName = "First";
            entry.m_strLastName = name;
            entry.m_strNumber = number;
            model_->MyAddCustomItem(key, entry);
        } else {
            NS_DIRECTORY::ContactBroadSoftCommon entry;
            entry.m_strName = name;
            entry.m_strNumber = number;
            model_->MyAddCommonItem(key, entry);
        }
    }

    std::string dir_;
    CContactBroadSoftModel* model_ = nullptr;
};

CContactBroadSoftModel* Model() {
    static BenchRoot root;
    return root.model();
}

void CallerName(benchmark::State& state) {
    CContactBroadSoftModel* model = Model();
    for (auto _ : state) {
        if (!model->GetContactNameByNumber("0301234567").empty()) state.SkipWithError("the number was found");
    }
    state.counters["entries"] = 5 * kEntries;
}

bool SearchWindow(CContactBroadSoftModel* model, const std::string& key) {
    ContactBroadSoftListData window;
    window.m_nCountToGet = 10;
    return model->Search(&window, kBase + "Group", key) && (key.empty() || !window.m_listData.empty());
}

void Search(benchmark::State& state) {
    CContactBroadSoftModel* model = Model();
    const bool narrow = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        SearchWindow(model, "");  // forgets the last search
        if (narrow) SearchWindow(model, "5");
        state.ResumeTiming();
        if (!SearchWindow(model, "52")) state.SkipWithError("the search found nothing");
    }
}

}  // namespace

BENCHMARK(CallerName)->Unit(benchmark::kMicrosecond);
BENCHMARK(Search)->ArgName("step")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
