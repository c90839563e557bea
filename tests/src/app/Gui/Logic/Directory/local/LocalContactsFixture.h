#pragma once
// Fixture of the local phone book tests: a root of its own holding the files a test writes, the
// phone application's main thread (the model runs there; 0x6B8 and 0x6BA recorded), the call
// history's placeholders recorded, and the directory's log lines collected.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ContactGeneralModel.h"
#include "LocalContactDocuments.h"
#include "MediaFiles.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"

namespace local_contacts_test {

using NS_DIRECTORY::CContactGeneralModel;
using NS_DIRECTORY::ContactGeneralItemData;
using NS_DIRECTORY::ContactGroupData;

// A notification the model sent.
struct Notice {
    MSGID id;
    long long lParam;
    bool operator==(const Notice& other) const { return id == other.id && lParam == other.lParam; }
};
inline std::ostream& operator<<(std::ostream& out, const Notice& notice) {
    return out << std::hex << "0x" << notice.id << std::dec << "/" << notice.lParam;
}
constexpr Notice kChanged{NS_DIRECTORY::DIRECTORY_LOCAL_CHANGED, 0};
constexpr Notice kLoading{NS_DIRECTORY::DIRECTORY_LOCAL_LOADING, NS_DIRECTORY::DIRECTORY_LOADING_BEGIN};
constexpr Notice kLoaded{NS_DIRECTORY::DIRECTORY_LOCAL_LOADING, NS_DIRECTORY::DIRECTORY_LOADING_END};

// A contact record for the model's operations.
inline ContactGeneralItemData Record(const std::string& name, const std::string& group = "All Contacts",
                                     const std::string& mobile = "", const std::string& office = "",
                                     const std::string& other = "") {
    ContactGeneralItemData data;
    data.m_strDisplayName = name;
    data.m_strGroupName = group;
    data.m_strMobileNumber = mobile;
    data.m_strOfficeNumber = office;
    data.m_strOtherNumber = other;
    return data;
}
inline ContactGroupData GroupRecord(const std::string& name, const std::string& ring = "") {
    ContactGroupData data;
    data.m_strDisplayName = name;
    data.m_strRing = ring;
    return data;
}

class LocalContactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the main thread runs: it reads the environment too.
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        logsinkx_set_capture(&KeepLine);
        Forget();
        support::LogicStubRecorder::install();
        host_ = std::make_unique<support::AppHost>(root_);
        for (MSGID id : kNotices) ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(id, id, &KeepNotice));
    }
    void TearDown() override {
        host_->call([] {
            CContactGeneralModel::ReleaseInstance();
            NS_CU::CRingFileManager::ReleaseInstance();
            NS_CU::CContactImageManager::ReleaseInstance();
        });
        for (MSGID id : kNotices) OrvMsgHandler_UnregisterMsgHandle(id, id, &KeepNotice);
        host_.reset();
        support::LogicStubRecorder::uninstall();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    // Runs `fn` on the main thread, where the model lives, and gives what it returns.
    template <class Fn>
    auto Main(Fn fn) -> decltype(fn()) {
        return host_->call(fn);
    }
    // The model, created on the main thread (its files read there).
    CContactGeneralModel* Open() {
        return Main([] { return CContactGeneralModel::GetInstance(); });
    }
    void WriteContacts(const std::vector<std::string>& elements) {
        root_.write(files::kContactFile, Document(files::kContactRoot, elements));
    }
    void WriteGroups(const std::vector<std::string>& elements) {
        root_.write(files::kGroupFile, Document(files::kGroupRoot, elements));
    }

    // The notifications sent so far, after what is queued on the main thread was handled.
    std::vector<Notice> Notices() {
        host_->run([] {});
        std::lock_guard<std::mutex> lock(Mutex());
        return NoticeList();
    }
    // The directory's lines so far, without their newline.
    static std::vector<std::string> Logged() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    static int LoggedCount(const std::string& line) {
        int count = 0;
        for (const std::string& kept : Logged()) count += kept == line;
        return count;
    }
    void Forget() {
        if (host_) host_->run([] {});
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
        NoticeList().clear();
    }
    // The call history's placeholder calls so far.
    static std::vector<support::StubCall> History() {
        std::vector<support::StubCall> calls;
        for (const support::StubCall& call : support::LogicStubRecorder::calls())
            if (call.name.rfind("CallLog_", 0) == 0 || call.name.rfind("CCallLogModel::", 0) == 0) calls.push_back(call);
        return calls;
    }
    // The names of the model's contacts, in list order.
    static std::vector<std::string> Names(const CContactGeneralModel* model) {
        std::vector<std::string> names;
        for (const CContactGeneralModel::ItemData& item : model->GetItemList()) names.push_back(item.m_strDisplayName);
        return names;
    }
    static std::vector<std::string> GroupNames(const CContactGeneralModel* model) {
        std::vector<std::string> names;
        for (const CContactGeneralModel::GroupData& group : model->GetGroupListData())
            names.push_back(group.m_strDisplayName);
        return names;
    }
    static std::vector<int> GroupIds(const CContactGeneralModel* model) {
        std::vector<int> ids;
        for (const CContactGeneralModel::GroupData& group : model->GetGroupListData()) ids.push_back(group.m_nId);
        return ids;
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::AppHost> host_;

private:
    static constexpr MSGID kNotices[] = {NS_DIRECTORY::DIRECTORY_LOCAL_CHANGED, NS_DIRECTORY::DIRECTORY_LOCAL_LOADING};

    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static std::vector<Notice>& NoticeList() {
        static std::vector<Notice> kept;
        return kept;
    }
    static void KeepLine(int module, int, const char* text) {
        if (module != 6) return;
        std::string line = text;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(line);
    }
    static int KeepNotice(ORV_MsgQueueHelper::msgObject& msg) {
        std::lock_guard<std::mutex> lock(Mutex());
        NoticeList().push_back({msg.message, static_cast<long long>(msg.lParam)});
        return 1;
    }
};

}  // namespace local_contacts_test
