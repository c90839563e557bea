#pragma once
// The XML browser's flat functions for the other libraries, the start-up and the XML-browser
// screens. Main thread only.
#include <string>

#include "XmlBrowserTypes.h"

// Icon types of the XML browser's default icons.
enum EXMLBrowserDefaultIconType : int {
    XB_ICON_FORWARD = 0,
    XB_ICON_DND = 1,
    XB_ICON_TEXT_MESSAGE = 2,
    XB_ICON_NOTE = 3,
    XB_ICON_WARNING = 4,
    XB_ICON_NONE = 5,
};

// The call logic's answers that the XML browser asks for, found at run time among the program's
// libraries (the call logic links the XML browser, so the XML browser does not link it); without
// them no call exists:
//   extern "C" bool xmlbrowserx_session_exist(void);         // talkLogic_SessionExist(false)
//   extern "C" bool xmlbrowserx_session_playing_ring(void);  // talkLogic_IsSessionPlayingRing()
constexpr char XMLBROWSERX_SESSION_EXIST[] = "xmlbrowserx_session_exist";
constexpr char XMLBROWSERX_SESSION_PLAYING_RING[] = "xmlbrowserx_session_playing_ring";
typedef bool (*xmlbrowserx_call_fn)(void);

// Registers the XML browser's handlers; once, at start-up.
void xmlbrowser_Init();
// Loads and shows the object at the URL when XML screens may be shown (false otherwise); with
// exitCurrent the current XML screens are closed first, and while no call exists the other
// screens return to idle.
bool xmlbrowser_Enter(const char* url, bool exitCurrent);
// Closes every XML screen.
void xmlbrowser_Exit();
// An action of the screens for a screen object; whether it was handled.
bool xmlbrowser_OnAction(int elementId, XB_ACTION_TYPE action, void* data);
// The record of the topmost screen object; false when there is none or XML screens may not be
// shown.
bool xmlbrowser_GetData(XMLLogicToUIData& data);
// Abandons every pending load; true.
bool xmlbrowser_CancelDownload();
// With false redraws the XML browser's window (a screen held back during a call appears); with
// true does nothing.
void xmlbrowser_HideXmlBrowser(bool hide);
// Parses nothing: whether XML screens may be shown.
bool xmlbrowser_ParseFile(const char* path);
// Nothing; false.
bool xmlbrowser_LinekeyCallOut(int key, bool flag);
// The XML browser keeps no default icon: setting one does nothing, and every type's is empty.
void xmlbrowser_SetDefaultIcon(EXMLBrowserDefaultIconType eType, const std::string& strPath);
std::string xmlbrowser_GetDefaultIcon(EXMLBrowserDefaultIconType eType);
