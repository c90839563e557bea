#pragma once
// The configuration rule runner: copies ini values from where the earlier firmware kept them to
// where the current one reads them, by the rules of the shipped rule file.

// The rule file of the firmware image.
constexpr char DATAMIGRATE_RULE_FILE[] = "/phone/resource/datamigrate.xml";

class CConfigRuleRunner {
public:
    // Applies every rule of the file once, in file order. Each rule element carries "srcFile",
    // "srcSec", "srcKey" (where the text value is read; an incomplete source gives "") and
    // "dstFile", "dstSec", "dstKey" (where it is written). A rule without a complete destination,
    // or whose value cannot be stored, fails alone. False when the file is missing or holds no rule.
    static bool Run(const char* ruleFile = DATAMIGRATE_RULE_FILE);
};
