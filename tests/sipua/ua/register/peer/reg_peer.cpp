/*
 * Drives one run of the sipua program and reads back what it sent. Messages sent to the phone
 * application collect in `ui_`, and the queries filter that record by id, account or state without
 * consuming it. Starting, posting and output go through `program_`.
 */
#include "reg_peer.h"

namespace reg_peer {

namespace {

constexpr MSGID kGetWorkStatus = 0x30007;  // the phone application answers 1 once it is up

}  // namespace

// `ui_` is declared before `program_`, so its queue exists before the program and outlives it.
Phone::Phone(support::PhoneRoot& root, const std::vector<Account>& accounts)
    : ui_(root, "app_ziRazod"), program_(root, accounts) {
    // Set before start(), so the answer is ready whenever the program asks.
    ui_.answer(kGetWorkStatus, 1);
}

void Phone::start(const std::string& log_mode) { program_.start(log_mode); }

std::vector<LPARAM> Phone::line_states(int account) const {
    std::vector<LPARAM> states;
    for (const support::QueueMessage& message : ui_.messages()) {
        // All accounts share this queue; wParam tells them apart. Account 0 registering normally
        // yields {1, 2}.
        if (message.id == kLineStateChange && message.wparam == static_cast<WPARAM>(account)) {
            states.push_back(message.lparam);
        }
    }
    return states;
}

std::optional<support::QueueMessage> Phone::wait_line_state(int account, LPARAM state, milliseconds timeout) const {
    return ui_.wait_for(kLineStateChange, support::with_params(static_cast<WPARAM>(account), state), timeout);
}

std::vector<support::QueueMessage> Phone::messages(MSGID id) const {
    std::vector<support::QueueMessage> found;
    for (const support::QueueMessage& message : ui_.messages())
        if (message.id == id) found.push_back(message);
    return found;
}

std::vector<support::QueueMessage> Phone::autoprovision_messages(MSGID id) const {
    std::vector<support::QueueMessage> found;
    // These come from the harness's own queue, not `ui_`.
    for (const support::QueueMessage& message : program_.autoprovision().messages())
        if (message.id == id) found.push_back(message);
    return found;
}

bool Phone::post(int account, MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) const {
    return program_.post(account, id, wparam, lparam, extra);
}

std::string Phone::output() const { return program_.output(); }

}  // namespace reg_peer
