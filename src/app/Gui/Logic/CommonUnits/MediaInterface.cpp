// The flat media functions, the default icons and the image type of a path.
#include <map>

#include "MediaFiles.h"

namespace {

// Offers plain functions over the five media managers for rings, wallpapers, photos, contact
// images and themes: each of these fetches a manager through a short helper and forwards to it, so
// the lists stay with the managers. Little is decided here: a null list gives false, and some
// positions are checked before the manager is asked. The default icon paths are the one piece of
// state kept here, in a process-wide map. The image type of a path is worked out from the text
// alone, without touching the file.
std::map<ECommonUnitsDefaultIconType, std::string>& DefaultIcons() {
    // A function-local static is built at the first call, so an icon can be set even while the
    // globals of other files are still being initialised.
    static std::map<ECommonUnitsDefaultIconType, std::string> icons;
    return icons;
}

NS_CU::CRingFileManager* Rings() { return NS_CU::CRingFileManager::GetInstance(); }
NS_CU::CWallpaperManager* Wallpapers() { return NS_CU::CWallpaperManager::GetInstance(); }
NS_CU::CPhotoFileManager* Photos() { return NS_CU::CPhotoFileManager::GetInstance(); }
NS_CU::CContactImageManager* ContactImages() { return NS_CU::CContactImageManager::GetInstance(); }
NS_CU::CThemeManager* Themes() { return NS_CU::CThemeManager::GetInstance(); }

}  // namespace

void CommonUnits_SetDefaultIcon(ECommonUnitsDefaultIconType eType, const std::string& strPath) {
    // A second call for the same type replaces the earlier path, and an empty path is stored like
    // any other.
    DefaultIcons()[eType] = strPath;
}

std::string CommonUnits_GetDefaultIcon(ECommonUnitsDefaultIconType eType) {
    // A lookup with find, unlike operator[], adds no entry for a type that was not set; such a
    // type reads the same as one set to an empty path.
    const auto found = DefaultIcons().find(eType);
    return found != DefaultIcons().end() ? found->second : std::string();
}

int CommonUnits_GetImageType(const std::string& path) {
    if (path.empty()) return 0;
    struct Family {
        const char* folder;
        int type;
    };
    // The folders carry no leading slash because they are searched for anywhere in the path, so
    // both relative and absolute paths match.
    static constexpr Family kFamilies[] = {
        {"phone/resource/sysdata/", 1}, {"phone/resource/vardata/", 2}, {"data/userdata/", 3}};
    // The first row found wins. For example "/phone/resource/vardata/wallpaper/a.png" fails the
    // first row, contains the second and gives 2.
    for (const Family& family : kFamilies)
        if (path.find(family.folder) != std::string::npos) return family.type;
    // Paths under "/phone/resource/default/" end here too, as they contain none of the three
    // folders.
    return 0;
}

std::string CommonUnits_GetDefaultRingPath() { return Rings()->GetDefaultRingFile(); }
// A negative position is not refused but selects the same ring as position 0.
void CommonUnits_SetDefaultRingPath(int position) { Rings()->SetDefaultRingFile(position < 0 ? 0 : position); }
// The position goes to the manager unchecked, as it does for themes; the wallpaper, photo and
// contact-image functions turn negative ones away first.
std::string CommonUnits_GetRingFileByIndex(int position) { return Rings()->GetRingByIndex(position); }
// The null test must stand first, since && then skips the manager. False therefore means either no
// list or a refusal by the manager.
bool CommonUnits_GetRingFileList(RingFileListData* list) { return list != nullptr && Rings()->GetRingList(list); }
bool CommonUnits_IsRingExist(const std::string& path) { return Rings()->IsRingExist(path); }
bool CommonUnits_IsRingCanRemove(const std::string& path) { return Rings()->IsCanRemove(path); }
int CommonUnits_RemoveRing(const std::string& path) { return Rings()->RemoveRingFile(path); }
int CommonUnits_AddRing(const std::string& path) { return Rings()->AddRingFile(path); }
std::string CommonUnits_GetDefaultRingFolder() { return Rings()->GetDefaultRingFolder(); }
std::string CommonUnits_GetUserUploadRingFolder() { return Rings()->GetUserUploadRingFolder(); }

std::string CommonUnits_GetDefaultWallpaper() { return Wallpapers()->GetDefaultWallpaper(); }
std::string CommonUnits_GetWallpaperByIndex(int position) {
    // An empty string is the answer for a negative position, and the manager is not even fetched.
    return position < 0 ? std::string() : Wallpapers()->GetWallpaperByIndex(position);
}
bool CommonUnits_GetWallpaperList(WallPaperListData* list) {
    return list != nullptr && Wallpapers()->GetWallpaperList(list);
}
bool CommonUnits_IsWallpaperCanRemove(const std::string& path) { return Wallpapers()->IsCanRemove(path); }
int CommonUnits_RemoveWallpaper(const std::string& path) { return Wallpapers()->RemoveWallpaper(path); }
int CommonUnits_AddWallpaper(const std::string& path) { return Wallpapers()->AddWallpaper(path); }

std::string CommonUnits_GetPhotoPathByIndex(int position) {
    return position < 0 ? std::string() : Photos()->GetPhotoByIndex(position);
}
bool CommonUnits_GetPhotoList(PhotoListData* list) { return list != nullptr && Photos()->GetPhotoList(list); }
int CommonUnits_RemovePhoto(const std::string& path) { return Photos()->RemovePhoto(path); }
int CommonUnits_AddPhoto(const std::string& path) { return Photos()->AddPhoto(path); }

std::string CommonUnits_GetDefaultContactImage() { return ContactImages()->GetDefaultImage(); }
std::string CommonUnits_GetImagePathByIndex(int position) {
    return position < 0 ? std::string() : ContactImages()->GetImagePathByIndex(position);
}
bool CommonUnits_GetContactImageList(ContactImageListData* list) {
    return list != nullptr && ContactImages()->GetImageList(list);
}
bool CommonUnits_IsContactImageExist(const std::string& path) { return ContactImages()->IsImageExist(path); }
bool CommonUnits_IsContactImageCanRemove(const std::string& path) { return ContactImages()->IsCanRemove(path); }
int CommonUnits_RemoveContactImage(const std::string& path) { return ContactImages()->RemoveImage(path); }
int CommonUnits_AddContactImage(const std::string& path) { return ContactImages()->AddImage(path); }

std::string CommonUnits_GetThemePathByIndex(int position) { return Themes()->GetThemePathByIndex(position); }
std::string CommonUnits_GetDefThemePath() { return Themes()->GetDefThemePath(); }
bool CommonUnits_GetThemeList(ThemeListData* list) { return list != nullptr && Themes()->GetThemeList(list); }

// The result is 0 whether or not the message was acted on, so a caller cannot learn from it if a
// manager was told.
int NS_CU::ProcessMediaConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != COMMONUNITS_CONFIG_CHANGE) return 0;
    // Only rings and wallpapers are passed on; a change of another kind falls through both tests.
    if (msg.wParam == ST_RINGFILE) Rings()->OnConfigChange(msg);
    if (msg.wParam == ST_WALLPAPER) Wallpapers()->OnConfigChange(msg);
    return 0;
}
