// The redial key (see DssKeyRedial.h).
#include "DssKeyRedial.h"

CDssKeyRedial::CDssKeyRedial() { m_eType = DT_REDIAL; }

bool CDssKeyRedial::OnKeyPress() { return false; }

void CDssKeyRedial::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
