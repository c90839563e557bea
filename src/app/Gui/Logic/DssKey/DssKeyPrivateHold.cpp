// The private-hold key (see DssKeyPrivateHold.h).
#include "DssKeyPrivateHold.h"

#include "DssKeyCallAction.h"

// Hands action 32 to dsskey_focused_action and returns its answer as the press result; no hold
// state is kept here.
CDssKeyPrivateHold::CDssKeyPrivateHold() { m_eType = DT_PRIVATEHOLD; }

bool CDssKeyPrivateHold::OnKeyPress() { return dsskey_focused_action(32); }

void CDssKeyPrivateHold::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Private Hold", false);
}
