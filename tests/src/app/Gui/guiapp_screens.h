#pragma once
// The running guiapp's screens played through phonectl (PHONECTL, the program's path), and the
// stand-ins' journal they write.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/wait.h"

namespace guiapp_screens {

// phonectl's exit status and output.
inline std::pair<int, std::string> phonectl(support::ProcessGroup& group, const std::vector<std::string>& args) {
    static int run = 0;
    const std::string name = "phonectl" + std::to_string(++run);
    support::ChildProcess& child = group.start(name, PHONECTL, args);
    const auto status = child.wait(std::chrono::seconds(10));
    return {status && status->exited() ? status->code() : -1, group.output(name)};
}

// Waits until the screens answer (the window manager opens the control socket during the start-up).
inline bool screens_answer(support::ProcessGroup& group) {
    return support::wait_until([&] { return phonectl(group, {"dump"}).first == 0; }, std::chrono::seconds(20));
}

// Waits until the screens' journal holds the text.
inline bool journalled(const support::PhoneRoot& root, const std::string& text) {
    return support::wait_until(
        [&] {
            return root.exists("/run/journal/uistub.jsonl") &&
                   root.read("/run/journal/uistub.jsonl").find(text) != std::string::npos;
        },
        std::chrono::seconds(15));
}

}  // namespace guiapp_screens
