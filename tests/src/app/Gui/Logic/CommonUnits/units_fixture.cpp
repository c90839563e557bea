// Shared pieces of the common units' tests (see units_fixture.h).
#include "units_fixture.h"

#include "CommonUnitsLog.h"
#include "orvmsghandler.h"

namespace units_test {
namespace {

// The log capture and the message handler are plain functions with no object to write to, so what
// they collect lives in these globals under one mutex. UnitsLog and Notifications only install and
// remove those functions and copy the results out.
std::mutex g_mutex;
std::vector<std::string> g_lines;
std::vector<support::QueueMessage> g_notices;

void capture(int module, int /*level*/, const char* text) {
    if (module != COMMONUNITS_LOG_MODULE) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(text);
}

int record(ORV_MsgQueueHelper::msgObject& msg) {
    support::QueueMessage notice{msg.message, msg.wParam, msg.lParam, {}};
    // The extra data is copied by its size, so zero bytes inside it are kept.
    if (msg.GetExtraSize() > 0)
        notice.extra.assign(static_cast<const char*>(msg.GetExtraData()), static_cast<size_t>(msg.GetExtraSize()));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notices.push_back(notice);
    return 1;
}

}  // namespace

UnitsLog::UnitsLog() {
    clear();
    logsinkx_set_capture(capture);
}

UnitsLog::~UnitsLog() { logsinkx_set_capture(nullptr); }

std::vector<std::string> UnitsLog::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

int UnitsLog::count(const std::string& text) const {
    int found = 0;
    // lines() takes the mutex and returns a copy, so count() must not hold the mutex itself: it is
    // not recursive.
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos) ++found;
    return found;
}

void UnitsLog::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

Notifications::Notifications(MSGID first, MSGID last) : first_(first), last_(last) {
    // Notices outlive the object that recorded them, so leftovers of this range go before the
    // handler is registered.
    clear();
    OrvMsgHandler_RegisterMsgHandle(first_, last_, record);
}

Notifications::~Notifications() { OrvMsgHandler_UnregisterMsgHandle(first_, last_, record); }

std::vector<support::QueueMessage> Notifications::received() const {
    std::vector<support::QueueMessage> found;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const support::QueueMessage& notice : g_notices)
        if (notice.id >= first_ && notice.id <= last_) found.push_back(notice);
    return found;
}

// Drops only ids within first_ to last_, both included; the list is shared, and another range's
// notices stay.
void Notifications::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<support::QueueMessage> kept;
    for (const support::QueueMessage& notice : g_notices)
        if (notice.id < first_ || notice.id > last_) kept.push_back(notice);
    g_notices.swap(kept);
}

}  // namespace units_test
