// Section monitor: the watching thread notices a change and posts a proxy message to the thread
// that asked, where the handler runs.
#include "orv_registry_monitor.h"

#include <mutex>
#include <string>
#include <vector>

#include "orv_trace.h"
#include "section_watch.h"

namespace ORV_RegistryHelper {

using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::chThreadLocal;
using ORV_MsgQueueHelper::MsgHandler;
using ORV_MsgQueueHelper::msgObject;

// The watches of one monitor and their owners' handlers.
class chRegistryMonitor::Relay {
public:
    Relay() : sink_(*this) {}

    // Ends the watches first, so that notify() is not called again; then sink_, destroyed before
    // the other members, drops the calls not yet delivered and waits for one in progress.
    ~Relay() {
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (const Watched& w : watched_) ids.push_back(w.watch);
        }
        for (int id : ids)
            if (id) orv_ini::unwatch_section(id);
    }

    bool add(const char* path, const char* section, chMsgProcesser* processer, MsgHandler handler) {
        chThreadLocal* thread = chProcessLocal::GetCurrentLocalThread();
        if (!thread) {
            orvWarningMessage("chRegistryMonitor", "MonitorSection needs a thread with a queue");
            return false;
        }
        std::size_t index;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            index = watched_.size();
            watched_.push_back(Watched{0, thread->GetThreadName(), processer, handler});
        }
        // Not under mutex_: the watching thread holds its own lock when it calls notify().
        int id = orv_ini::watch_section(path, section, [this, index] { notify(index); });
        std::lock_guard<std::mutex> guard(mutex_);
        watched_[index].watch = id;
        if (id == 0) watched_[index].handler = nullptr;  // stays in place: the indexes are wParams
        return id != 0;
    }

private:
    struct Watched {
        int watch;           // 0 while being set up, or when it failed
        std::string thread;  // looked up at each change, so a thread that has ended is not reached
        chMsgProcesser* processer;
        MsgHandler handler;
    };

    // The processer that the proxy messages go to; its destruction removes exactly this monitor's
    // undelivered calls.
    class Sink : public chMsgProcesser {
    public:
        explicit Sink(Relay& relay) : relay_(relay) {}
        int deliver(msgObject& msg) { return relay_.deliver(msg); }

    private:
        Relay& relay_;
    };

    // On the watching thread.
    void notify(std::size_t index) {
        std::string thread_name;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            thread_name = watched_[index].thread;
        }
        chThreadLocal* thread = chProcessLocal::GetLocalThreadByName(thread_name.c_str());
        if (thread)
            thread->SendProxyMessage(ORVX_MSG_SECTION_CHANGED, static_cast<WPARAM>(index), 0, &sink_,
                                     static_cast<MsgHandler>(&Sink::deliver));
    }

    // On the monitoring thread.
    int deliver(msgObject& msg) {
        chMsgProcesser* processer = nullptr;
        MsgHandler handler = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (msg.wParam >= 0 && msg.wParam < static_cast<WPARAM>(watched_.size())) {
                processer = watched_[msg.wParam].processer;
                handler = watched_[msg.wParam].handler;
            }
        }
        if (!processer || !handler) return 0;
        return (processer->*handler)(msg);
    }

    std::mutex mutex_;
    std::vector<Watched> watched_;
    Sink sink_;  // last, so destroyed first
};

chRegistryMonitor::chRegistryMonitor() : relay_(new Relay) {}

chRegistryMonitor::~chRegistryMonitor() = default;

bool chRegistryMonitor::MonitorSection(const char* path, const char* section, chMsgProcesser* processer,
                                       MsgHandler handler) {
    if (!path || !section) return false;
    return relay_->add(path, section, processer, handler);
}

}  // namespace ORV_RegistryHelper
