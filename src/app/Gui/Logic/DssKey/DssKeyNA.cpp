// The key without a function (N/A; also what a public-hold record builds) (see DssKeyNA.h).
#include "DssKeyNA.h"

CDssKeyNA::CDssKeyNA() { m_eType = DT_NA; }

bool CDssKeyNA::OnKeyPress() { return false; }

void CDssKeyNA::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
