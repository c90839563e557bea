#pragma once
// The parse job: reads an XML object file into its parse records on a worker thread.
//
// The root element is the first top-level element whose name ends with a kind's name, tried in
// the order TextMenu, FormattedTextScreen, TextScreen, InputScreen, Directory, Execute, Status,
// Configuration, ImageMenu, ImageScreen; a root without the phone's own prefix is accepted after a
// warning. Item counts are limited (30 menu and directory entries and Execute items, 10 status
// messages kept, 1000 configuration items, 999999 input fields), and reading stops as soon as a
// limit is passed.
#include <pugixml.hpp>
#include <string>

#include "XMLBrowserAction.h"
#include "XMLParseData.h"

class CXMLParseAction : public CXMLBrowserAction {
public:
    enum Error {
        kNone = 0,
        kFileMissing = 1,
        kNotWellFormed = 2,
        kOverLimit = 3,
        kNoObject = 4,
        kRequiredMissing = 6,
        kRequiredEmpty = 7,
        kNoMemory = 8,
        kRejected = 9,
    };

    explicit CXMLParseAction(const std::string& filePath);
    ~CXMLParseAction() override;

    // Parses the file into the result; sets the error code. True on success.
    bool Exec() override;

    const std::string& GetFilePath() const { return m_strFilePath; }
    int GetErrorCode() const { return m_nError; }
    // Hands the result over (null without one); the job keeps none.
    XMLParseData* TakeoutData();

    // The kind whose name the root's name ends with; XML_ELEMENT_NONE for none.
    static XML_ELEMENT_TYPE GetTypeByName(const std::string& rootName);
    // Builds the result of one kind.
    bool ParseData(XML_ELEMENT_TYPE type, pugi::xml_node root);

    // ---- Reading helpers ----
    // The attribute's value; true when it is not empty.
    static bool DetectAttr(pugi::xml_node node, const char* name, std::string& out);
    // A switch that "no" turns off; any other value, and none, leave it on.
    static bool YesDefault(pugi::xml_node node, const char* name);
    // The text of the first child element of that name (empty without one); true when node exists.
    static bool GetItemValue(pugi::xml_node node, const char* childName, std::string& out);
    // Without the spaces (only ' ') at both ends.
    static std::string TrimString(const std::string& text);
    // The image file of a status icon word; empty for any other word.
    static std::string GetIconPath(const std::string& word);
    // The local file of an image URL: "/tmp/XmlBrowserImage<n>_<name>", n from a process-wide
    // counter, the name the URL's last path segment without query or fragment, other characters
    // than letters, digits, '.', '_' and '-' as '_', at most 64 of them.
    static std::string GetImagePathByURL(const std::string& url);

    // ---- Configuration layouts ----
    // Splits "<section>.<parameter>=<value>", each part without the spaces at its ends; false when
    // the '.' before the first '=' or the '=' is missing.
    static bool ScanConfig(std::string& section, std::string& parameter, std::string& value, const std::string& text);
    // The key-type number of a key-type name, -1 for any other name.
    static int TransformDsskeyType(const char* name);

private:
    bool ParseTextMenu(pugi::xml_node root);
    bool ParseTextScreen(pugi::xml_node root);
    bool ParseInputScreen(pugi::xml_node root);
    bool ParseDirectory(pugi::xml_node root);
    bool ParseExecute(pugi::xml_node root);
    bool ParseStatus(pugi::xml_node root);
    bool ParseConfiguration(pugi::xml_node root);
    bool ParseImageScreen(pugi::xml_node root);
    bool ParseImageMenu(pugi::xml_node root);
    bool ParseFormattedTextScreen(pugi::xml_node root);
    static void ParseSoftkey(pugi::xml_node root, SoftkeyRows& rows);

    // The Configuration layouts: ready lines, ini items, programmable-key settings.
    bool ParseConfigV7(XBConfigData* data, pugi::xml_node root);
    bool ParseConfigV1(XBConfigData* data, pugi::xml_node root);
    bool ParseConfigV2(XBConfigData* data, pugi::xml_node root);
    // One setting text of the programmable-key layout as a configuration line; false when dropped.
    static bool ConfigParser(ConfigItem* item, pugi::xml_node node, const std::string& config);

    // The result's new data record of the kind.
    template <class Data>
    Data* NewData() {
        auto* data = new Data;
        m_pResult->m_pData = data;
        return data;
    }

    std::string m_strFilePath;
    XMLParseData* m_pResult = nullptr;
    int m_nError = kNone;
};

// The new parameter name of an old programmable-key parameter name; empty for any other name.
const char* TransToM7Param(const std::string& name);
