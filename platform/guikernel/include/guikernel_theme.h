#pragma once
// The theme and language helpers of the GUI kernel. Main thread only. Both record their calls in
// the stand-ins' journal (component "guikernel").
#include <QString>
#include <string>

// The theme: the folder the screens take their images from.
class CThemeManager {
public:
    // Makes the folder (a logical path ending in '/') the theme; whether it exists under the root.
    bool LoadTheme(const QString& folder);
    // The logical folder of the theme; empty before LoadTheme.
    QString ThemeFolder() const { return folder_; }
    // The host path of a file of the theme ("common/menu/menu_aa.png"), for Qt's image classes.
    QString MappedPath(const QString& relative) const;

private:
    QString folder_;
};

CThemeManager* GetThemeManager();

// The language of the screens' texts.
class CLanguageHelper {
public:
    void InitializeLangHelper(const char* language);
    // The language given to InitializeLangHelper; empty before.
    const std::string& CurrentLanguage() const { return language_; }

private:
    std::string language_;
};

CLanguageHelper* GetLanguageHelper();
