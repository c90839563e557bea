// The theme manager and the language helper.
#include "guikernel_theme.h"

#include <sys/stat.h>

#include "rootfs.h"
#include "stubjournal.h"

bool CThemeManager::LoadTheme(const QString& folder) {
    // Kept even when the folder is not found, so ThemeFolder and MappedPath use it after a false
    // result as well.
    folder_ = folder;
    struct stat info {};
    const bool found = rootfs_stat(folder.toStdString().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    stubjournal::record("guikernel", "CThemeManager::LoadTheme",
                        {stubjournal::text("folder", folder.toStdString()), stubjournal::number("found", found)});
    return found;
}

QString CThemeManager::MappedPath(const QString& relative) const {
    // Plain joining without a separator: "/t/" and "a.png" give "/t/a.png", so the folder needs
    // its final '/'.
    return QString::fromStdString(rootfs::map((folder_ + relative).toStdString()));
}

CThemeManager* GetThemeManager() {
    static CThemeManager manager;
    return &manager;
}

void CLanguageHelper::InitializeLangHelper(const char* language) {
    // Null is stored as the empty string, the same as before the first call.
    language_ = language ? language : "";
    stubjournal::record("guikernel", "CLanguageHelper::InitializeLangHelper",
                        {stubjournal::text("language", language_)});
}

CLanguageHelper* GetLanguageHelper() {
    static CLanguageHelper helper;
    return &helper;
}
