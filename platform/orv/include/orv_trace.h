#pragma once
// Consistency-check reports and warning traces of the base library.
// A report is one line to the trace sink and never stops the program.

enum orvx_trace_kind { ORVX_TRACE_ERROR = 0, ORVX_TRACE_WARNING = 1 };

// Reports a failed consistency check: nothing when `condition` holds, else one report, then return.
void orvErrorMessage(bool condition, const char* file, int line, const char* text);

// Reports a warning trace from `source` (a module or file name).
void orvWarningMessage(const char* source, const char* text);

// Where report lines go; the default sink writes them to standard error.
using orvx_trace_sink = void (*)(orvx_trace_kind kind, const char* line);
void orvx_set_trace_sink(orvx_trace_sink sink);  // nullptr restores the default

// Test hook: called for every report with its parts (file is the source for warnings, line 0).
using orvx_trace_hook = void (*)(orvx_trace_kind kind, const char* file, int line, const char* text);
void orvx_set_trace_hook(orvx_trace_hook hook);  // nullptr removes it

// Number of reports of a kind since start or the last reset.
unsigned long orvx_trace_count(orvx_trace_kind kind);
void orvx_trace_reset_counts();
