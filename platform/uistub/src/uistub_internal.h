#pragma once
// Shared pieces of the user-interface stand-in's sources.
#include <memory>
#include <vector>

#include "guikernel_dialog.h"
#include "stubjournal.h"

namespace uistub_detail {

inline void record(const char* call, std::vector<stubjournal::Field> fields = {}) {
    stubjournal::record("uistub", call, std::move(fields));
}

// The private dialogs the window manager made.
std::vector<std::unique_ptr<CBaseDialog>>& dialogs();

}  // namespace uistub_detail
