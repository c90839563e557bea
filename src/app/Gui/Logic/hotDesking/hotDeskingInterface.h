#pragma once
// Flat functions of hot desking for the other libraries.

// Arms the log-on wizard and registers the hot-desking handlers.
void hotDesking_Init();
