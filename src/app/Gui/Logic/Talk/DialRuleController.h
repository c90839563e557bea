#pragma once
// Dial rules: the replace rules (dial plan), dial-now rules, area code and block-out rules that
// change or judge a number before it is dialled, loaded from /config/data/DialPlan.xml,
// DialNow.xml, DialBlock.xml and the area-code configuration keys. Main thread only.
//
// Patterns are regular expressions of the matching library (whole-text match) after
// TransformString. A line id is an account index + 1; a rule whose line list is empty applies to
// every line. A rule file that cannot be used is kept as "<name>.bad" and replaced by an empty
// document. At most kMaxRulesPerFile rules are read from one file.
#include <cstddef>
#include <list>
#include <memory>
#include <string>

// Kind of dial rules to load or release.
using DIAL_RULE = int;
constexpr DIAL_RULE DIAL_RULE_ALL = 0;
constexpr DIAL_RULE DIAL_RULE_REPLACE = 1;   // DialPlan.xml
constexpr DIAL_RULE DIAL_RULE_DIALNOW = 2;   // DialNow.xml
constexpr DIAL_RULE DIAL_RULE_AREACODE = 3;  // the area-code keys
constexpr DIAL_RULE DIAL_RULE_BLOCKOUT = 4;  // DialBlock.xml

// One rule: its pattern (for the area code: the code), its replacement (replace rules only) and
// the lines it applies to.
class CRuleData {
public:
    // Replaces the line list by the comma-separated ids of `text`; ids that read as 0 are dropped.
    void SetLineId(std::string text);
    // True when the list is empty or holds `lineId`.
    bool IsValidLineId(int lineId) const;

    std::string strRule;
    std::string strReplace;
    std::list<int> listLineId;
};

class CDialRuleController {
public:
    static constexpr std::size_t kMaxRulesPerFile = 1000;
    // Largest rule file read; a bigger one counts as unusable.
    static constexpr long kMaxRuleFileBytes = 1L << 20;

    static CDialRuleController* GetControllerInstance();

    virtual ~CDialRuleController();
    CDialRuleController(const CDialRuleController&) = delete;
    CDialRuleController& operator=(const CDialRuleController&) = delete;

    // Loads one kind (or all four for DIAL_RULE_ALL) afresh; true, false for an unknown kind.
    bool LoadDialRule(DIAL_RULE kind);
    void UnLoadDialRule(DIAL_RULE kind);
    void ReleaseDialRuleByType(DIAL_RULE kind);

    // Reloads the kind that a configuration change of `area` (wParam of the configuration-change
    // broadcast) concerns; false for an area without dial rules.
    bool ReloadDialRuleByArea(int area);

    // `account` is the account index of the call, -1 for none.
    bool IsDialNowNumber(const std::string& number, int account);
    bool IsBlockOutNumber(const std::string& number, int account);
    // `out` may be the same string as `number`.
    bool GetReplaceNumber(const std::string& number, std::string& out, int account);
    bool GetAreaCodeNumber(const std::string& number, std::string& out, int account);

    // "*" -> "\*", then "." -> ".*", then "x" -> ".", each over the whole text.
    static void TransformString(std::string& pattern);

private:
    using RuleList = std::list<std::unique_ptr<CRuleData>>;

    CDialRuleController() = default;

    bool LoadRuleFile(DIAL_RULE kind);
    void LoadAreaCode();
    // The rule list of kind 1, 2 or 4.
    RuleList& ListOf(DIAL_RULE kind);
    static void ReleaseListData(RuleList& list);

    RuleList listReplace;
    RuleList listDialNow;
    CRuleData areaCode;
    RuleList listBlockOut;
    int iAreaCodeMinLen = 0;
    int iAreaCodeMaxLen = 0;
};
