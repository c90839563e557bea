#pragma once
// The indicator lamps: a lamp event is switched on or off; the stand-in keeps the state of each
// event and records every call in the stand-ins' journal (component "glowctl").

namespace ledlamp {

void ledlamp_Init();
void ledlamp_PostEvent(int event, bool on);

}  // namespace ledlamp

// Tests: whether the lamp event is on; every event back to off.
bool ledlampx_is_on(int event);
void ledlampx_reset();
