// The call-park key (see DssKeyCallPark.h).
#include "DssKeyCallPark.h"

// Reports its label and value, gives the value as the number to call, and leaves presses
// unhandled.
CDssKeyCallPark::CDssKeyCallPark() { m_eType = DT_CALLPARK; }

bool CDssKeyCallPark::OnKeyPress() { return false; }

void CDssKeyCallPark::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyCallPark::GetCallOutNumber() const { return GetValue(); }
