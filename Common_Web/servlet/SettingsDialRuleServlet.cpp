// SettingsDialRuleServlet: listing, adding, editing and deleting dial-now and replace rules.
#include "SettingsDialRuleServlet.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "VeskList.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "WebXmlFile.h"
#include "pagelog.h"

namespace {

// Serves the two dial-rule pages with one set of handlers: a constant RulePage per page supplies
// the file, attributes, limit and message area, and the handlers read these through m_rules. Each
// request parses the XML file again, so no rules are kept between requests and a rule is known
// only by its position in the document. Adding, editing and deleting change the parsed copy and
// hand it to finish(), which saves it, notifies the phone thread and redirects to the listing.
// That redirect shows the renumbered rules, whose positions the next edit or deletion must use.
constexpr WPARAM ST_DIALPLAN = 4;
constexpr WPARAM ST_DIALNOW = 6;
constexpr int kListed = 100;  // rules a listing shows
constexpr int kRows = 10;     // rows a short listing fills with blank ones

const char* const kNavigation[] = {"settings-dialplan", "replace-rule",      "dial-now",          "area-code",
                                   "block-out",         "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",    "settings-config",   "settings-voice",    "settings-ring",
                                   "settings-tones",    "settings-softkey",  "settings-tr069"};
// runOperation() takes a name other than "add" and "edit" as "del", so a new entry here needs its
// own branch there and a higher count in the constructor.
constexpr ConfigPageServlet::Operation kOperations[] = {{"add", ConfigPageServlet::Access::Write},
                                                        {"edit", ConfigPageServlet::Access::Write},
                                                        {"del", ConfigPageServlet::Access::Write}};

const char* const kDialnowControl[] = {"PhoneDialnowControl"};
const char* const kDialplanControl[] = {"PhoneReplaceRuleControl"};
// The order within an entry is attribute, request parameter, row variable. The order of the
// entries is the order in which add() writes the attributes, and their number must equal
// fieldCount in the RulePage below.
constexpr SettingsDialRuleServlet::Field kDialnowFields[] = {{"DialNowRule", "editRule", "textRule"},
                                                             {"LineID", "editAccount", "textAccount"}};
constexpr SettingsDialRuleServlet::Field kDialplanFields[] = {{"Prefix", "editPrefix", "textPrefix"},
                                                              {"Replace", "editReplace", "textReplace"},
                                                              {"LineID", "editAccount", "textAccount"}};

const SettingsDialRuleServlet::RulePage kDialnow = {
    "settings-dialnow", "SettingsDialnowServlet", "/config/data/DialNow.xml", "dial-now", kDialnowControl,
    ST_DIALNOW,         kListed,                  kDialnowFields,             2,
    "SettingsDialnowServlet::loadConfig() End error to get root element"};
// The addLimit of 0 turns off both the count check in add() and the "max" variable of the listing;
// kListed still bounds the rows shown.
const SettingsDialRuleServlet::RulePage kDialplan = {
    "settings-dialplan", "SettingsDialplanServlet", "/config/data/DialPlan.xml", "replace-rule", kDialplanControl,
    ST_DIALPLAN,         0,                         kDialplanFields,             3,
    "SettingsDialplanServlet::loadConfig() error to get root element"};

// The rules: the element children of the container.
pugi::xml_node FirstRule(const pugi::xml_node& container) { return FirstElement(container); }
// Steps over siblings that are not elements, such as text, so they never take a number. Listing,
// editing and deleting all count with this function and therefore agree on positions. The empty
// node after the last rule ends their loops.
pugi::xml_node NextRule(const pugi::xml_node& rule) {
    for (pugi::xml_node node = rule.next_sibling(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) return node;
    return {};
}

// A parameter missing from the request counts as empty text: add() then writes an empty attribute,
// and edit() empties an existing one.
const char* Posted(HttpRequest* request, const char* name) {
    const char* value = request->getParameter(name);
    return value != nullptr ? value : "";
}

}  // namespace

// The lambda runs before m_rules is initialised, so it must read the parameter. The copy kept in
// m_rules still points to the caller's strings and field table, which therefore have to outlive
// the servlet; the constants above do.
SettingsDialRuleServlet::SettingsDialRuleServlet(const RulePage& rules)
    : ConfigPageServlet([&rules] {
          Page page;
          page.id = rules.id;
          page.logName = rules.logName;
          page.navigationKeys = {kNavigation, sizeof kNavigation / sizeof kNavigation[0]};
          page.itemKeys = {rules.controlKey, 1};
          page.tr069 = true;
          page.moreOperations = {kOperations, 3};
          return page;
      }()),
      m_rules(rules) {}

// The returned node is only a handle into doc, so the caller owns the document and must keep it
// alive while using the node. The result of LoadXmlFile() is not examined; the lack of a first
// element is what counts as failure.
pugi::xml_node SettingsDialRuleServlet::rules(pugi::xml_document& doc, const char* operation) const {
    LoadXmlFile(m_rules.file, doc);
    pugi::xml_node container = FirstElement(doc);
    if (!container) WebDebug::warn("%s::%s() error to get root element", m_rules.logName, operation);
    return container;
}

int SettingsDialRuleServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    if (std::strcmp(name, "add") == 0) return add(request, response);
    if (std::strcmp(name, "edit") == 0) return edit(request, response);
    return del(request, response);
}

int SettingsDialRuleServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    pugi::xml_document doc;
    LoadXmlFile(m_rules.file, doc);
    const pugi::xml_node container = FirstElement(doc);
    if (!container) {
        WebDebug::warn("%s", m_rules.loadError);
        return 0;
    }
    TMPL_loop* rows = nullptr;
    int row = 0;
    // An empty node gives empty texts, so the same lambda also makes the numbered blank rows. The
    // colour alternates from 0: row 1 gets 0, row 2 gets 1, row 3 gets 0 again.
    auto addRow = [&](const pugi::xml_node& rule) {
        ++row;
        const std::string number = std::to_string(row);
        const std::string color = std::to_string((row - 1) % 2);
        TMPL_varlist* vars = TMPL_add_var(nullptr, "row", number.c_str(), "setColor", color.c_str(), nullptr);
        for (int i = 0; i < m_rules.fieldCount; ++i) {
            std::string text = rule ? rule.attribute(m_rules.fields[i].attribute).value() : "";
            ReplaceSpecailStrs(text);
            vars = TMPL_add_var(vars, m_rules.fields[i].variable, text.c_str(), nullptr);
        }
        rows = TMPL_add_varlist(rows, vars);
    };
    for (pugi::xml_node rule = FirstRule(container); rule && row < kListed; rule = NextRule(rule)) addRow(rule);
    // With 3 rules, seven blank rows bring the table to 10, and with 8 rules two do; from 9 rules
    // on none are added.
    if (row <= 8)
        while (row < kRows) addRow(pugi::xml_node());
    TMPL_varlist* list = TMPL_add_loop(nullptr, "TRLoop", rows);
    if (m_rules.addLimit > 0) list = TMPL_add_var(list, "max", std::to_string(m_rules.addLimit).c_str(), nullptr);
    list = showItemsByLevel(list, request);
    list = GetTR069Supported(list);
    setPageTemplate(response, list);
    return 1;
}

int SettingsDialRuleServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    response->setStatus(404);
    return 0;
}

int SettingsDialRuleServlet::add(HttpRequest* request, HttpResponse* response) {
    pugi::xml_document doc;
    pugi::xml_node container = rules(doc, "Add");
    if (!container) return 0;
    if (m_rules.addLimit > 0) {
        int count = 0;
        for (pugi::xml_node rule = FirstRule(container); rule; rule = NextRule(rule)) ++count;
        // The check comes before the append: with a limit of 100, the request that finds 99 rules
        // still adds one, and the next is refused with the file untouched.
        if (count >= m_rules.addLimit) {
            WebDebug::warn("%s::Add() too many dialNow Rules", m_rules.logName);
            return 0;
        }
    }
    // Appending at the end leaves the positions of the existing rules as they were.
    pugi::xml_node rule = container.append_child("Data");
    for (int i = 0; i < m_rules.fieldCount; ++i)
        rule.append_attribute(m_rules.fields[i].attribute).set_value(Posted(request, m_rules.fields[i].parameter));
    finish(doc, response);
    return 1;
}

int SettingsDialRuleServlet::edit(HttpRequest* request, HttpResponse* response) {
    const char* index = request->getParameter("currentIndex");
    const long position = index != nullptr ? std::strtol(index, nullptr, 10) : 0;
    pugi::xml_document doc;
    pugi::xml_node container = rules(doc, "Edit");
    if (!container) return 0;
    long number = 1;
    pugi::xml_node rule = FirstRule(container);
    // For position 3 the loop moves on twice and stops at number 3. A missing or non-numeric index
    // gives 0, which number, starting at 1, never equals; a position past the end leaves rule
    // empty. In both cases no rule is changed, yet finish() still saves and redirects.
    for (; rule && number < position; rule = NextRule(rule)) ++number;
    if (rule && number == position) {
        for (int i = 0; i < m_rules.fieldCount; ++i) {
            pugi::xml_attribute attribute = rule.attribute(m_rules.fields[i].attribute);
            if (attribute) attribute.set_value(Posted(request, m_rules.fields[i].parameter));
        }
    }
    finish(doc, response);
    return 1;
}

int SettingsDialRuleServlet::del(HttpRequest* request, HttpResponse* response) {
    const std::string load = std::string("/servlet?p=") + m_rules.id + "&q=load";
    const char* posted = request->getParameter("recountNum");
    if (posted == nullptr) {
        response->sendRedirect(load.c_str());
        return 1;
    }
    std::string text = posted;
    VeskList<std::string> positions;
    if (String2List(positions, text, ',') == 0) {
        WebDebug::warn("pStrRecountNum is empty");
        response->sendRedirect(load.c_str());
        return 1;
    }
    pugi::xml_document doc;
    pugi::xml_node container = rules(doc, "Del");
    if (!container) return 0;
    // One pass over the rules as numbered before the request; the list is taken in ascending order.
    auto* item = positions.begin();
    // Gives 0 at the end of the list and also for an entry that is not a number; either one ends
    // the pass below.
    auto target = [&] { return item != positions.end() ? std::strtol(item->value.c_str(), nullptr, 10) : 0L; };
    long wanted = target();
    long number = 1;
    // Numbers go on counting removed rules, so "2,4" removes the rules listed as 2 and 4, not the
    // one that moves up to 4. The positions must rise strictly: after "2,2" the second 2 is
    // already behind the pass, and nothing further is removed.
    for (pugi::xml_node rule = FirstRule(container); rule && wanted != 0; ++number) {
        // The successor is fetched first because remove_child() destroys the node it would be
        // reached from.
        const pugi::xml_node next = NextRule(rule);
        if (number == wanted) {
            container.remove_child(rule);
            item = item->next;
            wanted = target();
        }
        rule = next;
    }
    finish(doc, response);
    return 1;
}

void SettingsDialRuleServlet::finish(const pugi::xml_document& doc, HttpResponse* response) const {
    // The message goes out only after a successful save, so the phone thread is never told to
    // reload a file that was not written. The redirect follows in both cases, and after a failed
    // save the list shows what the file still holds.
    if (SaveXmlFile(m_rules.file, doc)) {
        msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_CONFIG_CHANGE, m_rules.area, 0);
    } else {
        WebDebug::warn("%s: %s could not be saved", m_rules.logName, m_rules.file);
    }
    response->sendRedirect((std::string("/servlet?p=") + m_rules.id + "&q=load").c_str());
}

SettingsDialnowServlet::SettingsDialnowServlet() : SettingsDialRuleServlet(kDialnow) {}
SettingsDialplanServlet::SettingsDialplanServlet() : SettingsDialRuleServlet(kDialplan) {}

extern "C" HttpServlet* createSettingsDialnowServlet() { return new SettingsDialnowServlet(); }
extern "C" HttpServlet* createSettingsDialplanServlet() { return new SettingsDialplanServlet(); }
