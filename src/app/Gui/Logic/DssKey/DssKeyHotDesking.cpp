// The hot-desking key (see DssKeyHotDesking.h).
#include "DssKeyHotDesking.h"

// Sets its type once; a press returns false, and the defaults flag is ignored.
CDssKeyHotDesking::CDssKeyHotDesking() { m_eType = DT_HOTDESKING; }

bool CDssKeyHotDesking::OnKeyPress() { return false; }

void CDssKeyHotDesking::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
