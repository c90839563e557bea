// The ringing routine's ring file, call-waiting tone type, ring download and caller picture, in a
// phone root with ring directories; the downloads run as real background jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RingingFixture.h"
#include "SipPicAction.h"
#include "TaskActionThreadManager.h"
#include "fetchkit.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// The ring fallen back on when a contact's or the phone's ring file does not exist. SetUp writes
// the file.
constexpr char kDefaultRing[] = "/phone/resource/sys-res/sound/default-ring.wav";
// The only file in the user's sound directory, and therefore the first user ring.
constexpr char kMine[] = "/data/userdata/sound/mine.wav";

// Holds the ring downloads at the transfer library until opened.
struct DownloadGate {
    // Guards both `open` and `finished`, which the download threads and the test thread share.
    std::mutex mutex;
    // Serves two kinds of waiter, downloads waiting for the gate to open and a test waiting for
    // the count, which is why every change notifies all.
    std::condition_variable changed;
    // Open unless a test shuts it, so that tests without interest in the gate are not held up.
    bool open = true;
    // Downloads let through the gate. The count rises inside the hook, before the job has reported
    // back to its call.
    int finished = 0;
};
// Global because the hook is a plain function with no pointer to the fixture. SetUp therefore has
// to reset it for each test.
DownloadGate g_gate;

// Runs on the thread of the background job, so waiting here does not block the main thread. Other
// transfers, such as pictures, pass without touching the gate.
int HoldRingDownloads(const fetchkitx_call* call) {
    if (call->function != FETCHKITX_RING_DOWNLOAD) return 0;
    std::unique_lock<std::mutex> lock(g_gate.mutex);
    g_gate.changed.wait(lock, [] { return g_gate.open; });
    ++g_gate.finished;
    g_gate.changed.notify_all();
    return 0;
}

// The flag changes under the lock; otherwise a download could test it, miss the notification and
// then wait for good.
void SetGate(bool open) {
    std::lock_guard<std::mutex> lock(g_gate.mutex);
    g_gate.open = open;
    g_gate.changed.notify_all();
}

class RingFileTest : public RingingTest {
protected:
    void SetUp() override {
        RingingTest::SetUp();
        // Written out of order on purpose of the numbering: the list is sorted as a.WAV, b.wav,
        // c.wav, so "ringtone-2" is b.wav. The extension counts in either case and x.mp3 is left
        // out, which makes built-in ring 4 the first user ring.
        for (const char* name : {"c.wav", "a.WAV", "b.wav", "x.mp3"})
            root_.write(std::string("/phone/resource/sysdata/sound/") + name, "RIFF");
        // A second set of rings, used for the "Bellcore-dr" names when "AlertInfo" is 1:
        // "Bellcore-dr3" is then r3.wav instead of c.wav.
        for (const char* name : {"r2.wav", "r1.wav", "r3.wav"})
            root_.write(std::string("/phone/resource/sysdata/ring/") + name, "RIFF");
        root_.write(kMine, "RIFF");
        root_.write(kDefaultRing, "RIFF");
        {
            // The gate outlives the single test, so its state is put back before the hook is
            // installed.
            std::lock_guard<std::mutex> lock(g_gate.mutex);
            g_gate.open = true;
            g_gate.finished = 0;
        }
        fetchkitx_set_call_hook(HoldRingDownloads);
    }
    void TearDown() override {
        // Opened before the base class tears down, since a job still held in the hook could never
        // end. The hook itself goes last, after the teardown.
        SetGate(true);
        RingingTest::TearDown();
        fetchkitx_set_call_hook(nullptr);
    }

    std::string RingPathOf(CSingleSession* call) {
        return OnProbe(call, [](RingingUnderTest& r) { return r.m_strRingPath; });
    }
    // Waits (bounded) until the call's ring download has come back to it.
    bool WaitRingFile(CSingleSession* call) {
        // Uses the real clock, because the job runs on a real thread that the driver's scripted
        // time does not move. After 20 s it gives up with false instead of hanging the test run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (OnProbe(call, [](RingingUnderTest& r) { return r.m_bWaitRingFile; })) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The distinctive-ring table entry 0: the Alert-Info text and its built-in ring.
    void SetRingEntry(const char* text, int ringer) {
        // Replaces the whole user.ini, so entry 0 is the only one in the file. The reload is
        // needed for the running task manager to take up the new table.
        root_.write("/config/user/user.ini",
                    std::string("[AlertInfo0]\nText=") + text + "\nRinger=" + std::to_string(ringer) + "\n");
        driver().run([] { NS_TA::CTaskActionThreadManager::GetInstance()->reload_distinct_ring(); });
    }
    // The URL is cut to the size of the field if too long. An empty one leaves the record naming
    // Alert-Info as its source but without a URL.
    static sipua_ext_user_info_t AlertInfoCaller(const char* url) {
        sipua_ext_user_info_t info = Caller();
        std::strcpy(info.ring_tone_source, "Alert-Info");
        std::snprintf(info.urls, sizeof info.urls, "%s", url);
        return info;
    }
};

TEST_F(RingFileTest, TheRingComesFromContactAlertInfoAccountOrPhoneInThatOrder) {
    struct Case {
        const char* what;
        const char* contactRing;  // null: none
        int alertInfoUrl;         // "AccountDisableAlertInfoURL"
        int alertInfo;            // "AlertInfo"
        const char* ringTone;
        const char* accountRing;
        const char* currentRing;
        bool record;
        const char* ring;
    };
    // The sound directory lists three rings, so ringtone-0 and ringtone-9 are out of range and
    // fall through to the account's ring. With the URL setting at 2, "ringtone-2" is ignored as
    // well. The path /x/acc.wav is expected although no such file is written, unlike a contact's
    // or the phone's ring, which has to exist.
    const Case cases[] = {
        {"contact ring", kMine, 1, 0, "ringtone-2", "", "", true, kMine},
        {"contact ring Default", "Default", 0, 0, "", "", "", true, kDefaultRing},
        {"contact ring missing", "/data/userdata/sound/gone.wav", 0, 0, "", "", "", true, kDefaultRing},
        {"ringtone-2", nullptr, 1, 0, "ringtone-2", "", "", true, "/phone/resource/sysdata/sound/b.wav"},
        {"alert info URL setting 2", nullptr, 2, 0, "ringtone-2", "", "", true, kDefaultRing},
        {"Bellcore-dr3, ring directory", nullptr, 1, 1, "Bellcore-dr3", "", "", true, "/phone/resource/sysdata/ring/r3.wav"},
        {"Bellcore-dr3, sound directory", nullptr, 1, 0, "Bellcore-dr3", "", "", true,
         "/phone/resource/sysdata/sound/c.wav"},
        {"ringtone-0", nullptr, 1, 0, "ringtone-0", "/x/acc.wav", "", true, "/x/acc.wav"},
        {"ringtone past the list", nullptr, 1, 0, "ringtone-9", "/x/acc.wav", "", true, "/x/acc.wav"},
        {"account ring Common", nullptr, 0, 0, "", "Common", kMine, true, kMine},
        {"account ring Default, phone ring missing", nullptr, 0, 0, "", "Default", "/nowhere.wav", true, kDefaultRing},
        {"no caller record", kMine, 1, 0, "", "/x/acc.wav", "", false, "/x/acc.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The contact has the number 200, the same as Caller(), so the look-up finds it. The empty
        // list removes the contact of the row before. In the last row the contact exists, but
        // without a caller record there is no number to look up.
        if (c.contactRing != nullptr)
            write_contacts({{"Caller", "200", 0, c.contactRing, ""}});
        else
            write_contacts({});
        driver().run([] { release_directory(); });  // the next look-up reads the file of the case
        SetAccountKey("AccountDisableAlertInfoURL", c.alertInfoUrl);
        set("AlertInfo", c.alertInfo);
        configParser_SetConfigString(configParser_GetAccountConfigName("AccountRingFile", 0), c.accountRing);
        set("CurrentRing", c.currentRing);
        sipua_ext_user_info_t info = Caller();
        std::strcpy(info.ring_tone, c.ringTone);
        // The record carries no URL, so no download is involved and the path is final as soon as
        // the call has entered the routine.
        CSingleSession* call = Ring(60, c.record ? &info : nullptr);
        EXPECT_EQ(RingPathOf(call), c.ring);
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(RingFileTest, TheCallWaitingToneFollowsTheDistinctiveRing) {
    struct Case {
        const char* ringTone;
        int alertInfo;
        int alertInfoUrl;
        bool record;
        TONE_TYPE tone;
    };
    // The number at the end of the name picks the tone: 2, 3 and 4 have their own. No name, 1 or
    // the unknown 9 give the plain tone, or the alert tone where "AlertInfo" is 1. The
    // "Bellcore-dr2" row shows that URL setting 2, which keeps a named ring from being used, does
    // not affect the tone.
    const Case cases[] = {
        {"", 0, 1, true, TONE_CALL_WAITING},           {"", 1, 1, true, TONE_CALL_WAITING_ALERT},
        {"", 1, 1, false, TONE_CALL_WAITING_ALERT},    {"ringtone-1", 1, 1, true, TONE_CALL_WAITING_ALERT},
        {"ringtone-2", 1, 1, true, TONE_CALL_WAITING2}, {"Bellcore-dr2", 0, 2, true, TONE_CALL_WAITING2},
        {"Bellcore-dr3", 0, 1, true, TONE_CALL_WAITING3}, {"ringtone-4", 0, 1, true, TONE_CALL_WAITING4},
        {"ringtone-9", 0, 1, true, TONE_CALL_WAITING},
    };
    // A focused talking call is what makes the second call announce itself with a waiting tone.
    CSingleSession* talk = Talk(61);
    driver().run([&] { sessions()->SetFocusSession(talk); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ringTone << " AlertInfo " << c.alertInfo << " record " << c.record);
        set("AlertInfo", c.alertInfo);
        SetAccountKey("AccountDisableAlertInfoURL", c.alertInfoUrl);
        sipua_ext_user_info_t info = Caller();
        std::strcpy(info.ring_tone, c.ringTone);
        driver().run([] { voice_StopTone(TONE_ANY); });  // no waiting tone left from the case before
        driver().clear();
        CSingleSession* call = Ring(62, c.record ? &info : nullptr);
        EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_eCallWaitingTone; }), c.tone);
        // Beside the focused talk the tone plays in the call (strategy 1).
        EXPECT_EQ(EngineTones(), std::vector<std::string>{std::to_string(CVPMMSGHandlerSIP::MapToneType(c.tone)) + "/1"});
        // Only the ringing call ends; the talk has to stay focused for the next row.
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(RingFileTest, ARingDownloadDecidesTheRingWhenItReports) {
    struct Case {
        const char* what;
        const char* url;
        int ringer;  // of the table entry "Bellcore-dr7"
        const char* ring;
    };
    // Numbers count through the system sounds and then the user's: with a.WAV, b.wav and c.wav as
    // 1 to 3, ring 2 is b.wav and ring 4 is mine.wav. Ring 9 is past both lists and gives the
    // fixed Ring1.wav path. The last row names an entry the table does not have, so the download
    // fails.
    const Case cases[] = {
        {"built-in ring 0", "Bellcore-dr7", 0, kDefaultRing},
        {"built-in ring 2: the second system sound", "Bellcore-dr7", 2, "/phone/resource/sysdata/sound/b.wav"},
        {"built-in ring 4: the first user ring", "Bellcore-dr7", 4, kMine},
        {"built-in ring past both lists", "Bellcore-dr7", 9, "/data/userdata/sound/Ring1.wav"},
        {"failed download keeps the ring", "no-such-entry", 0, "/x/acc.wav"},
    };
    SetAccountKey("AccountDisableAlertInfoURL", 1);
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountRingFile", 0), "/x/acc.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVoice({});  // no ring left from the case before
        SetRingEntry("Bellcore-dr7", c.ringer);
        // Shut before the call comes in; otherwise the job could finish before the checks of the
        // pending state.
        SetGate(false);
        const sipua_ext_user_info_t info = AlertInfoCaller(c.url);
        CSingleSession* call = Ring(63, &info);
        driver().run([&] { sessions()->SetFocusSession(call); });
        driver().clear();
        // The refresh of the focused call is what would start the ring, so the empty list below
        // shows that the pending download holds it back. The path meanwhile has the account's
        // ring.
        driver().run([&] { call->RefreshSession(); });
        EXPECT_EQ(RingsPlayed(), std::vector<std::string>{});  // not while the download is pending
        EXPECT_EQ(RingPathOf(call), "/x/acc.wav");
        SetGate(true);
        // Stops the test here if the job never reports, as the checks after it would only repeat
        // that failure.
        ASSERT_TRUE(WaitRingFile(call));
        EXPECT_EQ(RingPathOf(call), c.ring);
        // The routine lets go of its job once it has reported, also when the download failed.
        EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_pRingFileAction; }), nullptr);
        EXPECT_EQ(RingsPlayed(), std::vector<std::string>{c.ring});  // the focused call rings once it knows its ring
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(RingFileTest, ARingDownloadThatCannotStartLeavesTheCallRinging) {
    SetAccountKey("AccountDisableAlertInfoURL", 1);
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountRingFile", 0), "/x/acc.wav");
    // Without its worker threads the manager cannot take the job on.
    driver().run([] { NS_TA::CTaskActionThreadManager::GetInstance()->ClearThreadList(); });
    const sipua_ext_user_info_t info = AlertInfoCaller("Bellcore-dr7");
    CSingleSession* call = Ring(64, &info);
    // The wait must not stay set when no job was started: nothing would ever clear it and the call
    // would remain silent.
    EXPECT_FALSE(OnProbe(call, [](RingingUnderTest& r) { return r.m_bWaitRingFile; }));
    EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_pRingFileAction; }), nullptr);
    driver().run([] { voice_StopRing(); });  // so that the ring asked for at the focus is heard anew
    driver().clear();
    driver().run([&] { call->RefreshSession(); });
    EXPECT_EQ(RingsPlayed(), std::vector<std::string>{"/x/acc.wav"});
    driver().run([] {
        sessions()->ExitAllSession(nullptr);
        // The manager emptied above is removed, so that it is not left to the tests that follow.
        NS_TA::CTaskActionThreadManager::RemoveInstance();
    });
}

// An Alert-Info whose URL the SIP program left out (its own setting ignores ring URLs) starts no
// download: the call rings at once with the ring chosen without it.
TEST_F(RingFileTest, AnAlertInfoWithoutURLStartsNoDownload) {
    SetAccountKey("AccountDisableAlertInfoURL", 1);
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountRingFile", 0), "/x/acc.wav");
    // With the gate shut, a download started by mistake would stay pending, and the two checks
    // after the call comes in would see it.
    SetGate(false);
    const sipua_ext_user_info_t info = AlertInfoCaller("");
    CSingleSession* call = Ring(66, &info);
    EXPECT_FALSE(OnProbe(call, [](RingingUnderTest& r) { return r.m_bWaitRingFile; }));
    EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_pRingFileAction; }), nullptr);
    driver().run([&] { sessions()->SetFocusSession(call); });
    driver().run([] { voice_StopRing(); });  // so that the ring asked for at the focus is heard anew
    driver().clear();
    driver().run([&] { call->RefreshSession(); });
    EXPECT_EQ(RingsPlayed(), std::vector<std::string>{"/x/acc.wav"});
    EXPECT_EQ(g_gate.finished, 0);
    driver().run([] { sessions()->ExitAllSession(nullptr); });
}

TEST_F(RingFileTest, ADownloadEndingAfterTheCallReachesNothing) {
    SetAccountKey("AccountDisableAlertInfoURL", 1);
    SetRingEntry("Bellcore-dr7", 2);
    SetGate(false);
    const sipua_ext_user_info_t info = AlertInfoCaller("Bellcore-dr7");
    CSingleSession* call = Ring(65, &info);
    // The call ends while its download is still held at the gate, so the job outlives the routine
    // that asked for it.
    driver().post(PHONE_MSG_CALL_FINISHED, 65, 0);
    EXPECT_FALSE(IsListed(call));
    driver().advance(10);  // the retired routine is deleted
    // Cleared before the gate opens, so that a callback line found later can only come from this
    // download.
    clear_log();
    SetGate(true);
    {
        std::unique_lock<std::mutex> lock(g_gate.mutex);
        // Passing the gate does not yet mean the job has reported, which is why the loop below
        // follows.
        ASSERT_TRUE(g_gate.changed.wait_for(lock, std::chrono::seconds(20), [] { return g_gate.finished == 1; }));
    }
    // Gives a late report about 100 ms, 20 turns of 5 ms, to reach the main thread before its
    // absence is checked.
    for (int i = 0; i < 20; ++i) {
        driver().run([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(logged("CRingingRoutine::OnTaskActionCallback begin\n"));
}

TEST_F(RingFileTest, ThePictureIsFetchedOnlyFromAnHttpUrlIntoAPlainTmpFile) {
    struct Case {
        const char* url;
        uint8_t flag;
        bool alertInfoSource;
        const char* path;  // null: not fetched
    };
    // The file is named after the call id, 66, plus the extension of the last path segment.
    // "a.png?x=1" loses its query and gives .png, and "a.tar.gz" gives .gz. The extension is
    // dropped if it is too long or has other characters, as in "a.p%2fg", and "x.php/../y" has
    // none in its last segment. The scheme has to be lower-case http or https, and the flag has to
    // be set.
    const Case cases[] = {
        {"http://127.0.0.1:9/a.png?x=1", 1, false, "/tmp/SIPPic66.png"},
        {"https://127.0.0.1:9/p/a.tar.gz", 1, false, "/tmp/SIPPic66.gz"},
        {"http://127.0.0.1:9/x.php/../y", 1, false, "/tmp/SIPPic66"},
        {"http://127.0.0.1:9/a.verylongext", 1, false, "/tmp/SIPPic66"},
        {"http://127.0.0.1:9/a.p%2fg", 1, false, "/tmp/SIPPic66"},
        {"http://127.0.0.1:9/a.png", 0, false, nullptr},
        {"HTTP://127.0.0.1:9/a.png", 1, false, nullptr},
        {"ftp://127.0.0.1:9/a.png", 1, false, nullptr},
        {"http://127.0.0.1:9/b.jpg", 1, true, "/tmp/SIPPic66.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        sipua_ext_user_info_t info = Caller();
        info.picture = c.flag;
        if (c.alertInfoSource) {
            std::strcpy(info.ring_tone_source, "Alert-Info");
            const char ring[] = "http://127.0.0.1:9/ring.wav";
            // With an Alert-Info source the field holds two strings back to back, the ring's URL
            // first and the picture's after its terminating zero. `sizeof ring` includes that
            // zero, so `ring` has to remain an array and not become a pointer.
            std::memcpy(info.urls, ring, sizeof ring);
            std::strcpy(info.urls + sizeof ring, c.url);
        } else {
            std::strcpy(info.urls, c.url);
        }
        std::string fetched = "none";
        // The job is looked at in the same main-thread step that enters the routine, before its
        // result can be handled there.
        Ring(66, &info, {}, [&](CSingleSession* session) {
            const CSipPicAction* job = Probe(session)->m_pPicAction;
            fetched = job != nullptr ? job->GetFilePath() : "none";
        });
        EXPECT_EQ(fetched, c.path != nullptr ? c.path : "none");
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

}  // namespace
}  // namespace talk_test
