// The parse job and the object kinds other than Configuration (XMLParseConfig.cpp).
#include "XMLParseAction.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "XmlBrowserLog.h"
#include "orv_file.h"
#include "rootfs.h"
#include "toolbelt.h"

namespace {

// Turns an XML object file into the data of one screen object, as a background job. Exec loads the
// file, picks the kind from the end of a top-level node's name and hands that node to ParseData,
// which calls the matching Parse member. The members read through shared attribute and text
// helpers and set m_nError when they refuse for a specific reason; ParseData then frees the
// partial result. After success the result waits in m_pResult until TakeoutData hands it over, or
// the destructor frees it.
constexpr char kOwnPrefix[] = "TrelvikIPPhone";
constexpr int kMaxMenuItems = 30;
constexpr int kMaxExecuteItems = 30;
constexpr int kMaxStatusMessages = 10;
constexpr int kMaxInputFields = 999999;
constexpr size_t kMaxMenuTitle = 256;
constexpr size_t kMaxScreenText = 2000;
constexpr int kDefaultTimeout = 45;
constexpr int kStatusDefaultTimeout = 30;
constexpr int kStatusMaxTimeout = 3600;
constexpr int kEmptyInput = 7;
constexpr size_t kMaxImageName = 64;

// A word and its code.
struct Word {
    const char* word;
    int code;
};

// GetTypeByName takes the first entry that the node name ends with, so a word that is the tail of
// another must come later. "FormattedTextScreen" ends in "TextScreen"; with the two swapped,
// formatted objects would be read as plain text screens.
constexpr Word kKinds[] = {
    {"TextMenu", XML_ELEMENT_TEXT_MENU},       {"FormattedTextScreen", XML_ELEMENT_FORMATTED_TEXT_SCREEN},
    {"TextScreen", XML_ELEMENT_TEXT_SCREEN},   {"InputScreen", XML_ELEMENT_INPUT_SCREEN},
    {"Directory", XML_ELEMENT_DIRECTORY},      {"Execute", XML_ELEMENT_EXECUTE},
    {"Status", XML_ELEMENT_STATUS},            {"Configuration", XML_ELEMENT_CONFIGURATION},
    {"ImageMenu", XML_ELEMENT_IMAGE_MENU},     {"ImageScreen", XML_ELEMENT_IMAGE_SCREEN},
};
constexpr Word kMenuStyles[] = {{"none", 1}, {"radio", 2}};
constexpr Word kInputTypes[] = {{"IP", 0},     {"string", 1},  {"number", 2},  {"timeUS", 3},
                                {"timeInt", 4}, {"dateUS", 5}, {"dateInt", 6}, {"empty", kEmptyInput}};
constexpr Word kLanguages[] = {{"English", 0}, {"French", 1}, {"German", 2}, {"Italian", 3}, {"Spanish", 4}};
constexpr Word kDisplayModes[] = {{"condensed", 1}};
constexpr Word kImageModes[] = {{"fullscreen", 2}};
constexpr Word kVerticalAligns[] = {{"top", 0}, {"bottom", 2}};
constexpr Word kHorizontalAligns[] = {{"left", 0}, {"right", 2}};
constexpr Word kSizes[] = {{"small", 0}, {"double", 2}, {"large", 3}};
constexpr Word kAligns[] = {{"center", 1}, {"right", 2}};
constexpr Word kColors[] = {{"black", 1},       {"red", 2},         {"green", 3},       {"brown", 4},
                            {"blue", 5},        {"magenta", 6},     {"cyan", 7},        {"lightgray", 8},
                            {"darkgray", 9},    {"lightred", 10},   {"lightgreen", 11}, {"yellow", 12},
                            {"lightblue", 13},  {"lightmagenta", 14}, {"lightcyan", 15}};
// Softkey URIs; an empty URI is XB_SOFTKEY_NONE, any other XB_SOFTKEY_URI.
constexpr Word kSoftkeys[] = {{"SoftKey:Exit", XB_SOFTKEY_EXIT},
                              {"SoftKey:Select", XB_SOFTKEY_SELECT},
                              {"SoftKey:Dial", XB_SOFTKEY_DIAL},
                              {"SoftKey:Submit", XB_SOFTKEY_SUBMIT},
                              {"SoftKey:Previous", XB_SOFTKEY_PREVIOUS},
                              {"SoftKey:Next", XB_SOFTKEY_NEXT},
                              {"SoftKey:More", XB_SOFTKEY_MORE},
                              {"SoftKey:Dot", XB_SOFTKEY_DOT},
                              {"SoftKey:BackSpace", XB_SOFTKEY_BACKSPACE},
                              {"SoftKey:NextSpace", XB_SOFTKEY_NEXTSPACE},
                              {"SoftKey:ChangeMode", XB_SOFTKEY_CHANGEMODE},
                              {"", XB_SOFTKEY_NONE}};

struct IconFile {
    const char* word;
    const char* path;
};
constexpr IconFile kStatusIcons[] = {{"Forward", "/phone/resource/xml_pic/FWD-Icon.png"},
                                     {"DND", "/phone/resource/xml_pic/DND.png"},
                                     {"Message", "/phone/resource/xml_pic/TextMessage.png"},
                                     {"Note", "/phone/resource/xml_pic/note.png"},
                                     {"Warning", "/phone/resource/xml_pic/warning.png"}};

// The code of an exact word of the table; `other` for any other word.
template <size_t N>
int word_code(const Word (&table)[N], const std::string& text, int other) {
    // The comparison is exact, including case: "Radio" is not "radio" and yields the fallback.
    for (const Word& entry : table)
        if (text == entry.word) return entry.code;
    return other;
}

// The attribute read through a table: absent (or empty) keeps `target`, a word not in it gives
// `other`.
template <size_t N>
void read_word(pugi::xml_node node, const char* name, const Word (&table)[N], int other, int32_t& target) {
    std::string text;
    // Absent and unknown are different cases: an absent Size keeps the default of the item, while
    // Size="huge" is not in kSizes and sets 1, the fallback that read_look passes.
    if (CXMLParseAction::DetectAttr(node, name, text)) target = word_code(table, text, other);
}

// The leading decimal number of a text as atoi reads it (limited to the int range); 0 without one.
int leading_int(const std::string& text) {
    // The wider type lets a long number be limited instead of wrapped: "99999999999" becomes
    // INT_MAX. Text after the digits is ignored, so "12px" gives 12 and "px" gives 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// "yes" switches on, anything else off; absent: `absent`.
bool no_default(pugi::xml_node node, const char* name, bool absent = false) {
    // The `absent` argument lets an input field inherit the password switch of its screen while an
    // explicit value on the field still wins.
    std::string text;
    if (!CXMLParseAction::DetectAttr(node, name, text)) return absent;
    return text == "yes";
}

// Seconds; below 0 (and absent) 45.
int read_timeout(pugi::xml_node node) {
    std::string text;
    if (!CXMLParseAction::DetectAttr(node, "Timeout", text)) return kDefaultTimeout;
    // Text without a number counts as 0 and stays 0 here, unlike in a status object, where it
    // falls back to the default.
    const int seconds = leading_int(text);
    return seconds < 0 ? kDefaultTimeout : seconds;
}

// A status object's seconds: 0 to 3600, 0 only from "0"; anything else 30.
int read_status_timeout(pugi::xml_node node) {
    std::string text;
    if (!CXMLParseAction::DetectAttr(node, "Timeout", text)) return kStatusDefaultTimeout;
    const int seconds = leading_int(text);
    // Zero is also what leading_int returns for text without a number, so only the exact text "0"
    // is taken as a wanted zero. "abc" and "00" both give 30, as do "-5" and "3601", while "3600"
    // is kept.
    if (seconds == 0 && text != "0") return kStatusDefaultTimeout;
    return seconds < 0 || seconds > kStatusMaxTimeout ? kStatusDefaultTimeout : seconds;
}

// The 1-based defaultIndex as a 0-based index; absent 0.
int read_default_index(pugi::xml_node node) {
    std::string text;
    return CXMLParseAction::DetectAttr(node, "defaultIndex", text) ? leading_int(text) - 1 : 0;
}

// A focus index outside the entries: the fallback.
int32_t within(int32_t index, int count, int32_t fallback) { return index < 0 || index >= count ? fallback : index; }

std::string text_of(pugi::xml_node node, const char* child) {
    std::string text;
    CXMLParseAction::GetItemValue(node, child, text);
    return text;
}

// Characters (UTF-8 sequences) of a text, and its first `count` of them.
size_t utf8_length(const std::string& text) {
    size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so a character of several
    // bytes counts once through its first byte. "é" is two bytes, C3 A9, and adds 1.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}
std::string utf8_prefix(const std::string& text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Cuts in front of the first byte of character number `count` (from 0), so no UTF-8
        // sequence is split. For "aéb" and count 2, "a" and "é" raise `seen` to 2, and "b" at byte
        // 3 ends the prefix, leaving "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
    }
    return text;
}

// Title, with its wrap switch.
void read_title(pugi::xml_node root, bool& wrap, std::string& title) {
    // Without a Title the node is null; pugixml then returns empty values, so the title becomes
    // empty and wrap is on.
    const pugi::xml_node node = root.child("Title");
    wrap = CXMLParseAction::YesDefault(node, "wrap");
    title = node.child_value();
}

// A Line of a formatted text or the look of a status message.
void read_look(pugi::xml_node node, int32_t& size, int32_t& align, int32_t& color) {
    read_word(node, "Size", kSizes, 1, size);
    read_word(node, "Align", kAligns, 0, align);
    read_word(node, "Color", kColors, 0, color);
}

LineData* read_line(pugi::xml_node node) {
    auto* line = new LineData;
    read_look(node, line->m_eSize, line->m_eAlign, line->m_eColor);
    line->m_strText = node.child_value();
    return line;
}

// A null node gives false, which is what ends the sibling loops of ParseFormattedTextScreen.
bool is(pugi::xml_node node, const char* name) { return node && std::strcmp(node.name(), name) == 0; }

// Atomic because the paths are made inside parse jobs, which run in the background; two jobs must
// not draw the same number.
std::atomic<unsigned> g_image_number{0};

}  // namespace

CXMLParseAction::CXMLParseAction(const std::string& filePath)
    : CXMLBrowserAction(LOAD_OPT_PARSE), m_strFilePath(filePath) {}

CXMLParseAction::~CXMLParseAction() { ReleaseParseData(m_pResult); }

// Ownership moves to the caller. The member is cleared so that the destructor does not free the
// data a second time; a further call returns null.
XMLParseData* CXMLParseAction::TakeoutData() {
    XMLParseData* result = m_pResult;
    m_pResult = nullptr;
    return result;
}

bool CXMLParseAction::Exec() {
    m_nError = kNone;
    if (!ORV_MiscHelper::pathFileExist(m_strFilePath.c_str())) {
        m_nError = kFileMissing;
        return false;
    }
    try {
        pugi::xml_document document;
        // The phone's path is mapped to the host's before pugixml opens it. An empty mapping is
        // reported like a file that does not parse.
        const std::string host = rootfs::map(m_strFilePath);
        if (host.empty() || !document.load_file(host.c_str(), pugi::parse_default, pugi::encoding_auto)) {
            m_nError = kNotWellFormed;
            return false;
        }
        for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
            const XML_ELEMENT_TYPE type = GetTypeByName(node.name());
            // Top-level nodes whose names end in no known kind are passed over. The first known
            // one decides the outcome: if it is refused, later nodes are not tried.
            if (type == XML_ELEMENT_NONE) continue;
            // A foreign prefix is only logged. The object is parsed all the same, since the kind
            // depends on the end of the name alone.
            if (std::strncmp(node.name(), kOwnPrefix, sizeof kOwnPrefix - 1) != 0)
                XB_LOG(LOGSINK_WARNING, "Warning! Receive other provider object [%s]!\n", node.name());
            return ParseData(type, node);
        }
        m_nError = kNoObject;
        return false;
    } catch (const std::bad_alloc&) {
        ReleaseParseData(m_pResult);
        m_pResult = nullptr;
        m_nError = kNoMemory;
        return false;
    }
}

XML_ELEMENT_TYPE CXMLParseAction::GetTypeByName(const std::string& rootName) {
    for (const Word& kind : kKinds) {
        const size_t length = std::strlen(kind.word);
        // Compares only the tail, so any prefix is accepted, as in "XyzTextMenu", and so is the
        // bare word "TextMenu". The length test comes first because the subtraction would wrap for
        // a shorter name.
        if (rootName.size() >= length && rootName.compare(rootName.size() - length, length, kind.word) == 0)
            return static_cast<XML_ELEMENT_TYPE>(kind.code);
    }
    return XML_ELEMENT_NONE;
}

bool CXMLParseAction::ParseData(XML_ELEMENT_TYPE type, pugi::xml_node root) {
    if (!root) {
        m_nError = kNoObject;
        return false;
    }
    using Member = bool (CXMLParseAction::*)(pugi::xml_node);
    Member member = nullptr;
    switch (type) {
        case XML_ELEMENT_TEXT_MENU: member = &CXMLParseAction::ParseTextMenu; break;
        case XML_ELEMENT_TEXT_SCREEN: member = &CXMLParseAction::ParseTextScreen; break;
        case XML_ELEMENT_INPUT_SCREEN: member = &CXMLParseAction::ParseInputScreen; break;
        case XML_ELEMENT_DIRECTORY: member = &CXMLParseAction::ParseDirectory; break;
        case XML_ELEMENT_EXECUTE: member = &CXMLParseAction::ParseExecute; break;
        case XML_ELEMENT_STATUS: member = &CXMLParseAction::ParseStatus; break;
        case XML_ELEMENT_CONFIGURATION: member = &CXMLParseAction::ParseConfiguration; break;
        case XML_ELEMENT_IMAGE_MENU: member = &CXMLParseAction::ParseImageMenu; break;
        case XML_ELEMENT_IMAGE_SCREEN: member = &CXMLParseAction::ParseImageScreen; break;
        case XML_ELEMENT_FORMATTED_TEXT_SCREEN: member = &CXMLParseAction::ParseFormattedTextScreen; break;
        // XML_ELEMENT_NONE leaves the pointer null and is reported below as kNoObject.
        case XML_ELEMENT_NONE: break;
    }
    if (member == nullptr) {
        m_nError = kNoObject;
        return false;
    }
    ReleaseParseData(m_pResult);
    m_pResult = new XMLParseData;
    if ((this->*member)(root)) {
        // The type is written here and not in the members, because ParseImageMenu and
        // ParseImageScreen share one body and cannot tell which kind they were called for.
        m_pResult->m_eType = type;
        return true;
    }
    ReleaseParseData(m_pResult);
    // After a refusal TakeoutData returns null, so a half-filled object cannot reach the screens.
    m_pResult = nullptr;
    // Some refusals carry no reason of their own, such as an input screen with no usable field or
    // a formatted text without children. A reason set by the member is kept.
    if (m_nError == kNone) m_nError = kRejected;
    return false;
}

// ---- Reading helpers ----

bool CXMLParseAction::DetectAttr(pugi::xml_node node, const char* name, std::string& out) {
    // The output is overwritten in any case: an absent attribute leaves it empty, not unchanged.
    // An empty attribute counts as absent. Callers that pass a member directly rely on empty
    // meaning "not given".
    out = node.attribute(name).value();
    return !out.empty();
}

bool CXMLParseAction::YesDefault(pugi::xml_node node, const char* name) {
    std::string text;
    // Only the exact word "no" switches off; "No", "false" or "0" leave the switch on. This is the
    // reverse of no_default, which needs an exact "yes".
    return !DetectAttr(node, name, text) || text != "no";
}

bool CXMLParseAction::GetItemValue(pugi::xml_node node, const char* childName, std::string& out) {
    out = node.child(childName).child_value();
    // Tells whether the parent node exists, not whether the child was found. A missing child shows
    // only as empty text, which is what text_of passes on.
    return static_cast<bool>(node);
}

std::string CXMLParseAction::TrimString(const std::string& text) {
    // Only spaces are removed; tabs and line breaks stay. Once a first character is found,
    // find_last_not_of must find one too, so the length is at least 1.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string CXMLParseAction::GetIconPath(const std::string& word) {
    for (const IconFile& icon : kStatusIcons)
        if (word == icon.word) return icon.path;
    return "";
}

std::string CXMLParseAction::GetImagePathByURL(const std::string& url) {
    // Builds a local name from the URL's last path segment: the query goes first, as it may
    // contain slashes, then everything up to the last slash. "pics/my logo.png?size=a/b" becomes
    // "my logo.png" and then "my_logo.png"; as the fifth image it is stored as
    // "/tmp/XmlBrowserImage5_my_logo.png".
    std::string name = url.substr(0, url.find_first_of("?#"));
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // Keeps the first 64 bytes, so a long name can lose its extension. A character cut in half
    // does no harm, because the loop below replaces its remaining bytes with "_".
    if (name.size() > kMaxImageName) name.resize(kMaxImageName);
    for (char& c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    // The number keeps images with equal names apart. It precedes the name, so the path is usable
    // even when the URL ends in a slash and the name is empty.
    return "/tmp/XmlBrowserImage" + std::to_string(++g_image_number) + "_" + name;
}

// ---- The kinds ----

void CXMLParseAction::ParseSoftkey(pugi::xml_node root, SoftkeyRows& rows) {
    // The number of softkey positions. An index outside 1 to 6, or one without a number, drops
    // that softkey but not the object.
    constexpr int kRows = 6;
    for (pugi::xml_node softkey : root.children("SoftKey")) {
        std::string text;
        if (!DetectAttr(softkey, "index", text)) continue;
        const int index = leading_int(text);
        if (index < 1 || index > kRows) continue;
        while (rows.size() < index) rows.push_back(SoftkeyParam());
        // The rows are filled up to this index with defaults, so a softkey's place in the list is
        // its position: a lone index 4 gives four rows, the first three at their defaults. A later
        // softkey with the same index replaces the earlier one.
        SoftkeyParam& row = rows[index - 1];
        row.m_strLabel = text_of(softkey, "Label");
        row.m_strURI = text_of(softkey, "URI");
        row.m_eType = word_code(kSoftkeys, row.m_strURI, XB_SOFTKEY_URI);
    }
}

bool CXMLParseAction::ParseTextMenu(pugi::xml_node root) {
    auto* data = NewData<XBTextMenuData>();
    TextMenuAttr& attr = data->m_attr;
    attr.m_nDefaultIndex = read_default_index(root);
    read_word(root, "style", kMenuStyles, 0, attr.m_eStyle);
    attr.m_bBeep = YesDefault(root, "Beep");
    DetectAttr(root, "cancelAction", attr.m_strCancelAction);
    attr.m_bWrapList = YesDefault(root, "wrapList");
    attr.m_nTimeout = read_timeout(root);
    attr.m_bLockIn = no_default(root, "LockIn");
    read_title(root, attr.m_bTitleWrap, attr.m_strTitle);
    // An overlong title is shortened rather than refused, unlike overlong text in ParseTextScreen.
    // The limit counts characters, not bytes.
    if (utf8_length(attr.m_strTitle) > kMaxMenuTitle) attr.m_strTitle = utf8_prefix(attr.m_strTitle, kMaxMenuTitle);
    for (pugi::xml_node node : root.children("MenuItem")) {
        auto* item = new MenuItem{text_of(node, "Prompt"), text_of(node, "URI"), text_of(node, "Dial"),
                                  text_of(node, "Selection")};
        // An item without a prompt is dropped before it reaches the list, so it counts neither
        // towards the limit nor for the default index.
        if (item->m_strPrompt.empty()) {
            delete item;
            continue;
        }
        data->m_listItem.push_back(item);
        // Tested after the append: 30 items pass, and the 31st refuses the whole menu instead of
        // being cut off. The early return frees nothing itself; ParseData releases the result.
        if (data->m_listItem.size() > kMaxMenuItems) {
            m_nError = kOverLimit;
            return false;
        }
    }
    if (data->m_listItem.size() < 1) {
        m_nError = kNoObject;
        return false;
    }
    // Has to wait until the items are read, since the range depends on how many were kept. With 5
    // items, defaultIndex="9" was read as 8 and becomes 0, while "5" stays 4, the last item.
    attr.m_nDefaultIndex = within(attr.m_nDefaultIndex, data->m_listItem.size(), 0);
    ParseSoftkey(root, data->m_vecSoftkey);
    return true;
}

bool CXMLParseAction::ParseTextScreen(pugi::xml_node root) {
    auto* data = NewData<XBTextScreenData>();
    TextScreenAttr& attr = data->m_attr;
    attr.m_bBeep = YesDefault(root, "Beep");
    DetectAttr(root, "cancelAction", attr.m_strCancelAction);
    DetectAttr(root, "doneAction", attr.m_strDoneAction);
    attr.m_bWrapList = YesDefault(root, "wrapList");
    attr.m_nTimeout = read_timeout(root);
    attr.m_bLockIn = no_default(root, "LockIn");
    read_title(root, attr.m_bTitleWrap, attr.m_strTitle);
    const pugi::xml_node text = root.child("Text");
    // A missing Text and an empty one get different error codes, so the node is tested before its
    // value.
    if (!text) {
        m_nError = kRequiredMissing;
        return false;
    }
    data->m_strText = text.child_value();
    if (data->m_strText.empty()) {
        m_nError = kRequiredEmpty;
        return false;
    }
    // Exactly 2000 characters are still accepted; longer text refuses the object.
    if (utf8_length(data->m_strText) > kMaxScreenText) {
        m_nError = kOverLimit;
        return false;
    }
    ParseSoftkey(root, data->m_vecSoftkey);
    return true;
}

bool CXMLParseAction::ParseInputScreen(pugi::xml_node root) {
    auto* data = NewData<XBInputData>();
    InputAttr& attr = data->m_attr;
    attr.m_nDefaultIndex = read_default_index(root);
    read_word(root, "type", kInputTypes, 1, attr.m_eInputType);
    attr.m_bBeep = YesDefault(root, "Beep");
    DetectAttr(root, "cancelAction", attr.m_strCancelAction);
    attr.m_bPassword = no_default(root, "Password");
    attr.m_nTimeout = read_timeout(root);
    attr.m_bLockIn = no_default(root, "LockIn");
    read_word(root, "inputLanguage", kLanguages, 0, attr.m_eInputLanguage);
    read_word(root, "displayMode", kDisplayModes, 0, attr.m_eDisplayMode);
    read_title(root, attr.m_bTitleWrap, attr.m_strTitle);
    const pugi::xml_node url = root.child("URL");
    if (!url) {
        m_nError = kRequiredMissing;
        return false;
    }
    attr.m_strURL = CommonAPI_TrimString(url.child_value(), " \t\r\n", 3);
    if (attr.m_strURL.empty()) {
        m_nError = kRequiredEmpty;
        return false;
    }

    // Each InputField is one field; without any, the root itself is the only one.
    const auto read_field = [&](pugi::xml_node node) {
        auto* field = new InputField;
        // The field starts with the screen's type, and its own type attribute replaces it. An
        // unknown word on the field sets 1 ("string") and does not fall back to the screen's type.
        field->m_eInputType = attr.m_eInputType;
        read_word(node, "type", kInputTypes, 1, field->m_eInputType);
        field->m_bPassword = no_default(node, "password", attr.m_bPassword);
        field->m_bEditable = YesDefault(node, "editable");
        field->m_strPrompt = text_of(node, "Prompt");
        field->m_strParameter = text_of(node, "Parameter");
        field->m_strSelection = text_of(node, "Selection");
        field->m_strDefault = text_of(node, "Default");
        // A field without a Parameter is skipped, and true lets the loop go on; false is kept for
        // a list that has grown past its limit.
        if (field->m_strParameter.empty()) {
            delete field;
            return true;
        }
        data->m_listField.push_back(field);
        return data->m_listField.size() <= kMaxInputFields;
    };
    if (!root.child("InputField")) {
        // The result can be ignored, as a single field cannot pass the limit. The root has been
        // read as the screen already, so the field gets the same type and, without a "password"
        // attribute, the screen's password switch.
        read_field(root);
    } else {
        for (pugi::xml_node node : root.children("InputField")) {
            if (!read_field(node)) {
                m_nError = kOverLimit;
                return false;
            }
        }
    }
    int firstEntry = -1;
    int index = 0;
    for (auto* node = data->m_listField.begin(); node != data->m_listField.end(); node = node->next, ++index) {
        // Finds the first field that is not of type "empty". It serves as the proof that the
        // screen has something to enter and as the fallback for the default index.
        if (node->value->m_eInputType != kEmptyInput) {
            firstEntry = index;
            break;
        }
    }
    if (firstEntry < 0) return false;  // no field, or only "empty" ones
    // The fallback is not simply 0 here. With the fields "empty", "string" and "number",
    // defaultIndex="9" was read as 8, lies outside the three fields and becomes 1, the "string"
    // field.
    attr.m_nDefaultIndex = within(attr.m_nDefaultIndex, data->m_listField.size(), firstEntry);
    ParseSoftkey(root, data->m_vecSoftkey);
    return true;
}

// Follows the same rules as ParseTextMenu for prompts, the limit of 30 and the default index, but
// its items carry only a prompt and a URI, and the title is not shortened.
bool CXMLParseAction::ParseDirectory(pugi::xml_node root) {
    auto* data = NewData<XBDirectoryData>();
    DirectoryAttr& attr = data->m_attr;
    DetectAttr(root, "next", attr.m_strNext);
    DetectAttr(root, "previous", attr.m_strPrevious);
    attr.m_nDefaultIndex = read_default_index(root);
    attr.m_bBeep = YesDefault(root, "Beep");
    DetectAttr(root, "cancelAction", attr.m_strCancelAction);
    attr.m_nTimeout = read_timeout(root);
    attr.m_bLockIn = no_default(root, "LockIn");
    read_title(root, attr.m_bTitleWrap, attr.m_strTitle);
    for (pugi::xml_node node : root.children("MenuItem")) {
        auto* item = new DirMenuItem{text_of(node, "Prompt"), text_of(node, "URI")};
        if (item->m_strPrompt.empty()) {
            delete item;
            continue;
        }
        data->m_listItem.push_back(item);
        if (data->m_listItem.size() > kMaxMenuItems) {
            m_nError = kOverLimit;
            return false;
        }
    }
    if (data->m_listItem.size() < 1) {
        m_nError = kNoObject;
        return false;
    }
    attr.m_nDefaultIndex = within(attr.m_nDefaultIndex, data->m_listItem.size(), 0);
    ParseSoftkey(root, data->m_vecSoftkey);
    return true;
}

bool CXMLParseAction::ParseExecute(pugi::xml_node root) {
    auto* data = NewData<XBExecuteData>();
    data->m_attr.m_bBeep = YesDefault(root, "Beep");
    for (pugi::xml_node node : root.children("ExecuteItem")) {
        // The URI comes from an attribute, not from a child as in the menus. An item with an empty
        // URI is kept and counts towards the limit, and an object without items is accepted.
        data->m_listItem.push_back(new ExecuteItem{node.attribute("URI").value()});
        if (data->m_listItem.size() > kMaxExecuteItems) {
            m_nError = kOverLimit;
            return false;
        }
    }
    return true;
}

bool CXMLParseAction::ParseStatus(pugi::xml_node root) {
    auto* data = NewData<XBStatusData>();
    StatusAttr& attr = data->m_attr;
    attr.m_bBeep = YesDefault(root, "Beep");
    attr.m_bWrapList = YesDefault(root, "wrapList");
    attr.m_nTimeout = read_status_timeout(root);
    DetectAttr(root, "SessionID", attr.m_strSessionID);
    for (pugi::xml_node node : root.children("Message")) {
        const std::string text = TrimString(node.child_value());
        // A blank message is skipped and takes none of the ten places.
        if (text.empty()) continue;
        auto* item = new StatusItem;
        item->m_strText = text;
        read_look(node, item->m_eSize, item->m_eAlign, item->m_eColor);
        DetectAttr(node, "Account", item->m_strAccount);
        std::string icon;
        if (DetectAttr(node, "Icon", icon)) item->m_strIconPath = GetIconPath(icon);
        // Each message carries the session of its object, so it can still be matched to it once it
        // is handled apart from the object.
        item->m_strSessionID = attr.m_strSessionID;
        data->m_listItem.push_back(item);
        // Further messages are ignored and the first ten are kept, whereas a menu that is too long
        // is refused. An object without messages is accepted as well.
        if (data->m_listItem.size() == kMaxStatusMessages) break;
    }
    return true;
}

// Both kinds produce XBImageScreenData; they differ only in the type that ParseData writes
// afterwards.
bool CXMLParseAction::ParseImageMenu(pugi::xml_node root) { return ParseImageScreen(root); }

bool CXMLParseAction::ParseImageScreen(pugi::xml_node root) {
    auto* data = NewData<XBImageScreenData>();
    ImageAttr& attr = data->m_attr;
    DetectAttr(root, "cancelAction", attr.m_strCancelAction);
    DetectAttr(root, "doneAction", attr.m_strDoneAction);
    attr.m_bBeep = YesDefault(root, "Beep");
    attr.m_nTimeout = read_timeout(root);
    attr.m_bLockIn = no_default(root, "LockIn");
    read_word(root, "mode", kImageModes, 1, attr.m_eMode);
    const pugi::xml_node node = root.child("Image");
    if (!node) {
        m_nError = kRequiredMissing;
        return false;
    }
    auto* image = new ImageItem;
    data->m_listImage.push_back(image);
    // Only type="bin" marks the node's text as image data; an absent or unknown type is treated as
    // a URL.
    image->m_bIsURL = std::strcmp(node.attribute("type").value(), "bin") != 0;
    read_word(node, "verticalAlign", kVerticalAligns, 1, image->m_eVerticalAlign);
    read_word(node, "horizontalAlign", kHorizontalAligns, 1, image->m_eHorizontalAlign);
    std::string number;
    // Negative sizes become 0, and an absent attribute keeps the default of ImageItem.
    if (DetectAttr(node, "height", number)) image->m_nHeight = std::max(0, leading_int(number));
    if (DetectAttr(node, "width", number)) image->m_nWidth = std::max(0, leading_int(number));
    image->m_strURL = node.child_value();
    image->m_strLocalPath = GetImagePathByURL(image->m_strURL);

    // Without a URIList this is a null node: the base stays empty and the loop below does not run.
    const pugi::xml_node list = root.child("URIList");
    DetectAttr(list, "base", data->m_uriList.m_strBase);
    std::string used;
    for (pugi::xml_node uri : list.children("URI")) {
        const std::string key = uri.attribute("key").value();
        // A key must be a single phone key, and the first URI for a key wins, unlike softkeys,
        // where the last one does. The size test must come first, because strchr would also match
        // the terminating zero of an empty key.
        if (key.size() != 1 || std::strchr("0123456789*#", key[0]) == nullptr || used.find(key[0]) != std::string::npos)
            continue;
        used += key;
        data->m_uriList.m_listItem.push_back(new XURIItem{uri.child_value(), key});
    }
    ParseSoftkey(root, data->m_vecSoftkey);
    return true;
}

bool CXMLParseAction::ParseFormattedTextScreen(pugi::xml_node root) {
    auto* data = NewData<XBFormattedTextData>();
    FormattedTextAttr& attr = data->m_attr;
    DetectAttr(root, "cancelAction", attr.m_strCancelAction);
    DetectAttr(root, "doneAction", attr.m_strDoneAction);
    attr.m_bBeep = YesDefault(root, "Beep");
    attr.m_nTimeout = read_timeout(root);
    attr.m_bLockIn = no_default(root, "LockIn");
    pugi::xml_node node = root.first_child();
    // An object without children is refused with no code of its own, so ParseData reports
    // kRejected.
    if (!node) return false;
    // Header lines, then the Line children of each Scroll, then footer lines; reading stops at the
    // first child out of this order.
    for (; is(node, "Line"); node = node.next_sibling()) data->m_listHeader.push_back(read_line(node));
    // Line, Line, Scroll, Line gives two header lines, the lines of the Scroll and one footer
    // line. Without a Scroll the first loop takes all the leading lines and the footer stays
    // empty. Comments and blank text between the nodes do not end a run, since pugixml's default
    // parsing leaves them out of the tree.
    for (; is(node, "Scroll"); node = node.next_sibling())
        for (pugi::xml_node line = node.first_child(); is(line, "Line"); line = line.next_sibling())
            data->m_listScroll.push_back(read_line(line));
    for (; is(node, "Line"); node = node.next_sibling()) data->m_listFooter.push_back(read_line(node));
    // Looks through all children of the root again, so softkeys are found wherever they stand,
    // even where the reading above stopped. An object with softkeys alone is accepted with three
    // empty lists.
    ParseSoftkey(root, data->m_vecSoftkey);
    return true;
}
