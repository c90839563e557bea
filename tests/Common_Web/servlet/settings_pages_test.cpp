// The settings pages in the container's server: the four key-table pages (area code, tones,
// TR-069, voice) with their announcements, the preference page's writes, uploads and deletions
// with the screen program's messages, and the Alert-Info ring rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "knobstore.h"
#include "orv_registry.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Posts forms and files to the settings pages as a signed-in user and checks three results
// together: the answer, what was stored, and the messages that reached two stub queues. The
// fixture signs in and lays out the media files, its helpers build the requests, and its queue
// helpers reduce the traffic to the announced areas. Messages arrive apart from the answer, so the
// tests settle the queues before they count messages or assert that none came. Queues keep their
// messages for the whole test, so expected lists cover earlier writes too unless a test slices
// them.
constexpr const char* kTalking = "setTimeout$notice$Talking, Please wait...";
// The next three are message ids of their own, sent to the screen program with the new number in
// wParam where the tests check it.
constexpr MSGID kBacklightTime = 0x90004;
constexpr MSGID kBacklightLevel = 0x90007;
constexpr MSGID kContrastLevel = 0x90008;
// From here on the values are not message ids but areas: the wParam of a kConfigChange message,
// telling the receiver which settings changed.
constexpr WPARAM kTones = 12;
constexpr WPARAM kVoice = 17;
constexpr WPARAM kAreaCode = 18;
constexpr WPARAM kTr069 = 23;
constexpr WPARAM kWatchDog = 41;
constexpr WPARAM kRingFile = 53;
constexpr WPARAM kRing = 57;
constexpr WPARAM kBacklight = 85;
constexpr WPARAM kWallpaper = 86;

// Ring and wallpaper folders inside the test root. A stored or posted "Resource:" value refers to
// the system folders and a "Config:" value to the user's; only the latter receive uploads and lose
// files by deletion.
constexpr const char* kSystemRings = "/phone/resource/sysdata/sound/";
constexpr const char* kUserRings = "/data/userdata/sound/";
constexpr const char* kSystemWallpapers = "/phone/resource/sysdata/wallpaper/";
constexpr const char* kUserWallpapers = "/data/userdata/wallpaper/";

// Returns a std::string, so comparisons go by content and not by pointer.
std::string stored(const char* key) { return configParser_GetConfigString(key); }
// Notices are recognised by this attribute in the page body. The label is matched literally, with
// its "$" separators: action, target page, then the text shown.
std::string notice(const std::string& label) { return "data-label=\"" + label + "\""; }

// Gives each test a fresh administrator session, two system rings, one system wallpaper and empty
// user folders. Tests that need another role pass their own session to `post`, because the helpers
// here send `admin`.
class SettingsPagesTest : public ServletServerTest {
protected:
    // The base set-up comes first because the login and the root's files build on it. A failed
    // assertion here keeps the test body from running, so no test goes on with an empty session.
    // The .keep files make the user folders exist; an upload into a missing folder is answered
    // with an error.
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
        for (const char* name : {"Ring1.wav", "Ring2.wav"}) root.write(std::string(kSystemRings) + name, "RIFF");
        root.write(std::string(kSystemWallpapers) + "pictures (01).png", "png");
        root.write(std::string(kUserRings) + ".keep", "");
        root.write(std::string(kUserWallpapers) + ".keep", "");
    }

    // Returns the whole answer, so callers can look at the Location header as well as the body. It
    // is `run` with the operation fixed to "write".
    std::string write(const std::string& page, const std::string& body) {
        return post("/servlet?p=" + page + "&q=write", body, admin);
    }
    // For operations other than a plain write, such as "deleteRing", or where a table of cases
    // names the operation.
    std::string run(const std::string& page, const std::string& operation, const std::string& body = "") {
        return post("/servlet?p=" + page + "&q=" + operation, body, admin);
    }
    // Drops the header block, so searches in the result see only the page.
    std::string load(const std::string& page) { return body_of(get("/servlet?p=" + page + "&q=load", admin)); }
    // Sends a multipart form to the preference page, the one page here that takes files. A part
    // with a third member is a file with that name; without it the part is a plain field.
    std::string send_file(const std::string& operation, const std::vector<FormPart>& parts) {
        return upload("/servlet?p=settings-preference&q=" + operation, parts, admin);
    }

    // The areas of the configuration changes a queue received, in order.
    static std::vector<WPARAM> areas(const support::QueueStub& queue) {
        std::vector<WPARAM> found;
        for (const support::QueueMessage& message : queue.messages()) {
            // Only wParam is kept. Tests that also care about lParam, as with the wallpaper area,
            // collect pairs themselves.
            if (message.id == kConfigChange) found.push_back(message.wparam);
        }
        return found;
    }
    // Waits until the queue received `count` messages of the id.
    static bool received(const support::QueueStub& queue, MSGID id, int count) {
        // Succeeds as soon as the count is reached and gives false after three seconds. Since more
        // messages than asked for also satisfy it, an exact count needs a separate check after
        // `settle`.
        return support::wait_until([&] { return queue.count(id) >= count; }, milliseconds(3000));
    }
    // Covers both queues at once. The base class must be named because this overload hides its
    // `settle`; without the qualifier the call would not find the version that takes a list.
    void settle() { ServletServerTest::settle({&phone, &screen}); }

    // The administrator's session, set in SetUp and sent by the helpers above.
    std::string admin;
    // The screen program; it also receives every broadcast, never a post to the phone application.
    support::QueueStub screen{root, "app_vpScreen"};
};

// Writes the same body twice to four pages. Area code goes to the phone application alone, the
// others are broadcast and so reach both queues. The TR-069 page stays silent on the second round
// because nothing changed, while the other three announce again.
TEST_F(SettingsPagesTest, EachKeyTablePageStoresAnnouncesItsWayAndRedirects) {
    const struct {
        const char* page;
        const char* body;
        const char* key;
        const char* value;
        bool posted;  // to the phone application only, else broadcast
        WPARAM area;
        bool again;   // the same write again announces again
    } cases[] = {
        {"settings-areacode", "AreaCode=0755&AreaCodeMinLen=3", "AreaCode", "0755", true, kAreaCode, true},
        {"settings-tones", "ToneBusy=480/500&ToneCountry=Germany", "ToneBusy", "480/500", false, kTones, true},
        {"settings-voice", "JitterMin=40&JitterType=0", "JitterMin", "40", false, kVoice, true},
        {"settings-tr069", "TR069ServerURL=http://acs.example/&TR069ServerTR069Switch=1", "TR069ServerURL",
         "http://acs.example/", false, kTr069, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        for (int round = 0; round < 2; ++round) {
            // The queues are not emptied between rounds, so the lengths before the write mark
            // where its own messages start. For example, when the tones page is first written, the
            // phone queue already holds the two area-code messages and the slice starts at index
            // 2.
            const std::size_t phoneBefore = areas(phone).size();
            const std::size_t screenBefore = areas(screen).size();
            const std::string answer = write(c.page, c.body);
            EXPECT_EQ(header_value(answer, "Location"), std::string("/servlet?p=") + c.page + "&q=load");
            EXPECT_EQ(stored(c.key), c.value);
            // Must come before the queues are read, or a late message would be missed here and
            // counted in the next round.
            settle();
            const std::vector<WPARAM> allToPhone = areas(phone);
            const std::vector<WPARAM> allToScreen = areas(screen);
            const std::vector<WPARAM> toPhone(allToPhone.begin() + static_cast<long>(phoneBefore), allToPhone.end());
            const std::vector<WPARAM> toScreen(allToScreen.begin() + static_cast<long>(screenBefore), allToScreen.end());
            // The first round changes the stored values and is expected to announce on each page;
            // the second depends on `again`. The screen's list additionally stays empty for a
            // change that is posted to the phone.
            const bool announced = round == 0 || c.again;
            std::vector<WPARAM> phoneWanted = announced ? std::vector<WPARAM>{c.area} : std::vector<WPARAM>{};
            std::vector<WPARAM> screenWanted = announced && !c.posted ? std::vector<WPARAM>{c.area} : std::vector<WPARAM>{};
            EXPECT_EQ(toPhone, phoneWanted) << "round " << round;
            EXPECT_EQ(toScreen, screenWanted) << "round " << round;
        }
    }
}

// Eight asterisks stand for "unchanged" when posted. The first write repeats the stored user name
// and sends two masks, so it changes nothing; the second replaces one password and keeps the
// other.
TEST_F(SettingsPagesTest, Tr069PasswordsAreMaskedAndOnlyChangesBroadcast) {
    configParser_SetConfigString("TR069ServerPassword", "acs-Secret-1");
    configParser_SetConfigString("TR069ConnectionRequestPassword", "cr-Secret-2");
    configParser_SetConfigString("TR069ServerUsername", "acs-user");
    write("settings-tr069", "TR069ServerUsername=acs-user&TR069ServerPassword=********"
                            "&TR069ConnectionRequestPassword=********");
    EXPECT_EQ(stored("TR069ServerPassword"), "acs-Secret-1");
    EXPECT_EQ(stored("TR069ConnectionRequestPassword"), "cr-Secret-2");
    write("settings-tr069", "TR069ServerPassword=********&TR069ConnectionRequestPassword=cr-Secret-3");
    EXPECT_EQ(stored("TR069ServerPassword"), "acs-Secret-1");
    EXPECT_EQ(stored("TR069ConnectionRequestPassword"), "cr-Secret-3");
    settle();
    // One entry for two writes: only the write that really replaced a password was broadcast.
    EXPECT_THAT(areas(screen), ElementsAre(kTr069));

    const std::string page = load("settings-tr069");
    EXPECT_EQ(field_value(page, "TR069ServerPassword"), "********");
    EXPECT_EQ(field_value(page, "TR069ConnectionRequestPassword"), "********");
    // All passwords used in this test contain "Secret-", so this one search covers the old and the
    // new values.
    EXPECT_THAT(page, Not(HasSubstr("Secret-")));
    EXPECT_EQ(field_value(page, "TR069ServerUsername"), "acs-user");
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(element_text(page, "ShowLevel").rfind("settings-tr069=0&settings-voice=0&", 0), 0u);

    // The user name may hold placeholders, which the page fills in when it loads.
    // "$ManufactureOUI" becomes 00A0C9, the product class appears with its angle brackets escaped,
    // and "$MAC" gives the last part, which this test does not set.
    configParser_SetConfigString("TR069ServerUsername", "$ManufactureOUI-$ProductClass-$MAC");
    configParser_SetConfigString("TR069DeviceManufacturerOUI", "00A0C9");
    configParser_SetConfigString("TR069DeviceProductClass", "Desk<Phone>");
    EXPECT_EQ(field_value(load("settings-tr069"), "TR069ServerUsername"), "00A0C9-Desk&lt;Phone&gt;-02007F000101");
}

// The list begins with "Custom", followed by the section names of the file in file order. Keys
// outside or inside sections, such as "version" and "Dial", produce no entry.
TEST_F(SettingsPagesTest, TheCountryListOffersCustomAndTheFilesCountriesEscaped) {
    root.write("/config/tone/CptToneCountry.cfg",
               "version=1\n[Australia]\nDial=425/0\n[Germany]\nDial=425/0\n[Odd <b>&co]\nBusy=1\n");
    const struct {
        const char* country;
        std::vector<std::string> selected;
    } cases[] = {
        {"Custom", {"true", "false", "false", "false"}},
        {"Germany", {"false", "false", "true", "false"}},
        {"Nowhere", {"false", "false", "false", "false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        configParser_SetConfigString("ToneCountry", c.country);
        const std::string page = load("settings-tones");
        std::vector<std::string> values;
        std::vector<std::string> selected;
        // Walks from one country element to the next. Both attributes are searched from the class
        // attribute onwards, so they must follow it in the template. The added 7 and 15 are the
        // lengths of the attribute openings, up to and including the quote, so each substring
        // starts at the value itself.
        for (std::size_t at = page.find("class=\"country\""); at != std::string::npos;
             at = page.find("class=\"country\"", at + 1)) {
            const std::size_t value = page.find("value=\"", at) + 7;
            values.push_back(page.substr(value, page.find('"', value) - value));
            const std::size_t mark = page.find("data-selected=\"", at) + 15;
            selected.push_back(page.substr(mark, page.find('"', mark) - mark));
        }
        EXPECT_THAT(values, ElementsAre("Custom", "Australia", "Germany", "Odd &lt;b&gt;&amp;co"));
        EXPECT_EQ(selected, c.selected);
    }
    // Without the file the list must still offer "Custom". It is unselected because "Nowhere" is
    // still stored from the last case.
    std::filesystem::remove(root.path("/config/tone/CptToneCountry.cfg"));
    EXPECT_THAT(load("settings-tones"), HasSubstr("value=\"Custom\" data-selected=\"false\""));
}

// The jitter type decides whether the voice page finishes its write. Without it the six posted
// values are stored all the same, but the answer has neither redirect nor body, a warning is
// logged and nothing is broadcast.
TEST_F(SettingsPagesTest, VoiceWithoutJitterTypeStoresSilentlyAndOperationsOutsideTheProtocol) {
    const std::string answer = write("settings-voice", "VPMECHO=0&VPMVAD=1&VPMCNG=0&JitterMin=10&JitterMax=500&JitterNominal=90");
    // Naming std::pair in the first element fixes the type of the list; the remaining braces are
    // converted to it.
    for (const auto& [key, value] : {std::pair{"VPMECHO", "0"}, {"VPMVAD", "1"}, {"VPMCNG", "0"}, {"JitterMin", "10"},
                                     {"JitterMax", "500"}, {"JitterNominal", "90"}}) {
        EXPECT_EQ(stored(key), value) << key;
    }
    EXPECT_EQ(header_value(answer, "Location"), "(none)");
    EXPECT_EQ(body_of(answer), "");
    EXPECT_EQ(logCount("warn SettingsVoiceServlet::writeConfig() para error"), 1);
    settle();
    EXPECT_THAT(areas(screen), ::testing::IsEmpty());

    // For an unknown operation, or none at all, these two pages give an empty body without a
    // Status header.
    for (const char* page : {"settings-voice", "settings-ring"}) {
        for (const std::string query : {"&q=reset", ""}) {
            const std::string reply = get(std::string("/servlet?p=") + page + query, admin);
            EXPECT_EQ(header_value(reply, "Status"), "(none)") << page << query;
            EXPECT_EQ(body_of(reply), "") << page << query;
        }
    }
    // These four answer the same unknown operation with a 404 status instead, so the two groups
    // must not be merged.
    for (const char* page : {"settings-areacode", "settings-tones", "settings-tr069", "settings-preference"}) {
        EXPECT_EQ(header_value(get(std::string("/servlet?p=") + page + "&q=reset", admin), "Status"), "404") << page;
    }
}

// A work status of 0 makes the pages treat the phone as busy. Writes, deletions and the upload
// must then all show the talking notice and leave settings, files and queues untouched.
TEST_F(SettingsPagesTest, DuringACallNoPageStoresOrAnnounces) {
    phone.answer(kWorkStatus, 0);
    const struct {
        const char* page;
        const char* operation;
        const char* body;
    } cases[] = {
        {"settings-areacode", "write", "AreaCode=99"},
        {"settings-tones", "write", "ToneDial=99"},
        {"settings-tr069", "write", "TR069ServerURL=99"},
        {"settings-voice", "write", "JitterMin=99&JitterType=1"},
        {"settings-preference", "write", "BacklightLevel=9&InterDigitTime=99"},
        {"settings-preference", "deleteRing", "Ringtype=Config:keep.wav"},
        {"settings-preference", "deleteWallpaper", "Wallpapertype=Config:keep.png"},
        {"settings-ring", "write", "Text=99&Ringer=Ring1.wav"},
    };
    // Both files have to exist beforehand; otherwise their survival below would prove nothing
    // about the refused deletions.
    root.write(std::string(kUserRings) + "keep.wav", "x");
    root.write(std::string(kUserWallpapers) + "keep.png", "x");
    for (const auto& c : cases) {
        EXPECT_THAT(body_of(run(c.page, c.operation, c.body)), HasSubstr(notice(kTalking))) << c.page << c.operation;
    }
    EXPECT_THAT(body_of(send_file("upload", {{"nameUploadRing", "RIFF", "new.wav"}})), HasSubstr(notice(kTalking)));
    // The cases post 99 for these keys, so one comparison serves them all. The backlight level is
    // checked through its missing message further down.
    for (const char* key : {"AreaCode", "ToneDial", "TR069ServerURL", "JitterMin", "InterDigitTime", "AlertInfo0Text"}) {
        EXPECT_NE(stored(key), "99") << key;
    }
    EXPECT_TRUE(root.exists(std::string(kUserRings) + "keep.wav"));
    EXPECT_TRUE(root.exists(std::string(kUserWallpapers) + "keep.png"));
    EXPECT_FALSE(root.exists(std::string(kUserRings) + "new.wav"));
    // Eight table cases and one upload make nine refusals. The bound is a minimum, so further
    // lines of the same text do no harm.
    EXPECT_GE(logCount("info Talking,please wait..."), 9);
    phone.answer(kWorkStatus, 1);
    settle();
    // The phone queue receives broadcasts as well as posts, so an empty list here rules out both
    // ways of announcing.
    EXPECT_THAT(areas(phone), ::testing::IsEmpty());
    EXPECT_EQ(screen.count(kBacklightLevel), 0);
}

// The first write repeats the stored levels and flags and must send nothing; the second changes
// them. The stored values are set up beforehand so that "unchanged" is well defined.
TEST_F(SettingsPagesTest, PreferenceWriteTellsEachChangeOnce) {
    configParser_SetConfigString("BacklightLevel", "5");
    configParser_SetConfigString("EnableWatchDog", "1");
    configParser_SetConfigString("Ringtype", "Resource:Ring2.wav");
    const std::string answer =
        write("settings-preference", "BacklightLevel=5&EnableWatchDog=1&Ringtype=Ring1.wav&UnlockPIN=********"
                                     "&InterDigitTime=6&LanguageWebLang=English");
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-preference&q=load");
    EXPECT_EQ(stored("InterDigitTime"), "6");
    EXPECT_EQ(stored("Ringtype"), "Resource:Ring2.wav");  // no ":" in the posted value
    // A mask posted while no PIN is stored must not create one; the default "(none)" coming back
    // shows that the entry is still absent.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Phone_Lock", "Unlock_PIN", "(none)"), "(none)");
    settle();
    EXPECT_EQ(screen.count(kBacklightLevel), 0);
    EXPECT_THAT(areas(screen), ::testing::IsEmpty());

    // Changes several settings in one request, which must lead to one message for each announced
    // change and not one for the whole form.
    write("settings-preference", "BacklightLevel=7&EnableWatchDog=0&BacklightTime=30&ContrastLevel=4&ActiveLevel=3"
                                 "&CurrentWallpaper=Resource:pictures (01).png&Ringtype=Config:x.wav&UnlockPIN=4711");
    // Stops the test if the contrast message never came, since its result is dereferenced below
    // without a check of its own.
    ASSERT_TRUE(received(screen, kContrastLevel, 1));
    settle();
    const auto level = screen.wait_for(kBacklightLevel, milliseconds(100));
    ASSERT_TRUE(level.has_value());
    // The number travels in wParam: BacklightLevel=7 arrives as 7, and ContrastLevel=4 below as 4.
    EXPECT_EQ(level->wparam, 7);
    EXPECT_EQ(screen.wait_for(kContrastLevel, milliseconds(100))->wparam, 4);
    EXPECT_EQ(screen.count(kBacklightTime), 1);
    // Of the four area messages the phone receives below, only the watchdog's appears here,
    // because it is broadcast while the backlight and wallpaper ones are posted to the phone.
    EXPECT_THAT(areas(screen), ElementsAre(kWatchDog));
    std::vector<std::pair<WPARAM, LPARAM>> changes;
    for (const support::QueueMessage& message : phone.messages()) {
        if (message.id == kConfigChange) changes.emplace_back(message.wparam, message.lparam);
    }
    // The list spans the whole test, so it also confirms that the first write sent the phone
    // nothing. Order matters, and the wallpaper area comes twice, with lParam 1 and then 0.
    EXPECT_THAT(changes, ElementsAre(std::pair<WPARAM, LPARAM>{kBacklight, 0}, std::pair<WPARAM, LPARAM>{kWallpaper, 1},
                                     std::pair<WPARAM, LPARAM>{kWallpaper, 0}, std::pair<WPARAM, LPARAM>{kWatchDog, 0}));
    EXPECT_EQ(stored("Ringtype"), "Config:x.wav");
    EXPECT_EQ(stored("CurrentWallpaper"), "Resource:pictures (01).png");

    // The PIN is kept only enciphered; the mask keeps it, and it never reaches the page.
    const std::string pin = ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Phone_Lock", "Unlock_PIN", "");
    EXPECT_FALSE(pin.empty());
    EXPECT_NE(pin, "4711");
    // Searches the whole file, so the PIN must not appear in clear under another key either.
    EXPECT_THAT(root.read("/config/user/user.ini"), Not(HasSubstr("4711")));
    write("settings-preference", "UnlockPIN=********");
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Phone_Lock", "Unlock_PIN", ""), pin);
    write("settings-preference", "UnlockPIN=4711");  // the same PIN under the stored salt
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "Phone_Lock", "Unlock_PIN", ""), pin);
    const std::string page = load("settings-preference");
    // Even the enciphered form stays off the page; the field shows the mask, which leaves the PIN
    // alone when posted back.
    EXPECT_THAT(page, Not(HasSubstr(pin)));
    EXPECT_EQ(field_value(page, "UnlockPIN"), "********");
}

// Stores a selection for each list, then checks that the load marks it. The media selections point
// at user files created below, because an option only exists for a file found in its folder.
TEST_F(SettingsPagesTest, PreferenceLoadListsLevelsMediaAndLanguages) {
    configParser_SetConfigString("ActiveLevel", "3");
    configParser_SetConfigString("ContrastLevel", "10");
    configParser_SetConfigString("Ringtype", "Config:b\"<x>.wav");
    configParser_SetConfigString("CurrentWallpaper", "Config:w.png");
    configParser_SetConfigString("LanguageWebLang", "Deutsch");
    // The quote and angle brackets in this name would break out of the option's attribute if the
    // page did not escape them.
    root.write(std::string(kUserRings) + "b\"<x>.wav", "RIFF");
    root.write(std::string(kUserRings) + "a.wav", "RIFF");
    root.write(std::string(kUserWallpapers) + "w.png", "png");
    root.write("/phone/www/htdocs/language/Deutsch.js", "");
    const std::string page = load("settings-preference");
    EXPECT_THAT(page, HasSubstr("<option class=\"level\" value=\"3\" selected>3</option>"));
    EXPECT_THAT(page, HasSubstr("<option class=\"contrast\" value=\"10\" selected>10</option>"));
    EXPECT_THAT(page, HasSubstr("<option class=\"ring\" value=\"Config:b&quot;&lt;x&gt;.wav\" selected>"));
    // The space before the closing bracket is where "selected" stands in a chosen option, so this
    // text matches only an unselected one.
    EXPECT_THAT(page, HasSubstr("<option class=\"ring\" value=\"Resource:Ring1.wav\" >Ring1.wav</option>"));
    EXPECT_THAT(page, HasSubstr("<option class=\"wallpaper\" value=\"Config:w.png\" selected>w.png</option>"));
    EXPECT_THAT(page, HasSubstr("<option class=\"language\" value=\"Deutsch\" selected>Deutsch</option>"));
    EXPECT_THAT(page, HasSubstr("<option class=\"language\" value=\"English\" >English</option>"));
    // The "$" is part of the expected text: it separates the settings-tr069 entry from
    // SettingsWebLanguage, whereas the TR-069 page joins its first entries with "&".
    EXPECT_THAT(element_text(page, "ShowLevel"),
                HasSubstr("settings-tr069=0$SettingsWebLanguage=0&SettingsLiveDialpad=0&"));
}

TEST_F(SettingsPagesTest, UploadsKeepPlainNamesWithinTheirBudget) {
    const std::string ring(1000, 'r');
    // A quoted file name carries each backslash escaped.
    const struct {
        const char* operation;
        std::vector<FormPart> parts;
        const char* label;    // "" for the redirect
        const char* stored;   // the file then in the folder, or ""
        const char* folder;
    } cases[] = {
        {"upload", {{"nameUploadRing", ring, "C:\\\\Music\\\\tone.wav"}}, "", "tone.wav", kUserRings},
        {"upload", {{"nameUploadRing", std::string(102400, 'x'), "big.wav"}},
         "setTimeout$notice$Error:No space left!", "", kUserRings},
        {"upload", {{"other", "x"}}, "setTimeout$settings-preference$Error:File isn't exist!", "", kUserRings},
        {"upload", {{"nameUploadRing", "a plain field"}}, "setTimeout$settings-preference$Error:File isn't exist!", "",
         kUserRings},
        {"upload", {{"nameUploadRing", ring, "C:\\\\Music\\\\"}}, "setTimeout$settings-preference$Error:File upload error!",
         "", kUserRings},
        {"upload", {{"nameUploadRing", ring, "/tmp/.."}}, "setTimeout$settings-preference$Error:File upload error!", "",
         kUserRings},
        {"upload", {{"nameUploadRing", ring, std::string(256, 'n')}},
         "setTimeout$settings-preference$Error:File upload error!", "", kUserRings},
        {"upload", {{"nameUploadRing", ring, "bad\tname.wav"}},
         "setTimeout$settings-preference$Error:File upload error!", "", kUserRings},
        {"uploadWallpaper", {{"nameUploadWallpaper", "png-data", "my wall.png"}}, "", "my wall.png", kUserWallpapers},
    };
    // Counts the rings stored so far, because the folder is not cleared between cases. After the
    // first case it is 1, so the refused big.wav must still leave exactly .keep and tone.wav.
    int ringFiles = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label[0] != '\0' ? c.label : c.stored);
        const std::string answer = send_file(c.operation, c.parts);
        if (c.label[0] == '\0') {
            EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-preference&q=load");
            // Compares the stored bytes with what was sent, which would also show a cut-off file.
            EXPECT_EQ(root.read(std::string(c.folder) + c.stored), c.parts[0].content);
            ringFiles += std::string(c.operation) == "upload" ? 1 : 0;
        } else {
            EXPECT_THAT(body_of(answer), HasSubstr(notice(c.label)));
        }
        // No temporary file stays behind, and nothing else was stored.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root.path(c.folder))) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so both lists are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        std::vector<std::string> wanted = {".keep"};
        if (std::string(c.folder) == kUserRings && ringFiles > 0) wanted.push_back("tone.wav");
        if (std::string(c.folder) == kUserWallpapers && c.stored[0] != '\0') wanted.push_back(c.stored);
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(names, wanted);
    }
    // A second tone of the same name replaces the first.
    send_file("upload", {{"nameUploadRing", "second", "tone.wav"}});
    // The shorter content must be the whole file, with nothing left of the earlier 1000 bytes.
    EXPECT_EQ(root.read(std::string(kUserRings) + "tone.wav"), "second");

    // Removes the .keep file along with the folder. The upload then reports the missing
    // destination, a notice different from those for bad names or lack of space.
    std::filesystem::remove_all(root.path("/data/userdata/sound"));
    EXPECT_THAT(body_of(send_file("upload", {{"nameUploadRing", ring, "t.wav"}})),
                HasSubstr(notice("setTimeout$notice$Error:The destination folder does not exist!")));
    settle();
    std::vector<std::pair<WPARAM, LPARAM>> changes;
    for (const support::QueueMessage& message : phone.messages()) {
        if (message.id == kConfigChange) changes.emplace_back(message.wparam, message.lparam);
    }
    // Three uploads succeeded: the ring, the wallpaper and the replacing ring. The refused ones
    // add nothing. For a wallpaper lParam is 1, for a ring 0.
    EXPECT_THAT(changes, ElementsAre(std::pair<WPARAM, LPARAM>{kRingFile, 0}, std::pair<WPARAM, LPARAM>{kWallpaper, 1},
                                     std::pair<WPARAM, LPARAM>{kRingFile, 0}));
}

// Only a "Config:" value with a plain file name may delete. If the deleted file was in use, the
// setting falls back to a system file; otherwise it stays. A ring keeps its stored style:
// "Config:x.wav" becomes "Resource:Ring1.wav", but a bare "x.wav" becomes "Ring1.wav".
TEST_F(SettingsPagesTest, DeletionsRemoveOnlyTheUsersOwnFiles) {
    const struct {
        const char* operation;
        const char* body;
        const char* storedBefore;  // Ringtype or CurrentWallpaper
        const char* storedAfter;
        const char* removed;       // the file that is gone, or ""
        const char* label;         // the notice, "" for the redirect, "-" for an empty page
    } cases[] = {
        {"deleteRing", "Ringtype=Config:x.wav", "Config:x.wav", "Resource:Ring1.wav", "sound/x.wav", ""},
        {"deleteRing", "Ringtype=Config:x.wav", "x.wav", "Ring1.wav", "sound/x.wav", ""},
        {"deleteRing", "Ringtype=Config:x.wav", "Config:other.wav", "Config:other.wav", "sound/x.wav", ""},
        {"deleteRing", "Ringtype=x.wav", "Config:x.wav", "Config:x.wav", "", "setTimeout$settings-preference$Error:Delete ring error!"},
        {"deleteRing", "Ringtype=Config:../wallpaper/w.png", "Config:x.wav", "Config:x.wav", "",
         "setTimeout$settings-preference$Error:Delete ring error!"},
        {"deleteRing", "Ringtype=Config:..", "Config:x.wav", "Config:x.wav", "",
         "setTimeout$settings-preference$Error:Delete ring error!"},
        {"deleteWallpaper", "Wallpapertype=Config:w.png", "Config:w.png", "pictures (01).png", "wallpaper/w.png", ""},
        {"deleteWallpaper", "Wallpapertype=Config:w.png", "Resource:pictures (01).png", "Resource:pictures (01).png",
         "wallpaper/w.png", ""},
        {"deleteWallpaper", "Wallpapertype=Resource:w.png", "Config:w.png", "Config:w.png", "", "-"},
        {"deleteWallpaper", "Wallpapertype=Default:w.png", "Config:w.png", "Config:w.png", "", "-"},
        {"deleteWallpaper", "Wallpapertype=w.png", "Config:w.png", "Config:w.png", "", "-"},
        {"deleteWallpaper", "Wallpapertype=Config:../sound/x.wav", "Config:w.png", "Config:w.png", "", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " with " + c.storedBefore);
        // Written anew for each case, since an earlier one may have deleted them.
        root.write(std::string(kUserRings) + "x.wav", "x");
        root.write(std::string(kUserWallpapers) + "w.png", "w");
        const bool ring = std::string(c.operation) == "deleteRing";
        const char* key = ring ? "Ringtype" : "CurrentWallpaper";
        configParser_SetConfigString(key, c.storedBefore);
        const std::string answer = run("settings-preference", c.operation, c.body);
        if (c.label[0] == '\0') {
            EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-preference&q=load");
        } else if (std::string(c.label) == "-") {
            EXPECT_EQ(body_of(answer), "");
            EXPECT_EQ(header_value(answer, "Location"), "(none)");
        } else {
            EXPECT_THAT(body_of(answer), HasSubstr(notice(c.label)));
        }
        EXPECT_EQ(stored(key), c.storedAfter);
        // Both files are checked in each case, whatever the operation. A ring deletion naming
        // "../wallpaper/w.png" must therefore leave the wallpaper as well as the ring.
        EXPECT_EQ(root.exists(std::string(kUserRings) + "x.wav"), std::string(c.removed) != "sound/x.wav");
        EXPECT_EQ(root.exists(std::string(kUserWallpapers) + "w.png"), std::string(c.removed) != "wallpaper/w.png");
    }
    EXPECT_TRUE(root.exists(std::string(kSystemRings) + "Ring1.wav"));
    // Four wallpaper deletions are refused above; their reasons appear only in the log, in two
    // different wordings.
    EXPECT_GE(logCount("info False:only can remove config Wallpaper."), 2);
    EXPECT_GE(logCount("info Wallpaper name error."), 2);
}

// The form posts file names, but the setting stores the position in the ring list:
// default-ring.wav is 0, Ring1.wav 1, Ring2.wav 2 and the user's mine.wav 3. Loading turns the
// number back into a name.
TEST_F(SettingsPagesTest, AlertInfoRowsStoreRingNumbersAndShowThemAgain) {
    root.write(std::string(kUserRings) + "mine.wav", "RIFF");
    configParser_SetConfigString("AlertInfo9Text", "keep me");
    std::string body;
    // The last rows probe names that are not in the list. An unknown file, a prefixed name and an
    // empty one are all stored as 0, the default ring.
    const char* ringers[] = {"default-ring.wav", "Ring1.wav", "Ring2.wav", "mine.wav", "nothing.wav",
                             "Config:mine.wav", "", "Ring1.wav", "Ring1.wav"};
    // Rows are sent as repeated Text and Ringer pairs without numbers, so their order alone
    // assigns them to the settings. Row 0 is percent-encoded to show that the stored text is
    // decoded.
    for (int row = 0; row < 9; ++row) {
        body += "Text=" + std::string(row == 0 ? "Bellcore-dr%3Cb%3E" : "text" + std::to_string(row)) + "&Ringer=" +
                ringers[row] + "&";
    }
    const std::string answer = write("settings-ring", body);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-ring&q=load");
    // Ten numbers for nine posted rows: the tenth ringer must read 0, while the tenth text below
    // keeps its old value.
    const char* numbers[] = {"0", "1", "2", "3", "0", "0", "0", "1", "1", "0"};
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(stored(("AlertInfo" + std::to_string(row) + "Ringer").c_str()), numbers[row]) << row;
    }
    EXPECT_EQ(stored("AlertInfo0Text"), "Bellcore-dr<b>");
    EXPECT_EQ(stored("AlertInfo9Text"), "keep me");  // no tenth text posted
    // The call logic's own section.
    EXPECT_EQ(ORV_SubClass::orvGetRegistryString("/config/user/user.ini", "AlertInfo3", "Ringer", ""), "3");

    const std::string page = load("settings-ring");
    // Element ids count from 1 but the settings from 0, so Text_1 shows AlertInfo0Text.
    EXPECT_EQ(field_value(page, "Text_1"), "Bellcore-dr&lt;b&gt;");
    // Takes the row number as used in the element ids. It finds the end of that row's list and
    // searches backwards for the selected mark; a mark before the list's start belongs to an
    // earlier row and counts as none. The value is then the nearest one before the mark. Row 4,
    // stored as 3, gives "mine.wav".
    const auto selected_of = [&](int row) {
        const std::size_t start = page.find("id=\"Ringer_" + std::to_string(row) + "\"");
        const std::size_t end = page.find("</select>", start);
        const std::size_t mark = page.rfind(" selected>", end);
        if (mark == std::string::npos || mark < start) return std::string("(none)");
        const std::size_t value = page.rfind("value=\"", mark) + 7;
        return page.substr(value, page.find('"', value) - value);
    };
    EXPECT_EQ(selected_of(1), "default-ring.wav");
    EXPECT_EQ(selected_of(2), "Ring1.wav");
    EXPECT_EQ(selected_of(4), "mine.wav");
    // Row 5 was posted as nothing.wav and stored as 0, so it comes back as the default ring.
    EXPECT_EQ(selected_of(5), "default-ring.wav");
    // The default entry is shown under a different text from the file name it posts.
    EXPECT_THAT(page, HasSubstr(">Default.wav</option>"));
    settle();
    EXPECT_THAT(areas(screen), ElementsAre(kRing));
    write("settings-ring", "");  // nothing changed: still announced
    settle();
    // The list is cumulative: the first entry comes from the full write, the second from the empty
    // one.
    EXPECT_THAT(areas(screen), ElementsAre(kRing, kRing));
}

// Sends three requests as the "user" role with that page's level set to "01", and expects the
// jurisdiction notice with no setting stored and no file deleted. The session is its own because
// the fixture's helpers act as administrator.
TEST_F(SettingsPagesTest, EachPagesOwnLevelDecidesTheRolesAccess) {
    const std::string user = session_of(login(kUser));
    ASSERT_FALSE(user.empty());
    const char* kJurisdiction = "setTimeout$notice$Error:You don't have enough jurisdiction!";
    const struct {
        // The level's key need not equal the page id: the area-code page is governed by
        // "area-code", not "settings-areacode".
        const char* level;
        const char* uri;
        const char* body;
    } cases[] = {
        {"area-code", "/servlet?p=settings-areacode&q=write", "AreaCode=11"},
        {"settings-ring", "/servlet?p=settings-ring&q=write", "Text=11"},
        {"settings-preference", "/servlet?p=settings-preference&q=deleteRing", "Ringtype=Config:keep.wav"},
    };
    root.write(std::string(kUserRings) + "keep.wav", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        configParser_SetConfigString(c.level, "01");  // read-only for "user"
        EXPECT_THAT(body_of(post(c.uri, c.body, user)), HasSubstr(notice(kJurisdiction)));
        // Put back before the next case, so that each refusal is due to the level set in that
        // round alone.
        configParser_SetConfigString(c.level, "0");
    }
    EXPECT_NE(stored("AreaCode"), "11");
    EXPECT_NE(stored("AlertInfo0Text"), "11");
    // Checks the deletion by its effect: the notice alone would not show that the file was spared.
    EXPECT_TRUE(root.exists(std::string(kUserRings) + "keep.wav"));
}

}  // namespace
}  // namespace servlettest
