#pragma once
// Flat functions of the shared call appearance for the other libraries.

// Creates the shared-line status managers of the accounts.
void bsSCA_Init();
