// The network directory's configuration: the configured items and their URLs from the settings,
// the lookups by position, URL and click action, the URL tests, the custom directories in use,
// the reload and its timer. The network is down unless a test needs it, so nothing is downloaded.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "network_fixture.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::BroadSoftConfigItem;
using NS_DIRECTORY::BroadSoftModelProbe;

const std::string kBase = "http://xsi.example/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";

// The base fixture is set up first and the network is switched off before a test applies settings.
// A test that needs the network turns it on itself, after the model has been created from its
// settings.
class ConfigurationTest : public NetworkDirectoryTest {
protected:
    void SetUp() override {
        NetworkDirectoryTest::SetUp();
        set_network(false);
    }

    // The items' display names and URLs, "name=url" each.
    std::vector<std::string> items() {
        // The index stays below the item count, so the pointer is used without a null check. An
        // index outside the list gives null, as the lookup of -1 further down shows.
        return on_main([](CContactBroadSoftModel& m) {
            std::vector<std::string> out;
            for (int i = 0; i < m.GetTotalConfigurableItemCount(); ++i)
                out.push_back(m.GetConfigDataByIndex(i)->m_strDisplayName + "=" + m.GetConfigDataByIndex(i)->m_strUrl);
            return out;
        });
    }

    // Only the host is set here. The expected URLs also rest on the defaults of XsiSettings: user
    // 4001, plain http and no port, which together give kBase.
    static XsiSettings settings() {
        XsiSettings s;
        s.host = "xsi.example";
        return s;
    }
};

TEST_F(ConfigurationTest, ItemsAndUrlsFollowTheSettings) {
    struct Case {
        const char* name;
        XsiSettings settings;
        std::vector<std::string> items;
        bool configured;
    };
    XsiSettings group = settings();
    group.group = true;
    // This copies the group settings, so the two cases differ in the port alone and so must their
    // URLs.
    XsiSettings port = group;
    port.port = "8080";
    XsiSettings personal = settings();
    personal.personal = true;
    XsiSettings all = settings();
    all.group = all.enterprise = all.group_common = all.enterprise_common = all.personal = true;
    all.type = "https";
    XsiSettings none = settings();
    XsiSettings off = all;
    off.active = 0;
    // Takes a pointer to a member and blanks that one field in the settings with every standard
    // directory on. An empty item list can then only come from the blanked field.
    const auto missing = [&](std::string XsiSettings::*field) {
        XsiSettings s = all;
        s.*field = "";
        return s;
    };
    const std::string https = "https://xsi.example/com.broadsoft.xsi-actions/v2.0/user/4001/directories/";
    // The first item is "All Contact", which carries its own name in place of a URL; the
    // directories follow in a fixed order whatever is switched on. Usable settings without a
    // directory still give this one item but count as not configured, while inactive or incomplete
    // settings give no item at all.
    const Case cases[] = {
        {"group, no port", group, {"All Contact=All Contact", "Group=" + kBase + "Group"}, true},
        {"group, port 8080", port,
         {"All Contact=All Contact", "Group=http://xsi.example:8080/com.broadsoft.xsi-actions/v2.0/user/4001/directories/Group"},
         true},
        {"only personal", personal, {"All Contact=All Contact", "Personal=" + kBase + "Personal"}, true},
        {"every standard directory", all,
         {"All Contact=All Contact", "Group=" + https + "Group", "Enterprise=" + https + "Enterprise",
          "G-Common=" + https + "GroupCommon", "E-Common=" + https + "EnterpriseCommon", "Personal=" + https + "Personal"},
         true},
        {"no directory", none, {"All Contact=All Contact"}, false},
        {"not active", off, {}, false},
        {"no host", missing(&XsiSettings::host), {}, false},
        {"no user", missing(&XsiSettings::user), {}, false},
        {"no password", missing(&XsiSettings::password), {}, false},
        {"no server type", missing(&XsiSettings::type), {}, false},
    };
    for (const Case& c : cases) {
        apply(c.settings);
        EXPECT_EQ(items(), c.items) << c.name;
        EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return m.IsBroadSoftPhoneBookConfigured(); }), c.configured)
            << c.name;
        // The instance is dropped after each case so that the next one gets a model built from its
        // own settings, not the items of the case before.
        host_->run([] { CContactBroadSoftModel::ReleaseInstance(); });
    }
}

TEST_F(ConfigurationTest, DisplayNamesComeFromTheirSettings) {
    XsiSettings s = settings();
    s.group = s.enterprise = s.group_common = s.enterprise_common = s.personal = true;
    apply(s);
    // The names are stored before the first on_main call, so the model finds them when it builds
    // its items. An empty name falls back to the built-in one, here "G-Common" at position 3.
    configParser_SetConfigString("NetworkDirectoryGroupCommonDisplayname", "");
    configParser_SetConfigString("NetworkDirectoryEnterpriseDisplayname", "Company");
    configParser_SetConfigString("NetworkDirectoryPersonalDisplayname", "Mine");
    std::list<std::string> names;
    std::list<std::string> urls;
    on_main([&](CContactBroadSoftModel& m) {
        m.GetConfiguredList(&names);
        m.GetConfigureUrlList(&urls);
        EXPECT_FALSE(m.GetConfiguredList(nullptr));
        EXPECT_EQ(m.GetConfiguredItemName(3), "G-Common");
        // Six items take the positions 0 to 5, so 9 is past the end and gives an empty name, not
        // an error.
        EXPECT_EQ(m.GetConfiguredItemName(9), "");
        // This lookup counts configured items only. Nothing is blanked yet, so position 2 is the
        // enterprise directory in both ways of counting; the check at the end of this block shows
        // the difference.
        EXPECT_EQ(m.GetConfiguredItemNameInConfigured(2), "Company");
        // Comparing pointers shows that both lookups return the same stored item and not equal
        // copies. The URL must match in full: the bare base, which every directory URL starts
        // with, finds nothing.
        EXPECT_EQ(m.GetConfigDataByUrl(kBase + "Personal"), m.GetConfigDataByIndex(5));
        EXPECT_EQ(m.GetConfigDataByUrl(kBase), nullptr);
        EXPECT_EQ(m.GetConfigDataByIndex(-1), nullptr);
        // The settings model writes an item back; an item without name counts as not configured.
        BroadSoftConfigItem renamed = *m.GetConfigDataByIndex(1);
        renamed.m_strDisplayName = "";
        renamed.m_strUserPassword = "kept by the settings";
        m.SetConfigDataByIndex(1, renamed);
        // Position 6 is one past the last item, so this write must change nothing and add no item.
        m.SetConfigDataByIndex(6, renamed);
        EXPECT_FALSE(m.IsItemConfigured(1));
        EXPECT_TRUE(m.IsItemConfigured(2));
        EXPECT_FALSE(m.IsItemConfigured(6));
        EXPECT_EQ(m.GetConfigDataByIndex(1)->m_strUserPassword, "kept by the settings");
        // With item 1 blanked, the configured items are All Contact, Company and the rest, so
        // position 1 now names the enterprise directory.
        EXPECT_EQ(m.GetConfiguredItemNameInConfigured(1), "Company");
    });
    // The names were collected before item 1 was blanked, so "Group" is still among them.
    EXPECT_EQ(names, (std::list<std::string>{"All Contact", "Group", "Company", "G-Common", "E-Common", "Mine"}));
    // The URL list leaves out All Contact, which has no address of its own: six names, but five
    // URLs, starting with the group directory.
    EXPECT_EQ(urls.size(), 5u);
    EXPECT_EQ(urls.front(), kBase + "Group");
}

TEST_F(ConfigurationTest, LookupsByClickActionAndFullUrl) {
    XsiSettings s = settings();
    s.group = s.personal = true;
    apply(s);
    configParser_SetConfigInt("BsftCustom", 1);
    configParser_SetConfigString("BsftCustomListUse", "Sales");
    configParser_SetConfigString("BsftCustomListAll", "Sales,Ops");
    on_main([](CContactBroadSoftModel& m) {
        // The lookups below depend on this layout: All Contact, Group, Personal and the custom
        // directory Sales. If the count differs, the assertion leaves the lambda before they run.
        ASSERT_EQ(m.GetTotalConfigurableItemCount(), 4);
        // The number in a click action counts from 1, so "broadsoft_phonebook_2" means the item at
        // index 1, Group. A number past the last item or another prefix gives an empty URL.
        EXPECT_EQ(m.GetCofigUrl("broadsoft_phonebook_2"), kBase + "Group");
        EXPECT_EQ(m.GetCofigUrl("broadsoft_phonebook_9"), "");
        EXPECT_EQ(m.GetCofigUrl("local_phonebook_2"), "");
        EXPECT_TRUE(m.IsPersonalV2("broadsoft_phonebook_3"));
        EXPECT_FALSE(m.IsPersonalV2("broadsoft_phonebook_2"));
        EXPECT_TRUE(m.IsCustomContact("broadsoft_phonebook_4"));
        EXPECT_FALSE(m.IsCustomContact("broadsoft_phonebook_1"));
        // The query is cut off before the comparison and the result counts from 1 like the click
        // actions: Personal is at index 2 and gives 3. The rest must match in full, so "Persona"
        // gives -1 although it is the start of a configured URL.
        EXPECT_EQ(m.GetCofigIndexByFullUrl(kBase + "Personal?start=1"), 3);
        EXPECT_EQ(m.GetCofigIndexByFullUrl(kBase + "Personal"), 3);
        EXPECT_EQ(m.GetCofigIndexByFullUrl(kBase + "Persona?start=1"), -1);
        EXPECT_EQ(m.GetCofigIndexByFullUrl("All Contact"), 1);
    });
}

TEST_F(ConfigurationTest, UrlTestsLookAtTheWholeUrl) {
    XsiSettings s = settings();
    s.group = s.enterprise = s.group_common = true;
    // The user name is part of every directory URL. As IsPersonal searches the whole URL, this
    // name makes the group, enterprise and group common directories count as personal too.
    s.user = "4001.PERSONAL";
    apply(s);
    on_main([](CContactBroadSoftModel& m) {
        // The loop starts at 1 because item 0, All Contact, has no directory URL to test.
        for (int i = 1; i < m.GetTotalConfigurableItemCount(); ++i)
            EXPECT_TRUE(CContactBroadSoftModel::IsPersonal(m.GetConfigDataByIndex(i)->m_strUrl)) << i;
        const std::string base = "http://xsi.example/com.broadsoft.xsi-actions/v2.0/user/4001.PERSONAL/directories/";
        // With the enterprise directory configured, the two group directories are marked as
        // searched through it, while the two enterprise directories are not.
        EXPECT_TRUE(m.IsOnlySearchEnterprise(base + "Group"));
        EXPECT_TRUE(m.IsOnlySearchEnterprise(base + "GroupCommon"));
        EXPECT_FALSE(m.IsOnlySearchEnterprise(base + "Enterprise"));
        EXPECT_FALSE(m.IsOnlySearchEnterprise(base + "EnterpriseCommon"));
    });
    // These tests are static and need no configured item, so short made-up URLs do. The version is
    // written with a capital V in one of them and must still be recognised.
    const struct {
        const char* url;
        bool common;
        bool v1;
    } cases[] = {
        {"http://h/com.broadsoft.xsi-actions/v2.0/user/u/directories/GroupCommon", true, false},
        {"http://h/com.broadsoft.xsi-actions/V1.0/user/u/directories/Personal", false, true},
        {"http://h/com.broadsoft.xsi-actions/v2.0/user/u/directories/Group", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CContactBroadSoftModel::IsCommonDir(c.url), c.common) << c.url;
        EXPECT_EQ(CContactBroadSoftModel::IsV1_0(c.url), c.v1) << c.url;
    }
    // Without the enterprise directory the group directory is searched itself.
    host_->run([] { CContactBroadSoftModel::ReleaseInstance(); });
    // The group directory stays on, so item 1 is still Group and only the missing enterprise
    // directory can change the answer.
    s.enterprise = false;
    apply(s);
    EXPECT_FALSE(on_main([](CContactBroadSoftModel& m) {
        return m.IsOnlySearchEnterprise(m.GetConfigDataByIndex(1)->m_strUrl);
    }));
}

TEST_F(ConfigurationTest, CustomDirectoriesInUseBecomeItems) {
    // An empty name between two commas gives no item. The display name stays as stored while the
    // URL carries it percent-encoded: "a/b" becomes "a%2Fb", as a plain slash would start another
    // path segment.
    const struct {
        const char* inUse;
        std::vector<std::string> items;
    } cases[] = {
        {"Sales,,Support", {"Sales=" + kBase + "CustomContact/Sales", "Support=" + kBase + "CustomContact/Support"}},
        // Names become one path segment each; dot segments name no directory.
        {"R&D,Sales Team,a/b,..,.", {"R&D=" + kBase + "CustomContact/R%26D", "Sales Team=" + kBase + "CustomContact/Sales%20Team",
                                     "a/b=" + kBase + "CustomContact/a%2Fb"}},
    };
    for (const auto& c : cases) {
        XsiSettings s = settings();
        s.custom = true;
        apply(s);
        configParser_SetConfigString("BsftCustomListUse", c.inUse);
        // The full name list only has to be non-empty. With an empty one the model would first
        // fetch the names, and the check for no jobs below would fail.
        configParser_SetConfigString("BsftCustomListAll", "something");
        configParser_SetConfigInt("BsftCustomListStatus", 0);
        std::vector<std::string> expected = {"All Contact=All Contact"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(items(), expected) << c.inUse;
        EXPECT_TRUE(on_main([](CContactBroadSoftModel& m) { return BroadSoftModelProbe::jobs(m).empty(); })) << c.inUse;
        host_->run([] { CContactBroadSoftModel::ReleaseInstance(); });
    }
}

TEST_F(ConfigurationTest, WithoutCustomNamesTheNameListIsFetchedFirst) {
    XsiSettings s = settings();
    s.host = "127.0.0.1:9";  // nothing listens: the fetch fails at once
    s.custom = s.group = true;
    apply(s);
    configParser_SetConfigString("BsftCustomListUse", "Sales");
    configParser_SetConfigString("BsftCustomListAll", "");
    // A state left by an earlier run that ended during its fetch does not hold the fetch back.
    configParser_SetConfigInt("BsftCustomListStatus", 2);
    // The old reason is the same text that a failed fetch stores. It must be gone once the new
    // fetch starts, so finding it again at the end shows that this fetch wrote it.
    configParser_SetConfigString("BsftCustomListFailReason", "Load Fail");
    const std::string list = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/CustomContact";
    on_main([&](CContactBroadSoftModel& m) {
        // Only All Contact and Group are there: "Sales" is stored as in use but becomes no item
        // while the full name list is empty.
        EXPECT_EQ(m.GetTotalConfigurableItemCount(), 2);
        EXPECT_EQ(configParser_GetConfigInt("BsftCustomListStatus"), 2);
        EXPECT_EQ(configParser_GetConfigString("BsftCustomListFailReason"), "");
        EXPECT_EQ(BroadSoftModelProbe::current_url(m), list);
        const auto jobs = BroadSoftModelProbe::jobs(m);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].remote, list);
        EXPECT_EQ(jobs[0].local, "/tmp/BroadSoftDirectory_1.xml");
        // While it runs, a reload fetches nothing more.
        set_network(true);
        EXPECT_EQ(m.ReloadConfigure(), 0);
        set_network(false);
        EXPECT_EQ(BroadSoftModelProbe::jobs(m).size(), 2u);  // the fetch and the group directory
    });
    // State 2 stands for a running fetch. The loop polls every 10 ms, at most 1000 times, so it
    // gives up after about ten seconds and the next check then fails.
    for (int i = 0; i < 1000 && configParser_GetConfigInt("BsftCustomListStatus") == 2; ++i) usleep(10000);
    EXPECT_EQ(configParser_GetConfigInt("BsftCustomListStatus"), 4);
    EXPECT_EQ(configParser_GetConfigString("BsftCustomListFailReason"), "Load Fail");
}

TEST_F(ConfigurationTest, ReloadWithoutNetworkKeepsEverything) {
    XsiSettings s = settings();
    s.group = true;
    apply(s);
    on_main([](CContactBroadSoftModel& m) {
        BroadSoftConfigItem* item = m.GetConfigDataByIndex(1);
        CommonUnits_SetErrorId(0);
        EXPECT_FALSE(m.Update());
        // Setting the error id returns the one before, so this call both reads the -14 left by
        // Update and clears it.
        EXPECT_EQ(CommonUnits_SetErrorId(0), -14);
        // The list is prepared by hand because nothing was downloaded. The reload must leave it in
        // place, and the unchanged item pointer shows that the items were not rebuilt either.
        m.MyMakeReadyForDownload(kBase + "Group");
        EXPECT_EQ(m.ReloadConfigure(), -14);
        EXPECT_EQ(m.GetConfigDataByIndex(1), item);
        EXPECT_NE(m.MyFindItemData(kBase + "Group"), nullptr);
    });
}

TEST_F(ConfigurationTest, PeriodicReloadOnlyForAPositiveInterval) {
    const struct {
        // The largest value checks the conversion of minutes: 100000 minutes are 6,000,000,000 ms,
        // more than a signed 32-bit number holds, and the timer must run all the same.
        int minutes;
        bool running;
    } cases[] = {{60, true}, {0, false}, {-5, false}, {100000, true}};
    for (const auto& c : cases) {
        XsiSettings s = settings();
        s.interval = c.minutes;
        apply(s);
        EXPECT_EQ(on_main([](CContactBroadSoftModel& m) { return BroadSoftModelProbe::timer_running(m); }), c.running)
            << c.minutes;
        host_->run([] { CContactBroadSoftModel::ReleaseInstance(); });
    }
}

TEST_F(ConfigurationTest, ThePasswordIsNeverLoggedAndStoredEnciphered) {
    configParser_SetConfigInt("EnLock", 1);
    XsiSettings s = settings();
    s.group = s.enterprise = s.personal = s.custom = true;
    s.host = "127.0.0.1:9";
    apply(s);
    // Reading through the configuration gives the plain password back, while the account file on
    // disk must not contain it.
    EXPECT_EQ(configParser_GetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIPassword", 0)), kPassword);
    EXPECT_EQ(root_.read("/config/user/voip/sipAccount0.cfg").find(kPassword), std::string::npos);
    // The reload needs the network to get past its first check, so that the requests it makes are
    // among the logged lines.
    set_network(true);
    on_main([](CContactBroadSoftModel& m) { m.ReloadConfigure(); });
    for (int i = 0; i < 1000 && configParser_GetConfigInt("BsftCustomListStatus") == 2; ++i) usleep(10000);
    host_->run([] {});
    const std::vector<std::string> lines = log_lines();
    // Without this check an empty log would pass the loop below, which would then prove nothing.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

}  // namespace
}  // namespace directory_test
