// The configuration rule runner over the rule file.
#include "datamigrate_rules.h"

#include <string>

#include "datamigrate_log.h"
#include "datamigrate_xmlfile.h"
#include "orv_registry.h"

namespace {

using namespace datamigrate;

// An ini location named by three attributes of a rule; complete only when all three are there
// and the file is an absolute path.
struct IniLocation {
    const char* file;
    const char* section;
    const char* key;

    IniLocation(const TiXmlElement& rule, const char* fileName, const char* sectionName, const char* keyName)
        : file(rule.Attribute(fileName)), section(rule.Attribute(sectionName)), key(rule.Attribute(keyName)) {}

    bool complete() const { return file != nullptr && file[0] == '/' && section != nullptr && key != nullptr; }
};

bool ApplyRule(const TiXmlElement& rule) {
    IniLocation source(rule, "srcFile", "srcSec", "srcKey");
    IniLocation target(rule, "dstFile", "dstSec", "dstKey");
    std::string value =
        source.complete() ? ORV_SubClass::orvGetRegistryString(source.file, source.section, source.key, "") : "";
    if (!target.complete()) return false;
    // The set answers 0 also when the value was there already, so the stored value tells; the
    // default of the check, with a line break no stored value holds, stands for "not stored".
    orvSetRegistryString(target.file, target.section, target.key, value.c_str());
    std::string unstored = value + '\n';
    return ORV_SubClass::orvGetRegistryString(target.file, target.section, target.key, unstored.c_str()) == value;
}

}  // namespace

bool CConfigRuleRunner::Run(const char* ruleFile) {
    if (!FileExists(ruleFile)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "The file [%s] not exist !\n", ruleFile);
        return false;
    }
    TiXmlDocument rules;
    std::string error;
    const TiXmlElement* root = LoadXmlFile(rules, ruleFile, error) ? rules.RootElement() : nullptr;
    if (root == nullptr || root->FirstChildElement() == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "No config translate record!\n");
        return false;
    }
    for (const TiXmlElement* rule = root->FirstChildElement(); rule != nullptr; rule = rule->NextSiblingElement())
        if (!ApplyRule(*rule)) app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_WARNING, "Sync config fail!\n");
    return true;
}
