#pragma once
// Fixture of the tests that read and change downloaded lists without a server: every standard
// directory configured on a port where nothing listens, the model created while the network is
// down (nothing downloaded), lists filled on the main thread as a download fills them.
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "ContactGeneralModel.h"
#include "network_fixture.h"

namespace directory_test {

const std::string kListBase = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";

// One entry to put into a list: its kind picks the fields used.
struct Entry {
    unsigned kind;  // NS_DIRECTORY::BroadSoftItemType
    std::string first_or_name;
    std::string last;
    std::string number;
    std::string extension;
    std::string mobile;
};

inline Entry personal(const std::string& name, const std::string& number) {
    return {NS_DIRECTORY::BSFT_ITEM_PERSONAL, name, "", number, "", ""};
}
inline Entry common(const std::string& name, const std::string& number) {
    return {NS_DIRECTORY::BSFT_ITEM_COMMON, name, "", number, "", ""};
}
inline Entry group(const std::string& first, const std::string& last, const std::string& number,
                   const std::string& extension = "", const std::string& mobile = "") {
    return {NS_DIRECTORY::BSFT_ITEM_GROUP, first, last, number, extension, mobile};
}
inline Entry enterprise(const std::string& first, const std::string& last, const std::string& number,
                        const std::string& mobile = "") {
    return {NS_DIRECTORY::BSFT_ITEM_ENTERPRISE, first, last, number, "", mobile};
}
inline Entry custom(const std::string& first, const std::string& last, const std::string& number) {
    return {NS_DIRECTORY::BSFT_ITEM_CUSTOM, first, last, number, "", ""};
}

// Click actions of the configured items: All Contact, then the directories switched on in menu
// order (Group, Enterprise, GroupCommon, EnterpriseCommon, Personal).
inline std::string click(int position) { return "broadsoft_phonebook_" + std::to_string(position + 1); }

class ListsTest : public NetworkDirectoryTest {
protected:
    void SetUp() override {
        NetworkDirectoryTest::SetUp();
        set_network(false);
    }
    void TearDown() override {
        host_->run([] { NS_DIRECTORY::CContactGeneralModel::ReleaseInstance(); });
        NetworkDirectoryTest::TearDown();
    }

    // Configures the directories (host 127.0.0.1:9) and creates the model without network.
    void configure(bool enterprise = false) {
        XsiSettings s;
        s.host = "127.0.0.1:9";
        s.group = s.group_common = s.enterprise_common = s.personal = true;
        s.enterprise = enterprise;
        apply(s);
        model();
    }

    // The directory's list made anew with these entries, in the state given (3 downloaded).
    void fill(const std::string& directory, const std::vector<Entry>& entries, int status = 3) {
        on_main([&](CContactBroadSoftModel& m) {
            const std::string key = kListBase + directory;
            m.MyRemoveListByUrl(key);
            m.MyMakeReadyForDownload(key);
            for (const Entry& e : entries) add(m, key, e);
            m.MyFindItemData(key)->m_nStatus = status;
        });
    }

    static void add(CContactBroadSoftModel& m, const std::string& key, const Entry& e) {
        using namespace NS_DIRECTORY;
        if (e.kind == BSFT_ITEM_PERSONAL || e.kind == BSFT_ITEM_COMMON) {
            ContactBroadSoftPersonal p;
            ContactBroadSoftCommon c;
            ContactBroadSoftNamedNumber& n = e.kind == BSFT_ITEM_PERSONAL ? static_cast<ContactBroadSoftNamedNumber&>(p) : c;
            n.m_strName = e.first_or_name;
            n.m_strNumber = e.number;
            e.kind == BSFT_ITEM_PERSONAL ? m.MyAddPersonalItem(key, p) : m.MyAddCommonItem(key, c);
        } else if (e.kind == BSFT_ITEM_CUSTOM) {
            ContactBroadSoftCustom c;
            c.m_strFirstName = e.first_or_name;
            c.m_strLastName = e.last;
            c.m_strNumber = e.number;
            m.MyAddCustomItem(key, c);
        } else {
            ContactBroadSoftGroup g;
            ContactBroadSoftEnterprise x;
            ContactBroadSoftUser& u = e.kind == BSFT_ITEM_GROUP ? static_cast<ContactBroadSoftUser&>(g) : x;
            u.m_strFirstName = e.first_or_name;
            u.m_strLastName = e.last;
            u.m_strNumber = e.number;
            u.m_strExtension = e.extension;
            u.m_strMobile = e.mobile;
            e.kind == BSFT_ITEM_GROUP ? m.MyAddGroupItem(key, g) : m.MyAddEnterpriseItem(key, x);
        }
    }

    // The display names of a list's entries, in order.
    std::vector<std::string> names(const std::string& directory) {
        return on_main([&](CContactBroadSoftModel& m) {
            std::vector<std::string> out;
            const CContactBroadSoftModel::ListItemData* list = m.MyFindItemData(kListBase + directory);
            if (list != nullptr)
                for (const auto* entry : list->m_listItem) out.push_back(NS_DIRECTORY::BroadSoftDisplayName(entry));
            return out;
        });
    }

    // The remote URLs of the jobs out.
    std::vector<std::string> jobs() {
        return on_main([](CContactBroadSoftModel& m) {
            std::vector<std::string> out;
            for (const auto& job : NS_DIRECTORY::BroadSoftModelProbe::jobs(m)) out.push_back(job.remote);
            return out;
        });
    }

    // The last error id, cleared.
    int take_error() {
        return host_->call([] { return CommonUnits_SetErrorId(0); });
    }

    static std::vector<std::string> display_names(const ContactBroadSoftListData& data) {
        std::vector<std::string> out;
        for (const ContactBroadSoftItemData& d : data.m_listData) out.push_back(d.m_strDisplayName);
        return out;
    }
};

}  // namespace directory_test
