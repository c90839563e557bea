#pragma once
// Fixture of the key manager's tests: the keys started with dsskey_Init on the scripted call-logic
// driver (the real call logic beside them, the main thread's timers on the virtual clock, the
// SIP program's main thread "app_sipServer" as a test-side queue), and key files in the root.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DssKeyBLA.h"
#include "DssKeyEXPHelper.h"
#include "DssKeyFixture.h"
#include "DssKeyInterface.h"
#include "DssKeyModule.h"
#include "orv_thread.h"
#include "orvmsghandler.h"
#include "support/talk_driver.h"

namespace dsskey_test {

class DssKeyManagerTest : public DssKeyTest {
protected:
    void SetUp() override {
        DssKeyTest::SetUp();
        driver_ = std::make_unique<support::TalkDriver>(root_);
        driver_->add_account(0);
        driver_->add_account(1);
        driver_->clear();
        const std::size_t before = orvx_msghandler_entries().size();
        driver_->run([] {
            dsskey_Init();
            manager()->SetCallBackThread(ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread());
        });
        const std::vector<OrvxHandlerEntry> now = orvx_msghandler_entries();
        for (auto entry = now.begin() + static_cast<std::ptrdiff_t>(before); entry != now.end(); ++entry)
            if (entry->handler == dsskey_ProcessSIPMSG || entry->handler == dsskey_ProcessTimer ||
                entry->handler == dsskey_ManagerMSG)
                registered_.push_back(*entry);
    }
    void TearDown() override {
        keys_.clear();
        driver_.reset();  // its last timer expiries still reach the keys
        for (const OrvxHandlerEntry& entry : registered_)
            OrvMsgHandler_UnregisterMsgHandle(entry.first, entry.last, entry.handler);
        dsskeyx_set_exp_modules(DMT_NON, 0);
        DssKeyTest::TearDown();
    }

    support::TalkDriver& driver() { return *driver_; }
    static CDssKeyManager* manager() { return GetDsskeyManagerInstance(); }

    // Key files of the line keys or of an expansion module (kept until the test ends).
    void Keys(const std::vector<support::KeyItem>& items, DSSKEY_MODULE_TYPE type = DMT_LINEKEY_MODULE,
              int expIndex = -1) {
        keys_.push_back(std::make_unique<support::KeyFile>(root_, driver().host(), items, type, expIndex));
    }
    // A key of any type (a shared-line key too) put into a module of the manager in memory.
    CDssKey* Modify(DSSKEY_MODULE_TYPE type, int expIndex, int keyIndex, DssKey_Type keyType, int line,
                    const std::string& value = "") {
        return driver().run([=] {
            DssKeyLogicData record;
            record.iKeyIndex = keyIndex;
            record.eDKType = keyType;
            record.iLineID = line;
            record.iModuleType = type;
            record.strValue = value;
            const DSSKEYINFO info(type, keyIndex, expIndex);
            record.dsskeyID = info;
            return manager()->GetDssKeyModule(type, expIndex)->ModifyDsskey(info, record);
        });
    }
    // The remote status of the busy-lamp-field (or shared-line) key at the absolute index; -1
    // without one.
    int RemoteStatus(int index) {
        return driver().run([index] {
            CDssKey* key = manager()->GetDsskeyInfoByKeyIndex(index);
            if (auto* blf = dynamic_cast<CDssKeyBLFBase*>(key)) return blf->GetRemoteStatus();
            if (auto* bla = dynamic_cast<CDssKeyBLA*>(key)) return bla->GetRemoteStatus();
            return -1;
        });
    }
    // The key-status table of the SIP program with the given entries (the others 0).
    static std::string Table(const std::vector<std::pair<int, int>>& entries, int size = 270) {
        std::string table(static_cast<std::size_t>(size), '\0');
        for (const auto& [index, status] : entries) table[static_cast<std::size_t>(index)] = static_cast<char>(status);
        return table;
    }
    // The messages the keys posted to "app_sipServer" with the id.
    int SipServerPosts(MSGID id) {
        int count = 0;
        for (const support::QueueMessage& msg : driver().posted("app_sipServer"))
            count += msg.id == id && msg.wparam == 0 && msg.lparam == 0 ? 1 : 0;
        return count;
    }
    // Waits (bounded, in real time) until the keys logged the line.
    bool WaitLogged(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!logged(text)) {
            if (std::chrono::steady_clock::now() > until) return false;
            driver().run([] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::unique_ptr<support::TalkDriver> driver_;
    std::vector<std::unique_ptr<support::KeyFile>> keys_;
    std::vector<OrvxHandlerEntry> registered_;
};

}  // namespace dsskey_test
