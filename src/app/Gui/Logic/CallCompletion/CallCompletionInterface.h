#pragma once
// Flat functions of call completion for the other libraries.

// Creates the call-completion object; 1.
int CallCompletion_Init();
