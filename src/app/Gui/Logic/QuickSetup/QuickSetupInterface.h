#pragma once
// Flat functions of zero-touch set-up for the other libraries.

// Records whether zero-touch set-up was launched and enters it.
void zero_Enter(bool bLaunched);
