// The provisioning dial codes over real accounts: the built-in entry code, the configured codes of
// autop_code.cfg with their data as the provisioning screen reads it, and what is logged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AutoPCodeParser.h"
#include "CommonUnitsInterface.h"
#include "account_units_fixture.h"

namespace units_test {
namespace {

constexpr const char* kCodeFile = "/config/system/autop_code.cfg";

// Every parser call here goes through on_main, so the parser is touched on the main thread alone
// and its results come back as copies. The usual order is usable, load, match, then matched and
// by_configured_code for what the match left behind.
class ProvisioningCodeTest : public AccountUnitsTest {
protected:
    // The parser goes first, while on_main can still run it. A match or a configured code left in
    // it would otherwise reach the next test.
    void TearDown() override {
        on_main([] { GetParserInstance()->Release(); });
        AccountUnitsTest::TearDown();
    }
    // Accounts 0 and 1 usable (the fixture's) or not.
    void usable(bool on) {
        report(0, on ? LS_REGISTERED : LS_REGISTER_FAIL);
        report(1, on ? LS_REGISTERED : LS_REGISTER_FAIL);
        // The reports have to be handled before the next match, whose result depends on whether an
        // account is usable.
        flush();
    }
    void load(const std::string& file) {
        root_.write(kCodeFile, file);
        // Init reads the file, so the write must come before it.
        on_main([] { GetParserInstance()->Init(); });
    }
    // Gives 1 for a whole code, 0 for the beginning of one and -1 when no code begins with the
    // text.
    int match(const std::string& text) {
        return on_main([&] { return GetParserInstance()->MatchAutoProvisionPrefix(text); });
    }
    // The matched entry's server and user, "" without one.
    std::string matched() {
        return on_main([] {
            // The record belongs to the parser, so its strings are copied before leaving the main
            // thread. An entry without a user gives "s1|", which differs from the "" of no entry
            // at all.
            const autop_info* info = GetParserInstance()->GetMatchedAutopData();
            return info != nullptr ? std::string(info->server_address) + "|" + info->user : std::string();
        });
    }
    bool by_configured_code() {
        return on_main([] { return GetParserInstance()->IsEnterByCfgCode(); });
    }
};

TEST_F(ProvisioningCodeTest, TheEntryCodeIsTakenKeyByKeyWithOrWithoutUsableAccounts) {
    const std::string code = "**318**";
    for (bool accounts : {true, false}) {
        SCOPED_TRACE(accounts);
        usable(accounts);
        // An empty file leaves the built-in code as the sole candidate.
        load("");
        log_->clear();
        for (size_t keys = 1; keys <= code.size(); ++keys)
            EXPECT_EQ(match(code.substr(0, keys)), keys < code.size() ? 0 : 1) << keys;
        // The code has seven characters: the six shorter beginnings each log 0 and the whole code
        // logs 1.
        EXPECT_EQ(log_->count("MatchAutopEnterCode iResult = 0\n"), 6);
        EXPECT_EQ(log_->count("MatchAutopEnterCode iResult = 1\n"), 1);
        EXPECT_EQ(log_->count("318"), 0);  // the code's digits are not logged
        // One key too many is no longer a beginning of the code, so the result falls from 1 to -1.
        EXPECT_EQ(match(code + "1"), -1);
        EXPECT_EQ(match("*8"), -1);
        EXPECT_EQ(match(""), -1);
    }
}

TEST_F(ProvisioningCodeTest, TheFirstConfiguredCodeThatBeginsWithTheTextDecides) {
    const std::string first_123 =
        "[autoprovision1]\ncode=123\nserver_address=http://one\nuser=u1\n[autoprovision2]\ncode=1234\n"
        "server_address=http://two\nuser=u2\n";
    // With 1234 in section 1, the text 123 is a beginning of it and gives 0. The whole code 123 in
    // section 2 is not reached.
    const std::string first_1234 =
        "[autoprovision1]\ncode=1234\nserver_address=http://two\n[autoprovision2]\ncode=123\n"
        "server_address=http://one\n";
    const std::string gap = "[autoprovision1]\ncode=77\nserver_address=s1\n[autoprovision3]\ncode=88\nserver_address=s3\n";
    const std::string empty_code =
        "[autoprovision1]\ncode=\nserver_address=ignored\n[autoprovision2]\ncode=55\nserver_address=s2\n"
        "[autoprovision51]\ncode=99\n";
    const struct {
        const char* what;
        // A reference to one of the strings above, which must outlive the table.
        const std::string& file;
        const char* text;
        int result;
        const char* matched;
    } cases[] = {
        {"beginning of both", first_123, "12", 0, ""},
        {"section 1 whole", first_123, "123", 1, "http://one|u1"},
        {"section 2 whole", first_123, "1234", 1, "http://two|u2"},
        {"none", first_123, "9", -1, ""},
        {"swapped: section 1 decides", first_1234, "123", 0, ""},
        {"swapped: section 1 whole", first_1234, "1234", 1, "http://two|"},
        {"before the gap", gap, "77", 1, "s1|"},
        {"after the gap", gap, "88", 1, "s3|"},
        {"an empty code is no entry", empty_code, "55", 1, "s2|"},
        {"section 51 is not read", empty_code, "99", -1, ""},
    };
    // Configured codes count just while no account is usable, so this has to precede the cases.
    usable(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.file);
        EXPECT_EQ(match(c.text), c.result);
        // A beginning (0) leaves no matched entry, as does no match (-1). Each case loads anew, so
        // nothing carries over from the one before.
        EXPECT_EQ(matched(), c.matched);
        EXPECT_EQ(by_configured_code(), c.result == 1);
    }
    // The entry code clears the flag and keeps the matched entry.
    load(first_123);
    ASSERT_EQ(match("123"), 1);
    ASSERT_EQ(match("**318**"), 1);
    EXPECT_FALSE(by_configured_code());
    EXPECT_EQ(matched(), "http://one|u1");
    // Loading again forgets the entry matched before.
    load(first_123);
    EXPECT_EQ(matched(), "");
    // With a usable account configured codes do not count.
    usable(true);
    for (const char* text : {"1", "12", "123", "1234"}) EXPECT_EQ(match(text), -1) << text;
}

TEST_F(ProvisioningCodeTest, TheRecordHoldsEachFieldCutToItsPlace) {
    // Both texts are longer than their places: 300 characters against 255, and 150 against 99.
    const std::string server(300, 's');
    const std::string name(150, 'n');
    usable(false);
    load("[autoprovision1]\ncode=42\nuser=admin\npassword=s3cret-pw\nserver_address=" + server + "\nName=" + name +
         "\nAES=0123456789abcdef0123456789abcdefXY\nMAC_AES=mac\n");
    ASSERT_EQ(match("42"), 1);
    const std::vector<char> bytes = on_main([] {
        const auto* raw = reinterpret_cast<const char*>(GetParserInstance()->GetMatchedAutopData());
        return std::vector<char>(raw, raw + sizeof(autop_info));
    });
    // The places add up to the record: 100 + 100 + 256 + 100 + 32 + 32 = 620 bytes. The offsets
    // below are the running sums, so a changed field size moves all that follow it.
    ASSERT_EQ(bytes.size(), 620u);
    // Reads up to the first zero byte. A field without its terminator would run on into the next
    // one and fail the comparison.
    const auto field = [&](size_t offset) { return std::string(&bytes[offset]); };
    EXPECT_EQ(field(0), "admin");
    EXPECT_EQ(field(100), "s3cret-pw");
    EXPECT_EQ(field(200), server.substr(0, 255));
    EXPECT_EQ(field(456), name.substr(0, 99));
    // The value has 34 characters and the place 32 bytes, so 31 characters and the terminator
    // remain.
    EXPECT_EQ(field(556), "0123456789abcdef0123456789abcde");
    EXPECT_EQ(field(588), "mac");
    // The password has nine characters, so its terminator lies at 100 + 9.
    EXPECT_EQ(bytes[100 + 9], '\0');
    EXPECT_EQ(bytes[199], '\0');  // zero-filled after the text
    EXPECT_EQ(log_->count("s3cret-pw"), 0);
    log_->clear();
    on_main([] { GetParserInstance()->Release(); });
    EXPECT_EQ(log_->count("release auto provision code\n"), 1);
    EXPECT_EQ(matched(), "");
    EXPECT_EQ(log_->count("no matched autop code\n"), 1);

    // Without the file only the entry code is left.
    std::filesystem::remove(root_.path(kCodeFile));
    // Init with no file to read also drops the codes loaded before, so 42 is unknown again.
    on_main([] { GetParserInstance()->Init(); });
    EXPECT_EQ(match("42"), -1);
    EXPECT_EQ(match("**318**"), 1);
}

}  // namespace
}  // namespace units_test
