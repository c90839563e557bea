/*
 * Builds keys and a scripted call driver on one temporary phone root, then lets a test act on them
 * and read back the effects. Actions such as presses, bindings and record reads go through the
 * driver's run, while the panel and screen readers filter the shared "uistub" journal and turn its
 * entries into short strings or numbers. Posted reads the driver's message queue instead. Keys has
 * to be called before Line, because there is no key module until then.
 */
#pragma once
// Fixture of the keys' tests on the real call logic (the scripted driver): key modules of given
// records, the key panel's statuses and lamps, the screens, the messages to account 0's worker,
// presses and bindings on the main thread.
#include <memory>
#include <string>
#include <vector>

#include "BaseRoutine.h"
#include "DsskeyBindManager.h"
#include "DssKeyFixture.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "support/talk_driver.h"

namespace dsskey_test {

class DssKeyCallTest : public DssKeyTest {
protected:
    // The base set-up runs first because it resets the log capture and clears the journal before
    // the driver starts on root_. No account is added here.
    void SetUp() override {
        DssKeyTest::SetUp();
        driver_ = std::make_unique<support::TalkDriver>(root_);
    }
    // Keys go before the driver and the driver before the base tear-down, which erases the
    // accounts and uninstalls the recorder.
    void TearDown() override {
        keys_.reset();
        driver_.reset();
        DssKeyTest::TearDown();
    }

    support::TalkDriver& driver() { return *driver_; }
    static CSessionManager* sessions() { return CSessionManager::GetInstance(); }
    void Keys(const std::vector<support::KeyItem>& items, DSSKEY_MODULE_TYPE type = DMT_LINEKEY_MODULE,
              int exp = -1) {
        // Destroys the old module before the new one is built. The assignment alone would
        // construct the new keys while the old ones still existed.
        keys_.reset();
        keys_ = std::make_unique<support::TestKeys>(root_, items, type, exp);
    }
    CDssKeyLine& Line(int index) { return *keys_->line(index); }

    DssKeyLogicData Record(CDssKey& key) {
        DssKeyLogicData record;
        driver().run([&] { key.GetDataForUI(&record, false); });
        return record;
    }
    // The display statuses the key panel was given, oldest first.
    static std::vector<int> Shown() {
        std::vector<int> found;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
            if (e.call == "dsskeyUI_RefreshDsskey") found.push_back(std::stoi(e.field("status")));
        return found;
    }
    // The key panel's calls of the lights, page buttons and page flashes, in order.
    static std::vector<std::string> Lamps() {
        // The expansion index comes last in an "on" entry, whereas the base fixture's Panel puts
        // it right after the key. Expected strings therefore can't be shared between the two.
        std::vector<std::string> calls;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub")) {
            if (e.call == "dsskeyUI_TurnOffLight")
                calls.push_back("off " + e.field("key") + " " + e.field("exp"));
            else if (e.call == "dsskeyUI_TurnOnLight")
                calls.push_back("on " + e.field("key") + " " + e.field("color") + " " + e.field("flush") + " " +
                                e.field("value") + " " + e.field("exp"));
            else if (e.call == "dsskeyUI_TurnOnPageBtnLight")
                calls.push_back("page on " + e.field("color") + " " + e.field("flush") + " " + e.field("value"));
            else if (e.call == "dsskeyUI_TurnOffPageBtnLight")
                calls.push_back("page off");
            else if (e.call == "dsskeyUI_StopEXPPageFlash")
                calls.push_back("stop flash " + e.field("exp") + " " + e.field("page"));
        }
        return calls;
    }
    // The window manager's return to idle and the talk window's redraws, in order.
    static std::vector<std::string> Screens() {
        std::vector<std::string> calls;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
            if (e.call == "UIManager_ReturnToIdle" || e.call == "talkUI_UpdateWnd")
                calls.push_back(e.call == "UIManager_ReturnToIdle" ? "idle " + e.field("flag") : "redraw");
        return calls;
    }
    std::vector<support::QueueMessage> Posted(MSGID id) {
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == id) found.push_back(msg);
        return found;
    }
    bool Press(CDssKey& key) {
        // Drops earlier driver records first, so that Posted afterwards tells what this press
        // caused.
        driver().clear();
        return driver().run([&] { return key.OnKeyPress(); });
    }
    void Bind(CBaseSession* session, CDssKeyBindSession& key) {
        driver().run([&] { CDsskeyBindManager::GetInstance()->AddBinder(session, &key, true); });
    }
    CBaseSession* Focused() {
        return driver().run([] { return sessions()->GetFocusedSession(); });
    }
    // A null session, one that is not a CSingleSession and one without a routine all give
    // ROUTINE_UNKNOWN. Unlike Focused, this reads the session directly on the caller's thread.
    static ROUTINE_STATE StateOf(CBaseSession* session) {
        auto* single = dynamic_cast<CSingleSession*>(session);
        return single != nullptr && single->GetRoutine() != nullptr ? single->GetRoutine()->GetRoutineState()
                                                                     : ROUTINE_UNKNOWN;
    }

    // Declared before keys_, so even without TearDown the keys would be destroyed first.
    std::unique_ptr<support::TalkDriver> driver_;
    std::unique_ptr<support::TestKeys> keys_;
};

}  // namespace dsskey_test
