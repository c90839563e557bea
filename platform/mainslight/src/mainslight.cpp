// The power-LED recorder.
#include "mainslight.h"

#include "stubjournal.h"

void powerled_Init() { stubjournal::record("mainslight", "powerled_Init"); }
