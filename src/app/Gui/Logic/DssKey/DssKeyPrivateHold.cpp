// The private-hold key (see DssKeyPrivateHold.h).
#include "DssKeyPrivateHold.h"

CDssKeyPrivateHold::CDssKeyPrivateHold() { m_eType = DT_PRIVATEHOLD; }

bool CDssKeyPrivateHold::OnKeyPress() { return false; }

void CDssKeyPrivateHold::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
