// The general features page in the container's server: the grouped notices, the session
// time-out, the restart, and the logo's upload (by model) and deletion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// The tests post to the general features page as a logged-in admin and check three things: the
// answer, the stored settings and the messages that reach two queue stubs. SetUp logs in once, and
// the session it keeps in admin goes with the requests. The queue checks count on from the last
// message seen, so the order of writes within a test matters. Session ages come from the test's
// clock, and the phone model from a state file that the tests rewrite.
constexpr MSGID kBlfListChange = 0x30029;
constexpr WPARAM kLogo = 21;

std::string stored(const char* key) { return configParser_GetConfigString(key); }

class GeneralPageTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }

    std::string write(const std::string& body) { return post("/servlet?p=features-general&q=write", body, admin); }
    std::string upload_logo(const std::string& content) {
        return body_of(upload("/servlet?p=features-general&q=uploadLogo", {{"logoFile", content, "logo.dob"}}, admin));
    }
    // The 13 is the length of the searched text, so the cut starts at the value: data-result="big"
    // gives big. A page without the attribute gives "(none)", which keeps it apart from one whose
    // result is empty.
    static std::string result_of(const std::string& page) {
        const std::size_t at = page.find("data-result=\"");
        return at == std::string::npos ? "(none)" : page.substr(at + 13, page.find('"', at + 13) - at - 13);
    }
    void set_model(int type) { root.write("/run/board/state.ini", "[board]\nphone_type=" + std::to_string(type) + "\n"); }
    bool loggedIn() { return body_of(get("/servlet?p=status&q=load", admin)).find("<p id=\"status\">") != std::string::npos; }

    // (id, wParam) of what reached a queue since the last call.
    std::vector<std::pair<MSGID, WPARAM>> since(const support::QueueStub& queue, std::size_t& seen) {
        // Both queues settle before the copy is taken, whichever of the two is asked about.
        settle({&phone, &recorder});
        std::vector<std::pair<MSGID, WPARAM>> found;
        const std::vector<support::QueueMessage> messages = queue.messages();
        for (std::size_t i = seen; i < messages.size(); ++i) {
            const support::QueueMessage& m = messages[i];
            // Messages with other ids are left out of the result, so unrelated traffic does not
            // upset the exact comparisons.
            if (m.id == kConfigChange || m.id == kBlfListChange || m.id == kReboot) {
                found.emplace_back(m.id, m.wparam);
            }
        }
        // The mark moves past the ignored messages too; the next call starts at what arrives after
        // this one.
        seen = messages.size();
        return found;
    }

    std::string admin;
    // As a member it exists before SetUp and the test body run, so it is in place before the first
    // write.
    support::QueueStub recorder{root, "app_broadcastRecorder"};
};

TEST_F(GeneralPageTest, GroupsTellTheirReceiversOnlyWhenTheyChanged) {
    using Told = std::vector<std::pair<MSGID, WPARAM>>;
    // The rows build on each other, since they share one settings store. The second
    // TextLogo=Welcome expects nothing because the row before it stored that value. A row may name
    // the same notice twice: TextLogo=Hello&LCDLogo=1 changes two settings and sends kLogo for
    // both.
    const struct {
        const char* body;
        Told toPhone;
        Told broadcast;
    } cases[] = {
        {"HotlineNumber=100&TransferDTMF=*&DhcpHostnameValue=desk&ReLogOffTime=3", {}, {}},
        {"TextLogo=Welcome", {{kConfigChange, kLogo}}, {}},
        {"TextLogo=Welcome", {}, {}},
        {"TextLogo=Hello&LCDLogo=1", {{kConfigChange, kLogo}, {kConfigChange, kLogo}}, {}},
        {"BLFLedOffInIdle=1", {{kBlfListChange, 0}}, {}},
        {"CallWaitingOnCode=*71&CallWaitingOffCode=*70", {{kConfigChange, 11}}, {}},
        {"Dtmfrep=2&PayloadType=G729", {{kConfigChange, 42}, {kConfigChange, 17}}, {{kConfigChange, 42}, {kConfigChange, 17}}},
        {"ForwardInternationalEnable=1&SipRFC2543Hold=1", {{kConfigChange, 1}, {kConfigChange, 28}},
         {{kConfigChange, 1}, {kConfigChange, 28}}},
        {"AutoRedialTimes=4&ClosePowerLight=1&SaveCallHistory=0",
         {{kConfigChange, 40}, {kConfigChange, 90}, {kConfigChange, 26}}, {}},
        {"HotlineNumber=101&reboot=true", {{kReboot, 2}}, {}},
    };
    // Counting starts here, so messages from the set-up and the login are not charged to the first
    // row.
    std::size_t phoneSeen = phone.messages().size();
    std::size_t recorderSeen = recorder.messages().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string answer = write(c.body);
        // A restart is answered with a waiting page; the other rows are redirected back to the
        // form.
        if (std::string(c.body).find("reboot=true") != std::string::npos) {
            EXPECT_THAT(body_of(answer),
                        HasSubstr("data-label=\"setInterval$features-general$Rebooting , please wait ...\""));
        } else {
            EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=features-general&q=load");
        }
        EXPECT_EQ(since(phone, phoneSeen), c.toPhone);
        EXPECT_EQ(since(recorder, recorderSeen), c.broadcast);
    }
    // The first row stored 100 and the last one 101 together with the restart, so a restart
    // request still saves its values.
    EXPECT_EQ(stored("HotlineNumber"), "101");
    EXPECT_EQ(stored("DhcpHostnameValue"), "desk");
    write("AccountAutoAnswerSwitch=1");
    // The key was posted without an account, yet it is read back under account 6: the page writes
    // it per account.
    EXPECT_EQ(stored(configParser_GetAccountConfigName("AccountAutoAnswerSwitch", 6).c_str()), "1");
    EXPECT_EQ(field_value(body_of(get("/servlet?p=features-general&q=load", admin)), "AccountAutoAnswerSwitch"), "1");
}

TEST_F(GeneralPageTest, TheSessionTimeOutFollowsValidMinutesOnly) {
    const long start = clock.now();
    write("ReLogOffTime=5");
    // 5 minutes are 300 seconds, so a session idle for 299 is still alive. The check is itself a
    // request and starts the idle time anew.
    clock.set(start + 299);
    EXPECT_TRUE(loggedIn());
    // Each bad value is written and followed by another 299 idle seconds. Had the write shortened
    // the interval, the session would be gone.
    for (const char* bad : {"0", "x", "-3"}) {
        write(std::string("ReLogOffTime=") + bad);  // keeps 300 s
        clock.set(clock.now() + 299);
        EXPECT_TRUE(loggedIn()) << bad;
    }
    // One warning for each of the three refused values.
    EXPECT_EQ(logCount("warn PhoneFeaturesServlet::writeConfig() setMaxInactiveInterval failed!"), 3);
    write("ReLogOffTime=99999999999999");  // capped, not overflowed
    // The idle time of 100000000 seconds lies far above the earlier 300 and below INT_MAX, so a
    // capped interval outlasts it while an overflowed one might not.
    clock.set(clock.now() + 100000000);
    EXPECT_TRUE(loggedIn());
    write("ReLogOffTime=5");
    // 301 seconds against a limit of 300: the valid value has replaced the capped one.
    clock.set(clock.now() + 301);
    EXPECT_FALSE(loggedIn());
}

TEST_F(GeneralPageTest, LogoSizesByModel) {
    // The rows sit on the limits: model 28 takes 132x64 and refuses a width of 133, model 29
    // refuses a height of 65, and model 32 stops at 236x82. Model 36 takes 255x255, the largest
    // size that two bytes can state.
    const struct {
        int model;
        unsigned char width;
        unsigned char height;
        const char* result;
    } cases[] = {
        {28, 132, 64, "success"}, {28, 133, 64, "big"}, {29, 132, 65, "big"}, {29, 10, 10, "success"},
        {32, 236, 82, "success"}, {32, 237, 82, "big"}, {32, 236, 83, "big"}, {36, 255, 255, "success"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + ": " + std::to_string(c.width) + "x" + std::to_string(c.height));
        set_model(c.model);
        // The setting and the installed file are reset for each row, so what is found afterwards
        // comes from this upload.
        configParser_SetConfigString("LCDLogo", "0");
        std::filesystem::remove(root.path("/config/Pics/logo.dob"));
        // The picture's first byte is its width and the second its height. The braces build a
        // string of exactly these two characters.
        const std::string content = std::string{static_cast<char>(c.width), static_cast<char>(c.height)} + "pixels";
        EXPECT_EQ(result_of(upload_logo(content)), c.result);
        const bool installed = std::string(c.result) == "success";
        EXPECT_EQ(root.exists("/config/Pics/logo.dob"), installed);
        if (installed) {
            EXPECT_EQ(root.read("/config/Pics/logo.dob"), content);
        }
        // A successful upload switches the setting to 2, and a refused one leaves the 0 set above.
        EXPECT_EQ(stored("LCDLogo"), installed ? "2" : "0");
        // The temporary copy must be gone after a refusal as well as after a success.
        EXPECT_FALSE(root.exists("/tmp/logo.dob"));
    }
    set_model(28);
    EXPECT_THAT(body_of(get("/servlet?p=features-general&q=load", admin)), HasSubstr("data-hide=\"false\""));
    // The file is still there from the last row, which succeeded, so the page reports an existing
    // logo.
    EXPECT_EQ(element_text(body_of(get("/servlet?p=features-general&q=load", admin)), "existLogo"), "true");
    set_model(36);
    EXPECT_THAT(body_of(get("/servlet?p=features-general&q=load", admin)), HasSubstr("data-hide=\"true\""));
    // No file, or a plain field of the file's name: the result page without a result.
    EXPECT_EQ(result_of(body_of(upload("/servlet?p=features-general&q=uploadLogo", {{"logoFile", "/config/data/htpasswd"}},
                                       admin))),
              "");
    // The posted text named this file. A handler that took it for the path of an uploaded
    // temporary file would have moved or removed it.
    EXPECT_TRUE(root.exists("/config/data/htpasswd"));
}

TEST_F(GeneralPageTest, DeleteEmptiesThePicturesAndACallRefusesBoth) {
    root.write("/config/Pics/logo.dob", "xx");
    root.write("/config/Pics/other.png", "yy");
    // With the answer 0 the page refuses uploads, deletion and writes with the talking notice; the
    // answer 1 further down lets them through.
    phone.answer(kWorkStatus, 0);
    // The braces give two characters of value 10, a picture of 10x10, and not ten characters. The
    // refusal names the call, not the size.
    EXPECT_EQ(result_of(upload_logo(std::string{10, 10})), "talking");
    EXPECT_THAT(body_of(post("/servlet?p=features-general&q=delete", "", admin)),
                HasSubstr("data-label=\"setTimeout$notice$Talking, Please wait...\""));
    EXPECT_THAT(body_of(write("HotlineNumber=555")), HasSubstr("Talking, Please wait..."));
    // The refused write must not have stored its value either.
    EXPECT_NE(stored("HotlineNumber"), "555");
    EXPECT_TRUE(root.exists("/config/Pics/other.png"));
    EXPECT_EQ(root.read("/config/Pics/logo.dob"), "xx");
    phone.answer(kWorkStatus, 1);
    configParser_SetConfigString("LCDLogo", "2");
    const std::string answer = post("/servlet?p=features-general&q=delete", "", admin);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=features-general&q=load");
    // Deletion takes other.png along with the logo but leaves the folder, since is_empty would
    // throw on a missing one.
    EXPECT_TRUE(std::filesystem::is_empty(root.path("/config/Pics")));
    // Deleting the files does not touch the setting, which keeps the 2 written above.
    EXPECT_EQ(stored("LCDLogo"), "2");
    // Counting from zero takes in the refused requests too: the one notice belongs to the deletion
    // that went through.
    std::size_t seen = 0;
    EXPECT_THAT(since(phone, seen), ElementsAre(std::pair<MSGID, WPARAM>{kConfigChange, kLogo}));
}

}  // namespace
}  // namespace servlettest
