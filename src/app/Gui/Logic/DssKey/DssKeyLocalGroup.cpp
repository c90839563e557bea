// The local contact group key (see DssKeyLocalGroup.h).
#include "DssKeyLocalGroup.h"

CDssKeyLocalGroup::CDssKeyLocalGroup() { m_eType = DT_LOCALGROUP; }

bool CDssKeyLocalGroup::OnKeyPress() { return false; }

void CDssKeyLocalGroup::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
