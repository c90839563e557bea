#pragma once
// Do-not-disturb and forwarding over real accounts, the real common units (code calls, feature synchronisation,
// status list) and the placeholders recorded: the fixture of the common units' tests with the
// user.ini sections "DNDAccount0" to "DNDAccount5" and "Account0" to "Account5", the feature synchronisation switched on, the
// library's log lines (module 29) collected, and every action URL also posted, as a marker
// message, to the worker of its account, so that the order of everything sent for an account can
// be read from its worker.
#include <map>
#include <string>
#include <vector>

#include "DNDMng.h"
#include "account_units_fixture.h"

namespace dnd_test {

// The marker of an action URL: wParam the event, lParam 0.
constexpr MSGID kActionUrlMarker = 0x7F18;
// Posted by the test behind everything else to a worker, to know the worker has got it all.
constexpr MSGID kFence = 0x7F19;

// What an account's worker got, in order: "sync" (feature synchronisation), "code <target>" (a
// code call), "url <event>" (an action URL), other ids in hex.
using Sent = std::vector<std::string>;

class DndTest : public units_test::AccountUnitsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The manager's Init on the main thread (its handlers are removed at the end of the test).
    void init();
    // The forward manager's Init, the same way.
    void init_fwd();
    // Runs `fn` with the manager on the main thread.
    template <class Fn>
    auto with_mng(Fn fn) -> decltype(fn(static_cast<CDNDMng*>(nullptr))) {
        return on_main([fn] { return fn(CDNDMng::GetInstance()); });
    }
    // Rewrites the per-account sections of user.ini, each with its lines (none: the section
    // alone), leaving out the section of account `missing`.
    void write_dnd_sections(const std::vector<std::string>& lines = {}, int missing = -1);
    // The same for the sections "<prefix>0" to "<prefix>5" ("Account" for forwarding).
    void write_sections(const std::string& prefix, const std::vector<std::string>& lines, int missing = -1);
    // The value of a key of user.ini's section, "" when absent.
    std::string user_ini(const std::string& section, const std::string& key) const;
    // A broadcast of the configuration change, delivered through the registry on the main thread.
    void config_change(WPARAM area) { deliver(0x10007, area, 0); }
    void subscribe(int id) { deliver(0xA0022, id, 1); }
    // What account `id`'s worker got since the last clear_all, everything posted so far included.
    Sent sent(int id);
    // The status list holds the entry (2 DND, 4 forwarding).
    bool status_shown(int id = 2);
    // The library's log lines; how many hold the text.
    std::vector<std::string> dnd_log() const;
    int logged(const std::string& text) const;
    int logged_at(int level, const std::string& text) const;
    void clear_log();
    // Forgets everything recorded (workers, log, recorder).
    void clear_all();

private:
    bool handlers_registered_ = false;
    bool fwd_handlers_registered_ = false;
    std::map<int, size_t> seen_;  // per worker: messages before the last clear_all
    LPARAM fence_ = 0;
};

}  // namespace dnd_test
