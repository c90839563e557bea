#pragma once
// Shared pieces of the user-interface stand-in's sources.
#include <memory>
#include <string>
#include <vector>

#include "guikernel_dialog.h"
#include "stubjournal.h"

namespace uistub_detail {

inline void record(const char* call, std::vector<stubjournal::Field> fields = {}) {
    stubjournal::record("uistub", call, std::move(fields));
}

// A whole decimal or 0x-hexadecimal number within int.
bool read_int(const std::string& text, int& value);

// The private dialogs the window manager made.
std::vector<std::unique_ptr<CBaseDialog>>& dialogs();

}  // namespace uistub_detail
