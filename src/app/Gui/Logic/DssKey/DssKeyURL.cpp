// The URL key (see DssKeyURL.h).
#include "DssKeyURL.h"

// Leaves what the UI shows to FillLabelAndValue, ignoring the defaults flag, and answers presses
// with false.
CDssKeyURL::CDssKeyURL() { m_eType = DT_URL; }

bool CDssKeyURL::OnKeyPress() { return false; }

void CDssKeyURL::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

void CDssKeyURL::OnTaskActionCallback(NS_TA::CTaskAction*) {}
