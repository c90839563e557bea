#pragma once
// The XML-browser screens: the window of the topmost XML screen object, its tips and the closing of
// its windows. Main thread only; every call is recorded in the stand-ins' journal (component
// "uistub").

// The tips the XML browser shows; their texts and looks are the screens'.
enum XB_TIP_TYPE : int {
    XB_TIP_LOADING = 1,
    XB_TIP_DOWNLOAD_FAILED = 3,
    XB_TIP_PARSE_FAILED = 6,
    XB_TIP_NOT_HTTP = 8,
    XB_TIP_FILE_TOO_LARGE = 9,
    XB_TIP_FACTORY_RESET = 15,
    XB_TIP_REBOOT = 16,
};

// Redraws the XML browser's window from the topmost screen object ("XmlBrowserUI_UpdateWnd").
void XmlBrowserUI_UpdateWnd();
// Shows a tip for durationMs (0: until it is removed) ("XmlBrowserUI_ShowMessage", fields "tip",
// "duration"); removes the tip ("XmlBrowserUI_DestroyMessage").
void XmlBrowserUI_ShowMessage(XB_TIP_TYPE tip, unsigned durationMs);
void XmlBrowserUI_DestroyMessage();
// Closes the window of a screen object, or every XML-browser window with `all`
// ("XmlBrowserUI_ExitXBDlg", fields "element", "all").
void XmlBrowserUI_ExitXBDlg(int elementId, bool all);
