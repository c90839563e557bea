// The handler table and the dispatch of the main thread's messages over it.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "orv_trace.h"
#include "orvmsghandler.h"

namespace {

// The atomic flag makes an entry uncopyable, so the table and the walks share it by pointer; an
// erased entry lives on until the last walk holding it ends.
struct HandlerEntry {
    HandlerEntry(MSGID first_, MSGID last_, OrvMsgHandleFunc handler_)
        : first(first_), last(last_), handler(handler_) {}
    bool matches(MSGID id) const { return first <= id && id <= last; }

    const MSGID first;
    const MSGID last;
    const OrvMsgHandleFunc handler;
    std::atomic<bool> removed{false};  // set when unregistered; a walk under way skips it from then on
};

using EntryPtr = std::shared_ptr<HandlerEntry>;

struct HandlerTable {
    std::mutex mutex;
    std::vector<EntryPtr> entries;  // registration order
};

HandlerTable& table() {
    static HandlerTable* instance = new HandlerTable;  // libraries unregister from static destructors
    return *instance;
}

}  // namespace

// Equal registrations are not merged, so each needs its own unregister call.
bool OrvMsgHandler_RegisterMsgHandle(MSGID first, MSGID last, OrvMsgHandleFunc handler) {
    if (!handler || first > last) {
        orvWarningMessage("orvmsghandler", "handler refused: no function, or the first id above the last");
        return false;
    }
    HandlerTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.push_back(std::make_shared<HandlerEntry>(first, last, handler));
    return true;
}

bool OrvMsgHandler_UnregisterMsgHandle(MSGID first, MSGID last, OrvMsgHandleFunc handler) {
    HandlerTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        HandlerEntry& entry = **it;
        if (entry.first == first && entry.last == last && entry.handler == handler) {
            // Erasing only affects walks that start later. The flag reaches those that have
            // already copied the pointer, and it is atomic because they read it without the mutex.
            entry.removed = true;
            t.entries.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<OrvxHandlerEntry> orvx_msghandler_entries() {
    HandlerTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<OrvxHandlerEntry> entries;
    for (const EntryPtr& entry : t.entries) entries.push_back({entry->first, entry->last, entry->handler});
    return entries;
}

LRESULT orvx_msghandler_dispatch(ORV_MsgQueueHelper::msgObject& msg) {
    // Matching entries are copied under the lock and called after it is released: the mutex is not
    // recursive, so a handler that registers or unregisters would otherwise deadlock.
    std::vector<EntryPtr> walk;
    {
        HandlerTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const EntryPtr& entry : t.entries)
            if (entry->matches(msg.message)) walk.push_back(entry);
    }
    // The flag is read just before each call, so a handler can cancel one that comes later in the
    // same walk. Handlers' return values are ignored.
    for (const EntryPtr& entry : walk)
        if (!entry->removed) entry->handler(msg);
    return -1;
}
