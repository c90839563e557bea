#pragma once
// The power LED; its start is recorded in the stand-ins' journal (component "mainslight").

void powerled_Init();
