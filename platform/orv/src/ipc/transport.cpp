// Queues of one process only: no other process is reachable.
#include "transport.h"

namespace orv_ipc {

bool claim(orv_detail::ThreadRecord&) { return true; }
void release(orv_detail::ThreadRecord&) {}
bool remote_live(const std::string&) { return false; }
int post(const std::string&, const orv_detail::Entry&) { return 0; }
LRESULT send(const std::string&, const orv_detail::Entry&, int) { return -1; }
int broadcast(const orv_detail::Entry&) { return 0; }

}  // namespace orv_ipc
