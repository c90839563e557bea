#pragma once
// Flat functions of call park for the other libraries.

// Creates the call-park manager.
void callPark_Init();
