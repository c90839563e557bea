// The themes.
#include "MediaFiles.h"
#include "toolbelt.h"

namespace NS_CU {
namespace {

// Collects the theme directories under one folder and hands out their paths, as a whole list or by
// position. MyInit does the search, and the getters only read its result.
constexpr char kThemeFolder[] = "/phone/resource/theme/";
constexpr char kDefaultThemeName[] = "default";

}  // namespace

CInstanceHolder<CThemeManager> CThemeManager::m_pInst;

CThemeManager* CThemeManager::GetInstance() { return m_pInst.Get(); }

void CThemeManager::ReleaseInstance() { m_pInst.Release(); }

void CThemeManager::MyInit() { MyLoadThemeList(); }

bool CThemeManager::MyLoadThemeList() {
    m_strDefault = MediaDefaultPath(kThemeFolder, kDefaultThemeName);
    std::list<std::string> directories;
    if (!CommonAPI_FindDirectoryInDirectory(directories, kThemeFolder, true)) return false;
    for (const std::string& directory : directories) {
        if (directory.empty()) continue;
        // The default theme goes to the front, so it has position 0 whatever order the search
        // returned. This needs both paths to be written identically.
        if (directory == m_strDefault)
            m_listTheme.push_front(directory);
        else
            m_listTheme.push_back(directory);
    }
    return true;
}

bool CThemeManager::GetThemeList(ThemeListData* list) const {
    if (list == nullptr) return false;
    list->m_listPath.insert(list->m_listPath.end(), m_listTheme.begin(), m_listTheme.end());
    return true;
}

std::string CThemeManager::GetThemePathByIndex(int position) const {
    // With three themes, positions 0 to 2 are valid; -1 and 3 give an empty string.
    if (position < 0 || position >= static_cast<int>(m_listTheme.size())) return std::string();
    auto theme = m_listTheme.begin();
    std::advance(theme, position);
    return *theme;
}

}  // namespace NS_CU
