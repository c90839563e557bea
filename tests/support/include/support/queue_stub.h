#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orv_msg.h"

namespace support {

// A message a stub received; the extra data copied.
struct QueueMessage {
    MSGID id = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    std::string extra;
};

// Selects messages in the wait functions.
using MessageMatch = std::function<bool(const QueueMessage&)>;
MessageMatch any_message();
MessageMatch with_lparam(LPARAM lparam);
MessageMatch with_params(WPARAM wparam, LPARAM lparam);

class PhoneRoot;

// A queue of the test process that stands in for a program reached by queue: it registers
// `name` on a thread of its own, records every message (broadcasts included; not the loop's
// own TM_INIT, TM_IDLE, TM_TIMER and TM_QUIT) and answers synchronous messages by script,
// -1 when no script is set for the id. It lives in the test's root, which must be the test
// process's current one, so that no other test's queues or broadcasts meet it.
class QueueStub {
public:
    // The answer to a message; `nth` counts the messages of its id, this one included (1 first).
    using Script = std::function<LRESULT(const QueueMessage& message, int nth)>;

    // Throws when the name cannot be registered, or `root` is not the current root.
    QueueStub(const PhoneRoot& root, std::string name);
    ~QueueStub();
    QueueStub(const QueueStub&) = delete;
    QueueStub& operator=(const QueueStub&) = delete;

    const std::string& name() const { return name_; }
    HTHREAD handle() const { return handle_; }

    void answer(MSGID id, LRESULT value);
    void answer(MSGID id, Script script);

    std::vector<QueueMessage> messages() const;
    int count(MSGID id) const;

    // The first message (received before or during the wait) with `id` that `match` accepts,
    // or nothing once `timeout` has passed without one.
    std::optional<QueueMessage> wait_for(MSGID id, const MessageMatch& match,
                                         std::chrono::milliseconds timeout) const;
    std::optional<QueueMessage> wait_for(MSGID id, std::chrono::milliseconds timeout) const {
        return wait_for(id, any_message(), timeout);
    }

private:
    static LRESULT on_message(ORV_MsgQueueHelper::msgObject& msg);

    std::string name_;
    HTHREAD handle_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    bool registered_ = false;
    std::map<MSGID, Script> scripts_;
    std::vector<QueueMessage> messages_;
};

}  // namespace support
