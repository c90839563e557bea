#pragma once
// The transport between processes under the message queues: queue names are claimed
// system-wide, and messages to queues of other processes travel as datagrams.
#include <string>

#include "../msg/queue_internal.h"

namespace orv_ipc {

// Claims the name of a new local queue system-wide; false when a live process holds it.
bool claim(orv_detail::ThreadRecord& record);
// Gives the name up (the record is being unregistered).
void release(orv_detail::ThreadRecord& record);
// True when a live queue of another process has the name.
bool remote_live(const std::string& name);
// Posts or sends to a queue of another process; post: 1 or 0; send: the reply or -1.
int post(const std::string& name, const orv_detail::Entry& entry);
LRESULT send(const std::string& name, const orv_detail::Entry& entry, int timeout_ms);
// Posts to every live queue of other processes; the count reached.
int broadcast(const orv_detail::Entry& entry);

}  // namespace orv_ipc
