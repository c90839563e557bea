// The remote XML phone books (see ContactRemoteModel.h).
#include "ContactRemoteModel.h"

#include <new>

namespace NS_DIRECTORY {

CContactRemoteModel* CContactRemoteModel::m_pInst = nullptr;

CContactRemoteModel* CContactRemoteModel::GetInstance() {
    // A failed allocation gives null instead of an exception, so callers must test the result; the
    // next call tries again.
    if (m_pInst == nullptr) m_pInst = new (std::nothrow) CContactRemoteModel;
    return m_pInst;
}

void CContactRemoteModel::ReleaseInstance() {
    delete m_pInst;
    m_pInst = nullptr;
}

int CContactRemoteModel::ReloadConfigure() { return 1; }
bool CContactRemoteModel::IsRemoteContactConfigured() const { return false; }
std::string CContactRemoteModel::GetDisplayName() const { return std::string(); }
std::string CContactRemoteModel::GetConfiguredItemName(int) const { return std::string(); }
// The list is emptied without a null test, so the caller has to check the pointer first, as
// Directory_GetAllConfiguredItemName() does.
void CContactRemoteModel::GetConfiguredNames(std::list<std::string>* names) const { names->clear(); }

}  // namespace NS_DIRECTORY
