// The speed-dial key (see DssKeySpeedDial.h).
#include "DssKeySpeedDial.h"

CDssKeySpeedDial::CDssKeySpeedDial() { m_eType = DT_SPEEDDIAL; }

bool CDssKeySpeedDial::OnKeyPress() { return false; }

void CDssKeySpeedDial::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeySpeedDial::GetCallOutNumber() const { return GetValue(); }
