#pragma once
// The phone application's start-up, event loop and shutdown, as main runs them.

// Runs the start-up steps in their fixed order, Qt's event loop until the application quits, and
// the shutdown calls; 0 in every case. The application object is created at the first call and
// lives until the process ends.
int RunPhoneApplication(int& argc, char** argv);
