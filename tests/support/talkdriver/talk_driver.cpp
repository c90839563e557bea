// The scripted call-logic driver (see talk_driver.h).
#include "support/talk_driver.h"

#include <linux/input.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "AccountManager.h"
#include "BackLightInterface.h"
#include "CallCompletionInterface.h"
#include "CallInfo.h"
#include "DeleteManager.h"
#include "DssKeyEXPHelper.h"
#include "DssKeyInterface.h"
#include "DsskeyBindManager.h"
#include "RoutineFactory.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TaskActionThreadManager.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "VoiceManager.h"
#include "devport.h"
#include "glowctl.h"
#include "lockgate.h"
#include "orv_misc.h"
#include "orvmsghandler.h"
#include "sidecardrv_exp.h"
#include "stubjournal.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "uistub_state.h"
#include "ua/core/sipua_records.h"

namespace support {

namespace {

// Copies at most N - 1 characters and leaves the last byte alone, so the field must be zeroed
// beforehand to end in a NUL. With N = 4, "alice" becomes "ali".
template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
    std::strncpy(field, text.c_str(), N - 1);
}

}  // namespace

std::string caller_record_bytes(const CallerRecord& record) {
    sipua_ext_user_info_t info{};
    put_text(info.caller.display_name, record.name);
    put_text(info.caller.user, record.number);
    put_text(info.caller.host, record.host);
    put_text(info.auto_answer, record.answer_after);
    info.diversion_inhibited = record.diversion_inhibited ? 1 : 0;
    // The explicit length keeps the NULs inside the record, so the string has the full size of the
    // structure.
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

// The virtual clock and the main thread's timers, reached by the base library's hooks.
struct TalkDriver::Clock {
    struct Timer {
        int interval = 1;
        int64_t deadline = 0;
        uint64_t order = 0;  // ties go to the timer set first
    };

    std::mutex mutex;
    // Atomic because the hooks compare it without the mutex, from whichever thread called them.
    std::atomic<std::thread::id> main{};
    int64_t now = 0;
    uint64_t next_order = 0;
    std::map<TIMER_ID, Timer> timers;
    std::vector<int> sleeps;
    std::vector<QueueMessage> dispatched;

    bool on_main() const { return std::this_thread::get_id() == main.load(); }
    // Back to the start, for a new driver.
    void reset(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex);
        main = thread;
        now = 0;
        next_order = 0;
        timers.clear();
        sleeps.clear();
        dispatched.clear();
    }

    // The earliest timer due at `until`, moved to its next expiry; none when nothing is due.
    std::optional<TIMER_ID> take_due(int64_t until) {
        // Picks the least pair of deadline and order. With timers of 100 and 250 ms set at 0,
        // repeated calls with until = 300 yield expiries at 100, 200, 250 and 300, then nothing.
        std::lock_guard<std::mutex> lock(mutex);
        auto due = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->second.deadline > until) continue;
            if (due == timers.end() || std::make_pair(it->second.deadline, it->second.order) <
                                           std::make_pair(due->second.deadline, due->second.order))
                due = it;
        }
        if (due == timers.end()) return std::nullopt;
        // A sleep may have carried the clock past the deadline, and the clock must not go back. A
        // 100 ms timer due at 100 but taken at 350 is next due at 450, so the expiries it missed
        // are not made up. Rescheduling comes before delivery, so a handler that kills or resets
        // the timer has the last word.
        now = std::max(now, due->second.deadline);
        due->second.deadline = now + due->second.interval;
        return due->first;
    }
};

namespace {

// The clock outlives every driver, so that a hook running on another thread never meets a clock
// that is gone; g_clock is set while a driver lives.
TalkDriver::Clock g_clockOfDrivers;
std::atomic<TalkDriver::Clock*> g_clock{nullptr};

int set_timer(uintptr_t id, int interval_ms) {
    TalkDriver::Clock* clock = g_clock;
    if (clock == nullptr || !clock->on_main()) return -1;
    std::lock_guard<std::mutex> lock(clock->mutex);
    // Setting an id that is already running restarts it with a new deadline and a new order,
    // behind the timers that share its deadline.
    TalkDriver::Clock::Timer& timer = clock->timers[id];
    // At least 1 ms, because with an interval of 0 the deadline would never pass the target time
    // and take_due() would return the same timer for ever. It also keeps -1 free for
    // timer_interval() to mean "not set".
    timer.interval = interval_ms < 1 ? 1 : interval_ms;
    timer.deadline = clock->now + timer.interval;
    timer.order = clock->next_order++;
    return 1;
}

int kill_timer(uintptr_t id) {
    TalkDriver::Clock* clock = g_clock;
    if (clock == nullptr || !clock->on_main()) return -1;
    std::lock_guard<std::mutex> lock(clock->mutex);
    return clock->timers.erase(id) > 0 ? 1 : 0;
}

constexpr orvx_timer_hooks kTimerHooks = {set_timer, kill_timer};

bool take_sleep(int ms) {
    TalkDriver::Clock* clock = g_clock;
    if (clock == nullptr || !clock->on_main()) return false;
    std::lock_guard<std::mutex> lock(clock->mutex);
    // Only the clock moves here. The timers that became due wait for deliver_due(), which run()
    // calls after its step.
    clock->now += ms;
    clock->sleeps.push_back(ms);
    return true;
}

// Keeps every message the registry dispatches on the main thread.
int keep_dispatched(ORV_MsgQueueHelper::msgObject& msg) {
    TalkDriver::Clock* clock = g_clock;
    if (clock == nullptr) return 0;
    QueueMessage kept{msg.message, msg.wParam, msg.lParam, {}};
    // The extra data is copied by length, so binary records with NULs inside are kept whole.
    if (msg.GetExtraSize() > 0)
        kept.extra.assign(static_cast<const char*>(msg.GetExtraData()), static_cast<std::size_t>(msg.GetExtraSize()));
    std::lock_guard<std::mutex> lock(clock->mutex);
    clock->dispatched.push_back(std::move(kept));
    return 0;
}

constexpr MSGID kAllIds = 0xFFFFFFFF;

}  // namespace

TalkDriver::TalkDriver(PhoneRoot& root, Options options) : root_(root) {
    // The clock is one object for the process, so a second driver would reset the timers of the
    // first.
    if (g_clock.load() != nullptr) throw std::logic_error("TalkDriver: one driver at a time");
    LogicStubRecorder::install();
    uistub::reset();
    stubjournal::clear();
    lockgatex_reset();
    ledlampx_reset();
    for (int n = 0; n < options.account_workers; ++n) {
        const std::string name = "app_sipClient" + std::to_string(n);
        queues_[name] = std::make_unique<QueueStub>(root, name);
    }
    for (const char* name : {"app_PSTN", "voRerizi", "autoServer"}) queues_[name] = std::make_unique<QueueStub>(root, name);
    // The hook state must be set before voice_Init() below, which reads it from the keypad.
    set_hook(true);
    keypad_registered_ = std::make_unique<RegisteredDevice>("/dev/keypad0", keypad_);
    if (options.sip_server) queues_["app_sipServer"] = std::make_unique<QueueStub>(root, "app_sipServer");
    host_ = std::make_unique<AppHost>(root);
    // The clock needs the host's thread id, so the host comes first. The clock is published before
    // the hooks are installed, so that they find it from their first call.
    g_clockOfDrivers.reset(host_->thread_id());
    g_clock = &g_clockOfDrivers;
    orvx_set_timer_hooks(&kTimerHooks);
    orvx_set_sleep_hook(take_sleep);
    OrvMsgHandler_RegisterMsgHandle(0, kAllIds, keep_dispatched);
    run([] { voice_Init(); });
    // Remembers how many messages voice_Init() sent, and posted() skips that many: after 3
    // start-up requests, it begins with the fourth message.
    cleared_["voRerizi"] = received(queue("voRerizi")).size();
    run([] {
        CTalklogicManager::GetInstance()->Init();
        CallCompletion_Init();  // as the phone application's start-up
    });
}

TalkDriver::~TalkDriver() {
    // The ids are copied because the expiry handlers may set and kill timers, which changes the
    // map and takes the same mutex on the main thread.
    std::vector<TIMER_ID> running;
    {
        std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
        for (const auto& [id, timer] : g_clockOfDrivers.timers) running.push_back(id);
    }
    // Each timer is checked again, since the handler of an earlier one may have killed it. The
    // expiry is sent directly, so the clock and the deadlines stay as they are.
    for (TIMER_ID id : running)
        if (timer_running(id)) deliver_timer(id);
    // The managers are reached through process-wide instances, so what is left in them would meet
    // the next driver. This uses the host directly and not run(), so no further expiries are
    // delivered after the step.
    host_->run([] {
        CTalklogicManager* manager = CTalklogicManager::GetInstance();
        if (!manager->IsNetworkAvailable()) {
            ORV_MsgQueueHelper::msgObject connected(SYS_MSG_CABLE_CONNECTED, 0, 0, nullptr, 0, nullptr);
            manager->OnCableMSG(connected);
        }
        CSessionManager::GetInstance()->ExitAllSession(nullptr);
        CDeleteManager::DeleteTraget();
        CDsskeyBindManager::GetInstance()->ProcessAfterBind();
        manager->SetMuteStatus(false);
        manager->SetCallInIntercom(false);
        manager->Uninit();
        CallCompletion_Final();
        CAccountManager::GetInstance()->EraseAllAccount();
        voicex_reset();
        backlight_UnInit();  // the next driver's backlight reads its own root
        CEXPHelper* expansion = GetEXPHelperInstance();
        if (expansion->GetEXPHandle() > 0) {
            devClose(expansion->GetEXPHandle());
            expansion->SetEXPHandle(-1);
        }
    });
    // Jobs of the call features (call park's XSI requests) end while the main thread is there.
    NS_TA::CTaskActionThreadManager::RemoveInstance();
    // The range and function are the same as in the registration.
    OrvMsgHandler_UnregisterMsgHandle(0, kAllIds, keep_dispatched);
    orvx_set_sleep_hook(nullptr);
    orvx_set_timer_hooks(nullptr);
    // The host ends before the queues, so the main thread can't post to a stub that is gone.
    // g_clock is cleared after both, so hooks called during the teardown still find the clock.
    host_.reset();
    queues_.clear();
    g_clock = nullptr;
    talkx_set_routine_maker(nullptr);
    LogicStubRecorder::uninstall();
}

// ---- The keypad ----

void TalkDriver::set_hook(bool on_hook) {
    keypad_->answer(EVIOCGKEY(256), 256,
                    key_bitmap(on_hook ? std::initializer_list<int>{89} : std::initializer_list<int>{}, 256));
}

void TalkDriver::unplug_keypad() { keypad_registered_.reset(); }

// ---- The expansion-module device ----

void TalkDriver::open_expansion_device() {
    expansion_ = std::make_shared<FakeDevice>();
    // The arguments must be kept from the start, as headset_commands() reads the commands back
    // from them.
    expansion_->keep_argument(EXP_IOC_SET_CONTROL, sizeof(exp_msg));
    expansion_->answer(EXP_IOC_SET_CONTROL, 0);
    expansion_registered_ = std::make_unique<RegisteredDevice>("/dev/exp0", expansion_);
    // A new device has received nothing, so a count from an earlier one must not carry over.
    expansion_cleared_ = 0;
    run([] { GetEXPHelperInstance()->InitEXP(); });
}

std::vector<std::pair<int, int>> TalkDriver::headset_commands() const {
    std::vector<std::pair<int, int>> commands;
    if (expansion_ == nullptr) return commands;
    const std::vector<std::string> sent = expansion_->arguments(EXP_IOC_SET_CONTROL);
    for (std::size_t at = expansion_cleared_; at < sent.size(); ++at) {
        exp_msg record{};
        // Copies no more than either side holds; a shorter argument leaves the rest of the record
        // zero.
        std::memcpy(&record, sent[at].data(), std::min(sent[at].size(), sizeof(record)));
        commands.emplace_back(record.hop, static_cast<int>(record.value));
    }
    return commands;
}

// ---- Accounts and sessions ----

void TalkDriver::add_account(int id, LINE_STATE state, const std::string& account_lines) {
    root_.write(AccountFilePath(id), "[account]\nenable=1\nUserName=user" + std::to_string(id) +
                                         "\nSIPServerHost=pbx" + std::to_string(id) + "\n" + account_lines);
    account_states_[id] = state;
    // The loading step puts back the states of all accounts added so far, not just the new one.
    // After add_account(0) and add_account(1), the second reload resets account 0 too, and the
    // loop registers it again. The reference to this local is good because run() blocks until the
    // step is done.
    const std::map<int, LINE_STATE> states = account_states_;
    run([&states] {
        CAccountManager* accounts = CAccountManager::GetInstance();
        accounts->LoadAllLineAccount();  // the reload gives every account its start state again
        for (const auto& [account, lineState] : states) accounts->LineStateChange(account, lineState, nullptr);
    });
}

CSingleSession* TalkDriver::start_session(ROUTINE_STATE state, int call_id, int account) {
    return run([state, call_id, account]() -> CSingleSession* {
        auto* session = new CSingleSession;
        if (!CSessionManager::GetInstance()->AddSession(session, nullptr)) return nullptr;
        auto* callInfo = new CCallInfo;
        // The call id and account are filled in before EnterRoutine() receives the record.
        callInfo->m_iCallId = call_id;
        callInfo->m_pAccount = account >= 0 ? CAccountManager::GetInstance()->GetAccountByAccountId(account) : nullptr;
        session->EnterRoutine(state, callInfo, nullptr, false);
        return session;
    });
}

// ---- Messages ----

void TalkDriver::post(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) {
    const int posted = extra.empty() ? msgPostMsgToThread(host_->handle(), id, wparam, lparam)
                                     : msgPostMsgToThreadEx(host_->handle(), id, wparam, lparam,
                                                            static_cast<int>(extra.size()), extra.data());
    if (posted != 1) throw std::runtime_error("TalkDriver: the post to the main thread failed");
    // The empty step queues up behind the message, so its return means the message was handled.
    // run() then delivers the timers that fell due if the handler slept.
    run([] {});
}

LRESULT TalkDriver::send(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) {
    const LRESULT reply = extra.empty() ? msgSendMsgToThread(host_->handle(), id, wparam, lparam)
                                        : msgSendMsgToThreadEx(host_->handle(), id, wparam, lparam,
                                                               static_cast<int>(extra.size()), extra.data());
    // The reply is already here; this step is only for the timers that fell due while the message
    // was handled.
    run([] {});
    return reply;
}

bool TalkDriver::action(int session_id, TALK_ACTION_TYPE action, uint32_t wparam, int32_t lparam, void* extra) {
    // Only the pointer in extra is copied, so what it points to must live until the action
    // returns, which is after ProcessAction() has finished.
    return run([=] {
        DataUI2Logic data;
        data.eAction = action;
        data.wParam = wparam;
        data.lParam = lparam;
        data.pData = extra;
        return CTalklogicManager::GetInstance()->ProcessAction(session_id, &data);
    });
}

bool TalkDriver::key(int session_id, int key, const std::string& text) {
    // The action takes a pointer to a writable string, so it gets a copy and the caller's text
    // stays untouched.
    std::string entry = text;
    return action(session_id, 1, static_cast<uint32_t>(key), 0, &entry);
}

// ---- Virtual clock ----

int64_t TalkDriver::now_ms() const {
    std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
    return g_clockOfDrivers.now;
}

void TalkDriver::advance(int64_t ms) {
    // The target is fixed once, so timers that handlers set on the way also fire if they fall due
    // by then. The mutex is free during each delivery, because the handlers' timer calls need it.
    const int64_t until = now_ms() + ms;
    while (std::optional<TIMER_ID> id = g_clockOfDrivers.take_due(until)) deliver_timer(*id);
    std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
    // A handler's sleep may have gone beyond the target: from 1000, advance(500) aims at 1500, but
    // a 300 ms sleep at 1400 leaves the clock at 1700.
    g_clockOfDrivers.now = std::max(g_clockOfDrivers.now, until);
}

// The time is read again on every pass, so an expiry whose handler sleeps can make further timers
// due, and they go out in the same loop.
void TalkDriver::deliver_due() {
    while (std::optional<TIMER_ID> id = g_clockOfDrivers.take_due(now_ms())) deliver_timer(*id);
}

void TalkDriver::deliver_timer(TIMER_ID id) {
    // Uses the host directly, since run() would call deliver_due() again from inside a delivery.
    host_->run([id] {
        ORV_MsgQueueHelper::msgObject expiry(TM_TIMER, static_cast<WPARAM>(id), 0, nullptr, 0, nullptr);
        orvx_msghandler_dispatch(expiry);
    });
}

bool TalkDriver::timer_running(TIMER_ID id) const { return timer_interval(id) != -1; }

int TalkDriver::timer_interval(TIMER_ID id) const {
    std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
    const auto found = g_clockOfDrivers.timers.find(id);
    return found != g_clockOfDrivers.timers.end() ? found->second.interval : -1;
}

std::vector<int> TalkDriver::sleeps() const {
    std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
    return g_clockOfDrivers.sleeps;
}

// ---- What the call logic sent ----

QueueStub& TalkDriver::queue(const std::string& name) {
    const auto found = queues_.find(name);
    // A queue the options left out, such as "app_sipServer" without sip_server, throws here as
    // well.
    if (found == queues_.end()) throw std::invalid_argument("TalkDriver: no queue " + name);
    return *found->second;
}

std::vector<QueueMessage> TalkDriver::received(QueueStub& stub) {
    // From the main thread, so that it arrives after everything the main thread posted before.
    host_->run([&stub] { msgSendMsgToThread(stub.handle(), kBarrier, 0, 0); });
    std::vector<QueueMessage> messages = stub.messages();
    // Every call leaves one more barrier in the stub. Dropping them here keeps the counts in
    // cleared_ in step with the lists that posted() cuts.
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const QueueMessage& message) { return message.id == kBarrier; }),
                   messages.end());
    return messages;
}

std::vector<QueueMessage> TalkDriver::posted(const std::string& name) {
    std::vector<QueueMessage> messages = received(queue(name));
    // A queue that was never cleared gets the count 0 from the map and is returned whole.
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(cleared_[name]));
    return messages;
}

std::vector<QueueMessage> TalkDriver::dispatched() const {
    std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
    return g_clockOfDrivers.dispatched;
}

std::vector<QueueMessage> TalkDriver::dispatched(MSGID id) const {
    std::vector<QueueMessage> found;
    // The other overload returns a copy made under the mutex, so the filter runs without holding
    // it.
    for (const QueueMessage& message : dispatched())
        if (message.id == id) found.push_back(message);
    return found;
}

void TalkDriver::clear() {
    {
        // The mutex is released before received() below, which waits for the main thread, where a
        // hook may need it.
        std::lock_guard<std::mutex> lock(g_clockOfDrivers.mutex);
        g_clockOfDrivers.dispatched.clear();
        g_clockOfDrivers.sleeps.clear();
    }
    stubjournal::clear();
    // The stubs keep their messages; only the number to skip moves up. If 5 have arrived by now,
    // posted() starts at the sixth.
    for (auto& [name, stub] : queues_) cleared_[name] = received(*stub).size();
    if (expansion_ != nullptr) expansion_cleared_ = expansion_->arguments(EXP_IOC_SET_CONTROL).size();
    LogicStubRecorder::clear();
}

}  // namespace support
