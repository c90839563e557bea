// The enciphered keys of the table as ini location records.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "knobstore_mapper.h"
#include "knobstore_table.h"

namespace knobstore_test {
namespace {

TEST(KnobstoreMapperTest, ListsEveryEncipheredRowWithItsLocationAndFlags) {
    std::list<const CIniConfigInfo*> configs;
    ASSERT_TRUE(CConfigMapper::GetAllEncryptConfig(configs));

    // Table and list are walked in step: the iterator advances only on enciphered rows, so the
    // list must hold exactly those rows, in table order.
    auto listed = configs.begin();
    for (const knobstore::KnobRow& row : knobstore::all_rows()) {
        if (!row.enciphered()) continue;
        // The assertion ends the test before the next line could dereference the end iterator of a
        // list that is too short.
        ASSERT_NE(listed, configs.end()) << row.name;
        const CIniConfigInfo& info = **listed++;
        EXPECT_EQ(info.m_strConfigName, row.name);
        EXPECT_EQ(info.m_strDefault, row.fallback);
        EXPECT_EQ(info.m_strIniFile, row.file);
        EXPECT_EQ(info.m_strSection, row.section);
        EXPECT_EQ(info.m_strKey, row.ini_key);
        EXPECT_EQ(info.m_bAccount, row.per_account() ? 1 : 0);
        EXPECT_EQ(info.m_bEncrypt, 1);
    }
    // Records left over here would mean that the list also names rows that are not enciphered.
    EXPECT_EQ(listed, configs.end());

    // The account password is among them; a second call appends the same records.
    bool password = false;
    // The path is compared with its %d still in place: a per-account row yields one record for all
    // accounts, not one per account.
    for (const CIniConfigInfo* info : configs)
        password |= info->m_strConfigName == "AccountPassword" && info->m_strIniFile == "/config/user/voip/sipAccount%d.cfg" &&
                    info->m_strSection == "account" && info->m_strKey == "password" && info->m_bAccount == 1;
    EXPECT_TRUE(password);
    std::list<const CIniConfigInfo*> again;
    CConfigMapper::GetAllEncryptConfig(again);
    // The lists hold pointers, so this compares addresses: new records with equal contents would
    // fail.
    EXPECT_EQ(again, configs);
}

}  // namespace
}  // namespace knobstore_test
