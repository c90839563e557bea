// The transfer key (see DssKeyTransfer.h).
#include "DssKeyTransfer.h"

CDssKeyTransfer::CDssKeyTransfer() { m_eType = DT_TRANSFER; }

bool CDssKeyTransfer::OnKeyPress() { return false; }

void CDssKeyTransfer::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
