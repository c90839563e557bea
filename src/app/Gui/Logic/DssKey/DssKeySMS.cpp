// The text-message key (see DssKeySMS.h).
#include "DssKeySMS.h"

CDssKeySMS::CDssKeySMS() { m_eType = DT_SMS; }

bool CDssKeySMS::OnKeyPress() { return false; }

void CDssKeySMS::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
