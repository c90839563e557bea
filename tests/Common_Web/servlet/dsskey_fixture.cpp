// The programmable-key model's test root (see dsskey_fixture.h).
#include "dsskey_fixture.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <sstream>

#include <pugixml.hpp>

#include "knobstore.h"
#include "orv_profile.h"
#include "support/env.h"
#include "support/outside_checks.h"
#include "support/files.h"

namespace servlettest {
namespace {

// Supplies the programmable-key tests with a prepared file tree, readable copies of keys and
// lists, and the phone messages a change has caused. Tests call the model through the fixture and
// compare its results with the XML and INI files, which are read here independently of the model.
// Files that cannot be read mostly give empty or "(none)" values, so the comparison in the test is
// what fails. Two counters, marker_ and seen_, are kept between calls so that ConfigChanges
// returns just the messages that are new.
constexpr MSGID kConfigChange = 0x10007;
constexpr MSGID kMarker = 0x7fff0160;  // the test's own, posted after what it waits for

// first is the number carried by the file's first item: with first 1, number 3 takes two steps.
// Past the end the result is an empty node, which callers must test.
pugi::xml_node NthItem(pugi::xml_document& doc, const char* root, int number, int first) {
    pugi::xml_node item = doc.child(root).child("item");
    for (int n = first; n < number && item; ++n) item = item.next_sibling("item");
    return item;
}

}  // namespace

// GoogleTest finds this overload by the argument's namespace and uses it in failure messages.
void PrintTo(const Change& change, std::ostream* out) {
    *out << "(" << change.area << ", " << change.lparam << ", [";
    // The unsigned type keeps bytes above 127 from printing as negative numbers, and the cast
    // prints numbers, not characters.
    for (unsigned char byte : change.extra) *out << " " << static_cast<int>(byte);
    *out << " ])";
}

// One byte per key number and a closing zero byte that counts in the length: {1, 2} gives the
// three bytes 1, 2, 0. Numbers have to fit into one byte.
std::string KeyList(std::initializer_list<int> numbers) {
    std::string list;
    for (int number : numbers) list += static_cast<char>(number);
    return list + '\0';
}

// The fields are compared as text, so a line "02" is not equal to "2".
bool KeyText::operator==(const KeyText& other) const {
    return type == other.type && value == other.value && line == other.line && label == other.label &&
           extension == other.extension;
}

void PrintTo(const KeyText& key, std::ostream* out) {
    *out << "{" << key.type << ", \"" << key.value << "\", " << key.line << ", \"" << key.label << "\", \""
         << key.extension << "\"}";
}

std::vector<int> Values(const VeskList<int>& list) {
    std::vector<int> values;
    for (auto* node = list.begin(); node != list.end(); node = node->next) values.push_back(node->value);
    return values;
}

// Gives one comparable text in list order, such as "1=A,2=B", and an empty text for an empty list.
std::string Choices(const VeskList<KeyValue>& list) {
    std::string text;
    for (auto* node = list.begin(); node != list.end(); node = node->next)
        text += (text.empty() ? "" : ",") + std::to_string(node->value.key) + "=" + node->value.value;
    return text;
}

// The reference points into the list, so a test can change the key in place, as long as the list
// lives.
DssKey& Key(VeskList<DssKey>& keys, int number) {
    for (auto* node = keys.begin(); node != keys.end(); node = node->next)
        if (node->value.index == number) return node->value;
    // A fatal assertion needs a function returning void, so the failure is recorded and the test
    // goes on with a stand-alone key. That key is static to keep the reference valid, and is
    // shared by later misses.
    ADD_FAILURE() << "no key " << number;
    static DssKey none;
    return none;
}

// A missing fixture file yields a marker text and not an error, so it shows up in whatever reads
// that text.
std::string Fixture(const std::string& name) {
    return support::read_file(std::string(DSSKEY_FIXTURES) + "/" + name).value_or("(missing fixture)");
}

// Used by the model fixture and by the browser test, so both start from the same keys.
void WriteKeyFiles(const support::PhoneRoot& root) {
    const struct {
        const char* fixture;
        const char* logical;
    } files[] = {
        {"linekey.xml", "/config/data/linekey.xml"},
        {"programkey.xml", "/config/data/programkey.xml"},
        {"expkey0.xml", "/config/data/expkey0.xml"},
        {"factory-programkey.xml", "/phone/factory/data/programkey.xml"},
        {"ziRazod.ini", "/config/user/ziRazod.ini"},
        {"ExtPavo_00000000000001.cfg", "/config/user/ExtPavo_00000000000001.cfg"},
        {"remote_phonebook_list.xml", "/config/data/remote_phonebook_list.xml"},
        {"contact_group_list.xml", "/config/data/contact_group_list.xml"},
    };
    for (const auto& file : files) root.write(file.logical, Fixture(file.fixture));
}

// model_ already exists when this body runs, so the files and the setting are in place for its
// later calls, not for its construction.
DssKeyModelFixture::DssKeyModelFixture() {
    WriteKeyFiles(root);
    configParser_SetConfigString("BSFTActive", "1");
}

std::vector<int> DssKeyModelFixture::Types(DSSK_MODEL_TYPE model) {
    VeskList<DssKey_Type> list;
    EXPECT_TRUE(model_.GetDKtypeList(&list, model));
    return Values(list);
}

// The position in the result is the parameter number, 0 to 3. An entry is true when the model both
// supports the parameter and enables it for this type and key; EnableParamer is not asked about an
// unsupported one.
std::vector<bool> DssKeyModelFixture::Has(DSSK_MODEL_TYPE model, int type, int index) {
    std::vector<bool> has;
    for (int para = 0; para <= 3; ++para)
        has.push_back(model_.CheckSupportParamer(Para(para), model) &&
                      model_.EnableParamer(Para(para), model, type, index));
    return has;
}

bool DssKeyModelFixture::ReadPage(DSSK_MODEL_TYPE model, int page, VeskList<DssKey>& keys) {
    Key_Display display;
    // Has to come first, as GetDsskeyList reads the keys that display names. For DSSK_EXP the page
    // is also the last argument; other models pass 1.
    model_.GetKeyIndexList(&display, model, page);
    return model_.GetDsskeyList(&keys, model, &display, model == DSSK_EXP ? page : 1);
}

KeyText DssKeyModelFixture::FileKey(const std::string& file, const char* rootName, int number, int first) const {
    pugi::xml_document doc;
    doc.load_file(root.path(file).c_str());
    const pugi::xml_node item = NthItem(doc, rootName, number, first);
    // Tells a key that is not in the file from one whose attributes are empty, since a missing
    // attribute also reads as "".
    if (!item) return {"(none)", "", "", "", ""};
    const pugi::xml_node data = item.child("itemdata");
    return {item.attribute("type").value(), data.attribute("value").value(), data.attribute("line").value(),
            data.attribute("label").value(), data.attribute("extension").value()};
}

void DssKeyModelFixture::SetFileKey(const std::string& file, const char* rootName, int number, int first,
                                    const KeyText& key) const {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(root.path(file).c_str())) << file;
    pugi::xml_node item = NthItem(doc, rootName, number, first);
    // A failed assertion leaves this helper before the file is saved, but the calling test carries
    // on.
    ASSERT_TRUE(item) << number;
    // set_value does nothing on an attribute that is not there, so the item must already have the
    // ones to be changed.
    item.attribute("type").set_value(key.type.c_str());
    pugi::xml_node data = item.child("itemdata");
    data.attribute("value").set_value(key.value.c_str());
    data.attribute("line").set_value(key.line.c_str());
    data.attribute("label").set_value(key.label.c_str());
    data.attribute("extension").set_value(key.extension.c_str());
    ASSERT_TRUE(doc.save_file(root.path(file).c_str(), "\t"));
}

// Counts the direct item children of the root; a missing file or another root name gives 0.
int DssKeyModelFixture::FileKeyCount(const std::string& file, const char* rootName) const {
    pugi::xml_document doc;
    doc.load_file(root.path(file).c_str());
    int count = 0;
    for (pugi::xml_node item = doc.child(rootName).child("item"); item; item = item.next_sibling("item")) ++count;
    return count;
}

KeyText DssKeyModelFixture::IniKey(const std::string& file, const std::string& section) const {
    auto read = [&](const char* key) {
        char value[1024] = "";
        orvGetProfileString(file.c_str(), section.c_str(), key, value, sizeof value, "");
        return std::string(value);
    };
    // The order must follow the fields of KeyText: type, value, line, label, extension. The
    // extension is stored under the name PickupValue here.
    return {read("DKtype"), read("Value"), read("Line"), read("Label"), read("PickupValue")};
}

void DssKeyModelFixture::ExpectWellFormed(const std::string& file) const {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    EXPECT_TRUE(support::well_formed_xml(root, root.read(file))) << file;
}

std::vector<Change> DssKeyModelFixture::ConfigChanges() {
    // Posts from this thread reach the stand-in in order: once the marker is there, so is all before.
    ++marker_;
    msgPostMsgToThread(phone.handle(), kMarker, 0, marker_);
    EXPECT_TRUE(phone.wait_for(kMarker, support::with_lparam(marker_), std::chrono::seconds(10)).has_value());
    const std::vector<support::QueueMessage> messages = phone.messages();
    std::vector<Change> changes;
    // Starts behind what earlier calls have returned. Messages with another id, the markers among
    // them, are passed over.
    for (std::size_t i = seen_; i < messages.size(); ++i)
        if (messages[i].id == kConfigChange)
            changes.push_back({messages[i].wparam, messages[i].lparam, messages[i].extra});
    // Counts the marker too: after three changes and the marker it is 4, and the next call begins
    // there.
    seen_ = messages.size();
    return changes;
}

int DssKeyModelFixture::Logged(const std::string& text) const {
    const std::string log = support::read_file(root.path("/tmp/log/web.log")).value_or("");
    int count = 0;
    // Moves on by the length of the text, so matches do not overlap and the text must not be
    // empty. A missing log counts as 0.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

// The result is ignored, so removing a file that is not there is no failure.
void DssKeyModelFixture::Remove(const std::string& file) const { std::remove(root.path(file).c_str()); }

}  // namespace servlettest
