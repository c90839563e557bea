#pragma once
// Factory test mode: TestMode_TestBegin starts it and it runs until the process ends. Calls are
// recorded in the stand-ins' journal (component "benchcheck").

void TestMode_Init();
void TestMode_TestBegin();
bool TestMode_IsTestRunning();

// Tests: test mode back to not running.
void benchcheckx_reset();
