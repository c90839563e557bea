// The prefix key (see DssKeyPrefix.h).
#include "DssKeyPrefix.h"

CDssKeyPrefix::CDssKeyPrefix() { m_eType = DT_PREFIX; }

bool CDssKeyPrefix::OnKeyPress() { return false; }

void CDssKeyPrefix::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
