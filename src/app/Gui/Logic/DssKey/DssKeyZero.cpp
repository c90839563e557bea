// The zero-touch set-up key (see DssKeyZero.h).
#include "DssKeyZero.h"

CDssKeyZero::CDssKeyZero() { m_eType = DT_ZERO; }

bool CDssKeyZero::OnKeyPress() { return false; }

void CDssKeyZero::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
