// The call logic's control entries for the control socket's tests: they record their calls with
// the thread that made them and answer as scripted.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uistub_talk.h"

namespace {

struct Recorded {
    std::string call;
    std::thread::id thread;
};
std::mutex g_mutex;
std::vector<Recorded> g_calls;
bool g_control = true;
bool g_answer = true;  // what the entries that answer give

bool record(std::string call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({std::move(call), std::this_thread::get_id()});
    return g_answer;
}

const uistub_talk_control_t kControl = {
    [](int code) { return record("key " + std::to_string(code)); },
    [](const char* text) { record(std::string("text ") + text); },
    [](const char* number, int account) { return record(std::string("dial ") + number + " " + std::to_string(account)); },
    [] { return record("answer"); },
    [] { return record("hangup"); },
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const uistub_talk_control_t* uistub_talk_control(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_control ? &kControl : nullptr;
}
// Whether the control entries exist, and what those that answer give.
__attribute__((visibility("default"))) void talk_control_double_script(bool control, bool answer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_control = control;
    g_answer = answer;
}
// The calls of the control entries so far ("<entry> <arguments>"), one per line, each followed by
// " main" when it ran on the thread given, else " other"; then forgotten.
__attribute__((visibility("default"))) void talk_control_double_calls(const std::thread::id* main, std::string* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    out->clear();
    for (const Recorded& call : g_calls) *out += call.call + (call.thread == *main ? " main\n" : " other\n");
    g_calls.clear();
}
}
