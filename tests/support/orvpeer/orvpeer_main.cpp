// orvpeer: a test process with named queues.
//
// usage: orvpeer [--echo-to QUEUE] [--delay-ms N] [--pause-every N] [--pause-ms N]
//                [--hold-mutex NAME] QUEUE...
//
// Registers each QUEUE on a thread of its own and runs its loop. Every message other than the
// loop's own and the control ids of orvpeer_ids.h is echoed to --echo-to (when given) as
// PEER_ECHO, after --delay-ms; every --pause-every messages the handler pauses --pause-ms. A
// send is answered with its lParam. --hold-mutex takes that named mutex on the first queue's
// thread before the queue is registered; PEER_UNLOCK sent to that queue releases it. TM_QUIT ends
// a queue; the process exits when all have ended. PEER_FORWARD posts a given message with its
// extra data on to a named queue, as if this process sent it.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orv_misc.h"
#include "orv_named.h"
#include "orvpeer_ids.h"

namespace {

std::string g_echo_to;
int g_delay_ms = 0;
int g_pause_every = 0;
int g_pause_ms = 0;
std::string g_hold_mutex;
ORV_BaseHelper::chMutex g_mutex;  // taken and released on the first queue's thread

LRESULT on_message(ORV_MsgQueueHelper::msgObject& msg) {
    static thread_local long received = 0;
    switch (msg.message) {
    case TM_INIT:
    case TM_IDLE:
    case TM_TIMER:
    case TM_QUIT:
        return -1;
    case PEER_DIE:
        std::raise(SIGKILL);
        return 0;
    case PEER_UNLOCK:
        return g_mutex.Unlock();
    case PEER_SHM_WRITE: {
        const char* name = static_cast<const char*>(msg.GetExtraData());
        if (!name || msg.GetExtraSize() < 2) return 0;
        const char* text = name + std::strlen(name) + 1;
        void* block = ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject(name, 32);
        if (!block) return 0;
        std::strncpy(static_cast<char*>(block), text, 31);
        return 1;
    }
    case PEER_FORWARD: {
        const char* queue = static_cast<const char*>(msg.GetExtraData());
        const std::size_t size = queue != nullptr ? static_cast<std::size_t>(msg.GetExtraSize()) : 0;
        const std::size_t name = queue != nullptr ? strnlen(queue, size) : size;
        if (name + 1 + sizeof(PeerForward) > size) return 0;
        PeerForward header;
        std::memcpy(&header, queue + name + 1, sizeof header);
        const HTHREAD target = msgGetThreadByName(queue);
        const std::size_t used = name + 1 + sizeof header;
        return target != 0 && msgPostMsgToThreadEx(target, header.id, header.wParam, header.lParam,
                                                   static_cast<int>(size - used), queue + used) == 1;
    }
    default:
        break;
    }
    ++received;
    if (g_pause_every > 0 && received % g_pause_every == 0) orvSleep(g_pause_ms);
    orvSleep(g_delay_ms);
    if (!g_echo_to.empty()) {
        if (HTHREAD target = msgGetThreadByName(g_echo_to.c_str()))
            msgPostMsgToThreadEx(target, PEER_ECHO, static_cast<WPARAM>(msg.message), msg.lParam, msg.GetExtraSize(),
                                 msg.GetExtraData());
    }
    return msg.lParam;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> queues;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--echo-to") g_echo_to = value();
        else if (arg == "--delay-ms") g_delay_ms = std::atoi(value().c_str());
        else if (arg == "--pause-every") g_pause_every = std::atoi(value().c_str());
        else if (arg == "--pause-ms") g_pause_ms = std::atoi(value().c_str());
        else if (arg == "--hold-mutex") g_hold_mutex = value();
        else queues.push_back(arg);
    }
    if (queues.empty()) return 2;
    std::vector<std::thread> threads;
    for (const std::string& name : queues)
        threads.emplace_back([name, first = threads.empty()] {
            // The lock is held before the queue exists, so a test sees it held once the name is up.
            if (first && !g_hold_mutex.empty() && (!g_mutex.OpenMutex(g_hold_mutex.c_str()) || !g_mutex.Lock(-1)))
                std::_Exit(3);
            if (!msgRegistWorkThread(name.c_str(), on_message)) std::_Exit(4);
            msgDefaultThreadRun();
            msgUnregistWorkThread(0);
        });
    for (auto& thread : threads) thread.join();
    return 0;
}
