// The INI copy of key records read back by the SIP program's own key-table reader.
#include <cstring>
#include <string>
#include <vector>

#include "DssKeyFixture.h"
#include "DssKeyIniCopy.h"
#include "ua/core/sipua_config.h"

namespace dsskey_test {
namespace {

// Two expansion modules, as the display reports them.
int two_modules(const char* device, unsigned long request, void*) {
    return std::strcmp(device, "/dev/lcd0") == 0 && request == 40 ? 2 : -1;
}

struct Written {
    DSSKEY_MODULE_TYPE module;
    int exp;
    int key;
    int type;
    const char* value;
    int line;
    int position;      // in the SIP program's table
    const char* read;  // the value it reads ("" for a type whose value it does not read)
};

using DssKeyIniReaderTest = DssKeyTest;

TEST_F(DssKeyIniReaderTest, TheSIPProgramReadsTheRecordsAsWritten) {
    const Written records[] = {
        {DMT_LINEKEY_MODULE, -1, 0, DT_BLF, "sip:201@pbx", 0, 0, "sip:201@pbx"},
        {DMT_LINEKEY_MODULE, -1, 4, DT_BLF, "*68", 1, 4, "*68"},
        {DMT_LINEKEY_MODULE, -1, 5, DT_SPEEDDIAL, "500", 2, 5, ""},
        {DMT_MEMKEY_MODULE, -1, 29, DT_BLA, "3", 1, 29, "3"},
        {DMT_EXP_PAVO, 0, 0, DT_INTERCOM, "202", 0, 30, ""},
        {DMT_EXP_PAVO, 1, 39, DT_BLF, "sip:203@pbx\nx", 3, 30 + 40 + 39, "sip:203@pbx x"},
    };
    for (const Written& w : records) {
        DssKeyLogicData record;
        record.iKeyIndex = w.key;
        record.eDKType = static_cast<DssKey_Type>(w.type);
        record.strValue = w.value;
        record.iLineID = w.line;
        ASSERT_TRUE(DssKeyIni_WriteRecord(w.module, w.exp, record)) << w.position;
    }
    sipua_cfg_hooks()->device_ioctl = two_modules;
    sipua_key_table_t* table = nullptr;
    ASSERT_EQ(sipua_cfg_key_table_create(&table), 0);
    ASSERT_EQ(sipua_cfg_key_table_read(table), 0);
    ASSERT_EQ(table->count, 110u);
    for (const Written& w : records) {
        SCOPED_TRACE(w.position);
        const sipua_key_entry_t& entry = table->entries[w.position];
        EXPECT_EQ(entry.type, static_cast<unsigned>(w.type));
        EXPECT_EQ(entry.line, w.line);
        EXPECT_STREQ(entry.value != nullptr ? entry.value : "", w.read);
    }
    EXPECT_EQ(table->entries[1].line, -1);  // nothing written there
    sipua_cfg_key_table_free(table);
    sipua_cfg_reset_hooks();
}

}  // namespace
}  // namespace dsskey_test
