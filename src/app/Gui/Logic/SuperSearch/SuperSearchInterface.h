#pragma once
// Flat functions of the combined search for the other libraries.

// Runs the search controller's pre-initialisation; its result, 0 without the controller.
int SuperSearch_PreInit();
