// The scripted test mode, the search observer and the count of open connections.
#include <atomic>
#include <memory>
#include <mutex>

#include "dirquery_internal.h"
#include "dirqueryx.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<dirqueryx_script> g_script;  // under g_mutex
dirqueryx_record g_record;                   // under g_mutex
std::function<void(const char*)> g_observer;  // under g_mutex
// Atomic instead of under g_mutex, as sessions are counted without taking the lock.
std::atomic<int> g_open_sessions{0};

}  // namespace

void dirqueryx_set_script(const dirqueryx_script* script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Script and record change under one lock, so a scripted call on another thread cannot be
    // recorded between the two steps.
    g_script = script ? std::make_unique<dirqueryx_script>(*script) : nullptr;
    g_record = dirqueryx_record();
}

dirqueryx_record dirqueryx_recorded() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_record;
}

void dirqueryx_set_search_observer(std::function<void(const char* key)> observer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_observer = std::move(observer);
}

int dirqueryx_open_sessions() { return g_open_sessions.load(); }

namespace dirquery {

bool script_active() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_script != nullptr;
}

// The script may be removed between script_active() and this call, as each locks for itself; the
// bind then fails. The call is counted either way.
bool script_bind() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.binds;
    return g_script && g_script->bind;
}

bool script_search(const std::string& key, const std::string& filter) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.searches;
    g_record.key = key;
    g_record.filter = filter;
    return g_script && g_script->search;
}

bool script_result(const timeval& timeout, int max_records, trelvik_ldap_entry** chain) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.results;
    g_record.timeout = timeout;
    if (!g_script || !g_script->result) return false;
    // The same builder as for a server, so scripted entries follow the same rules: long names are
    // cut, unusable numbers left out and the record limit kept. When this function fails, *chain
    // is untouched and keeps the null that trelvik_ldap_result put there.
    ChainBuilder builder(max_records);
    for (const dirqueryx_entry& entry : g_script->entries) builder.append(entry.name, entry.number);
    *chain = builder.release();
    return true;
}

int script_unbind() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.unbinds;
    return g_script ? g_script->unbind_result : 0;
}

void notify_search(const char* key) {
    std::function<void(const char*)> observer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so that it runs without the lock: an observer may then call the dirqueryx_*
        // hooks, which would otherwise lock g_mutex a second time on the same thread. An observer
        // just replaced may therefore still be running.
        observer = g_observer;
    }
    if (observer) observer(key);
}

void count_session(int change) { g_open_sessions += change; }

}  // namespace dirquery
