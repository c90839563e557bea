#pragma once
// The registrars of the phone application's fixed images: each hands the theme's image paths to
// one library, in the order of its table.

// Style images of the image cache (indexes 1, 2, 3, 6 to 9 and 14 to 16).
void RegisterStyleImages();
void RegisterSettingDefaultIcons();
void RegisterCallLogDefaultIcons();
void RegisterDirectoryDefaultIcons();
void RegisterCommonUnitsDefaultIcons();
void RegisterXmlBrowserDefaultIcons();
void RegisterMenuDefaultIcons();
