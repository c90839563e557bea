// The ini copies the programmable-key model writes, read back by the SIP program's own key-table
// reader: line keys in ziRazod.ini [memory<N>] (the lock's copies included) and expansion keys
// in ExtPavo_<module>.cfg.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dsskey_fixture.h"
#include "ua/core/sipua_config.h"

namespace servlettest {
namespace {

// One expansion module, as the display driver reports it.
int one_module(const char* device, unsigned long request, void*) {
    return std::strcmp(device, "/dev/lcd0") == 0 && request == 40 ? 1 : -1;
}

using DssKeyIniCopyTest = DssKeyModelFixture;

TEST_F(DssKeyIniCopyTest, TheSIPProgramReadsTheKeysThePagesStored) {
    VeskList<DssKey> page1;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 1, page1));
    Key(page1, 3).type = 16;
    Key(page1, 3).value.text = "sip:401@pbx";
    Key(page1, 3).line.text = "1";
    Key(page1, 2).value.text = "2";  // key 2 locked: copied to 11 and 20
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page1, 1, true));
    VeskList<DssKey> page2;
    ASSERT_TRUE(ReadPage(DSSK_LINE, 2, page2));
    Key(page2, 13).type = 16;
    Key(page2, 13).value.text = "sip:402@pbx";
    Key(page2, 13).line.text = "0";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_LINE, &page2, 2, true));
    phone.answer(kEnumExtension, 1 + 16 * 2);
    VeskList<DssKey> module1;
    ASSERT_TRUE(ReadPage(DSSK_EXP, 1, module1));
    Key(module1, 7).type = 16;
    Key(module1, 7).value.text = "sip:403@pbx";
    Key(module1, 7).line.text = "2";
    ASSERT_TRUE(model_.SetDsskeyList(DSSK_EXP, &module1, 1, true));

    sipua_cfg_hooks()->device_ioctl = one_module;
    sipua_key_table_t* table = nullptr;
    ASSERT_EQ(sipua_cfg_key_table_create(&table), 0);
    ASSERT_EQ(sipua_cfg_key_table_read(table), 0);
    ASSERT_EQ(table->count, 70u);
    const struct {
        int position;  // memory key N at N - 1, module key k at 30 + k
        unsigned type;
        int line;
        const char* value;
    } expected[] = {
        {2, 16, 1, "sip:401@pbx"}, {12, 16, 0, "sip:402@pbx"}, {30, 16, 0, "sip:300@pbx"},
        {37, 16, 2, "sip:403@pbx"}, {1, 15, 1, ""},           {10, 15, 1, ""},
        {19, 15, 1, ""},            {13, 0, -1, ""},          {25, 0, -1, ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.position);
        const sipua_key_entry_t& entry = table->entries[e.position];
        EXPECT_EQ(entry.line, e.line);
        if (e.line != -1) {
            EXPECT_EQ(entry.type, e.type);
        }
        EXPECT_STREQ(entry.value != nullptr ? entry.value : "", e.value);
    }
    sipua_cfg_key_table_free(table);
    sipua_cfg_reset_hooks();
}

}  // namespace
}  // namespace servlettest
