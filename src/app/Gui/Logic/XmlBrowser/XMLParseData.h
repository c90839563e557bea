#pragma once
// The parse records of the XML objects: one data record per object kind with its attributes, its
// items and its softkeys. Lists hold owned item pointers in document order; a data record frees
// its items.
#include <string>

#include "VeskList.h"
#include "VeskVector.h"
#include "XmlBrowserTypes.h"

// ---- Items ----

struct SoftkeyParam {
    int32_t m_eType = XB_SOFTKEY_UNSET;
    std::string m_strLabel;
    std::string m_strURI;
};

struct MenuItem {
    std::string m_strPrompt;
    std::string m_strURI;
    std::string m_strDial;
    std::string m_strSelection;
};

struct DirMenuItem {
    std::string m_strPrompt;
    std::string m_strURI;  // the number to dial
};

struct InputField {
    int32_t m_eInputType = 1;  // 0 IP, 1 string, 2 number, 3 to 6 times and dates, 7 empty
    bool m_bPassword = false;
    bool m_bEditable = true;
    std::string m_strPrompt;
    std::string m_strParameter;
    std::string m_strSelection;
    std::string m_strDefault;
};

struct ExecuteItem {
    std::string m_strURI;
};

struct StatusItem {
    int32_t m_eSize = 1;
    int32_t m_eAlign = 0;
    int32_t m_eColor = 1;
    std::string m_strAccount;
    std::string m_strText;
    std::string m_strIconPath;
    std::string m_strSessionID;
};

// Load states of an image: 0 downloading, 1 compressing, 2 download failed, 3 compression failed,
// 4 ready.
struct ImageItem {
    int32_t m_eVerticalAlign = 1;
    int32_t m_eHorizontalAlign = 1;
    std::string m_strURL;
    std::string m_strLocalPath;
    bool m_bIsURL = true;
    int32_t m_eLoadState = 4;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};

// A digit key's URI of an image menu.
struct XURIItem {
    std::string m_strURI;
    std::string m_strKey;  // one character
};

// A line of a formatted text; alignment 4: not given.
struct LineData {
    int32_t m_eSize = 1;
    int32_t m_eAlign = 4;
    int32_t m_eColor = 1;
    std::string m_strText;
};

// One setting of a Configuration object; the line layouts keep a whole configuration line in the
// value.
struct ConfigItem {
    std::string m_strPath;
    std::string m_strSection;
    std::string m_strParameter;
    std::string m_strValue;
};

// ---- Data records ----

// The base of every kind's data record.
struct XBElementData {
    XBElementData() = default;
    XBElementData(const XBElementData&) = delete;
    XBElementData& operator=(const XBElementData&) = delete;
    virtual ~XBElementData() = default;
};

// Deletes what the list's pointers own and empties it.
template <class T>
void XBDeleteItems(VeskList<T*>& items) {
    for (auto* node = items.begin(); node != items.end(); node = node->next) delete node->value;
    items.clear();
}

using SoftkeyRows = VeskVector<SoftkeyParam>;

struct TextMenuAttr {
    int32_t m_nDefaultIndex = 0;  // the focused entry at the start
    int32_t m_eStyle = 0;
    bool m_bBeep = true;
    std::string m_strCancelAction;
    bool m_bWrapList = true;
    int32_t m_nTimeout = 45;
    bool m_bLockIn = false;
    bool m_bTitleWrap = true;
    std::string m_strTitle;
};

struct XBTextMenuData : XBElementData {
    ~XBTextMenuData() override { XBDeleteItems(m_listItem); }
    TextMenuAttr m_attr;
    VeskList<MenuItem*> m_listItem;
    SoftkeyRows m_vecSoftkey;
};

struct TextScreenAttr {
    bool m_bBeep = true;
    std::string m_strCancelAction;
    std::string m_strDoneAction;
    bool m_bWrapList = true;
    int32_t m_nTimeout = 45;
    bool m_bLockIn = false;
    bool m_bTitleWrap = true;
    std::string m_strTitle;
};

struct XBTextScreenData : XBElementData {
    TextScreenAttr m_attr;
    std::string m_strText;
    SoftkeyRows m_vecSoftkey;
};

struct FormattedTextAttr {
    bool m_bBeep = true;
    std::string m_strCancelAction;
    std::string m_strDoneAction;
    int32_t m_nTimeout = 45;
    bool m_bLockIn = false;
};

struct XBFormattedTextData : XBElementData {
    ~XBFormattedTextData() override {
        XBDeleteItems(m_listHeader);
        XBDeleteItems(m_listScroll);
        XBDeleteItems(m_listFooter);
    }
    FormattedTextAttr m_attr;
    VeskList<LineData*> m_listHeader;
    VeskList<LineData*> m_listScroll;
    VeskList<LineData*> m_listFooter;
    SoftkeyRows m_vecSoftkey;
};

struct InputAttr {
    int32_t m_nDefaultIndex = 0;  // the focused field at the start
    bool m_bBeep = true;
    std::string m_strCancelAction;
    int32_t m_nTimeout = 45;
    bool m_bLockIn = false;
    int32_t m_eInputType = 1;  // the fields' default
    bool m_bPassword = false;  // the fields' default
    int32_t m_eInputLanguage = 0;
    int32_t m_eDisplayMode = 0;
    bool m_bTitleWrap = true;
    std::string m_strTitle;
    std::string m_strURL;  // where the input is sent
};

struct XBInputData : XBElementData {
    ~XBInputData() override { XBDeleteItems(m_listField); }
    InputAttr m_attr;
    VeskList<InputField*> m_listField;
    SoftkeyRows m_vecSoftkey;
};

struct DirectoryAttr {
    int32_t m_nDefaultIndex = 0;
    std::string m_strNext;
    std::string m_strPrevious;
    bool m_bBeep = true;
    std::string m_strCancelAction;
    int32_t m_nTimeout = 45;
    bool m_bLockIn = false;
    bool m_bTitleWrap = true;
    std::string m_strTitle;
};

struct XBDirectoryData : XBElementData {
    ~XBDirectoryData() override { XBDeleteItems(m_listItem); }
    DirectoryAttr m_attr;
    VeskList<DirMenuItem*> m_listItem;
    SoftkeyRows m_vecSoftkey;
};

struct ImageAttr {
    bool m_bBeep = true;
    std::string m_strCancelAction;
    std::string m_strDoneAction;
    int32_t m_nTimeout = 45;
    bool m_bLockIn = false;
    int32_t m_eMode = 1;
};

struct XURIList {
    XURIList() = default;
    XURIList(const XURIList&) = delete;
    XURIList& operator=(const XURIList&) = delete;
    ~XURIList() { XBDeleteItems(m_listItem); }
    std::string m_strBase;
    VeskList<XURIItem*> m_listItem;
};

struct XBImageScreenData : XBElementData {
    ~XBImageScreenData() override { XBDeleteItems(m_listImage); }
    ImageAttr m_attr;
    VeskList<ImageItem*> m_listImage;
    XURIList m_uriList;
    SoftkeyRows m_vecSoftkey;
};

struct ExecuteAttr {
    bool m_bBeep = true;
};

struct XBExecuteData : XBElementData {
    ~XBExecuteData() override { XBDeleteItems(m_listItem); }
    ExecuteAttr m_attr;
    VeskList<ExecuteItem*> m_listItem;
};

struct StatusAttr {
    bool m_bBeep = true;
    bool m_bWrapList = true;
    int32_t m_nTimeout = 30;
    std::string m_strSessionID;
};

struct XBStatusData : XBElementData {
    ~XBStatusData() override { XBDeleteItems(m_listItem); }
    StatusAttr m_attr;
    VeskList<StatusItem*> m_listItem;
};

struct ConfigAttr {
    bool m_bBeep = true;
    int32_t m_nReserved = 0;
};

struct XBConfigData : XBElementData {
    ~XBConfigData() override { XBDeleteItems(m_listItem); }
    bool m_bSectionForm = false;  // the ini-item layout
    ConfigAttr m_attr;
    VeskList<ConfigItem*> m_listItem;
};

// The parse result: the kind (0 until the parse succeeded) and its data record.
struct XMLParseData {
    XMLParseData() = default;
    XMLParseData(const XMLParseData&) = delete;
    XMLParseData& operator=(const XMLParseData&) = delete;
    ~XMLParseData() { delete m_pData; }

    XML_ELEMENT_TYPE m_eType = XML_ELEMENT_NONE;
    XBElementData* m_pData = nullptr;
};

// Frees the data record with all its items, then the result itself; null is ignored.
void ReleaseParseData(XMLParseData* data);
