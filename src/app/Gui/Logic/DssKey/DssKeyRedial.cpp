// The redial key (see DssKeyRedial.h).
#include "DssKeyRedial.h"

#include "uistub_screens.h"

namespace {

// The user interface's redial key.
constexpr int kRedialKeyCode = 0x1000038;

}  // namespace

CDssKeyRedial::CDssKeyRedial() { m_eType = DT_REDIAL; }

bool CDssKeyRedial::OnKeyPress() {
    inputHook_SendKey(kRedialKeyCode, true);
    return true;
}

void CDssKeyRedial::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Redial", false);
}
