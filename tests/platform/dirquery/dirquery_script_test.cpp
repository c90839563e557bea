// The wrapper without a server: the filter each key and setting gives, the limits of the result
// chain and the scripted answers.
#include <string>
#include <vector>

#include "dirquery_fixture.h"
#include "knobstore.h"

namespace dirquery_test {
namespace {

// Answers come from script_ instead of a server. The base's TearDown takes the script off while
// script_ still exists, as members are destroyed only after it.
class ScriptedWrapper : public WrapperTest {
protected:
    void SetUp() override { dirqueryx_set_script(&script_); }
    dirqueryx_script script_;
};

TEST_F(ScriptedWrapper, KeyEntersTheFilterOnlyAsALiteralValue) {
    // An empty number_filter has the filter built from the attribute names, with "(|...)" around
    // it only for two or more usable ones. In the key each special character becomes a backslash
    // and its hex code: '*' is \2a, '(' \28, ')' \29 and the backslash itself \5c. Bytes of UTF-8
    // pass unchanged. No usable attribute, or a filter without '%', means no search.
    struct Case {
        const char* number_filter;
        const char* number_attrs;
        const char* key;
        const char* filter;  // "" : no search
    } const cases[] = {
        {"", "telephoneNumber mobile", "1001", "(|(telephoneNumber=1001)(mobile=1001))"},
        {"", "telephoneNumber", "1001", "(telephoneNumber=1001)"},
        {"", "telephoneNumber", "*", "(telephoneNumber=\\2a)"},
        {"", "telephoneNumber", "*)(cn=*", "(telephoneNumber=\\2a\\29\\28cn=\\2a)"},
        {"", "telephoneNumber", "12\\34", "(telephoneNumber=12\\5c34)"},
        {"", "telephoneNumber", "(0)123", "(telephoneNumber=\\280\\29123)"},
        {"", "telephoneNumber", "caf\xc3\xa9", "(telephoneNumber=caf\xc3\xa9)"},
        {"(&(objectClass=person)(|(telephoneNumber=%)(mobile=%)))", "", "*",
         "(&(objectClass=person)(|(telephoneNumber=\\2a)(mobile=\\2a)))"},
        // Attribute names that are none are left out of a filter built from them.
        {"", "telephoneNumber,bad(name mobile;x-home 2.5.4.20 1..2 -x", "7",
         "(|(telephoneNumber=7)(mobile;x-home=7)(2.5.4.20=7))"},
        {"", "", "7", ""},
        {"", "(cn=*)", "7", ""},
    };
    for (const Case& c : cases) {
        configParser_SetConfigString("LDAPNumberFilter", c.number_filter);
        configParser_SetConfigString("LDAPNumbAttr", c.number_attrs);
        // Setting the script again also starts a new record, so nothing recorded for the case
        // before can satisfy the checks below.
        dirqueryx_set_script(&script_);
        const Search done = search(c.key);
        EXPECT_EQ(done.started, *c.filter != '\0') << c.key;
        // The key is recorded as it was given, before any escaping, and also when no search
        // follows.
        EXPECT_EQ(dirqueryx_recorded().key, c.key);
        EXPECT_EQ(dirqueryx_recorded().filter, c.filter) << c.key;
    }
}

TEST_F(ScriptedWrapper, ChainHoldsWholeCharactersWholeNumbersAndAtMostTheMaximum) {
    // Names keep at most 99 bytes. 98 letters and a two-byte character make 100; cutting at 99
    // would leave half a character, so all of it goes and 98 stay.
    const std::string ascii99(99, 'n');
    const std::string cut_inside(98, 'n');  // then a two-byte character over the limit
    // The longest number that is kept. One digit more drops the whole record, because a shortened
    // number would be a different number.
    const std::string number31(31, '9');
    // The length 9 is given so that the string holds the zero byte and what follows it; the
    // chain's name ends at that byte.
    script_.entries = {
        {ascii99, "1"},
        {cut_inside + "\xc3\xa9", "2"},
        {std::string("Nul\0after", 9), "3"},
        {"Long number", number31 + "9"},
        {"Longest number", number31},
        {"No number", ""},
        {"", "4"},
    };
    dirqueryx_set_script(&script_);
    // Five of the seven entries remain: the one with 32 digits and the one without a number are
    // dropped, while an empty name is no reason to drop a record.
    const std::vector<Record> all = {{ascii99, "1"}, {cut_inside, "2"}, {"Nul", "3"}, {"Longest number", number31}, {"", "4"}};
    EXPECT_EQ(search("1").records, all);

    configParser_SetConfigInt("LDAPMaxHits", 2);
    EXPECT_EQ(search("1").records, std::vector<Record>(all.begin(), all.begin() + 2));
    // Values outside 1 to 1000 count as the number noted below, so all five records come back.
    for (int outside : {0, -1, 1001}) {
        configParser_SetConfigInt("LDAPMaxHits", outside);
        EXPECT_EQ(search("1").records.size(), all.size()) << outside;  // 1000
    }
}

TEST_F(ScriptedWrapper, AnswersAsScriptedAndRecordsTheWait) {
    script_.bind = false;
    dirqueryx_set_script(&script_);
    EXPECT_NE(search("1").bind, 0);

    // Back to the defaults, so that each part fails on its own.
    script_ = dirqueryx_script();
    script_.search = false;
    dirqueryx_set_script(&script_);
    Search done = search("1");
    EXPECT_EQ(done.bind, 0);
    EXPECT_FALSE(done.started);

    script_ = dirqueryx_script();
    script_.result = false;
    // Entries are there although the result fails; search() checks that the chain stays null then.
    script_.entries = {{"Ignored", "1"}};
    dirqueryx_set_script(&script_);
    // Two different values show that seconds and microseconds both reach the call unchanged.
    done = search("1", {3, 250});
    EXPECT_TRUE(done.started);
    EXPECT_FALSE(done.arrived);
    const dirqueryx_record record = dirqueryx_recorded();
    EXPECT_EQ(record.timeout.tv_sec, 3);
    EXPECT_EQ(record.timeout.tv_usec, 250);
    // Counted since the script was last set, so just this search. The connection is unbound
    // although no result came.
    EXPECT_EQ(record.binds, 1);
    EXPECT_EQ(record.unbinds, 1);

    // Calls without a connection, or without a place for their answer, do nothing.
    trelvik_ldap_handle none = nullptr;
    int msgid = 0;
    trelvik_ldap_entry* chain = nullptr;
    EXPECT_EQ(trelvik_ldap_search(&none, &msgid, "1"), 0);
    EXPECT_EQ(trelvik_ldap_result(&none, 1, nullptr, &chain), 0);
    EXPECT_EQ(trelvik_ldap_ubind(&none), 0);
    EXPECT_EQ(trelvik_ldap_bind(nullptr), -1);
    trelvik_ldap_memfree(nullptr);
}

}  // namespace
}  // namespace dirquery_test
