// The directory's default icons, registered at start-up and read by the pages.
#include <map>

#include "DirectoryInterface.h"

namespace {

std::map<EDirectoryDefaultIconType, std::string>& Icons() {
    // Built at the first use, so an icon can be registered even while other static objects are
    // being initialised.
    static std::map<EDirectoryDefaultIconType, std::string> icons;
    return icons;
}

}  // namespace

void Directory_SetDefaultIcon(EDirectoryDefaultIconType eType, const std::string& strPath) { Icons()[eType] = strPath; }

std::string Directory_GetDefaultIcon(EDirectoryDefaultIconType eType) {
    // Uses find() because operator[] would add an empty entry for each unregistered icon that is
    // asked for.
    const auto found = Icons().find(eType);
    return found != Icons().end() ? found->second : std::string();
}

std::string Directory_GetGroupGeneralImage() { return Directory_GetDefaultIcon(DIRECTORY_ICON_GROUP); }
std::string Directory_GetContactGeneralImage() { return Directory_GetDefaultIcon(DIRECTORY_ICON_DEFAULT_PHOTO); }
