// The account basic, advanced and codec pages in the container's server: their keys and
// special fields, announcements, account checks and show levels, and the codec lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "AccountCodecServlet.h"
#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// The refusal text carries a page's control label and its message together, so finding the whole
// of it in a body proves that the notice was shown and not some other page.
constexpr const char* kJurisdiction = "setTimeout$notice$Error:You don't have enough jurisdiction!";

// The store names an account's key by key and account number. Seeding and checking both go through
// this call, so the tests never spell such a name themselves.
std::string account_key(const std::string& key, int account) {
    return configParser_GetAccountConfigName(key.c_str(), account);
}
std::string stored(const std::string& key, int account) { return configParser_GetConfigString(account_key(key, account)); }
// Writes straight into the store without a page request, so seeding passes none of the page's
// checks.
void store(const std::string& key, int account, const std::string& value) {
    configParser_SetConfigString(account_key(key, account), value);
}

// A codec slot of account 1.
void slot(int index, const std::string& type, const std::string& on, const std::string& priority) {
    // The three keys of a slot share this stem: slot 3 fills AccountAudio3Type,
    // AccountAudio3Switch and AccountAudio3Priority. slot_state() builds the same stem, so the two
    // must stay alike.
    const std::string stem = "AccountAudio" + std::to_string(index);
    store(stem + "Type", 1, type);
    store(stem + "Switch", 1, on);
    store(stem + "Priority", 1, priority);
}
// Joins switch and priority so that one comparison covers both: "1/3" is switched on with priority
// 3, "0/1" is off with priority 1.
std::string slot_state(int index) {
    const std::string stem = "AccountAudio" + std::to_string(index);
    return stored(stem + "Switch", 1) + "/" + stored(stem + "Priority", 1);
}

class AccountPagesTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        // The helpers below send this session with each request. Without one the page checks would
        // mean nothing, so a failed login ends the test here, before its body runs.
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }

    // The query is appended directly after "q=load", so it has to start with "&" or be empty. Only
    // the body comes back.
    std::string load(const std::string& page, const std::string& query) {
        return body_of(get("/servlet?p=" + page + "&q=load" + query, admin));
    }
    // Returns the whole answer and not just the body, because the tests also read the Location
    // header from it.
    std::string write(const std::string& page, const std::string& body) {
        return post("/servlet?p=" + page + "&q=write", body, admin);
    }
    // The 0x10007 messages of the stand-in so far, as "wParam,lParam".
    std::vector<std::string> announcements() const {
        // Other messages are left out and the order of arrival is kept, so a test can compare the
        // complete list and notice an extra, missing or swapped announcement. The list grows over
        // the whole test and is never reset.
        std::vector<std::string> seen;
        for (const support::QueueMessage& m : phone.messages()) {
            if (m.id == kConfigChange) seen.push_back(std::to_string(m.wparam) + "," + std::to_string(m.lparam));
        }
        return seen;
    }
    // Announcements may arrive after the page has answered, so this polls for up to two seconds.
    // It accepts more than the count asked for; the comparison of the full list that follows finds
    // a surplus.
    bool announced(std::size_t count) const {
        return support::wait_until([&] { return announcements().size() >= count; }, milliseconds(2000));
    }

    std::string admin;
};

TEST_F(AccountPagesTest, BasicWriteStoresTheRingByItsRules) {
    const std::string sound = "/phone/resource/sysdata/sound/";
    // A null field and an empty one are different cases: without the field the stored ring becomes
    // empty, while "AccountRing=" leaves Common. A plain file name gets the sound directory put in
    // front. A name with a slash, a line break, or just one or two dots never reaches the store.
    const struct {
        const char* field;  // null: not posted
        std::string ring;   // stored afterwards
    } cases[] = {
        {"AccountRing=Common", "Common"},
        {"AccountRing=r1.wav", sound + "r1.wav"},
        {nullptr, ""},
        {"AccountRing=a%2Fb", "Common"},
        {"AccountRing=..", "Common"},
        {"AccountRing=.", "Common"},
        {"AccountRing=", "Common"},
        {"AccountRing=x%0Ay.wav", "Common"},
    };
    for (const auto& c : cases) {
        // Each case starts from Common, so neither a path nor an empty value left by the case
        // before can decide the result.
        store("AccountRing", 2, "Common");
        std::string body = "var_accountID=2";
        if (c.field != nullptr) body += std::string("&") + c.field;
        // The redirect back to the account is expected in each case, also where the posted ring is
        // not taken.
        EXPECT_EQ(header_value(write("account-basic", body), "Location"), "/servlet?p=account-basic&q=load&acc=2");
        EXPECT_EQ(stored("AccountRing", 2), c.ring) << (c.field ? c.field : "(none)");
    }
    // The path is logged once over the eight cases, for r1.wav alone.
    EXPECT_EQ(logCount("info fullPath == /phone/resource/sysdata/sound/r1.wav"), 1);

    // The longest path the store keeps: 255 characters.
    const std::string fits(255 - sound.size(), 'n');
    // The directory is 30 characters long, so the name has 225 and the path comes to exactly 255.
    write("account-basic", "var_accountID=2&AccountRing=" + fits);
    EXPECT_EQ(stored("AccountRing", 2), sound + fits);
    // One more character makes 256. The write then changes nothing, and the 255-character path
    // from the step before is still there.
    write("account-basic", "var_accountID=2&AccountRing=" + fits + "n");
    EXPECT_EQ(stored("AccountRing", 2), sound + fits);
    // The ring the page stores is the account ring the call logic plays.
    EXPECT_EQ(stored("AccountRingFile", 2), sound + fits);
}

TEST_F(AccountPagesTest, BasicWriteAnnouncesAutoAnswerToThePhoneFirstOnlyWhenItChanged) {
    // The switch is not yet on, so this write changes it and produces two messages: "13,0" first,
    // then "3,1", whose second number is the account.
    write("account-basic", "var_accountID=1&AccountAutoAnswerSwitch=1&AccountProxyRequire=x.example.org");
    ASSERT_TRUE(announced(2));
    EXPECT_EQ(announcements(), (std::vector<std::string>{"13,0", "3,1"}));
    EXPECT_EQ(stored("AccountProxyRequire", 1), "x.example.org");
    // The same value again is no change. Only "3,1" is added to the two earlier messages, which
    // are still in the list, so the total to wait for is three.
    write("account-basic", "var_accountID=1&AccountAutoAnswerSwitch=1");
    ASSERT_TRUE(announced(3));
    EXPECT_EQ(announcements(), (std::vector<std::string>{"13,0", "3,1", "3,1"}));

    // Outside the accounts: nothing written, nothing answered.
    const std::string answer = write("account-basic", "var_accountID=6&AccountProxyRequire=y");
    EXPECT_EQ(body_of(answer), "");
    EXPECT_EQ(header_value(answer, "Location"), "(none)");
    EXPECT_EQ(stored("AccountProxyRequire", 6), "");
    EXPECT_EQ(logCount("error AccountBasicServlet::writeConfig() accountID is invail"), 1);
}

TEST_F(AccountPagesTest, BasicLoadOffersTheRingsWithTheStoredOneSelected) {
    // The ring options come from the files in this directory, so the test has to create them
    // before it loads the page.
    root.write("/phone/resource/sysdata/sound/Ring1.wav", "x");
    root.write("/phone/resource/sysdata/sound/Ring2.wav", "x");
    // The store holds the full path but the options carry bare file names. Ring2.wav can only be
    // marked if the page compares the name without its directory.
    store("AccountRing", 9, "/phone/resource/sysdata/sound/Ring2.wav");
    store("AccountMissCallLog", 9, "0");
    const std::string page = load("account-basic", "&acc=9");  // any account is shown
    // Common comes first although it is no file, and the files follow. An option that is not
    // chosen still has the data-selected attribute, with an empty value.
    EXPECT_THAT(page, HasSubstr("<select id=\"AccountRing\" name=\"AccountRing\"><option value=\"Common\" "
                                "data-selected=\"\">Common</option><option value=\"Ring1.wav\" data-selected=\"\">"
                                "Ring1.wav</option><option value=\"Ring2.wav\" data-selected=\"selected\">"));
    EXPECT_THAT(page, HasSubstr("data-value=\"0\"><option value=\"0\">Disabled"));  // the missed-call log
    EXPECT_EQ(field_value(page, "var_accountID"), "9");
    // Page levels stand before the "$" and the levels of single items after it. The test sets none
    // of them, so each one reads 0. The text is compared in full, which fixes the order of the
    // entries as well.
    EXPECT_EQ(element_text(page, "ShowLevel"),
              "account-basic=0&account-register=0&account-codec=0&account-adv=0$SwitchAccount=0&"
              "AccountBasicProxyRequire=0&AccountBasicAnonymousCallEnabled=0&AccountBasicAnonymousCallOnCode=0&"
              "AccountBasicAnonymousCallOffCode=0&AccountBasicAnonymousRejectionEnabled=0&"
              "AccountBasicAnonymousRejectionOnCode=0&AccountBasicAnonymousRejectionOffCode=0&"
              "AccountBasicMissCalllog=0&AccountBasicAutoAnswer=0&AccountBasicRingType=0");
    // A missing account is not taken as account 0 here: the page stays empty and logs a warning.
    EXPECT_EQ(body_of(get("/servlet?p=account-basic&q=load", admin)), "");
    EXPECT_EQ(logCount("warn AccountBasicServlet::loadConfig(). accountID is null"), 1);
}

TEST_F(AccountPagesTest, AdvancedPageKeepsTheSignalKeyAndTakesTheVoiceMailOfItsAccount) {
    // With no key stored the field is empty, so the asterisks further down tell the user that a
    // key exists.
    EXPECT_EQ(field_value(load("account-adv", "&acc=1"), "AccountSignalEncodeKey"), "");
    store("AccountSignalEncodeKey", 1, "k3y");
    // The angle brackets show that the value is escaped on its way into the page, while the store
    // keeps it as it is.
    store("AccountVoiceMailNumber", 1, "<8000>");
    store("AccountPrecondition", 1, "1");
    const std::string page = load("account-adv", "&acc=1");
    EXPECT_EQ(field_value(page, "AccountSignalEncodeKey"), "********");
    EXPECT_THAT(page, Not(HasSubstr("k3y")));
    // The field name ends in the account number, and its value comes from AccountVoiceMailNumber.
    EXPECT_EQ(field_value(page, "MessageVoiceNumber1"), "&lt;8000&gt;");
    EXPECT_EQ(field_value(page, "AccountPrecondition"), "1");
    EXPECT_EQ(element_text(page, "ShowLevel"),
              "account-codec=0&account-basic=0&account-adv=0$SwitchAccount=0&AdvUDPKeepAlive=0&AdvLocalSIPPort=0&"
              "AdvRport=0&AdvSipSessionTimer=0&AdvSubscribePeriod=0&AdvDTMFItems=0&AdvReliableRetransmission=0&"
              "AdvEnablePrecondition=0&AdvSubscribeRegister=0&AdvMWIItems=0&AdvCallerIDHeader=0&"
              "AdvUseSessionTimer=0&AdvSessionTimer=0&AdvSessionRefresher=0&AdvUserEqualPhone=0&"
              "AdvVoiceEncryption=0&AdvPtimeItem=0&AdvBLFListURI=0&AdvBlfListCode=0&AdvDialogInfoCallPickup=0&"
              "AdvBLASubscriptionPeriod=0&AdvShareLine=0&AdvBLANumber=0&AdvSIPSendMAC=0&AdvSIPSendLine=0&"
              "AdvSIPRegRetryTimer=0&AdvEnableSignalEncode=0&AdvSignalEncodeKey=0&AdvConferenceType=0&"
              "AdvConferenceUri=0&AdvACDSubscripPeriod=0&AdvSIPServerType=0&AdvEarlymedia=0&"
              "AdvMusicServerURI=0&AdvBLFListBargeInCode=0&AdvDirectCallPickupCode=0&AdvGroupCallPickupCode=0&"
              "AdvDistinctiveRingTones=0&AdvUnregisterOnReboot=0&AdvOutDialogBLF=0&AdvVoiceMail=0");

    // Posting the asterisks back keeps the stored key. MessageVoiceNumber lacks the account
    // number, so it is not the field of account 1: the voice mail number stays and one warning is
    // logged, yet AccountPtime from the same body is still stored.
    write("account-adv", "var_accountID=1&AccountSignalEncodeKey=********&MessageVoiceNumber=1&AccountPtime=20");
    EXPECT_EQ(stored("AccountSignalEncodeKey", 1), "k3y");
    EXPECT_EQ(stored("AccountVoiceMailNumber", 1), "<8000>");
    EXPECT_EQ(stored("AccountPtime", 1), "20");
    EXPECT_EQ(logCount("warn Parameter is null"), 1);
    ASSERT_TRUE(announced(2));
    // The order matters here too: "2,0" goes out before the announcement for the account.
    EXPECT_EQ(announcements(), (std::vector<std::string>{"2,0", "3,1"}));
    // Any text other than the asterisks replaces the key, and MessageVoiceNumber1 is the name that
    // does reach the voice mail of account 1.
    const std::string answer =
        write("account-adv", "var_accountID=1&AccountSignalEncodeKey=new&MessageVoiceNumber1=8001");
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=account-adv&q=load&acc=1");
    EXPECT_EQ(stored("AccountSignalEncodeKey", 1), "new");
    EXPECT_EQ(stored("AccountVoiceMailNumber", 1), "8001");

    // One number above the range and one below it. Both loading and writing answer with a text
    // instead of an empty body, so each of the two warnings is logged twice.
    for (const std::string acc : {"6", "-1"}) {
        EXPECT_EQ(load("account-adv", "&acc=" + acc), "no such account!");
        EXPECT_EQ(body_of(write("account-adv", "var_accountID=" + acc + "&AccountPtime=30")), "no such account!");
    }
    // "0" is what an unwritten account reads here, so the posted 30 did not get through.
    EXPECT_EQ(stored("AccountPtime", 6), "0");
    EXPECT_EQ(logCount("warn AccountAdvServlet::loadConfig(). accountID is illegal"), 2);
    EXPECT_EQ(logCount("warn AccountAdvServlet::writeConfig() accountID is illegal"), 2);
}

TEST_F(AccountPagesTest, AUserTheLevelHidesTheAdvancedPageFromIsRefused) {
    // Level 1 is enough to shut out the ordinary user, but not the admin who loads the page at the
    // end.
    configParser_SetConfigString("account-adv", "1");
    const std::string user = session_of(login(kUser));
    EXPECT_THAT(body_of(get("/servlet?p=account-adv&q=load&acc=0", user)), HasSubstr(kJurisdiction));
    // The write is checked by itself. If only loading were refused, a form posted directly would
    // still change the account.
    EXPECT_THAT(body_of(post("/servlet?p=account-adv&q=write", "var_accountID=0&AccountPtime=30", user)),
                HasSubstr(kJurisdiction));
    EXPECT_EQ(stored("AccountPtime", 0), "0");
    EXPECT_THAT(load("account-adv", "&acc=0"), HasSubstr("id=\"advForm\""));  // admin
}

TEST_F(AccountPagesTest, CodecLoadListsTheSlotsByPriority) {
    // The priorities run against the slot order on purpose, and slots 1 and 3 share priority 1.
    // Switched-on and switched-off slots are mixed, so each list has to be picked out and sorted
    // on its own.
    slot(0, "PCMU", "1", "2");
    slot(1, "PCMA", "1", "1");
    slot(2, "G729", "0", "5");
    slot(3, "G722", "1", "1");
    slot(4, "iLBC_13_3", "1", "0");
    slot(5, "G726-32", "0", "3");
    slot(6, "<x>", "0", "4");
    // Cuts both lists out of the page, from the id up to the closing tag, and joins them. A list
    // that is absent gives "(none)", which differs from one that is there but has no options.
    const auto loops = [&](const std::string& query) {
        const std::string page = load("account-codec", query);
        const auto list = [&](const std::string& id) {
            const std::size_t at = page.find("id=\"" + id + "\"");
            return at == std::string::npos ? "(none)" : page.substr(at, page.find("</select>", at) - at);
        };
        return list("enabledList") + " | " + list("disabledList");
    };
    // Enabled are priorities 0, 1, 1 and 2, which gives slots 4, 1, 3, 0; of the equal ones the
    // lower slot comes first. Disabled are 3, 4 and 5, which gives slots 5, 6, 2. The option value
    // is the slot, not the place in the list.
    EXPECT_EQ(loops("&acc=1"),
              "id=\"enabledList\" multiple><option value=\"4\">iLBC_13_3</option><option value=\"1\">PCMA</option>"
              "<option value=\"3\">G722</option><option value=\"0\">PCMU</option> | id=\"disabledList\" multiple>"
              "<option value=\"5\">G726-32</option><option value=\"6\">&lt;x&gt;</option>"
              "<option value=\"2\">G729</option>");
    // The slot stays in the store; the setting only keeps the iLBC codec off the page.
    configParser_SetConfigInt("ILBCEnable", 0);
    EXPECT_THAT(loops("&acc=1"), Not(HasSubstr("iLBC")));
    // Without an account this page falls back to account 0, where the basic page answers nothing.
    // No slot of account 0 was filled, so both lists are there but empty.
    EXPECT_EQ(loops(""), "id=\"enabledList\" multiple> | id=\"disabledList\" multiple>");  // account 0
    EXPECT_EQ(field_value(load("account-codec", ""), "var_accountID"), "0");
    // A negative account is no reason to fall back to 0: the body is empty and the failed read is
    // logged.
    EXPECT_EQ(body_of(get("/servlet?p=account-codec&q=load&acc=-2", admin)), "");
    EXPECT_EQ(logCount("warn Get codec config data error!"), 1);
    EXPECT_EQ(element_text(load("account-codec", "&acc=1"), "ShowLevel"),
              "account-codec=0&account-basic=0&account-adv=0$SwitchAccount=0&AccountCodecsGroup=0");
}

TEST_F(AccountPagesTest, CodecWriteStoresSwitchesAndPrioritiesOfTheSlotsItShows) {
    // Every slot starts at "1/9", a priority that no entry below can produce, so an untouched slot
    // is easy to tell from a written one.
    for (int i = 0; i < 5; ++i) slot(i, i == 4 ? "iLBC_15_2" : "C" + std::to_string(i), "1", "9");
    configParser_SetConfigInt("ILBCEnable", 0);
    // An entry is a name and a slot number, and its place in the enabled list becomes the
    // priority. The broken entries "bad" and ":2" hold places 4 and 5, so G729 in slot 2 gets 6.
    // The disabled list names slots that are already enabled, slots out of range, and slot 4,
    // which is hidden.
    const std::string answer =
        write("account-codec",
              "var_accountID=1&enabled=PCMU:0,G722:3,PCMA:1,bad,:2,G729:2&disabled=G722:3,x:abc,y:19,z:-7,ilbc:4,n:-1");
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=account-codec&q=load&acc=1");
    EXPECT_EQ(slot_state(0), "1/1");
    EXPECT_EQ(slot_state(3), "1/2");  // posted in both lists: enabled
    EXPECT_EQ(slot_state(1), "1/3");
    EXPECT_EQ(slot_state(2), "1/6");  // every entry counts its place, skipped ones too
    EXPECT_EQ(slot_state(4), "1/9");  // not on the page: untouched
    // No key of slot 19 or -7 was made (the store keeps keys it does not know in unlisted.ini).
    const std::string unlisted = root.exists("/config/user/unlisted.ini") ? root.read("/config/user/unlisted.ini") : "";
    EXPECT_THAT(unlisted, Not(HasSubstr("AccountAudio19")));
    EXPECT_THAT(unlisted, Not(HasSubstr("AccountAudio-7")));
    ASSERT_TRUE(announced(1));
    // Several slots changed, but the account is announced once for the whole write.
    EXPECT_EQ(announcements(), (std::vector<std::string>{"3,1"}));

    // "x:abc" is slot 0; a disabled codec keeps its priority; missing lists do not fail.
    write("account-codec", "var_accountID=1&disabled=x:abc");
    EXPECT_EQ(slot_state(0), "0/1");
    // A write without either list leaves the slots alone and is still announced, which makes three
    // announcements in all.
    write("account-codec", "var_accountID=1");
    EXPECT_EQ(slot_state(0), "0/1");
    ASSERT_TRUE(announced(3));

    EXPECT_EQ(body_of(write("account-codec", "var_accountID=6&enabled=A:0")), "");
    // slot_state() reads account 1, so this shows that the refused write did not land on another
    // account.
    EXPECT_EQ(slot_state(0), "0/1");
    EXPECT_EQ(logCount("warn AccountCodecServlet::loadConfig(). accountID is illegal"), 1);
    write("account-codec", "enabled=A:0");
    EXPECT_EQ(logCount("warn AccountCodecServlet::writeConfig() accountID is null."), 1);
}

TEST(CodecListTest, SortingIsStableAndEntriesAreParsed) {
    VeskList<Codec_Info> codecs;
    // Sorted by priority the slots are 3, then 1 and 4 with priority 1, then 0 and 2 with priority
    // 3. Equal priorities must keep their order, because the codec page relies on it.
    const int priorities[] = {3, 1, 3, 0, 1};
    for (int i = 0; i < 5; ++i) {
        Codec_Info codec;
        codec.codecIndex = i;
        codec.codecPriority = priorities[i];
        codecs.push_back(codec);
    }
    EXPECT_EQ(SortAudioByPriority(&codecs), 1);
    std::string order;
    // The list is walked through its nodes, and the slot numbers are strung together so that one
    // comparison checks the entire order.
    for (auto* node = codecs.begin(); node != codecs.end(); node = node->next) order += std::to_string(node->value.codecIndex);
    EXPECT_EQ(order, "31402");
    EXPECT_EQ(codecs.size(), 5);
    // A null list and a negative account are reported by a 0, without a crash.
    EXPECT_EQ(SortAudioByPriority(nullptr), 0);
    EXPECT_EQ(GetCodecConfigData(nullptr, 0), 0);
    EXPECT_EQ(GetCodecConfigData(&codecs, -1), 0);

    VeskList<std::string> entries;
    // Only the text between the first and second colon is read as the slot. "b" has no digits and
    // gives 0, and "0x10" ends at the x and gives 0 as well. The priorities 1, 2, 3 come from the
    // places in the list.
    for (const char* entry : {"G722:18", "a:b:1", "G729:0x10"}) entries.push_back(entry);
    VeskList<Codec_Info> parsed;
    EXPECT_EQ(PutCodecData2List(parsed, entries, true), 1);
    std::string seen;
    for (auto* node = parsed.begin(); node != parsed.end(); node = node->next) {
        seen += node->value.codecName + "/" + std::to_string(node->value.codecIndex) + "/" +
                std::to_string(node->value.codecPriority) + ";";
    }
    EXPECT_EQ(seen, "G722/18/1;a/0/2;G729/0/3;");  // slots read up to the first non-digit
}

}  // namespace
}  // namespace servlettest
