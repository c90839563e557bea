// The directory shortcut list (see DirectoryShortcut.h).
#include "DirectoryShortcut.h"

#include <new>

namespace NS_DIRECTORY {

// Keeps a single shortcut list object, made by the first GetInstance. ReleaseInstance deletes it
// and clears the pointer, so a later GetInstance makes a new one.
CDirectoryShortcut* CDirectoryShortcut::m_pInst = nullptr;

CDirectoryShortcut* CDirectoryShortcut::GetInstance() {
    if (m_pInst == nullptr) m_pInst = new (std::nothrow) CDirectoryShortcut;
    return m_pInst;
}

void CDirectoryShortcut::ReleaseInstance() {
    delete m_pInst;
    m_pInst = nullptr;
}

void CDirectoryShortcut::ReloadShortcutList() {}

}  // namespace NS_DIRECTORY
