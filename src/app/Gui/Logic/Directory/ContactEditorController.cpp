// The contact editor facade.
#include "ContactEditorController.h"

namespace NS_DIRECTORY {

// Hands out one shared object, created on demand and deleted on release, whose add and update
// calls ignore their arguments and answer -1; a GetInstance after a release builds a fresh object.
CContactEditorController* CContactEditorController::m_pInst = nullptr;

CContactEditorController* CContactEditorController::GetInstance() {
    if (m_pInst == nullptr) m_pInst = new CContactEditorController;
    return m_pInst;
}

void CContactEditorController::ReleaseInstance() {
    delete m_pInst;
    m_pInst = nullptr;
}

int CContactEditorController::AddContact(const ContactGeneralItemData&) { return -1; }

int CContactEditorController::UpdateContactData(const std::string&, const ContactGeneralItemData&) { return -1; }

}  // namespace NS_DIRECTORY
