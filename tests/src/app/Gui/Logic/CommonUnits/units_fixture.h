#pragma once
// Shared pieces of the common units' tests: their log lines (module 22) and the notifications the
// units send through the message-handler registry, both collected while a test runs.
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/queue_stub.h"

namespace units_test {

// Collects the common units' log lines from construction to destruction (replacing any other
// capture of the log).
class UnitsLog {
public:
    UnitsLog();
    ~UnitsLog();
    UnitsLog(const UnitsLog&) = delete;
    UnitsLog& operator=(const UnitsLog&) = delete;

    std::vector<std::string> lines() const;
    // The number of lines holding the text.
    int count(const std::string& text) const;
    void clear();
};

// Records the messages of an id range that the registry offers, from construction to destruction.
// One at a time per range.
class Notifications {
public:
    Notifications(MSGID first, MSGID last);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    std::vector<support::QueueMessage> received() const;
    void clear();

private:
    MSGID first_;
    MSGID last_;
};

}  // namespace units_test
