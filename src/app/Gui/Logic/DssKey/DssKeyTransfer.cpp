// The transfer key (see DssKeyTransfer.h).
#include "DssKeyTransfer.h"

#include "DssKeyCallAction.h"
#include "DssKeyTalkSeam.h"

namespace {

constexpr int kTransferAction = 16;

}  // namespace

CDssKeyTransfer::CDssKeyTransfer() { m_eType = DT_TRANSFER; }

bool CDssKeyTransfer::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr || !talk->session_exist(false) || talk->focused_session() == nullptr) return false;
    if (!m_strValue.empty()) {
        // The focused call transfers to the value itself (then leaving the redraw asked for).
        bool redraw = true;
        if (talk->no_bind_key(talk->focused_session(), this, redraw) && redraw) {
            dsskey_after_press(true);
            return true;
        }
    }
    return dsskey_focused_action(kTransferAction);
}

void CDssKeyTransfer::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Transfer", true);
}
