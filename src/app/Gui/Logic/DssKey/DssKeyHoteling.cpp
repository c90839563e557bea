// The hoteling key (see DssKeyHoteling.h).
#include "DssKeyHoteling.h"

CDssKeyHoteling::CDssKeyHoteling() { m_eType = DT_HOTELING; }

bool CDssKeyHoteling::OnKeyPress() { return false; }

void CDssKeyHoteling::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
