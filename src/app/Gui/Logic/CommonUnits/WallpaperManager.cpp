// The wallpapers and the check that the chosen one is listed.
#include "CommonUnitsLog.h"
#include "MediaFiles.h"
#include "knobstore.h"
#include "orvmsghandler.h"

namespace NS_CU {
namespace {

// Offers the wallpapers as a list of paths and makes sure that the configured one is in it. The
// media list in m_list holds the files, while the configuration stores the choice in a hidden form
// that is converted to a real path before it is compared or announced. Each load ends with that
// check, and a configuration message triggers either a reload or an announcement.
constexpr MediaListKind kWallpaperKind = {"wallpaper_file_list.xml", "RootWallpaper", "phone/resource/sysdata/wallpaper/",
                                          "phone/resource/vardata/wallpaper/", "data/userdata/wallpaper/"};
constexpr char kDefaultWallpaperFolder[] = "/phone/resource/sys-res/image/";
constexpr char kDefaultWallpaperName[] = "Default.jpg";
constexpr char kCurrentWallpaperKey[] = "CurrentWallpaper";

void NotifyWallpaperChanged(const std::string& realPath) {
    // The size counts the terminating zero: a path of 20 characters is sent as 21 bytes.
    OrvMsgHandler_NotifyAppEx(false, DISPLAY_WALLPAPER_CHANGED, 0, 0, static_cast<int>(realPath.size() + 1),
                              realPath.c_str());
}

std::string CurrentWallpaper() {
    std::string path = configParser_GetConfigString(kCurrentWallpaperKey);
    return CommonUnits_Hide2Real(path, PHFILE_TYPE_WALLPAPER);
}

}  // namespace

CInstanceHolder<CWallpaperManager> CWallpaperManager::m_pInst;

CWallpaperManager* CWallpaperManager::GetInstance() { return m_pInst.Get(); }

void CWallpaperManager::ReleaseInstance() { m_pInst.Release(); }

CWallpaperManager::CWallpaperManager()
    : m_list(kWallpaperKind), m_strDefault(MediaDefaultPath(kDefaultWallpaperFolder, kDefaultWallpaperName)) {}

void CWallpaperManager::MyInit() {
    if (m_list.LoadConfigureFile()) MyLoadWallpaperList();
}

bool CWallpaperManager::MyLoadWallpaperList() {
    const bool scanned = m_list.LoadList(m_strDefault);
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CWallpaperManager::MyLoadWallpaperList size = %d\n", m_list.Size());
    // The check needs the freshly loaded list, so it comes after the scan, and it also runs when
    // the scan failed.
    SynDefaultWallpaper();
    return scanned;
}

int CWallpaperManager::AddWallpaper(const std::string& path) { return m_list.Add(path, -1); }

// Returns 3 for an empty path and 1 for an unlisted one, otherwise the list's result. An unlisted
// path also prompts a check of the current choice.
int CWallpaperManager::RemoveWallpaper(const std::string& path) {
    if (path.empty()) return 3;
    if (!m_list.IsListed(path)) {
        SynDefaultWallpaper();
        return 1;
    }
    return m_list.Remove(path);
}

bool CWallpaperManager::IsCanRemove(const std::string& path) const {
    return path != m_strDefault && m_list.IsCanRemove(path);
}

bool CWallpaperManager::GetWallpaperList(WallPaperListData* list) const {
    if (list == nullptr) return false;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CWallpaperManager::GetWallpaperList: size = %d\n", m_list.Size());
    m_list.AppendPaths(list->m_listPath);
    return true;
}

std::string CWallpaperManager::GetWallpaperByIndex(int position) const { return m_list.PathAt(position); }

// Falls back to the default when the current wallpaper is not listed; a listed one is left alone.
void CWallpaperManager::SynDefaultWallpaper() {
    if (m_list.IsListed(CurrentWallpaper())) return;
    // The conversion works on a copy, because the notification below needs the default's real
    // path.
    std::string stored = m_strDefault;
    CommonUnits_Real2Hide(stored, PHFILE_TYPE_WALLPAPER);
    if (configParser_SetConfigString(kCurrentWallpaperKey, stored) != 0 && !stored.empty())
        NotifyWallpaperChanged(m_strDefault);
}

int CWallpaperManager::OnConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != COMMONUNITS_CONFIG_CHANGE || msg.wParam != ST_WALLPAPER) return 0;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CWallpaperManager::MyHandleConfigureMessage: MSG[%d] wParam[%d] lParam[%d]\n",
                    static_cast<int>(msg.message), static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    // A nonzero lParam asks for a rescan, with 1 for success. With zero only the current wallpaper
    // is announced, and the result is 0.
    if (msg.lParam != 0) return MyLoadWallpaperList() ? 1 : 0;
    NotifyWallpaperChanged(CurrentWallpaper());
    return 0;
}

}  // namespace NS_CU
