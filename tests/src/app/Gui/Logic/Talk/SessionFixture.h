#pragma once
// Fixture of the call logic's session tests: the call logic runs on a main thread with its own
// queue (the deferred deletion and the routines' timers need one), and every session is ended and
// every retired object deleted at the end.
#include <memory>

#include "BackLightInterface.h"
#include "BackLightManager.h"
#include "CallInfo.h"
#include "DeleteManager.h"
#include "DsskeyBindManager.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkFixture.h"
#include "support/app_host.h"

namespace talk_test {

class SessionTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        host_ = std::make_unique<support::AppHost>(root_);
    }
    void TearDown() override {
        run([] {
            CSessionManager::GetInstance()->ExitAllSession(nullptr);
            CDeleteManager::DeleteTraget();
            // The refresh of the gone sessions' lamps empties its queue and stops its timer.
            CDsskeyBindManager::GetInstance()->ProcessAfterBind();
            backlight_UnInit();
            release_directory();
        });
        host_.reset();
        TalkTest::TearDown();
    }

    // Runs `fn` on the main thread and returns its result.
    template <class Fn>
    auto run(Fn fn) -> decltype(fn()) {
        return host_->call(fn);
    }

    static CSessionManager* manager() { return CSessionManager::GetInstance(); }
    // On the main thread: the backlight's event of a call is registered.
    static bool TalkLightRegistered() {
        return BackLightManager::GetInstance()->FindItemByType(BACK_LIGHT_TALK) != nullptr;
    }

    // On the main thread: a listed single session in `state` with a new record of the call id.
    static CSingleSession* AddCall(ROUTINE_STATE state, int callId = -1, CCallInfo** record = nullptr) {
        auto* session = new CSingleSession;
        if (!manager()->AddSession(session, nullptr)) return nullptr;
        auto* info = new CCallInfo;
        info->m_iCallId = callId;
        session->EnterRoutine(state, info, nullptr, false);
        if (record != nullptr) *record = info;
        return session;
    }

    std::unique_ptr<support::AppHost> host_;
};

}  // namespace talk_test
