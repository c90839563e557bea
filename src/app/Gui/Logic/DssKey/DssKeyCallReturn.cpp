// The call-return key (see DssKeyCallReturn.h).
#include "DssKeyCallReturn.h"

#include "DssKeyTalkSeam.h"

// Passes a press to the call logic and reports it handled whatever comes of the call; without the
// call logic it is unhandled.
CDssKeyCallReturn::CDssKeyCallReturn() { m_eType = DT_CALLRETURN; }

bool CDssKeyCallReturn::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;
    talk->call_return();
    return true;
}

void CDssKeyCallReturn::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Call Return", false);
}
