#pragma once
// The dial-rule pages: "settings-dialnow" (the dial-now rules of /config/data/DialNow.xml: a
// rule text and its account) and "settings-dialplan" (the replace rules of
// /config/data/DialPlan.xml: a prefix, its replacement and the account). A rule is a child
// element of the file's first element, numbered from 1 in document order. "load" lists the
// first 100 rules (at least ten rows), "add" appends one ("Data"), "edit" changes the
// attributes the rule at "currentIndex" has, "del" removes the rules at the positions of
// "recountNum" (ascending); each change saves the file whole, in one step, and tells the phone
// application to reload it. The pages never create the file.
#include <pugixml.hpp>

#include "ConfigPageServlet.h"

class SettingsDialRuleServlet : public ConfigPageServlet {
public:
    // A rule attribute and the request parameter and row variable that carry it.
    struct Field {
        const char* attribute;
        const char* parameter;
        const char* variable;
    };
    struct RulePage {
        const char* id;
        const char* logName;  // "SettingsDialnowServlet", the log prefix
        const char* file;
        const char* levelKey;             // the page's own level entry
        const char* const* controlKey;    // its item entry of the show-level text (one)
        WPARAM area;
        int addLimit;  // 0: none
        const Field* fields;
        int fieldCount;
        const char* loadError;  // the warning of a load without a rule container
    };

    explicit SettingsDialRuleServlet(const RulePage& rules);

    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    // The pages have no "write": status 404.
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    int runOperation(const char* name, HttpRequest* request, HttpResponse* response) override;
    const char* levelKey(HttpRequest* request) const override { return m_rules.levelKey; }

private:
    int add(HttpRequest* request, HttpResponse* response);
    int edit(HttpRequest* request, HttpResponse* response);
    int del(HttpRequest* request, HttpResponse* response);
    // Loads the file; its rule container, or an empty node after the warning "<prefix>::<operation>()
    // error to get root element".
    pugi::xml_node rules(pugi::xml_document& doc, const char* operation) const;
    // Saves the document and tells the phone application, then sends the browser to the list; a
    // failed save is logged and told to nobody.
    void finish(const pugi::xml_document& doc, HttpResponse* response) const;

    RulePage m_rules;
};

class SettingsDialnowServlet : public SettingsDialRuleServlet {
public:
    SettingsDialnowServlet();
};

class SettingsDialplanServlet : public SettingsDialRuleServlet {
public:
    SettingsDialplanServlet();
};

extern "C" HttpServlet* createSettingsDialnowServlet();
extern "C" HttpServlet* createSettingsDialplanServlet();
