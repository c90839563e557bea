// The call-centre agent key (see DssKeyACD.h).
#include "DssKeyACD.h"

CDssKeyACD::CDssKeyACD() { m_eType = DT_ACD; }

bool CDssKeyACD::OnKeyPress() { return false; }

void CDssKeyACD::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

void RegisterAcdMSGHandler() {}

void SetAutoACDAvailTimer() {}
