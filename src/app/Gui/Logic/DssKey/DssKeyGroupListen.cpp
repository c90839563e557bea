// The group-listening key (see DssKeyGroupListen.h).
#include "DssKeyGroupListen.h"

#include "DssKeyCallAction.h"

// Passes a press to the focused call as action 30 and returns that action's result as its own.
CDssKeyGroupListen::CDssKeyGroupListen() { m_eType = DT_GROUPLISTEN; }

bool CDssKeyGroupListen::OnKeyPress() { return dsskey_focused_action(30); }

void CDssKeyGroupListen::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Group Listening", false);
}
