// The key-lock key (see DssKeyKeyGuard.h).
#include "DssKeyKeyGuard.h"

CDssKeyKeyGuard::CDssKeyKeyGuard() { m_eType = DT_KEYGUARD; }

bool CDssKeyKeyGuard::OnKeyPress() { return false; }

void CDssKeyKeyGuard::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
