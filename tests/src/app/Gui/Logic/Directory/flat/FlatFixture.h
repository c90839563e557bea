#pragma once
// Fixture of the tests of the directory's flat functions and handlers: the local phone book's
// fixture, the directory's other notifications recorded, and its handlers and other models gone
// at the end.
#include <mutex>
#include <utility>
#include <vector>

#include "ContactBroadSoftModel.h"
#include "ContactRemoteModel.h"
#include "DirectoryInterface.h"
#include "DirectoryMessage.h"
#include "DirectoryShortcut.h"
#include "LocalContactsFixture.h"

namespace local_contacts_test {

class FlatTest : public LocalContactsTest {
protected:
    void SetUp() override {
        LocalContactsTest::SetUp();
        Others().clear();
        for (MSGID id : kOthers) ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(id, id, &KeepOther));
    }
    void TearDown() override {
        OrvMsgHandler_UnregisterMsgHandle(NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE, NS_DIRECTORY::DIRECTORY_CONFIG_CHANGE,
                                          NS_DIRECTORY::OnDirectoryMessage);
        OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, NS_DIRECTORY::OnTimerOut);
        for (MSGID id : kOthers) OrvMsgHandler_UnregisterMsgHandle(id, id, &KeepOther);
        Main([] {
            NS_DIRECTORY::CContactBroadSoftModel::ReleaseInstance();
            NS_DIRECTORY::CContactRemoteModel::ReleaseInstance();
            NS_DIRECTORY::CDirectoryShortcut::ReleaseInstance();
        });
        LocalContactsTest::TearDown();
    }

    // The directory's notifications other than the local book's (0x6B9, 0x71D, 0x781) since the
    // last call, in order.
    std::vector<MSGID> OtherNotices() {
        host_->run([] {});
        std::lock_guard<std::mutex> lock(OthersMutex());
        return std::exchange(Others(), {});
    }

private:
    static constexpr MSGID kOthers[] = {NS_DIRECTORY::DIRECTORY_SHORTCUTS_RELOADED,
                                        NS_DIRECTORY::DIRECTORY_REMOTE_CONFIG_CHANGED,
                                        NS_DIRECTORY::DIRECTORY_BSFT_CONFIG_CHANGED};
    static std::mutex& OthersMutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<MSGID>& Others() {
        static std::vector<MSGID> kept;
        return kept;
    }
    static int KeepOther(ORV_MsgQueueHelper::msgObject& msg) {
        std::lock_guard<std::mutex> lock(OthersMutex());
        Others().push_back(msg.message);
        return 1;
    }
};

}  // namespace local_contacts_test
