#pragma once
// The scripted call-logic driver: the call logic runs on the headless application host as the
// phone application's main thread, in the test's root, started with CTalklogicManager::Init. The
// driver feeds it the SIP program's messages (with their extra-data records), user actions, key
// presses and timer expiries on a virtual clock, and records what it sends:
// - the queues it posts to are test-side QueueStubs: "app_sipClient<N>" (the account workers),
//   "app_PSTN", "voRerizi" (the voice engine), "autoServer" (provisioning) and, unless the options
//   leave it out, "app_sipServer" (the SIP program's main thread);
// - every message dispatched on the main thread through the handler registry (notifications such
//   as TALK_LIGHT_RINGING included) is kept in dispatched();
// - the placeholders of the other libraries report to LogicStubRecorder, which the driver
//   installs; the user-interface and lamp stand-ins' journal joins its list.
// Call completion runs as in the phone application: started after the call logic, ended (its
// subscriptions dropped) before the accounts go.
// The voice channel is the real one: voice_Init runs on the main thread before the call logic
// starts, as in the phone application's start-up (its first requests to "voRerizi" are not kept in
// posted()), and the driver's end puts its manager back to the start. The keypad it reads the hook
// from is a fake device on "/dev/keypad0" with the handset on the hook.
//
// Time: the main thread's base-library thread timers (timerSetThreadTimer / timerKillThreadTimer,
// through orvx_set_timer_hooks; the call logic's timer idiom and its other thread timers all use
// them) run on the driver's virtual clock: nothing expires until advance() moves the clock, and
// each expiry is delivered as TM_TIMER through the registry, one at a time, in deadline order. The
// main thread's blocking sleeps (orvSleep, through orvx_set_sleep_hook) move the virtual clock on
// instead of waiting; timers that fall due during a sleep are delivered when the step that slept
// has returned. No test waits in real time.
//
// One driver at a time per process; construct and use it from the test's thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "TalkData.h"
#include "TalkTypes.h"
#include "orv_msg.h"
#include "support/app_host.h"
#include "support/fake_device.h"
#include "support/queue_stub.h"
#include "ua/core/sipua_msg_ids.h"

class CSingleSession;

namespace support {

class PhoneRoot;

// The fields of the SIP program's caller record that the call logic reads.
struct CallerRecord {
    std::string name;
    std::string number = "200";
    std::string host = "pbx";
    std::string answer_after;
    bool diversion_inhibited = false;
};
// The 1200 bytes of sipua_ext_user_info_t as the SIP program sends them with PHONE_MSG_CALL_INCOME
// (texts cut to fit their fields, each with its NUL).
std::string caller_record_bytes(const CallerRecord& record);

class TalkDriver {
public:
    struct Options {
        // The account workers "app_sipClient0" .. "app_sipClient<n - 1>".
        int account_workers = 2;
        // The SIP program's main thread "app_sipServer" (off where the real SIP program runs).
        bool sip_server = true;
    };

    explicit TalkDriver(PhoneRoot& root) : TalkDriver(root, Options()) {}
    TalkDriver(PhoneRoot& root, Options options);
    // Fires each running timer once more, brings the network back, ends every session, deletes what
    // was retired, resets mute and intercom, then Uninit and the end of the host.
    ~TalkDriver();
    TalkDriver(const TalkDriver&) = delete;
    TalkDriver& operator=(const TalkDriver&) = delete;

    AppHost& host() { return *host_; }

    // ---- The keypad ----
    // The hook switch of the fake keypad: the bit of key 89 set while the handset rests on the
    // hook (the voice channel reads it at its start and on channel keys).
    void set_hook(bool on_hook);
    FakeDevice& keypad() { return *keypad_; }
    // No keypad on "/dev/keypad0" any more.
    void unplug_keypad();

    // ---- The expansion-module device ----
    // Opens a fake device on "/dev/exp0" as the key manager's expansion device, so that the
    // wireless-headset commands reach it (every request answered 0).
    void open_expansion_device();
    // The headset commands sent to it since the last clear(): {port, command}.
    std::vector<std::pair<int, int>> headset_commands() const;

    // Runs fn on the main thread and returns its result; then delivers the timers that fell due.
    template <class Fn>
    auto run(Fn fn) -> decltype(fn()) {
        using Result = decltype(fn());
        if constexpr (std::is_void_v<Result>) {
            host_->run(fn);
            deliver_due();
        } else {
            Result result = host_->call(fn);
            deliver_due();
            return result;
        }
    }

    // ---- Accounts ----
    // Writes the account file (enable=1, UserName=user<id>, SIPServerHost=pbx<id> and the extra
    // [account] lines), loads the account list again and puts every added account into its line
    // state. The reload replaces the account objects: add the accounts before the calls that use
    // them.
    void add_account(int id, LINE_STATE state = LS_REGISTERED, const std::string& account_lines = "");

    // ---- Sessions ----
    // On the main thread: a listed single session in `state` with a new record of the call id and
    // account (none for -1); null when the session manager refuses it.
    CSingleSession* start_session(ROUTINE_STATE state, int call_id = -1, int account = -1);

    // ---- Messages of the SIP program and the other programs ----
    // Posts to "app_ziRazod" (the extra data as given) and waits until it was handled.
    void post(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = {});
    // Sends synchronously; the reply (-1 when no handler replied).
    LRESULT send(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = {});

    // ---- User actions ----
    // CTalklogicManager::ProcessAction with the record {action, wParam, lParam, extra}.
    bool action(int session_id, TALK_ACTION_TYPE action, uint32_t wparam = 0, int32_t lparam = 0,
                void* extra = nullptr);
    // A key press of the talk screens (action 1) with the entry box's text.
    bool key(int session_id, int key, const std::string& text = "");

    // ---- Virtual clock ----
    int64_t now_ms() const;
    // Moves the clock on, delivering every expiry up to the new time in order (a repeating timer
    // each interval until it is killed).
    void advance(int64_t ms);
    // The timer of the id is set on the main thread.
    bool timer_running(TIMER_ID id) const;
    // Its interval, -1 when it is not set.
    int timer_interval(TIMER_ID id) const;
    // The pauses the main thread took, in order (ms each).
    std::vector<int> sleeps() const;

    // ---- What the call logic sent ----
    // The messages a queue received so far, in order (once everything the main thread posted
    // before has arrived).
    std::vector<QueueMessage> posted(const std::string& queue);
    QueueStub& queue(const std::string& name);
    // Every message dispatched through the registry on the main thread so far, in order; of one id.
    std::vector<QueueMessage> dispatched() const;
    std::vector<QueueMessage> dispatched(MSGID id) const;
    // Forgets the dispatched messages, the sleeps, what the queues and recorders hold and the
    // stand-ins' journal.
    void clear();

    // The driver's barrier message to the queues; QueueStub records it, posted() leaves it out.
    static constexpr MSGID kBarrier = 0x00FFFF01;

    // Hook entries (internal).
    struct Clock;

private:
    // Delivers the expiries due at the current virtual time.
    void deliver_due();
    void deliver_timer(TIMER_ID id);
    // All the queue received, once the main thread's earlier posts have arrived.
    std::vector<QueueMessage> received(QueueStub& stub);

    PhoneRoot& root_;
    std::shared_ptr<FakeDevice> keypad_ = std::make_shared<FakeDevice>();
    std::unique_ptr<RegisteredDevice> keypad_registered_;
    std::shared_ptr<FakeDevice> expansion_;
    std::unique_ptr<RegisteredDevice> expansion_registered_;
    std::size_t expansion_cleared_ = 0;  // headset commands before the last clear()
    std::unique_ptr<AppHost> host_;
    std::map<std::string, std::unique_ptr<QueueStub>> queues_;
    std::map<std::string, std::size_t> cleared_;  // messages of each queue before the last clear()
    std::map<int, LINE_STATE> account_states_;
};

}  // namespace support
