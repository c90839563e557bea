// URL recording of a talking call against lighttpd on loopback: the URL-record key's value (without
// a scheme) is fetched through the real network-file job, the answer comes back to the call on
// the main thread through the URL-record helper, and each answer phrase of the recording server
// switches the recording, the key and its lamp and shows its indication.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HelperURLRecord.h"
#include "TalkRoutineFixture.h"
#include "orv_thread.h"
#include "stubjournal.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// The recording server's documents, by path.
struct Document {
    const char* path;
    const char* text;
};
constexpr Document kDocuments[] = {
    {"/rec/start", "Recording successfully started"},
    {"/rec/nostop", "Recording cannot be stopped"},
    {"/rec/stop", "Recording successfully stopped"},
    {"/rec/full", "Sorry, the recording box is full"},
    {"/rec/nostart", "Recording cannot be started"},
    {"/rec/norec", "This call cannot be recorded"},
};

class URLRecordPeerTest : public TalkRoutineTest {
protected:
    void SetUp() override {
        TalkRoutineTest::SetUp();
        SUPPORT_REQUIRE(support::Lighttpd::available(), "lighttpd is not installed");
        server_ = std::make_unique<support::Lighttpd>(root_, support::Lighttpd::Options());
        for (const Document& document : kDocuments)
            support::write_file(server_->document_root() + document.path,
                                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PhoneIPPhoneTextScreen>"
                                            "<Title>Recorder</Title><Text>") +
                                    document.text + "</Text></PhoneIPPhoneTextScreen>\n");
        driver().run([] {
            GetHelperURLRecordInstance()->SetCallBackThread(ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread());
        });
    }
    void TearDown() override {
        key_.reset();
        server_.reset();
        TalkRoutineTest::TearDown();
    }

    // The URL-record key at index 4 of the line-key file with the value.
    void UseKey(const std::string& value) {
        key_.reset();
        key_ = std::make_unique<support::KeyFile>(root_, driver().host(),
                                                      std::vector<support::KeyItem>{{4, DT_URL_RECORD, value}});
    }
    // The server's address of the path without "http://".
    std::string Address(const std::string& path) {
        const std::string url = server_->url(path);
        return url.substr(url.find("://") + 3);
    }
    // Presses the URL-record key and waits (bounded, in real time) until the answer has come back
    // to the call.
    bool Press(CSingleSession* call) {
        if (!driver().run([&] { return call->SetRecord(4, DT_URL_RECORD); })) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (OnRecord(call, [](CCallInfo& info) { return info.m_bURLRecordPending; })) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static std::vector<std::string> Lamps() {
        std::vector<std::string> lamps;
        for (const stubjournal::Entry& entry : stubjournal::entries("uistub"))
            if (entry.call == "dsskeyUI_TurnOnLight" || entry.call == "dsskeyUI_TurnOffLight")
                lamps.push_back(entry.call.substr(9) + " " + entry.field("key"));
        return lamps;
    }

    std::unique_ptr<support::Lighttpd> server_;
    std::unique_ptr<support::KeyFile> key_;
};

TEST_F(URLRecordPeerTest, EachAnswerOfTheRecordingServerReachesTheCall) {
    CSingleSession* call = Call(7);
    struct Step {
        const char* path;
        bool recording;
        int tip;
        std::vector<intptr_t> statuses;
        std::vector<std::string> lamps;
    };
    const std::vector<std::string> on = {"TurnOffLight 4", "TurnOnLight 4"};
    const std::vector<std::string> off = {"TurnOffLight 4"};
    const Step steps[] = {
        {"/rec/start", true, 0, {1}, on},    {"/rec/nostop", true, 2, {}, {}},     {"/rec/stop", false, 0, {0}, off},
        {"/rec/full", false, 4, {}, {}},     {"/rec/nostop", true, 2, {1}, on},    {"/rec/full", false, 4, {0}, off},
        {"/rec/nostart", false, 3, {}, {}},  {"/rec/start", true, 0, {1}, on},     {"/rec/norec", false, 1, {0}, off},
        {"/rec/missing", false, 0, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        UseKey(Address(step.path));
        driver().clear();
        ASSERT_TRUE(Press(call));
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_bURLRecording, step.recording);
            EXPECT_EQ(info.m_iURLRecordResult, step.tip);
        });
        EXPECT_EQ(Seconds("dsskeyUI_RefreshDsskey"), step.statuses);
        EXPECT_EQ(Lamps(), step.lamps);
        driver().advance(1000);  // the indication's time
        EXPECT_EQ(OnRecord(call, [](CCallInfo& info) { return info.m_iURLRecordResult; }), 0);
    }
    // The answer file holds the last answer whole (the failed fetch left it), and no temporary
    // file of the downloads stays beside it.
    EXPECT_NE(root_.read("/tmp/XmlURLRecordFile.xml").find("This call cannot be recorded"), std::string::npos);
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path("/tmp")))
        if (entry.path().filename().string().rfind("XmlURLRecordFile", 0) == 0)
            beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, (std::vector<std::string>{"XmlURLRecordFile.xml"}));
}

TEST_F(URLRecordPeerTest, AnAnswerAfterTheCallEndedReachesNoCall) {
    CSingleSession* call = Call(7);
    const std::string url = server_->url("/rec/start");
    UseKey(url);
    driver().run([&] {  // in one step: the answer comes back only after the call ended
        ASSERT_TRUE(call->SetRecord(4, DT_URL_RECORD));
        call->ExitSession(true, true);
    });
    CSingleSession* next = Call(8);
    driver().clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!logged("CHelperURLRecord::OnTaskActionCallback\n") && std::chrono::steady_clock::now() < until) {
        driver().run([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(logged("CHelperURLRecord::OnTaskActionCallback\n"));
    EXPECT_FALSE(OnRecord(next, [](CCallInfo& info) { return info.m_bURLRecording; }));
    EXPECT_EQ(redraws(), 0);
    EXPECT_TRUE(Lamps().empty());
}

}  // namespace
}  // namespace talk_test
