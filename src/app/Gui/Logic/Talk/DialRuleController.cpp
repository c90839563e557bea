// Dial rules: loading the three rule files and the area code, and the four questions on a number.
#include "DialRuleController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <pugixml.hpp>

#include "CommonFunctions.h"
#include "knobstore.h"
#include "logsink.h"
#include "patmatch.h"
#include "rootfs.h"
#include "toolbelt.h"

namespace {

// Loads per-line number rules from three XML files and the area-code settings, then answers
// whether a number is dialled at once, blocked, rewritten or prefixed. Loading releases the old
// rules of a kind, reads its file through the format table, converts each pattern to a regular
// expression and keeps it compiled until the rule is released. The questions walk the loaded lists
// in file order and the first rule that fits line and number decides. They take an account index
// but compare line ids, so they add 1. Nothing is loaded on demand: until LoadDialRule has run, no
// rule applies.
constexpr int kTalkModule = 3;
// Bytes of a rewritten number, its NUL included.
constexpr std::size_t kReplaceBufferSize = 1024;

using RuleList = std::list<std::unique_ptr<CRuleData>>;

// Where a kind's rules are kept and how its document names them.
struct RuleFileFormat {
    DIAL_RULE kind;
    const char* path;
    const char* root;         // name of the root element
    const char* element;      // name of a rule's element
    const char* pattern;      // attribute holding the pattern
    // A null here also tells ReadRuleFile that an empty replacement is no reason to skip the rule.
    const char* replacement;  // attribute holding the replacement (replace rules only)
    const char* lines;        // attribute holding the line list
    const char* loadLog;
    const char* createLog;
};

// The block-out file spells its element and attributes in lower case. Name lookup is
// case-sensitive, so these names must match the files exactly.
constexpr RuleFileFormat kRuleFiles[] = {
    {DIAL_RULE_REPLACE, "/config/data/DialPlan.xml", "dialrule", "Data", "Prefix", "Replace", "LineID",
     "LoadDialPlan\n", "create new dialrule xml file\n"},
    {DIAL_RULE_DIALNOW, "/config/data/DialNow.xml", "dialnow", "Data", "DialNowRule", nullptr, "LineID",
     "LoadDialNow\n", "create new dialnow xml file\n"},
    {DIAL_RULE_BLOCKOUT, "/config/data/DialBlock.xml", "dialblock", "data", "rule", nullptr, "lines",
     "LoadBlockOut\n", "create new dialblock xml file\n"},
};

// Configuration areas of the change broadcast and the kind each one reloads.
struct AreaKind {
    int area;
    DIAL_RULE kind;
};
constexpr AreaKind kAreaKinds[] = {
    {4, DIAL_RULE_REPLACE},    // dial plan
    {6, DIAL_RULE_DIALNOW},    // dial now
    {18, DIAL_RULE_AREACODE},  // area code
    {19, DIAL_RULE_BLOCKOUT},  // block out
};

// The pattern conveniences, applied in this order.
struct Convenience {
    const char* from;
    const char* to;
};
// The order matters. Stars are escaped first, otherwise the star that "." brings in would be
// escaped as well. "x" comes last, otherwise the dot it becomes would grow into ".*".
constexpr Convenience kConveniences[] = {{"*", "\\*"}, {".", ".*"}, {"x", "."}};

// Null for DIAL_RULE_ALL and DIAL_RULE_AREACODE, which have no file of their own.
const RuleFileFormat* FormatOf(DIAL_RULE kind) {
    for (const RuleFileFormat& file : kRuleFiles)
        if (file.kind == kind) return &file;
    return nullptr;
}

// The leading number of the text as atoi reads it on the 32-bit phone (clamped to int).
int ReadLikeAtoi(const std::string& text) {
    // Text without a leading number gives 0, "3a" gives 3, and "99999999999" is clamped to
    // 2147483647 instead of wrapping.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool Matches(const CRuleData& rule, const std::string& number) {
    // The matching library reports a match as 0.
    return regExp_IsMatchedExact(rule.strRule.c_str(), number.c_str()) == 0;
}

// The line is checked before the pattern, so expressions of other lines are not run. The returned
// pointer is valid only until the list is released or reloaded.
const CRuleData* FirstMatching(const RuleList& list, const std::string& number, int lineId) {
    for (const auto& rule : list)
        if (rule->IsValidLineId(lineId) && Matches(*rule, number)) return rule.get();
    return nullptr;
}

// Keeps the compiled pattern for the rule's life; a pattern that does not compile matches nothing.
void KeepPattern(const std::string& pattern, const char* path) {
    char why[256];
    if (regExpx_Keep(pattern.c_str(), why, sizeof why) != 0)
        app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] %s: pattern [%s] does not compile: %s\n", path,
                pattern.c_str(), why);
}

// Decides what LoadRuleFile does next: Found leaves the file alone, Missing gets an empty
// document, Unusable is first moved aside.
enum class FileState { Found, Missing, Unusable };

// Appends the rules of the file to `list` when the file holds a document of its kind.
FileState ReadRuleFile(const RuleFileFormat& file, RuleList& list) {
    struct stat status {};
    // Only ENOENT counts as missing. Any other failure means that something may be there, so it
    // takes the path that keeps the old file.
    if (rootfs_stat(file.path, &status) != 0) return errno == ENOENT ? FileState::Missing : FileState::Unusable;
    // A file of exactly 1048576 bytes is still read; one byte more, or a directory of that name,
    // is unusable.
    if (!S_ISREG(status.st_mode) || status.st_size > CDialRuleController::kMaxRuleFileBytes) {
        app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] %s is not a file of at most %ld bytes\n",
                file.path, CDialRuleController::kMaxRuleFileBytes);
        return FileState::Unusable;
    }
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_file(rootfs::map(file.path).c_str());
    // With pugixml's default options the XML declaration and comments are not part of the tree, so
    // the first child is the root element even when the file starts with them.
    pugi::xml_node root = document.first_child();
    if (!parsed || root.type() != pugi::node_element || std::strcmp(root.name(), file.root) != 0)
        return FileState::Unusable;
    for (pugi::xml_node element : root.children(file.element)) {
        std::string pattern = element.attribute(file.pattern).value();
        std::string replacement = file.replacement ? element.attribute(file.replacement).value() : "";
        // A missing attribute reads as empty text, so an element without pattern, or a replace
        // rule without replacement, is skipped and does not count towards the limit.
        if (pattern.empty() || (file.replacement && replacement.empty())) continue;
        // The size is the count for this file because LoadRuleFile empties the list first. The
        // rules read so far stay in force.
        if (list.size() == CDialRuleController::kMaxRulesPerFile) {
            app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] %s: rules after the first %zu ignored\n",
                    file.path, CDialRuleController::kMaxRulesPerFile);
            break;
        }
        auto rule = std::make_unique<CRuleData>();
        rule->strRule = pattern;
        // Must come before KeepPattern: matching and the later drop both use the transformed text,
        // so that is the text to keep.
        CDialRuleController::TransformString(rule->strRule);
        rule->strReplace = replacement;
        rule->SetLineId(element.attribute(file.lines).value());
        KeepPattern(rule->strRule, file.path);
        list.push_back(std::move(rule));
    }
    // A document without a single rule is also Found and is not rewritten.
    return FileState::Found;
}

// Moves an unusable file aside to "<path>.bad" so that its rules are not lost; false when it stays.
bool KeepBadFile(const RuleFileFormat& file) {
    std::string kept = std::string(file.path) + ".bad";
    if (rootfs_rename(file.path, kept.c_str()) != 0) {
        app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] cannot move unusable %s to %s: %s\n", file.path,
                kept.c_str(), std::strerror(errno));
        return false;
    }
    app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] unusable %s kept as %s\n", file.path, kept.c_str());
    return true;
}

// Writes the document with only the empty root element, replacing the file as one step.
void WriteEmptyRuleFile(const RuleFileFormat& file) {
    pugi::xml_document document;
    document.append_child(file.root);
    std::ostringstream text;
    document.save(text, "\t");
    const std::string content = text.str();
    rootfs::ReplaceFile out(file.path);
    // The chain stops at the first failure, so commit is reached only after the whole content has
    // been written. A failure is only logged; the rules in memory are not affected.
    if (!out.is_open() || !out.write(content.data(), content.size()) || !out.commit())
        app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] cannot write %s: %s\n", file.path,
                std::strerror(errno));
}

}  // namespace

// Blanks before an id are skipped, so "1, 2,,x" gives 1 and 2: the empty part and "x" read as 0
// and are dropped. Text that yields no id leaves the list empty, and the rule then applies to
// every line.
void CRuleData::SetLineId(std::string text) {
    listLineId.clear();
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type comma = text.find(',', start);
        int lineId = ReadLikeAtoi(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (lineId != 0) listLineId.push_back(lineId);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

bool CRuleData::IsValidLineId(int lineId) const {
    return listLineId.empty() || std::find(listLineId.begin(), listLineId.end(), lineId) != listLineId.end();
}

CDialRuleController* CDialRuleController::GetControllerInstance() {
    static CDialRuleController controller;
    return &controller;
}

CDialRuleController::~CDialRuleController() { ReleaseDialRuleByType(DIAL_RULE_ALL); }

// True means that the kind is known, not that its rules could be read: a missing or unusable file
// still gives true.
bool CDialRuleController::LoadDialRule(DIAL_RULE kind) {
    switch (kind) {
        case DIAL_RULE_ALL:
            LoadRuleFile(DIAL_RULE_REPLACE);
            LoadRuleFile(DIAL_RULE_DIALNOW);
            LoadAreaCode();
            LoadRuleFile(DIAL_RULE_BLOCKOUT);
            return true;
        case DIAL_RULE_AREACODE: LoadAreaCode(); return true;
        case DIAL_RULE_REPLACE:
        case DIAL_RULE_DIALNOW:
        case DIAL_RULE_BLOCKOUT: return LoadRuleFile(kind);
        default:
            app_log(kTalkModule, LOGSINK_WARNING, "[CDialRuleController] no dial rules of kind %d\n", kind);
            return false;
    }
}

void CDialRuleController::UnLoadDialRule(DIAL_RULE kind) { ReleaseDialRuleByType(kind); }

// The area code's line list is left as it is. With the code empty GetAreaCodeNumber never applies
// it, and LoadAreaCode replaces the list.
void CDialRuleController::ReleaseDialRuleByType(DIAL_RULE kind) {
    if (kind == DIAL_RULE_ALL || kind == DIAL_RULE_REPLACE) ReleaseListData(listReplace);
    if (kind == DIAL_RULE_ALL || kind == DIAL_RULE_DIALNOW) ReleaseListData(listDialNow);
    if (kind == DIAL_RULE_ALL || kind == DIAL_RULE_AREACODE) {
        areaCode.strRule.clear();
        areaCode.strReplace.clear();
        iAreaCodeMinLen = 0;
        iAreaCodeMaxLen = 0;
    }
    if (kind == DIAL_RULE_ALL || kind == DIAL_RULE_BLOCKOUT) ReleaseListData(listBlockOut);
}

bool CDialRuleController::ReloadDialRuleByArea(int area) {
    for (const AreaKind& entry : kAreaKinds)
        if (entry.area == area) return LoadDialRule(entry.kind);
    return false;
}

// The kind must be one with a rule file, because the result of FormatOf is used unchecked;
// LoadDialRule passes no other. The old rules go before the file is read, since ReadRuleFile
// appends. An unusable file therefore leaves the kind without rules rather than with the previous
// ones.
bool CDialRuleController::LoadRuleFile(DIAL_RULE kind) {
    const RuleFileFormat& file = *FormatOf(kind);
    app_log(kTalkModule, LOGSINK_NORMAL, "%s", file.loadLog);
    ReleaseDialRuleByType(kind);
    FileState state = ReadRuleFile(file, ListOf(kind));
    // An unusable file that cannot be moved aside stays untouched, and the next load tries it
    // again.
    if (state == FileState::Found || (state == FileState::Unusable && !KeepBadFile(file))) return true;
    app_log(kTalkModule, LOGSINK_NORMAL, "%s", file.createLog);
    WriteEmptyRuleFile(file);
    return true;
}

void CDialRuleController::LoadAreaCode() {
    ReleaseDialRuleByType(DIAL_RULE_AREACODE);
    areaCode.strRule = configParser_GetConfigString("AreaCode");
    iAreaCodeMinLen = configParser_GetConfigInt("AreaCodeMinLen");
    iAreaCodeMaxLen = configParser_GetConfigInt("AreaCodeMaxLen");
    areaCode.SetLineId(configParser_GetConfigString("AreaCodeAccount"));
}

CDialRuleController::RuleList& CDialRuleController::ListOf(DIAL_RULE kind) {
    switch (kind) {
        case DIAL_RULE_REPLACE: return listReplace;
        case DIAL_RULE_DIALNOW: return listDialNow;
        // Block-out is the only other kind that LoadRuleFile passes.
        default: return listBlockOut;
    }
}

void CDialRuleController::ReleaseListData(RuleList& list) {
    // One drop for each KeepPattern call, made while the rule still holds the text that names the
    // pattern.
    for (const auto& rule : list) regExpx_Drop(rule->strRule.c_str());
    list.clear();
}

bool CDialRuleController::IsDialNowNumber(const std::string& number, int account) {
    app_log(kTalkModule, LOGSINK_NORMAL, "IsDialNowNumber = %s, lineid = %d\n", HidePSW(number).c_str(), account);
    // Without this check the line id would be 0, and rules with an empty line list would still
    // match.
    if (account == -1) return false;
    if (FirstMatching(listDialNow, number, account + 1)) return true;
    app_log(kTalkModule, LOGSINK_NORMAL, "[CDialRuleController] No found dialnow number with lineid[ %d ]\n",
            account + 1);
    return false;
}

bool CDialRuleController::IsBlockOutNumber(const std::string& number, int account) {
    if (number.empty()) return false;
    if (FirstMatching(listBlockOut, number, account + 1)) return true;
    app_log(kTalkModule, LOGSINK_NORMAL, "[CDialRuleController] IsBlockOutNumber No Find [line id = %d]\n",
            account + 1);
    return false;
}

// Rewrites the number by the first rule that fits; the result is not run through further rules. On
// false `out` holds the number unchanged.
bool CDialRuleController::GetReplaceNumber(const std::string& number, std::string& out, int account) {
    const std::string dialled = number;  // out may be the same string
    out = dialled;
    if (account == -1) return false;
    for (const auto& rule : listReplace) {
        if (!rule->IsValidLineId(account + 1)) {
            app_log(kTalkModule, LOGSINK_NORMAL, "[CDialRuleController] GetReplaceNumber:No Found %d\n", account + 1);
            continue;
        }
        if (!Matches(*rule, dialled)) continue;
        char buffer[kReplaceBufferSize];
        int code = regExp_Replace(rule->strRule.c_str(), dialled.c_str(), rule->strReplace.c_str(), buffer,
                                  sizeof buffer);
        // A failed rewrite still ends the search with true, and `out` keeps the dialled number.
        if (code == 0)
            out = buffer;
        else
            app_log(kTalkModule, LOGSINK_WARNING, "replace number fail[%d]\n", code);
        app_log(kTalkModule, LOGSINK_NORMAL, "[CDialRuleController] Replace num  [%s]-->[%s]\n",
                HidePSW(dialled).c_str(), HidePSW(out).c_str());
        return true;
    }
    return false;
}

// Puts the area code in front of numbers whose length lies within both limits, ends included. With
// code "010" and limits 7 and 8, "5551234" becomes "0105551234" while "555" stays. An empty number
// or a negative account returns before `out` is written; the later refusals leave the number in
// it.
bool CDialRuleController::GetAreaCodeNumber(const std::string& number, std::string& out, int account) {
    if (number.empty() || account < 0) return false;
    const std::string dialled = number;  // out may be the same string
    out = dialled;
    // A limit of 0 switches the area code off, just as an empty code does.
    if (!areaCode.IsValidLineId(account + 1) || areaCode.strRule.empty() || iAreaCodeMinLen == 0 ||
        iAreaCodeMaxLen == 0)
        return false;
    // Signed, so that a negative limit from the configuration compares as negative instead of as a
    // huge unsigned value.
    long long length = static_cast<long long>(dialled.size());
    if (length < iAreaCodeMinLen || length > iAreaCodeMaxLen) return false;
    out = areaCode.strRule + dialled;
    app_log(kTalkModule, LOGSINK_NORMAL, "[CDialRuleController] Replace area code [%s]-->[%s]\n",
            HidePSW(dialled).c_str(), HidePSW(out).c_str());
    return true;
}

// For example "9x.*" becomes "9x.\*", then "9x.*\*", then "9..*\*": a 9, one character, any
// further characters and a literal star at the end.
void CDialRuleController::TransformString(std::string& pattern) {
    for (const Convenience& step : kConveniences) pattern = CommonAPI_TranslateString(pattern, step.from, step.to);
}
