// The idle-screen controller's recorder.
#include "homestage.h"

#include "stubjournal.h"

namespace NS_IDLESCREEN {

// The constructor is private, so this is the one way to a controller; the instance is made at the
// first call and shared by its callers.
CIdleScreenController* CIdleScreenController::GetInstance() {
    static CIdleScreenController instance;
    return &instance;
}

void CIdleScreenController::EnterMainMenu() { stubjournal::record("homestage", "EnterMainMenu"); }

void CIdleScreenController::SwitchDefaultAccount(bool next) {
    // The direction is only journalled; no current account is tracked here.
    stubjournal::record("homestage", "SwitchDefaultAccount", {stubjournal::number("next", next)});
}

void CIdleScreenController::ClearPopupFlag(int flag) {
    stubjournal::record("homestage", "ClearPopupFlag", {stubjournal::number("flag", flag)});
}

}  // namespace NS_IDLESCREEN
