#pragma once
// Fatal checks of the SIP program.

// Logs "Assertion failed: <source>, line <line>", flushes the output and ends the program.
[[noreturn]] void sipua_port_assert_fail(const char* source, unsigned line);
