#pragma once
// Flat functions of the programmable keys for the other libraries.

// Starts the expansion modules, the key manager and the pickup menu.
void dsskey_Init();
