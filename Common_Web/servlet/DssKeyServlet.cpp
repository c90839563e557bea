// DssKeyServlet: key pages, stored pages, type changes and the factory fixed keys.
#include "DssKeyServlet.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "orv_msg.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Synchronous; the key library writes the BLF-list values of a page to /tmp/tmpBLFListValues:
// wParam 0 the line keys, 2 an expansion module (lParam its number).
constexpr MSGID PHONE_MSG_QUERY_BLFLIST = 0x3001e;
// Sent as wParam of BROAD_MSG_CONFIG_CHANGE when writeConfig's store of "EnablePageTips" returns
// 1.
constexpr WPARAM ST_PAGE_TIPS = 91;
constexpr const char* kBlfListFile = "/tmp/tmpBLFListValues";
// writeConfig hands a posted mask to the model like other text; nothing in this servlet compares
// against it. If this text changes, check what SetDsskeyList expects.
constexpr const char* kMaskedCode = "******";
constexpr const char* kResetError = "Error: Write dsskey config error!";
// GetDKtypeDisplay cannot see the size of the buffer it is given, so a caller's buffer must hold
// at least this many bytes, terminator included.
constexpr std::size_t kNameSize = 64;

// levelKey() returns one of these same four names. The constructor passes the count 4 by hand, so
// a new entry means changing both places.
const char* const kNavigation[] = {"dsskey-programkey", "dsskey-memorykey", "dsskey-linekey", "dsskey-extkey"};
// runOperation() tells just "typeChanged" apart and treats another name as the reset, so a third
// operation needs its own branch there as well as an entry here.
constexpr ConfigPageServlet::Operation kOperations[] = {{"typeChanged", ConfigPageServlet::Access::Read},
                                                        {"reset", ConfigPageServlet::Access::Write}};

// The position is the type number, so entries may be appended but not moved or removed: 0 is
// "N/A", 15 "Line", 40 "Prefix", 55 "Meet-Me Conference". Shown() and GetDKtypeDisplay() test 55
// and 40 as plain numbers.
const char* const kTypeNames[] = {
    "N/A",          "Conference",        "Forward",           "Transfer",
    "Hold",         "DND",               "Redial",            "Call Return",
    "SMS",          "Direct Pickup",     "Call Park",         "DTMF",
    "Voice Mail",   "Speed Dial",        "Intercom",          "Line",
    "BLF",          "URL",               "Group Listen",      "Public Hold",
    "Private Hold", "BLA",               "XML Group",         "Group Pickup",
    "Paging",       "Record",            "Voice Record",      "XML Browser",
    "History",      "Directory",         "Menu",              "Switch Account",
    "New SMS",      "Status",            "HotDesking",        "URL record",
    "Button",       "Exp Switch",        "LDAP",              "BLF List",
    "Prefix",       "quick setup",       "ACD",               "Local Phonebook",
    "Network Directory", "Local Group",  "Network Group",     "XML Phonebook",
    "Get Balance",  "Custom Button",     "Keypad Lock",       "Switch Account Up",
    "Switch Account Down", "NetCalllog Phonebook", "NetCalllog Group", "Meet-Me Conference",
    "Retrieve Park", "Hoteling",         "ACD Trace",         "Disp Code",
    "Emergency",    "Directories",
};
// 62 at present. It follows the table, so the range check in GetDKtypeDisplay needs no change when
// a name is appended.
constexpr int kTypeNameCount = sizeof kTypeNames / sizeof kTypeNames[0];

// The fixed keys by key number (1 first).
const char* const kProgramKeyNames[] = {"SoftKey1", "SoftKey2", "SoftKey3", "SoftKey4", "Up",
                                        "Down",     "Left",     "Right",    "OK",       "Cancel",
                                        "CONF",     "HOLD",     "MUTE",     "TRAN",     "Redial"};

// The templates and the item levels by model (1 to 3).
const char* TemplateOf(int model) {
    // A model without a template, DSSK_MEMORY included, gives nullptr; loadConfig then has to free
    // its variable list itself.
    switch (model) {
        case DSSK_LINE: return "/phone/www/WEB-INFO/template/dsskey-linekey.htm";
        case DSSK_PROGRAM: return "/phone/www/WEB-INFO/template/dsskey-programkey.htm";
        case DSSK_EXP: return "/phone/www/WEB-INFO/template/dsskey-ext.htm";
    }
    return nullptr;
}

// The same three models as TemplateOf. showItemsByLevel turns the nullptr of another model into an
// empty item table.
const char* ItemKeyOf(int model) {
    switch (model) {
        case DSSK_LINE: return "DSSKeyLineKey";
        case DSSK_PROGRAM: return "DSSKeyProgrammableKey";
        case DSSK_EXP: return "DSSKeyExtKey";
    }
    return nullptr;
}

// A decimal parameter; false when it is missing (an empty text reads as 0).
bool Number(HttpRequest* request, const char* name, int& value) {
    // A missing parameter leaves `value` untouched, so callers set their default first and may
    // ignore the result: levelKey() keeps 0, resetDefault() keeps -1.
    const char* text = request->getParameter(name);
    if (text == nullptr) return false;
    value = ConfigPageServlet::accountNumber(text);
    return true;
}

// The page number of a load: "linepage" or "extno", 1 when absent or empty.
int LoadPage(HttpRequest* request, int model) {
    // The fixed keys have no page parameter, so their name stays nullptr and the result is 1. A
    // load is lenient here, while writeConfig refuses a line page or module whose number is
    // missing.
    const char* name = model == DSSK_LINE ? "linepage" : model == DSSK_EXP ? "extno" : nullptr;
    const char* text = name != nullptr ? request->getParameter(name) : nullptr;
    return text == nullptr || *text == '\0' ? 1 : ConfigPageServlet::accountNumber(text);
}

const char* Flag(bool on) { return on ? "true" : "false"; }

std::string Escaped(const std::string& text) {
    // ReplaceSpecailStrs changes its argument in place, so it works on a copy and the key's own
    // text stays as the model filled it.
    std::string escaped = text;
    ReplaceSpecailStrs(escaped);
    return escaped;
}

// What the page shows of a setting: a Meet-Me key's stored access code masked.
std::string Shown(const DssKey& key, DSSK_PARA_TYPE para) {
    // Both ways out to the page, KeyRow and TypeChangeAnswer, take their texts from here, so a new
    // output of key texts should too. An empty code stays empty, which lets the page show that
    // none is stored.
    const std::string& text = key.attr(para).text;
    if (para == DSSK_PARA_EXT && key.type == 55 && !text.empty()) return kMaskedCode;
    return text;
}

TMPL_loop* ChoiceLoop(const VeskList<KeyValue>& list) {
    // An empty list returns nullptr, as no loop is ever started. KeyRow checks the size first and
    // so adds no loop variable for an empty list.
    TMPL_loop* loop = nullptr;
    for (auto* node = list.begin(); node != list.end(); node = node->next) {
        const std::string key = std::to_string(node->value.key);
        // TMPL_add_var takes name and value pairs up to a closing nullptr; leaving it out would
        // make the call read past its arguments.
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selName", Escaped(node->value.value).c_str(), "selValue",
                                                   key.c_str(), nullptr));
    }
    return loop;
}

TMPL_varlist* KeyRow(DssKey_Model_Base& model, DSSK_MODEL_TYPE module, DssKey& key) {
    const std::string row = std::to_string(key.index);
    const std::string type = std::to_string(key.type);
    TMPL_varlist* list = TMPL_add_var(nullptr, "row", row.c_str(), "selType", type.c_str(), nullptr);
    // Key numbers start at 1 and the table at 0: key 1 is "SoftKey1", key 15 "Redial". A number
    // outside 1 to 15 gets no name variable instead of an index beyond the table.
    if (module == DSSK_PROGRAM && key.index >= 1 && key.index <= 15)
        list = TMPL_add_var(list, "ProgramKeyName", kProgramKeyNames[key.index - 1], nullptr);
    // The lock query belongs to Dsskey_Kestrel_Model. For a model of another class the cast gives
    // nullptr and "linelock" is "false".
    auto* family = dynamic_cast<Dsskey_Kestrel_Model*>(&model);
    const bool locked = family != nullptr && family->IsLineKeyLocked(module, &key, -1);
    list = TMPL_add_var(list, "linelock", Flag(locked), nullptr);
    const struct {
        DSSK_PARA_TYPE para;
        const char* text;
        const char* enable;
    } columns[] = {{DSSK_PARA_LINE, "selLine", "lineEnable"},
                   {DSSK_PARA_LABEL, "memLabel", "labelEnable"},
                   {DSSK_PARA_VALUE, "memValue", "valueEnable"},
                   {DSSK_PARA_EXT, "memExt", "extEnable"}};
    // A column the model does not support for this module adds neither its text nor its enable
    // variable, so the template must cope with both being absent.
    for (const auto& column : columns) {
        if (!model.CheckSupportParamer(column.para, module)) continue;
        // The order matters: Shown() may replace the text by the mask, and its result is then
        // escaped for the page.
        list = TMPL_add_var(list, column.text, Escaped(Shown(key, column.para)).c_str(), column.enable,
                            Flag(key.attr(column.para).enabled), nullptr);
    }
    // The value column gets an extra flag besides its loop; the line, label and extension lists
    // below are marked just by the presence of their loops.
    if (key.value.valueList.size() > 0) {
        list = TMPL_add_var(list, "withvaluelist", "true", nullptr);
        list = TMPL_add_loop(list, "ValueLoop", ChoiceLoop(key.value.valueList));
    }
    // The members are references, so the choice lists are walked in place and `key` must outlive
    // this table.
    const struct {
        const Dsskey_Attr& attr;
        const char* loop;
    } lists[] = {{key.line, "LineLoop"}, {key.label, "LabelLoop"}, {key.extension, "ExtensionLoop"}};
    for (const auto& choices : lists)
        if (choices.attr.valueList.size() > 0)
            list = TMPL_add_loop(list, choices.loop, ChoiceLoop(choices.attr.valueList));
    return list;
}

// A text as a quoted script string: backslash, double quote and control characters escaped,
// "<" written as \u003c so that no text can end the page's script.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == 0x7f) {
            // Backslash, "u", four hex digits and the terminator take 7 bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// "{keys:[...],values:[...]}" of a choice list; "" for an empty one.
std::string ChoiceText(const VeskList<KeyValue>& list) {
    // The empty result tells TypeChangeAnswer to leave the member out.
    if (list.size() == 0) return "";
    std::string keys;
    std::string values;
    for (auto* node = list.begin(); node != list.end(); node = node->next) {
        if (!keys.empty()) {
            keys += ",";
            values += ",";
        }
        keys += Quoted(std::to_string(node->value.key));
        values += Quoted(node->value.value);
    }
    return "{keys:[" + keys + "],values:[" + values + "]}";
}

}  // namespace

char* GetDKtypeDisplay(char* name, int type, DSSK_MODEL_TYPE model) {
    // Both ends are checked because the number can come from the model's type list; -1 or 62 shows
    // "N/A".
    const char* text = type >= 0 && type < kTypeNameCount ? kTypeNames[type] : "N/A";
    if (type == 40 && model == DSSK_PROGRAM) text = "PTT";
    // A name longer than the buffer would be cut, not overrun. Returning `name` lets loadConfig
    // use the call directly as an argument of TMPL_add_var.
    std::snprintf(name, kNameSize, "%s", text);
    return name;
}

std::string TypeChangeAnswer(const DssKey& key, int keyIndex) {
    // The fixed text is 48 characters, the two numbers take up to 11 each and the four flags one
    // each, so 74 characters plus the terminator fit.
    char controller[160];
    std::snprintf(controller, sizeof controller, "{keyindex:%d,dktype:%d,bValue:%d,bLine:%d,bLabel:%d,bExt:%d}",
                  keyIndex, key.type, key.value.enabled ? 1 : 0, key.line.enabled ? 1 : 0, key.label.enabled ? 1 : 0,
                  key.extension.enabled ? 1 : 0);
    // Member names carry no quotes, so the answer is a script object literal and not strict JSON.
    // A key 3 of type 15 starts {controller:{keyindex:3,dktype:15,bValue:...
    std::string answer = std::string("{controller:") + controller;
    answer += ",attrvalue:{strvalue:" + Quoted(Shown(key, DSSK_PARA_VALUE)) + ",strline:" +
              Quoted(Shown(key, DSSK_PARA_LINE)) + ",strlabel:" + Quoted(Shown(key, DSSK_PARA_LABEL)) +
              ",strext:" + Quoted(Shown(key, DSSK_PARA_EXT)) + "}";
    const struct {
        const Dsskey_Attr& attr;
        const char* name;
    } lists[] = {{key.value, ",valuelist:"}, {key.label, ",labellist:"}, {key.line, ",linelist:"},
                 {key.extension, ",extlist:"}};
    // An empty choice list adds no member at all, so the page's script has to test for "valuelist"
    // and the others before using them.
    for (const auto& choices : lists) {
        const std::string text = ChoiceText(choices.attr.valueList);
        if (!text.empty()) answer += choices.name + text;
    }
    return answer + "}";
}

DssKeyServlet::DssKeyServlet()
    : ConfigPageServlet([] {
          // This runs before the base class and m_model exist, so it captures nothing and uses
          // just constants of this file.
          Page page;
          page.id = "dsskey";
          page.logName = "DssKeyServlet";
          // The counts here and in the next line are written by hand and must match the arrays.
          page.navigationKeys = {kNavigation, 4};
          page.moreOperations = {kOperations, 2};
          return page;
      }()) {}

int DssKeyServlet::init() {
    m_model = GetModelInitObj();
    return 0;
}

// The model is the process's one object: it stays when a servlet goes.
int DssKeyServlet::destory() {
    m_model = nullptr;
    return 0;
}

DssKey_Model_Base* DssKeyServlet::model() {
    // Asks again when init() has not run, found no model, or destory() has cleared the pointer;
    // otherwise the stored pointer is reused.
    if (m_model == nullptr) m_model = GetModelInitObj();
    return m_model;
}

const char* DssKeyServlet::levelKey(HttpRequest* request) const {
    // Without "model" the 0 stays. A number matching no case falls back to the page's own id,
    // "dsskey".
    int model = 0;
    Number(request, "model", model);
    switch (model) {
        case DSSK_MEMORY: return "dsskey-memorykey";
        case DSSK_LINE: return "dsskey-linekey";
        case DSSK_PROGRAM: return "dsskey-programkey";
        case DSSK_EXP: return "dsskey-extkey";
    }
    return page().id;
}

TMPL_varlist* DssKeyServlet::showItemsByLevel(TMPL_varlist* list, HttpRequest* request) {
    int model = 0;
    Number(request, "model", model);
    // A table of one entry. For a model without an item key the count passed is 0, so the nullptr
    // is not part of the table.
    const char* item[] = {ItemKeyOf(model)};
    return addShowLevel(list, request, {item, item[0] != nullptr ? 1 : 0});
}

int DssKeyServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    // Relies on the caller passing just names listed in kOperations, since what is not
    // "typeChanged" resets keys.
    if (std::strcmp(name, "typeChanged") == 0) return typeChanged(request, response);
    return resetDefault(request, response);
}

int DssKeyServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    int number = 0;
    // The memory keys have a navigation entry but no page here, so they are answered like a
    // missing model, before the key model is touched.
    if (!Number(request, "model", number) || number == DSSK_MEMORY) {
        response->setStatus(404);
        return 0;
    }
    const DSSK_MODEL_TYPE module = static_cast<DSSK_MODEL_TYPE>(number);
    const int pageNumber = LoadPage(request, module);
    TMPL_varlist* list = nullptr;
    if (module == DSSK_LINE) list = readConfigOperate(FILETYPE_PHONE, "EnablePageTips", list, 0);

    // The key library publishes the BLF-list values of the page before the keys are read.
    char bsft[kConfigValueSize] = "";
    // The buffer starts empty, so the comparison below has a valid string even if nothing is
    // written to it.
    readConfigOperate(FILETYPE_PHONE, "BSFTActive", bsft, 0);
    if (std::strcmp(bsft, "1") == 0 && (module == DSSK_LINE || module == DSSK_EXP)) {
        // Has to come before GetDsskeyList, and as a synchronous send: a posted message could
        // leave the values unwritten when the keys are read. Expansion module 2 sends (2, 2),
        // while line keys send (0, 0) whatever their page.
        msgSendMsgToThread(msgGetThreadByName(kPhoneThread), PHONE_MSG_QUERY_BLFLIST, module == DSSK_LINE ? 0 : 2,
                           module == DSSK_LINE ? 0 : pageNumber);
    }

    VeskList<DssKey_Type> types;
    model()->GetDKtypeList(&types, module);
    Key_Display display;
    // The filled display has two uses: it tells GetDsskeyList which keys to read, and for an
    // expansion module its count gives the modules to choose from.
    model()->GetKeyIndexList(&display, module, pageNumber);
    VeskList<DssKey> keys;
    // A line page reaches this call through `display`; just an expansion module also passes its
    // number.
    model()->GetDsskeyList(&keys, module, &display, module == DSSK_EXP ? pageNumber : 1);

    // Set for each module kind; on an expansion module's page it holds the module number.
    list = TMPL_add_var(list, "linepage", std::to_string(pageNumber).c_str(), nullptr);
    TMPL_loop* typeLoop = nullptr;
    for (auto* node = types.begin(); node != types.end(); node = node->next) {
        // One buffer per round is enough, as GetDKtypeDisplay writes into it and returns it within
        // the same call.
        char name[kNameSize];
        typeLoop = TMPL_add_varlist(typeLoop, TMPL_add_var(nullptr, "selValue", std::to_string(node->value).c_str(),
                                                           "selName", GetDKtypeDisplay(name, node->value, module),
                                                           nullptr));
    }
    list = TMPL_add_loop(list, "TypeLoop", typeLoop);
    TMPL_loop* rows = nullptr;
    for (auto* node = keys.begin(); node != keys.end(); node = node->next)
        rows = TMPL_add_varlist(rows, KeyRow(*model(), module, node->value));
    list = TMPL_add_loop(list, "TRLoop", rows);
    if (module == DSSK_EXP) {
        TMPL_loop* modules = nullptr;
        // With three modules and "extno" 2 the entries 1, 2, 3 get "selected" 0, 1, 0.
        for (int i = 1; i <= display.count; ++i) {
            const std::string index = std::to_string(i);
            modules =
                TMPL_add_varlist(modules, TMPL_add_var(nullptr, "devIndex", index.c_str(), "devValue", index.c_str(),
                                                       "selected", i == pageNumber ? "1" : "0", nullptr));
        }
        list = TMPL_add_loop(list, "extLoop", modules);
    }
    list = showItemsByLevel(list, request);
    list = readConfigOperate(FILETYPE_PHONE, "AutoBlfListEnable", list, 0);
    const char* page = TemplateOf(module);
    // setTemplate takes the list over. For a model without a template nobody else would free it,
    // so it is released here.
    if (page != nullptr)
        response->setTemplate(page, list);
    else
        TMPL_free_varlist(list);
    // Removed after the keys have been read, so that a later load does not find the values of this
    // page. It runs whether or not the query was sent.
    rootfs_unlink(kBlfListFile);
    return 1;
}

int DssKeyServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    // Nothing is stored during a call; the check stands before the first write.
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    int number = 0;
    Number(request, "model", number);
    const DSSK_MODEL_TYPE module = static_cast<DSSK_MODEL_TYPE>(number);
    int pageNumber = 1;
    // A write demands the number where a load would assume 1, because a wrong guess would
    // overwrite the keys of another module or page.
    if (module == DSSK_EXP && !Number(request, "extno", pageNumber)) {
        WebDebug::warn("Get ext index error!");
        return 0;
    }
    if (module == DSSK_LINE) {
        if (!Number(request, "linepage", pageNumber)) {
            WebDebug::warn("Get line page error!");
            return 0;
        }
        if (writeConfigOperate(FILETYPE_PHONE, "EnablePageTips", request, 0) == 1)
            msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_PAGE_TIPS, 0);
    }

    Key_Display display;
    // The model, not the request, decides which key numbers are read; posted fields for other
    // numbers are ignored.
    model()->GetKeyIndexList(&display, module, pageNumber);
    VeskList<DssKey> keys;
    auto read = [&](int index) {
        DssKey key;
        key.index = index;
        const char* type = request->getParameter(("selType_" + std::to_string(index)).c_str());
        // -1 marks a row whose type was not posted, which keeps it apart from type 0, "N/A". For
        // key 3 the fields are selType_3, memValue_3, memLabel_3, selLine_3 and memExt_3.
        key.type = type != nullptr ? accountNumber(type) : -1;
        const struct {
            DSSK_PARA_TYPE para;
            const char* prefix;
        } columns[] = {{DSSK_PARA_VALUE, "memValue_"},
                       {DSSK_PARA_LABEL, "memLabel_"},
                       {DSSK_PARA_LINE, "selLine_"},
                       {DSSK_PARA_EXT, "memExt_"}};
        for (const auto& column : columns) {
            const std::string name = column.prefix + std::to_string(index);
            const char* text = request->getParameter(name.c_str());
            key.attr(column.para).text = text != nullptr ? text : "";
            // Here `enabled` means that the field was posted, so the model can tell a missing
            // field from one sent empty; both have the text "".
            key.attr(column.para).enabled = text != nullptr;
        }
        keys.push_back(key);
    };
    bool rowsRead = true;
    // A range holds just its first and last key number, both included: 1 and 15 read fifteen rows.
    // A list names each key.
    if (display.listKind == Key_Display::kRange && display.keyIndexes.size() == 2) {
        for (int index = display.keyIndexes.begin()->value; index <= display.keyIndexes.back(); ++index) read(index);
    } else if (display.listKind == Key_Display::kList) {
        for (auto* node = display.keyIndexes.begin(); node != display.keyIndexes.end(); node = node->next)
            read(node->value);
    } else {
        // An index list of another shape stops the write before SetDsskeyList, so the model is not
        // handed an empty key list.
        rowsRead = false;
    }
    if (!rowsRead || !model()->SetDsskeyList(module, &keys, pageNumber, true)) {
        WebDebug::warn("Dsskey model write config data error!");
        return 0;
    }
    char target[128];
    std::snprintf(target, sizeof target, "/servlet?p=dsskey&model=%d&q=load", number);
    std::string location = target;
    // Leads back to the page just stored, for example model=1 with linepage=2. The numbers are
    // printed from integers, so no posted text enters the address.
    if (module == DSSK_EXP) location += "&extno=" + std::to_string(pageNumber);
    if (module == DSSK_LINE) location += "&linepage=" + std::to_string(pageNumber);
    response->sendRedirect(location.c_str());
    return 1;
}

int DssKeyServlet::typeChanged(HttpRequest* request, HttpResponse* response) {
    response->setContextType("text/json");
    int type = 0;
    int number = 0;
    int index = 0;
    // An empty parameter passes this test as 0; just a missing one is refused.
    if (!Number(request, "dktype", type) || !Number(request, "model", number) || !Number(request, "keyindex", index)) {
        WebDebug::warn("KeyIndex, dktype or modeltype's value is null");
        return 0;
    }
    const DSSK_MODEL_TYPE module = static_cast<DSSK_MODEL_TYPE>(number);
    int pageNumber = 1;
    if (module == DSSK_EXP && !Number(request, "extno", pageNumber)) {
        WebDebug::warn("can't get extno");
        return 0;
    }
    // The expansion module's kind decides its labels: asked before the key is read.
    if (module == DSSK_EXP) {
        // The list itself is not used. The call is made for what it sets up in the model, so it
        // must not be dropped as dead code.
        Key_Display display;
        model()->GetKeyIndexList(&display, module, pageNumber);
    }
    DssKey key;
    // Type and index go in, and GetDsskey fills the texts, flags and choice lists. The key is
    // local, so the answer reflects the new type without this method storing it.
    key.type = type;
    key.index = index;
    if (!model()->GetDsskey(&key, module, pageNumber, true)) {
        WebDebug::warn("Get type change data error!");
        return 0;
    }
    // The answer goes through "%s" because a label or value may contain a percent sign, which as a
    // format would read arguments that are not there.
    response->print("%s", TypeChangeAnswer(key, index).c_str());
    return 1;
}

int DssKeyServlet::resetDefault(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // A missing "model" stays -1, which does not pass for one of the module numbers 1 to 3.
    int number = -1;
    Number(request, "model", number);
    if (!model()->SetFactoryDsskeyList(static_cast<DSSK_MODEL_TYPE>(number))) {
        response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", kResetError, nullptr));
        return 0;
    }
    // Fixed to model 2, the page of the fixed keys, whatever number was posted.
    response->sendRedirect("/servlet?p=dsskey&model=2&q=load");
    return 1;
}

// The unmangled C name lets the servlet be created by symbol name; the caller gets ownership of
// the object.
extern "C" HttpServlet* createDssKeyServlet() { return new DssKeyServlet(); }
