// The call-centre emergency-escalation key (see DssKeyEmergencyEscalation.h).
#include "DssKeyEmergencyEscalation.h"

// Passes its label and value on for display and answers a press with false; no call is placed.
CDsskeyEmergencyEscalation::CDsskeyEmergencyEscalation() { m_eType = DT_EMERGENCY; }

bool CDsskeyEmergencyEscalation::OnKeyPress() { return false; }

void CDsskeyEmergencyEscalation::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
