// Dial-plan and dial-now rules from the earlier rule files, written in the form the phone's pages
// and dial rules read and write.
#include <string>
#include <vector>

#include "datamigrate_log.h"
#include "datamigrate_xmlTranslator.h"
#include "datamigrate_xmlfile.h"

namespace {

using namespace datamigrate;

// One attribute of a rule: its name in the earlier file and in the current one.
struct RuleAttribute {
    const char* source;
    const char* target;
};

struct RuleFileForm {
    const char* sourceFile;
    const char* targetFile;
    const char* sourceRoot;
    const char* targetRoot;
    std::vector<RuleAttribute> attributes;  // in the order the current file holds them
};

// A rule's element, in both forms.
constexpr char kRuleElement[] = "Data";

const RuleFileForm kDialPlan = {"/config/data/dialplan.xml",
                                "/config/data/DialPlan.xml",
                                "DialRule",
                                "dialrule",
                                {{"Prefix", "Prefix"}, {"Replace", "Replace"}, {"Account", "LineID"}}};

const RuleFileForm kDialNow = {"/config/data/dialnow.xml",
                               "/config/data/DialNow.xml",
                               "DialNow",
                               "dialnow",
                               {{"DialNowRule", "DialNowRule"}, {"Account", "LineID"}}};

using Rule = std::vector<std::string>;  // the attribute values, in the form's order

bool ReadRules(const RuleFileForm& form, std::vector<Rule>& rules) {
    if (!FileExists(form.sourceFile)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "The file [%s] is not found !!", form.sourceFile);
        return false;
    }
    TiXmlDocument source;
    std::string error;
    const TiXmlElement* root =
        LoadXmlFile(source, form.sourceFile, error) ? RootNamed(source, form.sourceRoot) : nullptr;
    if (root == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "The file [%s] can't be loaded !", form.sourceFile);
        return false;
    }
    for (const TiXmlElement* item = root->FirstChildElement(kRuleElement); item != nullptr;
         item = item->NextSiblingElement(kRuleElement)) {
        Rule rule;
        for (const RuleAttribute& attribute : form.attributes) rule.push_back(AttributeText(*item, attribute.source));
        rules.push_back(std::move(rule));
    }
    return true;
}

bool WriteRules(const RuleFileForm& form, const std::vector<Rule>& rules) {
    TiXmlDocument target;
    TiXmlElement* root = StartXmlDocument(target, form.targetRoot);
    for (const Rule& rule : rules) {
        auto* item = new TiXmlElement(kRuleElement);
        for (std::size_t i = 0; i < form.attributes.size(); ++i) item->SetAttribute(form.attributes[i].target, rule[i]);
        root->LinkEndChild(item);
    }
    return SaveXmlFile(target, form.targetFile);
}

bool TranslateRules(const RuleFileForm& form) {
    std::vector<Rule> rules;
    return ReadRules(form, rules) && WriteRules(form, rules);
}

}  // namespace

bool xmlTranslator::DialPlanG1ToG2() { return TranslateRules(kDialPlan); }

bool xmlTranslator::DialNowG1ToG2() { return TranslateRules(kDialNow); }
