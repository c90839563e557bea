#pragma once
// Section monitor of the cached ini store: calls a handler on the monitoring thread whenever the
// keys or values of a watched ini section change on disk, whoever wrote them (another process, or
// this one through a flush or a one-call set).
#include <memory>

#include "orv_thread.h"

namespace ORV_RegistryHelper {

// The message the handler receives: wParam is the number of the watched section in the order of
// the MonitorSection calls (from 0), lParam 0.
constexpr MSGID ORVX_MSG_SECTION_CHANGED = 0x8130;

class chRegistryMonitor {
public:
    chRegistryMonitor();
    // Removes every watch and every call not yet delivered; no handler runs after it returns.
    ~chRegistryMonitor();
    chRegistryMonitor(const chRegistryMonitor&) = delete;
    chRegistryMonitor& operator=(const chRegistryMonitor&) = delete;

    // Watches [section] of the ini file at `path` (a logical path; the file need not exist yet,
    // its directory must). After each change of the section's content, (processer->*handler)(msg)
    // runs on the calling thread, which must have a queue. Changes close together may come as one
    // call. False when the calling thread has no queue or the directory cannot be watched.
    bool MonitorSection(const char* path, const char* section, ORV_MsgQueueHelper::chMsgProcesser* processer,
                        ORV_MsgQueueHelper::MsgHandler handler);

private:
    class Relay;
    std::unique_ptr<Relay> relay_;
};

}  // namespace ORV_RegistryHelper
