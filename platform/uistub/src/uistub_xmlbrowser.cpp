// The XML-browser screens.
#include "uistub_xmlbrowser.h"

#include "uistub_internal.h"

// Records each XML-browser call with its arguments in the journal and does nothing more: no state
// changes here, so a message or a closed dialog can be seen only as its journal entry.
void XmlBrowserUI_UpdateWnd() { uistub_detail::record("XmlBrowserUI_UpdateWnd"); }

void XmlBrowserUI_ShowMessage(XB_TIP_TYPE tip, unsigned durationMs) {
    uistub_detail::record("XmlBrowserUI_ShowMessage",
                          {stubjournal::number("tip", tip), stubjournal::number("duration", durationMs)});
}

void XmlBrowserUI_DestroyMessage() { uistub_detail::record("XmlBrowserUI_DestroyMessage"); }

void XmlBrowserUI_ExitXBDlg(int elementId, bool all) {
    uistub_detail::record("XmlBrowserUI_ExitXBDlg",
                          {stubjournal::number("element", elementId), stubjournal::number("all", all)});
}
