#pragma once
// Placeholders of the functions of the XML browser until the library is built: the XML browser is
// not built: nothing starts or redraws. Tests route them to recording doubles through
// xmlbrowser_stub_hooks().
#include "XmlBrowserInterface.h"

struct xmlbrowser_stub_hooks_t {
    void (*init)();
    void (*set_default_icon)(EXMLBrowserDefaultIconType eType, const std::string& strPath);
    void (*hide_xml_browser)(bool hide);
};

// The placeholders' table; xmlbrowser_stub_reset_hooks puts the placeholder forms back.
xmlbrowser_stub_hooks_t* xmlbrowser_stub_hooks();
void xmlbrowser_stub_reset_hooks();
