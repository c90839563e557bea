// The hold key (see DssKeyHold.h).
#include "DssKeyHold.h"

CDssKeyHold::CDssKeyHold() { m_eType = DT_HOLD; }

bool CDssKeyHold::OnKeyPress() { return false; }

void CDssKeyHold::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
