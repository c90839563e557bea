// The DTMF key (see DssKeyCustom.h).
#include "DssKeyCustom.h"

CDssKeyCustom::CDssKeyCustom() { m_eType = DT_CUSTOM; }

bool CDssKeyCustom::OnKeyPress() { return false; }

void CDssKeyCustom::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
