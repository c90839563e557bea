#pragma once
// The run directory of the queues and named objects: <root>/run/orv/ (mode 0700) with q/, mutex/
// and shm/. All paths here are logical ones (mapped by the root layer).
#include <string>
#include <vector>

namespace run_dir {

// Creates the directories (owner only) once; false when that is impossible.
bool ensure();
std::string socket_path(const std::string& queue);
std::string lock_path(const std::string& queue);
std::string mutex_path(const std::string& name);
std::string shm_path(const std::string& name);
// Names of the queue sockets present under q/ (live or stale).
std::vector<std::string> queue_names();

}  // namespace run_dir
