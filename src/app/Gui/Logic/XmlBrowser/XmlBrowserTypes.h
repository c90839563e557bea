#pragma once
// The values through which the XML browser, its screen objects and the outside XML-browser screens
// talk: object kinds, actions, softkey kinds and the record of the topmost screen object.
#include <cstdint>

// The kind of an XML object, chosen by its root element's name.
enum XML_ELEMENT_TYPE : int32_t {
    XML_ELEMENT_NONE = 0,
    XML_ELEMENT_TEXT_MENU = 1,
    XML_ELEMENT_TEXT_SCREEN = 2,
    XML_ELEMENT_INPUT_SCREEN = 3,
    XML_ELEMENT_DIRECTORY = 4,
    XML_ELEMENT_EXECUTE = 5,
    XML_ELEMENT_STATUS = 6,
    XML_ELEMENT_CONFIGURATION = 7,
    XML_ELEMENT_IMAGE_MENU = 8,
    XML_ELEMENT_IMAGE_SCREEN = 9,
    XML_ELEMENT_FORMATTED_TEXT_SCREEN = 10,
};

// What the screens ask of a screen object, and the finished loads of its images.
enum XB_ACTION_TYPE : int32_t {
    XB_ACTION_RESERVED_12 = 12,
    XB_ACTION_RESERVED_99 = 99,
    XB_ACTION_CLOSE = 100,
    XB_ACTION_SELECT = 101,
    XB_ACTION_URI = 102,
    XB_ACTION_DIAL = 103,
    XB_ACTION_DSSKEY = 104,
    XB_ACTION_PREVIOUS = 105,
    XB_ACTION_NEXT = 106,
    XB_ACTION_DIGIT = 107,
    XB_ACTION_EXIT = 109,  // leave the XML browser
    XB_ACTION_FOCUS = 110,
    XB_ACTION_OK = 111,
    XB_ACTION_DOWNLOAD_DONE = 112,
    XB_ACTION_COMPRESS = 113,
    XB_ACTION_COMPRESS_DONE = 114,
    XB_ACTION_ITEM_DIAL_1 = 117,
    XB_ACTION_ITEM_DIAL_2 = 118,
};

// The kind of a softkey, from its URI.
enum XB_SOFTKEY_TYPE : int32_t {
    XB_SOFTKEY_UNSET = 0,  // a row that no SoftKey element filled
    XB_SOFTKEY_EXIT = 1,
    XB_SOFTKEY_SELECT = 2,
    XB_SOFTKEY_DIAL = 3,
    XB_SOFTKEY_SUBMIT = 4,
    XB_SOFTKEY_PREVIOUS = 5,
    XB_SOFTKEY_NEXT = 6,
    XB_SOFTKEY_MORE = 7,
    XB_SOFTKEY_DOT = 8,
    XB_SOFTKEY_BACKSPACE = 9,
    XB_SOFTKEY_NEXTSPACE = 10,
    XB_SOFTKEY_CHANGEMODE = 11,
    XB_SOFTKEY_NONE = 12,  // an empty URI
    XB_SOFTKEY_URI = 13,   // any other URI, opened as a URI
};

// The topmost screen object as the screens read it: an element id of -1 asks for the top one and
// is replaced by its id; the data record is borrowed while the object lives.
struct XMLLogicToUIData {
    XML_ELEMENT_TYPE eType = XML_ELEMENT_NONE;
    int32_t nElementID = -1;
    void* pData = nullptr;
};
