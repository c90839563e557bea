// The directories key (see DssKeyFavorites.h).
#include "DssKeyFavorites.h"

// A press returns false at once, and the panel record ignores the defaults flag.
CDssKeyFavorites::CDssKeyFavorites() { m_eType = DT_FAVORITES; }

bool CDssKeyFavorites::OnKeyPress() { return false; }

void CDssKeyFavorites::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
