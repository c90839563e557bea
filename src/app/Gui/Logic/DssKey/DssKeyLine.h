#pragma once
// The line key: one account of the phone; its light follows the calls bound to it.
// Until its behaviour is built it reports its type and its label and value, calls no number, and
// a press does nothing; its line status comes from the placeholders (DssKeyStubs.h).
#include "DssKeyBindSession.h"
#include "ua/sipua_msg_ids.h"

class CDssKeyLine : public CDssKeyBindSession {
public:
    CDssKeyLine();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;

    // The account id the line key serves.
    int GetRealBindAccount() const;
    // Shows a line state on the key; 10 shows the line as used by a call.
    void UpdateLineStatus(LINE_STATE state);
    // Takes the account's label and state again.
    void UpdateLineInfo();
};
