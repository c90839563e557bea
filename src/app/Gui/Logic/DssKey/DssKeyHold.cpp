// The hold key (see DssKeyHold.h).
#include "DssKeyHold.h"

#include "DssKeyCallAction.h"

// Passes a press to the focused call as action 33 and returns the action's result unchanged.
CDssKeyHold::CDssKeyHold() { m_eType = DT_HOLD; }

bool CDssKeyHold::OnKeyPress() { return dsskey_focused_action(33); }

void CDssKeyHold::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Hold", false);
}
