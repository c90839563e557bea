#pragma once
// The idle-screen logic: one controller; its operations are recorded in the stand-ins' journal
// (component "homestage") and change nothing else.

namespace NS_IDLESCREEN {

class CIdleScreenController {
public:
    static CIdleScreenController* GetInstance();

    void EnterMainMenu();
    // true switches to the next account, false to the previous one.
    void SwitchDefaultAccount(bool next);
    void ClearPopupFlag(int flag);

private:
    CIdleScreenController() = default;
};

}  // namespace NS_IDLESCREEN
