#pragma once
// The GUI kernel's application object for a test program, in a root of its own, and helpers that
// run Qt's event loop on the test's main thread. Tests that use it run with QT_QPA_PLATFORM=offscreen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "guikernel_application.h"
#include "support/phone_root.h"

namespace support {

// The application object, built at the first call in a root made for the test program; both live
// until the program ends (Qt allows one application object per process at a time).
DUDEDavovurezav& gui_application();
const PhoneRoot& gui_root();

// Runs Qt's event loop until `done` holds (checked after each turn) or `timeout` passes; whether
// `done` held.
bool run_loop_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs QApplication::exec until it returns, with a guard that quits it after `timeout`; true when
// it returned by itself before the guard.
bool exec_returns_within(std::chrono::milliseconds timeout);

}  // namespace support
