// The key without a function (see DssKeyNA.h).
#include "DssKeyNA.h"

#include "DssKeyTalkSeam.h"

// Asks the call logic whether a session exists, counting a missing call logic as none, and passes
// no default label for display.
CDssKeyNA::CDssKeyNA() { m_eType = DT_NA; }

bool CDssKeyNA::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    return talk == nullptr || !talk->session_exist(false);
}

void CDssKeyNA::GetDataForUI(DssKeyLogicData* data, bool) { FillActionRecord(data, false, std::string(), false); }
