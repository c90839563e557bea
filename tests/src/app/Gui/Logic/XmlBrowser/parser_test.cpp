// The object parser over the fixture objects and generated limits: kinds, value words, defaults,
// items, softkeys, the Configuration layouts, the error codes, and the image files' paths. The
// fixture objects are also checked with xmllint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "XMLParseAction.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/env.h"

namespace {

using Records = std::unique_ptr<XMLParseData, void (*)(XMLParseData*)>;

// Runs the parse job on objects written to a file and checks the error code together with the
// records it hands out. Most cases are table rows of a text, the expected code and an optional
// look at the records; the loops parse each row and require records exactly when the code is 0.
// The texts come from fixture files or from small generators that place an item count just inside
// or just beyond a limit. The list helpers copy the phone's linked lists into vectors so that
// entries can be counted and indexed.
std::string object(const std::string& name) { return support::read_file(std::string(XML_OBJECTS) + "/" + name).value(); }

// `count` copies of the text, with "#" replaced by the copy's number.
std::string repeated(const std::string& text, int count) {
    // Counts from 1, so "p#" three times gives "p1p2p3". A text without "#" is simply repeated, as
    // the title test uses it.
    std::string all;
    for (int i = 1; i <= count; ++i) {
        std::string copy = text;
        // The search goes on one place after the replaced mark. The digits put in contain no "#",
        // so the loop comes to an end.
        for (size_t at = copy.find('#'); at != std::string::npos; at = copy.find('#', at + 1))
            copy.replace(at, 1, std::to_string(i));
        all += copy;
    }
    return all;
}

// A text menu with the given number of minimal items, to reach the limit of 30 from both sides.
std::string menu(int items) {
    return "<TrelvikIPPhoneTextMenu>" + repeated("<MenuItem><Prompt>p#</Prompt></MenuItem>", items) +
           "</TrelvikIPPhoneTextMenu>";
}

// Copies the pointers and not the entries: they still belong to the list and are valid only as
// long as the records are.
template <class T>
std::vector<T*> items(const VeskList<T*>& list) {
    std::vector<T*> all;
    for (auto* node = list.begin(); node != list.end(); node = node->next) all.push_back(node->value);
    return all;
}

// Data has to be the class that goes with the object's kind, since the cast gives null for any
// other. This is why tests of an uncertain kind assert m_eType first.
template <class Data>
const Data& data(const XMLParseData& records) {
    return *dynamic_cast<const Data*>(records.m_pData);
}

// One number for each softkey row in order; a row that no softkey filled shows as 0.
std::vector<int> kinds(const SoftkeyRows& rows) {
    std::vector<int> all;
    for (int i = 0; i < rows.size(); ++i) all.push_back(rows[i].m_eType);
    return all;
}

// The values in the order of the document, which is enough for the layouts that keep a whole line
// in one value.
std::vector<std::string> values(const XBConfigData& config) {
    std::vector<std::string> all;
    for (const ConfigItem* item : items(config.m_listItem)) all.push_back(item->m_strValue);
    return all;
}

// Gives the parse jobs a phone root of their own, in which one object file is rewritten for each
// case.
class ParserTest : public ::testing::Test {
protected:
    // Parses the text as the file of an object; the job's error code and its records.
    std::pair<int, Records> Parse(const std::string& text) {
        // The same name serves for each text, so a parse always reads what was written last.
        const std::string path = "/tmp/object.xml";
        root_.write(path, text);
        CXMLParseAction job(path);
        // Run directly and not on a worker, so the result is there when Exec returns. The error
        // code tells how it went, so the answer is not needed here.
        job.Exec();
        // TakeoutData hands the records over, so they outlive the job, and the pointer's deleter
        // gives them back through ReleaseParseData. After a failed parse the pointer is null and
        // nothing is released.
        return {job.GetErrorCode(), Records(job.TakeoutData(), ReleaseParseData)};
    }

    support::PhoneRoot root_;
};

// One row of the tables in the two layout tests below.
struct Case {
    const char* name;
    std::string text;
    // 0 for success. The rows use 2 for text that is not well-formed, 3 for too many items or
    // characters, 4 for no known root or a menu without items, 6 for a missing child, 7 for one
    // that is there but blank, and 9 for an object with no child it can use.
    int error;
    // Null where the code alone matters, as in the rows that fail.
    std::function<void(const XMLParseData&)> check;
};

TEST_F(ParserTest, ObjectsOfEveryKind) {
    const Case cases[] = {
        {"another maker's root ending in TextMenu", object("other_provider.xml"), 0,
         [](const XMLParseData& r) {
             // The end of the root's name decides the kind, so a different prefix still gives a
             // text menu.
             EXPECT_EQ(r.m_eType, XML_ELEMENT_TEXT_MENU);
             EXPECT_EQ(items(data<XBTextMenuData>(r).m_listItem).size(), 1u);
         }},
        {"text menu", object("text_menu.xml"), 0,
         [](const XMLParseData& r) {
             const XBTextMenuData& menu = data<XBTextMenuData>(r);
             EXPECT_EQ(menu.m_attr.m_nDefaultIndex, 0);  // 9 on three items
             EXPECT_EQ(menu.m_attr.m_eStyle, 2);
             EXPECT_FALSE(menu.m_attr.m_bBeep);
             EXPECT_EQ(menu.m_attr.m_nTimeout, 20);
             EXPECT_TRUE(menu.m_attr.m_bLockIn);
             EXPECT_FALSE(menu.m_attr.m_bTitleWrap);
             EXPECT_EQ(menu.m_attr.m_strTitle, "Services");
             EXPECT_EQ(menu.m_attr.m_strCancelAction, "http://127.0.0.1/cancel");
             const std::vector<MenuItem*> entries = items(menu.m_listItem);
             ASSERT_EQ(entries.size(), 3u);
             EXPECT_EQ(entries[0]->m_strSelection, "w1");
             EXPECT_EQ(entries[1]->m_strPrompt, "Reception");
             EXPECT_EQ(entries[1]->m_strDial, "100");
             EXPECT_EQ(entries[1]->m_strURI, "");
             // Index 0 and 7 are ignored; index 3 alone gives three rows.
             EXPECT_EQ(kinds(menu.m_vecSoftkey), (std::vector<int>{0, 0, XB_SOFTKEY_EXIT}));
             EXPECT_EQ(menu.m_vecSoftkey[2].m_strLabel, "Back");
         }},
        {"30 menu items", menu(30), 0, [](const XMLParseData& r) {
             // The highest number taken. One item more, in the next row, fails the whole object
             // with error 3 and does not just cut the list.
             EXPECT_EQ(items(data<XBTextMenuData>(r).m_listItem).size(), 30u);
         }},
        {"31 menu items", menu(31), 3, nullptr},
        {"a menu without items", "<TrelvikIPPhoneTextMenu><Title>t</Title></TrelvikIPPhoneTextMenu>", 4, nullptr},
        {"a long menu title is cut to 256 characters",
         "<TrelvikIPPhoneTextMenu><Title>" + repeated("\xC3\xA9", 300) + "</Title>" +
             "<MenuItem><Prompt>p</Prompt></MenuItem></TrelvikIPPhoneTextMenu>",
         0,
         [](const XMLParseData& r) {
             // The letter takes two bytes in UTF-8, so 256 characters are 512 bytes. A cut by
             // bytes would leave only 128 letters.
             EXPECT_EQ(data<XBTextMenuData>(r).m_attr.m_strTitle, repeated("\xC3\xA9", 256));
         }},
        {"text screen", object("text_screen.xml"), 0,
         [](const XMLParseData& r) {
             // Asserted before the records are cast, as the cast to the wrong class would give
             // null.
             ASSERT_EQ(r.m_eType, XML_ELEMENT_TEXT_SCREEN);
             const XBTextScreenData& screen = data<XBTextScreenData>(r);
             EXPECT_TRUE(screen.m_attr.m_bBeep);          // only "no" switches it off
             EXPECT_EQ(screen.m_attr.m_nTimeout, 45);     // -5
             // A bare "&" or "<" cannot stand in the text of a well-formed object, so this shows
             // that the escapes were resolved.
             EXPECT_EQ(screen.m_strText, "Line one & <two>");
             EXPECT_EQ(screen.m_attr.m_strDoneAction, "http://127.0.0.1/done");
             // The later softkey of index 2 wins; letter case makes a URI of "softkey:exit".
             EXPECT_EQ(kinds(screen.m_vecSoftkey), (std::vector<int>{XB_SOFTKEY_URI, XB_SOFTKEY_NONE}));
             EXPECT_EQ(screen.m_vecSoftkey[1].m_strLabel, "Again");
         }},
        {"text screen of 2000 characters", "<TrelvikIPPhoneTextScreen><Text>" + std::string(2000, 'x') +
                                               "</Text></TrelvikIPPhoneTextScreen>",
         0, nullptr},
        {"text screen of 2001 characters", "<TrelvikIPPhoneTextScreen><Text>" + std::string(2001, 'x') +
                                               "</Text></TrelvikIPPhoneTextScreen>",
         3, nullptr},
        {"text screen without text", "<TrelvikIPPhoneTextScreen><Title>t</Title></TrelvikIPPhoneTextScreen>", 6,
         nullptr},
        {"text screen with an empty text", "<TrelvikIPPhoneTextScreen><Text/></TrelvikIPPhoneTextScreen>", 7, nullptr},
        {"letters as time-out of a text screen",
         "<TrelvikIPPhoneTextScreen Timeout=\"abc\"><Text>t</Text></TrelvikIPPhoneTextScreen>", 0,
         [](const XMLParseData& r) { EXPECT_EQ(data<XBTextScreenData>(r).m_attr.m_nTimeout, 0); }},
        {"formatted text is not a text screen", object("formatted_text.xml"), 0,
         [](const XMLParseData& r) {
             // The name of this root ends in TextScreen as well, so the longer ending has to win
             // over that of the plain text screen.
             ASSERT_EQ(r.m_eType, XML_ELEMENT_FORMATTED_TEXT_SCREEN);
             const XBFormattedTextData& text = data<XBFormattedTextData>(r);
             EXPECT_EQ(text.m_attr.m_nTimeout, 0);
             const std::vector<LineData*> header = items(text.m_listHeader);
             const std::vector<LineData*> scroll = items(text.m_listScroll);
             const std::vector<LineData*> footer = items(text.m_listFooter);
             ASSERT_EQ(header.size(), 1u);
             // Size, alignment and colour are compared in one step, so a failure prints all three
             // together.
             EXPECT_EQ(std::vector<int>({header[0]->m_eSize, header[0]->m_eAlign, header[0]->m_eColor}),
                       (std::vector<int>{3, 1, 2}));
             ASSERT_EQ(scroll.size(), 3u);
             EXPECT_EQ(std::vector<int>({scroll[0]->m_eSize, scroll[0]->m_eAlign, scroll[0]->m_eColor}),
                       (std::vector<int>{1, 4, 1}));
             EXPECT_EQ(std::vector<int>({scroll[1]->m_eSize, scroll[1]->m_eColor}), (std::vector<int>{1, 0}));
             EXPECT_EQ(scroll[2]->m_strText, "Third");
             ASSERT_EQ(footer.size(), 2u);  // the Scroll after the footer ends the reading
             EXPECT_EQ(footer[1]->m_strText, "Footer two");
             EXPECT_EQ(text.m_vecSoftkey.size(), 1);
         }},
        {"formatted text without children", "<TrelvikIPPhoneFormattedTextScreen/>", 9, nullptr},
        {"input screen", object("input_screen.xml"), 0,
         [](const XMLParseData& r) {
             const XBInputData& input = data<XBInputData>(r);
             EXPECT_EQ(input.m_attr.m_strURL, "http://127.0.0.1/search?x=1");
             EXPECT_EQ(input.m_attr.m_eInputType, 2);
             EXPECT_TRUE(input.m_attr.m_bPassword);
             EXPECT_EQ(input.m_attr.m_eInputLanguage, 2);
             EXPECT_EQ(input.m_attr.m_eDisplayMode, 1);
             const std::vector<InputField*> fields = items(input.m_listField);
             ASSERT_EQ(fields.size(), 3u);  // the field without a parameter is dropped
             EXPECT_EQ(input.m_attr.m_nDefaultIndex, 1);  // beyond the last: the first that is not empty
             // A field's own type goes before the root's 2; the next field has none and takes the
             // root's.
             EXPECT_EQ(fields[0]->m_eInputType, 7);
             EXPECT_EQ(fields[1]->m_eInputType, 2);  // the root's type
             // The root asks for a password field, but the field's own setting can switch it off.
             // The last field sets nothing and keeps the root's.
             EXPECT_FALSE(fields[1]->m_bPassword);
             EXPECT_FALSE(fields[1]->m_bEditable);
             EXPECT_EQ(fields[1]->m_strDefault, "Ann");
             EXPECT_EQ(fields[2]->m_eInputType, 0);
             EXPECT_TRUE(fields[2]->m_bPassword);  // the root's Password
             EXPECT_EQ(fields[2]->m_strSelection, "s");
         }},
        {"single-field input screen",
         "<TrelvikIPPhoneInputScreen type=\"IP\"><URL>http://h/</URL><Prompt>Where</Prompt>"
         "<Parameter>ip</Parameter></TrelvikIPPhoneInputScreen>",
         0,
         [](const XMLParseData& r) {
             const std::vector<InputField*> fields = items(data<XBInputData>(r).m_listField);
             // Prompt and Parameter stand directly under the root here, without an InputField, and
             // still make one field.
             ASSERT_EQ(fields.size(), 1u);
             EXPECT_EQ(fields[0]->m_strParameter, "ip");
             // The root's type "IP" becomes 0 and passes to this field.
             EXPECT_EQ(fields[0]->m_eInputType, 0);
         }},
        {"input screen whose only field is empty", object("input_empty_only.xml"), 9, nullptr},
        {"input screen without a URL",
         "<TrelvikIPPhoneInputScreen><InputField><Parameter>p</Parameter></InputField></TrelvikIPPhoneInputScreen>", 6,
         nullptr},
        {"input screen with a blank URL", "<TrelvikIPPhoneInputScreen><URL> \t\r\n</URL></TrelvikIPPhoneInputScreen>", 7,
         nullptr},
        {"directory", object("directory.xml"), 0,
         [](const XMLParseData& r) {
             const XBDirectoryData& directory = data<XBDirectoryData>(r);
             EXPECT_EQ(directory.m_attr.m_strNext, "http://127.0.0.1/dir?page=2");
             EXPECT_EQ(directory.m_attr.m_nDefaultIndex, 0);  // 0 names no entry: the first
             ASSERT_EQ(items(directory.m_listItem).size(), 2u);
             EXPECT_EQ(items(directory.m_listItem)[1]->m_strURI, "202");
         }},
        {"execute", object("execute.xml"), 0,
         [](const XMLParseData& r) {
             const XBExecuteData& execute = data<XBExecuteData>(r);
             EXPECT_FALSE(execute.m_attr.m_bBeep);
             ASSERT_EQ(items(execute.m_listItem).size(), 2u);
             EXPECT_EQ(items(execute.m_listItem)[0]->m_strURI, "Led:LINE1=on");
             // An item with an empty URI stays in the list, while an input field without a
             // parameter is dropped.
             EXPECT_EQ(items(execute.m_listItem)[1]->m_strURI, "");
         }},
        {"31 execute items", "<TrelvikIPPhoneExecute>" + repeated("<ExecuteItem URI=\"u#\"/>", 31) +
                                 "</TrelvikIPPhoneExecute>",
         3, nullptr},
        {"status of 12 messages keeps 10", object("status.xml"), 0,
         [](const XMLParseData& r) {
             // The fallback differs by kind: letters give 0 on a text screen but 30 on a status.
             // The rows below show 30 for -5 and for 3601 too, while 0 is a valid value and is
             // kept.
             const XBStatusData& status = data<XBStatusData>(r);
             EXPECT_EQ(status.m_attr.m_nTimeout, 30);  // letters
             const std::vector<StatusItem*> messages = items(status.m_listItem);
             // Too many messages are cut off at the end, where a menu or an execute object with
             // too many items fails with error 3.
             ASSERT_EQ(messages.size(), 10u);
             EXPECT_EQ(messages[0]->m_strText, "one");
             EXPECT_EQ(messages[0]->m_strIconPath, "/phone/resource/xml_pic/DND.png");
             EXPECT_EQ(std::vector<int>({messages[0]->m_eSize, messages[0]->m_eAlign, messages[0]->m_eColor}),
                       (std::vector<int>{0, 2, 3}));
             EXPECT_EQ(messages[0]->m_strAccount, "1");
             EXPECT_EQ(messages[0]->m_strSessionID, "queue");
             EXPECT_EQ(messages[1]->m_strIconPath, "");  // Conference has no icon
             EXPECT_EQ(messages[9]->m_strText, "ten");
         }},
        {"negative time-out of a status", "<TrelvikIPPhoneStatus Timeout=\"-5\"/>", 0,
         [](const XMLParseData& r) { EXPECT_EQ(data<XBStatusData>(r).m_attr.m_nTimeout, 30); }},
        {"status time-out of 0", "<TrelvikIPPhoneStatus Timeout=\"0\"/>", 0,
         [](const XMLParseData& r) { EXPECT_EQ(data<XBStatusData>(r).m_attr.m_nTimeout, 0); }},
        {"status time-out above 3600", "<TrelvikIPPhoneStatus Timeout=\"3601\"/>", 0,
         [](const XMLParseData& r) { EXPECT_EQ(data<XBStatusData>(r).m_attr.m_nTimeout, 30); }},
        {"image menu", object("image_menu.xml"), 0,
         [](const XMLParseData& r) {
             ASSERT_EQ(r.m_eType, XML_ELEMENT_IMAGE_MENU);
             // An image menu has the same record class as an image screen, so only m_eType tells
             // the two apart.
             const XBImageScreenData& image = data<XBImageScreenData>(r);
             EXPECT_EQ(image.m_attr.m_eMode, 2);
             const std::vector<ImageItem*> images = items(image.m_listImage);
             ASSERT_EQ(images.size(), 1u);
             EXPECT_FALSE(images[0]->m_bIsURL);
             EXPECT_EQ(images[0]->m_eVerticalAlign, 0);
             EXPECT_EQ(images[0]->m_eHorizontalAlign, 2);
             EXPECT_EQ(images[0]->m_nHeight, 0);
             EXPECT_EQ(images[0]->m_nWidth, 120);
             EXPECT_EQ(images[0]->m_eLoadState, 4);
             // rfind with position 0 tests for a beginning. The number that follows differs from
             // path to path, so only the two ends are compared.
             EXPECT_EQ(images[0]->m_strLocalPath.rfind("/tmp/XmlBrowserImage", 0), 0u);
             // 8 is the length of "_map.png".
             EXPECT_EQ(images[0]->m_strLocalPath.substr(images[0]->m_strLocalPath.size() - 8), "_map.png");
             EXPECT_EQ(image.m_uriList.m_strBase, "http://127.0.0.1/menu/");
             const std::vector<XURIItem*> keys = items(image.m_uriList.m_listItem);
             ASSERT_EQ(keys.size(), 2u);  // the second 5, "55", a letter and no key are dropped
             // Key and URI are joined to check both at once. The first entry of a repeated key
             // wins here, while of two softkeys with one index the later wins.
             EXPECT_EQ(keys[0]->m_strKey + keys[0]->m_strURI, "5five.xml");
             EXPECT_EQ(keys[1]->m_strKey, "#");
         }},
        {"image screen without an image", "<TrelvikIPPhoneImageScreen><URIList/></TrelvikIPPhoneImageScreen>", 6,
         nullptr},
        {"not well-formed", object("broken.xml"), 2, nullptr},
        {"no object", "<?xml version=\"1.0\"?><!-- none --><PhoneBook/>", 4, nullptr},
    };
    for (const Case& c : cases) {
        // Names the row in the failure messages, which would otherwise all point to the same
        // lines.
        SCOPED_TRACE(c.name);
        auto [error, records] = Parse(c.text);
        EXPECT_EQ(error, c.error);
        // No records on failure and never a success without them: a caller may rely on either
        // sign.
        EXPECT_EQ(records != nullptr, c.error == 0);
        if (records && c.check) c.check(*records);
    }
    // This file is never written, so the job has nothing to open: Exec answers false and the code
    // is 1.
    CXMLParseAction missing("/tmp/none.xml");
    EXPECT_FALSE(missing.Exec());
    EXPECT_EQ(missing.GetErrorCode(), 1);
    // The XML browser's jobs run on the workers of request type 9.
    EXPECT_EQ(missing.GetRequestType(), 9);
    // Built only to be asked for its request type; the job is not run.
    EXPECT_EQ(CImageCompressAction("/tmp/none.png", CompressImgParam()).GetRequestType(), 9);
}

TEST_F(ParserTest, ConfigurationLayouts) {
    // The limit of 1000 holds for plain lines and for key settings alike: 1000 lines pass, and
    // 1001 of either form fail with error 3. An empty Item is accepted, but a root without any
    // child is not.
    const Case cases[] = {
        {"ready lines", object("config_lines.xml"), 0,
         [](const XMLParseData& r) {
             const XBConfigData& config = data<XBConfigData>(r);
             EXPECT_FALSE(config.m_bSectionForm);
             EXPECT_FALSE(config.m_attr.m_bBeep);
             // Each line is kept as it stands: the empty item stays as an empty value and the
             // leading blanks of the last one are not trimmed.
             EXPECT_EQ(values(config), (std::vector<std::string>{"account.1.label = Office", "", "  features.dnd = 1"}));
         }},
        {"ini items", object("config_ini.xml"), 0,
         [](const XMLParseData& r) {
             const XBConfigData& config = data<XBConfigData>(r);
             // In this form an item is split into path, section, parameter and value, where the
             // other layouts put a whole line into the value.
             EXPECT_TRUE(config.m_bSectionForm);
             EXPECT_TRUE(config.m_attr.m_bBeep);
             const std::vector<ConfigItem*> all = items(config.m_listItem);
             ASSERT_EQ(all.size(), 2u);  // empty texts stay
             // The four parts are joined with a bar, so one comparison shows which of them is
             // wrong.
             EXPECT_EQ(all[0]->m_strPath + "|" + all[0]->m_strSection + "|" + all[0]->m_strParameter + "|" +
                           all[0]->m_strValue,
                       "/config/user/user.ini|Features|DND|1");
         }},
        {"programmable-key settings", object("config_keys.xml"), 0,
         [](const XMLParseData& r) {
             // 16 and 14 are the numbers that BLF and Intercom turn into in the next test. A type
             // name that is not known, Foo, stays as text, and a parameter without a new name
             // leaves an empty part, as in "memorykey.1. = 3".
             EXPECT_EQ(values(data<XBConfigData>(r)),
                       (std::vector<std::string>{"linekey.2.type = 16", "memorykey.5.type = 14", "memorykey.5.type = Foo",
                                                 "memorykey.1. = 3", "expansion_module.2.key.3.value = 1001"}));
         }},
        {"no items", "<TrelvikIPPhoneConfiguration><Item/></TrelvikIPPhoneConfiguration>", 0, nullptr},
        {"1000 items", "<TrelvikIPPhoneConfiguration>" + repeated("<Item>k# = v</Item>", 1000) +
                           "</TrelvikIPPhoneConfiguration>",
         0, [](const XMLParseData& r) { EXPECT_EQ(values(data<XBConfigData>(r)).size(), 1000u); }},
        {"1001 items", "<TrelvikIPPhoneConfiguration>" + repeated("<Item>k# = v</Item>", 1001) +
                           "</TrelvikIPPhoneConfiguration>",
         3, nullptr},
        {"1001 key settings", "<TrelvikIPPhoneConfiguration><Path config=\"k\">" +
                                  repeated("<Item>memory#.Value = 1</Item>", 1001) + "</Path></TrelvikIPPhoneConfiguration>",
         3, nullptr},
        {"empty root", "<TrelvikIPPhoneConfiguration/>", 9, nullptr},
        {"unknown first child", "<TrelvikIPPhoneConfiguration><Setting/><Item>a = 1</Item></TrelvikIPPhoneConfiguration>",
         9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [error, records] = Parse(c.text);
        EXPECT_EQ(error, c.error);
        // An ASSERT, unlike in the test above, because the lines that follow read the records of
        // each successful row.
        ASSERT_EQ(records != nullptr, c.error == 0);
        if (!records) continue;
        // Checked for each row that parses, so the rows without a check of their own still have
        // their kind tested.
        EXPECT_EQ(records->m_eType, XML_ELEMENT_CONFIGURATION);
        if (c.check) c.check(*records);
    }
}

TEST_F(ParserTest, KeyTypeAndParameterNames) {
    // The names are matched with their letter case, so "blf" is unknown. Unknown names give -1
    // because 0 is already the type of "N/A".
    const std::pair<const char*, int> types[] = {{"N/A", 0},       {"Line", 15},   {"SpeedDial", 13}, {"BLF", 16},
                                                 {"BLFList", 39},  {"VoiceMail", 12}, {"PickUp", 9}, {"GroupPickUp", 23},
                                                 {"CallPark", 10}, {"Intercom", 14}, {"blf", -1},   {"", -1}};
    for (const auto& [name, type] : types) EXPECT_EQ(CXMLParseAction::TransformDsskeyType(name), type) << name;
    // Old parameter names and what they are called in the new settings; a name without a
    // counterpart gives an empty text, not null.
    const std::pair<const char*, const char*> names[] = {{"DKtype", "type"},          {"Line", "line"},
                                                         {"Value", "value"},          {"Label", "label"},
                                                         {"PickupValue", "pickup_value"}, {"Colour", ""}};
    for (const auto& [old, now] : names) EXPECT_STREQ(TransToM7Param(old), now) << old;
    std::string section, parameter, value;
    // The section ends at the dot and the parameter at the first "=", so the second "=" stays in
    // the value. The blanks around the three parts are trimmed.
    EXPECT_TRUE(CXMLParseAction::ScanConfig(section, parameter, value, " linekey2 . DKtype = a = b "));
    EXPECT_EQ(section + "|" + parameter + "|" + value, "linekey2|DKtype|a = b");
    // Without "=" there is no value to split off.
    EXPECT_FALSE(CXMLParseAction::ScanConfig(section, parameter, value, "no.mark"));
    // The dot has to come before the "=". Here it lies in the value, so there is no section.
    EXPECT_FALSE(CXMLParseAction::ScanConfig(section, parameter, value, "key = a.b"));
}

TEST_F(ParserTest, ImageFilesNeverNameAnotherFileOfTmp) {
    // Other files of /tmp whose names a URL below repeats; a path without the prefix and number
    // would meet one of them.
    for (const char* taken : {"/tmp/imageScale.out", "/tmp/xml_browser_config.cfg", "/tmp/XmlBrowserFile.xml"})
        root_.write(taken, "kept");
    // The name is what follows the last slash once query and fragment are cut off, so the slash in
    // "?size=/big#top" does not count. The blank, ";", "$" and the brackets each become "_", which
    // turns "a b;c$(x).png" into "a_b_c__x_.png". 64 characters are kept, so the name of 100
    // letters also loses its ".png".
    const struct {
        std::string url;
        std::string name;  // after "/tmp/XmlBrowserImage<n>_"
    } cases[] = {
        {"http://127.0.0.1/x/imageScale.out", "imageScale.out"},
        {"http://127.0.0.1/xml_browser_config.cfg", "xml_browser_config.cfg"},
        {"XmlBrowserFile.xml", "XmlBrowserFile.xml"},
        {"http://127.0.0.1/p/map.png?size=/big#top", "map.png"},
        {"http://127.0.0.1/a b;c$(x).png", "a_b_c__x_.png"},
        {"http://127.0.0.1/../..", ".."},
        {"http://127.0.0.1/dir/", ""},
        {"http://127.0.0.1/" + std::string(100, 'n') + ".png", std::string(64, 'n')},
    };
    // Filled across all rows, so a path may not come back for another URL either.
    std::set<std::string> paths;
    for (const auto& c : cases) {
        for (int twice = 0; twice < 2; ++twice) {
            const std::string path = CXMLParseAction::GetImagePathByURL(c.url);
            // The prefix and the number contain no "_", so the first one ends the number even when
            // the name has its own, as xml_browser_config.cfg does.
            const size_t cut = path.find('_');
            ASSERT_NE(cut, std::string::npos) << path;
            // 20 is the length of "/tmp/XmlBrowserImage".
            EXPECT_EQ(path.substr(0, 20), "/tmp/XmlBrowserImage") << c.url;
            // Behind the prefix even ".." is only the end of a file name and no step to another
            // directory.
            EXPECT_EQ(path.substr(cut + 1), c.name) << c.url;
            EXPECT_FALSE(root_.exists(path)) << path;
            EXPECT_TRUE(paths.insert(path).second) << path;  // two images of one URL differ
        }
    }
}

// A second parser reads the fixtures, so a test above cannot pass or fail merely because an object
// was spoilt by an edit.
TEST(ParserFixtureTest, TheFixtureObjectsAreWellFormedExceptTheBrokenOne) {
    // command -v ends with status 0 only if the shell finds the program.
    SUPPORT_REQUIRE(std::system("command -v xmllint >/dev/null 2>&1") == 0, "xmllint (libxml2-utils) is not installed");
    for (const char* name : {"text_menu.xml", "other_provider.xml", "text_screen.xml", "formatted_text.xml",
                             "input_screen.xml", "input_empty_only.xml", "directory.xml", "execute.xml", "status.xml",
                             "image_menu.xml", "config_lines.xml", "config_ini.xml", "config_keys.xml", "broken.xml"}) {
        // The messages are thrown away, since broken.xml is meant to produce some.
        const std::string command = std::string("xmllint --noout ") + XML_OBJECTS + "/" + name + " 2>/dev/null";
        // xmllint ends with 0 for a well-formed file. Both sides are true for the 13 good objects
        // and both false for broken.xml, so a broken object that became well-formed would be
        // noticed too.
        EXPECT_EQ(std::system(command.c_str()) == 0, std::string(name) != "broken.xml") << name;
    }
}

}  // namespace
