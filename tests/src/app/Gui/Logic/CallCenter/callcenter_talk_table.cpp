// The call logic's table of the call centre as this test program exports it (see
// callcenter_talk_table.h).
#include "callcenter_talk_table.h"

#include <mutex>

#include "CallCenterSeam.h"
#include "CallOutParam.h"

namespace callcenter_test {
namespace {

std::mutex g_mutex;
std::vector<CallOut> g_calls;

bool call_out(const std::string& number, const std::string& name, int account, CallOut_Param* param) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({number, name, account, param != nullptr,
                       param != nullptr ? static_cast<const char*>(param->strCode) : ""});
    return true;
}

constexpr agentdeskx_talk_t kTable = {call_out};

}  // namespace

std::vector<CallOut> call_outs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void clear_call_outs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

}  // namespace callcenter_test

extern "C" __attribute__((visibility("default"))) const agentdeskx_talk_t* agentdeskx_talk(void) {
    return &callcenter_test::kTable;
}
