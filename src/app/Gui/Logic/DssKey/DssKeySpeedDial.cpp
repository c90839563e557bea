// The speed-dial key (see DssKeySpeedDial.h).
#include "DssKeySpeedDial.h"

// A press returns what CallOutByDsskey returns once the value is not empty; that same value is the
// number and the default label.
CDssKeySpeedDial::CDssKeySpeedDial() { m_eType = DT_SPEEDDIAL; }

bool CDssKeySpeedDial::OnKeyPress() { return !m_strValue.empty() && CallOutByDsskey(); }

void CDssKeySpeedDial::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillCallRecord(data, defaults, m_strValue);
}

std::string CDssKeySpeedDial::GetCallOutNumber() const { return m_strValue; }
