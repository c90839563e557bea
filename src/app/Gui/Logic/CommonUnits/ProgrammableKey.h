#pragma once
// The idle screen's programmable keys: the four soft keys and ten fixed keys (with a fifteenth
// record for redial that no key selects) as "/config/data/programkey.xml" assigns them, read once
// when the manager is created. The manager answers which text a soft key shows and which action
// name a key carries, and performs a key's function when the user presses it on the idle screen.
// Main thread only.
#include <array>
#include <iterator>
#include <string>

#include "DssKeyTypes.h"

namespace NS_CU {

// One key's assignment; a new record has type and line -1 and empty texts.
struct ProgrammableKey {
    int m_nDssKeyType = -1;
    int m_nLine = -1;           // account, group or list index, or the History key's switch
    std::string m_strLabel;     // the user's label (soft keys only)
    std::string m_strValue;     // number, pickup target, URL or prefix
    std::string m_strAction;    // the action name of the type
    std::string m_strExtension; // the Meet-Me key's DTMF digits
};

class CProgrammableKeyManager {
public:
    static constexpr int kKeyCount = 15;

    // The manager, created with fifteen reset records and the key file read at the first call.
    static CProgrammableKeyManager* GetInstance();
    // Deletes the manager; the next GetInstance reads the file again.
    static void ReleaseInstance();

    // Reads the key file into the records; false when it cannot be parsed or has no "programkey"
    // root (the records stay reset).
    bool LoadProgramablekeysInfo();
    // The record of the key code's slot; null for a code that selects none.
    ProgrammableKey* GetProgramableKeyInfo(int keyCode);
    // The action name of a type; false (the text untouched) for a type without one.
    static bool GetTypeAction(DssKey_Type type, std::string& action);
    // The key's display text, its action and whether the text comes from the type rather than the
    // label; false (outputs untouched) for a code without a slot, false with the display text
    // untouched for a type without a soft-key text.
    bool GetSoftkeyInfo(int keyCode, std::string& display, std::string& action, bool& fromType);
    // Performs the key's function; its result (0 for a code without a slot).
    int ProcessProgramableKey(int keyCode);

private:
    CProgrammableKeyManager() = default;
    bool MyInit();

    std::array<ProgrammableKey, kKeyCount> m_keys;
    static CProgrammableKeyManager* m_pManager;
};

}  // namespace NS_CU
