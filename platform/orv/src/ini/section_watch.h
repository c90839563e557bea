#pragma once
// Watches sections of ini files: an inotify watch on each file's directory, and after every
// write or replace of the file a comparison of the section's keys and values with what they were.
// One watching thread per process, started with the first watch.
#include <functional>
#include <string>

namespace orv_ini {

// Called on the watching thread when the section's keys or values changed (also when the section
// or the file appeared or went away). It must not block: it hands the news on.
using SectionChanged = std::function<void()>;

// Starts watching; the content now is the starting point. An id above 0, or 0 when the file's
// directory cannot be watched.
int watch_section(const std::string& path, const std::string& section, SectionChanged changed);

// Stops a watch. When it returns, the watch's callback is not running and is never called again.
void unwatch_section(int id);

}  // namespace orv_ini
