#pragma once
// Flat functions of the XML browser for the other libraries.
#include <string>

// Icon types of the XML browser's default icons.
enum EXMLBrowserDefaultIconType : int {
    XB_ICON_FORWARD = 0,
    XB_ICON_DND = 1,
    XB_ICON_TEXT_MESSAGE = 2,
    XB_ICON_NOTE = 3,
    XB_ICON_WARNING = 4,
    XB_ICON_NONE = 5,
};

// Registers the XML browser's handlers.
void xmlbrowser_Init();
// With false redraws the XML browser's window; with true does nothing.
void xmlbrowser_HideXmlBrowser(bool hide);
// Takes a default icon; the XML browser stores none.
void xmlbrowser_SetDefaultIcon(EXMLBrowserDefaultIconType eType, const std::string& strPath);
