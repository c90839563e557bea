// Placeholders of the functions of the XML browser (see XmlBrowserStubs.h).
#include "XmlBrowserStubs.h"

namespace {

void placeholder_init() {}
void placeholder_set_default_icon(EXMLBrowserDefaultIconType, const std::string&) {}
void placeholder_hide(bool) {}

constexpr xmlbrowser_stub_hooks_t kPlaceholders = {placeholder_init, placeholder_set_default_icon, placeholder_hide};
xmlbrowser_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

xmlbrowser_stub_hooks_t* xmlbrowser_stub_hooks() { return &g_hooks; }
void xmlbrowser_stub_reset_hooks() { g_hooks = kPlaceholders; }

void xmlbrowser_Init() { g_hooks.init(); }
void xmlbrowser_SetDefaultIcon(EXMLBrowserDefaultIconType eType, const std::string& strPath) {
    g_hooks.set_default_icon(eType, strPath);
}
void xmlbrowser_HideXmlBrowser(bool hide) { g_hooks.hide_xml_browser(hide); }
