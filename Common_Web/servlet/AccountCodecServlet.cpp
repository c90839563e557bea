// AccountCodecServlet: reading, ordering and storing an account's codec slots.
#include "AccountCodecServlet.h"

#include <cstdlib>
#include <cstring>

#include "WebAccountHelpers.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// Slots are numbered from 0, so 18 is the last. Reading walks all of them, and posted slot numbers
// are checked against the same limit.
constexpr int kSlots = 19;
constexpr std::size_t kValueLength = 63;
constexpr const char* kILBC = "iLBC";

const char* const kNavigation[] = {"account-codec", "account-basic", "account-adv"};
const char* const kItems[] = {"SwitchAccount", "AccountCodecsGroup"};

// A slot key: "%s%d<suffix>" of "AccountAudio" and the slot.
std::string slot_key(int slot, const char* suffix) { return "AccountAudio" + std::to_string(slot) + suffix; }

// Builds the slot's key, turns it into the name used for the account and reads it. Slot 4 with
// "Type" reads "AccountAudio4Type" of that account; longer values are cut to 63 characters.
std::string slot_value(int slot, const char* suffix, int account) {
    std::string value =
        configParser_GetConfigString(configParser_GetAccountConfigName(slot_key(slot, suffix).c_str(), account));
    if (value.size() > kValueLength) value.resize(kValueLength);
    return value;
}

// Compares only the first four characters, with case, so "iLBC" and any longer name starting with
// it are hidden together. An empty or shorter name simply does not match.
bool hidden_codec(const std::string& name, bool ilbcEnabled) {
    return !ilbcEnabled && name.compare(0, std::strlen(kILBC), kILBC) == 0;
}

// Walks the whole list once per call and takes one half of it, keeping the list's order. With no
// matching codec the result is a null loop.
TMPL_loop* codec_loop(const VeskList<Codec_Info>& codecs, bool enabled) {
    TMPL_loop* loop = nullptr;
    for (auto* node = codecs.begin(); node != codecs.end(); node = node->next) {
        const Codec_Info& codec = node->value;
        if (codec.codecEnabled != enabled) continue;
        // A copy, because the replacement changes its argument in place and the list is read again
        // for the other half.
        std::string name = codec.codecName;
        ReplaceSpecailStrs(name);
        // The value is the slot number, not the position on the page, so a posted entry still
        // finds its keys after the user has rearranged the lists.
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", std::to_string(codec.codecIndex).c_str(),
                                                   "selName", name.c_str(), nullptr));
    }
    return loop;
}

// The entries of a posted list ("" when the field is missing).
VeskList<std::string> entries_of(HttpRequest* request, const char* field) {
    VeskList<std::string> entries;
    const char* posted = request->getParameter(field);
    // A missing field must become an empty text first; a std::string cannot be built from a null
    // pointer.
    std::string text = posted != nullptr ? posted : "";
    String2List(entries, text, ',');
    return entries;
}

}  // namespace

// An empty "Type" marks an unused slot. Codecs are appended to whatever the list already holds, so
// the caller passes an empty one.
int GetCodecConfigData(VeskList<Codec_Info>* list, int account) {
    if (list == nullptr || account < 0) return 0;
    const bool ilbcEnabled = configParser_GetConfigInt("ILBCEnable") != 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string name = slot_value(slot, "Type", account);
        if (name.empty() || hidden_codec(name, ilbcEnabled)) continue;
        Codec_Info codec;
        codec.codecIndex = slot;
        codec.codecName = name;
        // Only the number 1 enables a codec. An empty or unreadable switch converts to 0 and
        // leaves it disabled; an unreadable priority likewise becomes 0.
        codec.codecEnabled = std::strtol(slot_value(slot, "Switch", account).c_str(), nullptr, 10) == 1;
        codec.codecPriority = static_cast<int>(std::strtol(slot_value(slot, "Priority", account).c_str(), nullptr, 10));
        list->push_back(codec);
    }
    return 1;
}

// An insertion sort that relinks the nodes instead of copying codecs. Priorities 3, 1, 2 become 1,
// 3, 2 when the second node moves, then 1, 2, 3 when the third does.
int SortAudioByPriority(VeskList<Codec_Info>* list) {
    if (list == nullptr) return 0;
    using Node = VeskList<Codec_Info>::_inner_node;
    Node* node = list->begin();
    // Leaves an empty list alone, since the step to the second node below needs a first one.
    if (node == list->end()) return 1;
    node = node->next;
    while (node != list->end()) {
        // Saved before the move, which changes the node's own links.
        Node* next = node->next;
        // In front of the first earlier entry of a greater priority, when there is one.
        for (Node* earlier = list->begin(); earlier != node; earlier = earlier->next) {
            // Strictly greater, so a node stays behind earlier ones of equal priority.
            if (earlier->value.codecPriority > node->value.codecPriority) {
                // The node is unlinked before it goes in at its new place, and it is used again
                // right afterwards, so removeNext must leave it alive. The loop then has to stop:
                // the node now lies in front of `earlier`, and the end condition would not be met
                // any more.
                node->prev->removeNext();
                earlier->prev->insertNext(node);
                break;
            }
        }
        node = next;
    }
    return 1;
}

// With "A:0,bad,B:5" posted as enabled, A gets priority 1 and B gets 3. The gap does no harm,
// because sorting only compares priorities.
int PutCodecData2List(VeskList<Codec_Info>& out, VeskList<std::string>& entries, bool enabled) {
    int position = 0;
    for (auto* node = entries.begin(); node != entries.end(); node = node->next) {
        ++position;
        const std::string& entry = node->value;
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const long slot = std::strtol(entry.c_str() + colon + 1, nullptr, 10);
        // Checked while still a long, so a huge number cannot shrink into a valid slot in the
        // conversion to int.
        if (slot < 0 || slot >= kSlots) continue;
        Codec_Info codec;
        codec.codecIndex = static_cast<int>(slot);
        codec.codecEnabled = enabled;
        codec.codecName = entry.substr(0, colon);
        codec.codecPriority = enabled ? position : 0;
        out.push_back(codec);
    }
    return 1;
}

// Names no keys to load or write, because the slot keys are computed; addPageVariables and
// storeValues do that work.
AccountCodecServlet::AccountCodecServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "account-codec";
    page.keyType = FILETYPE_ACCOUNT;
    page.logName = "AccountCodecServlet";
    page.navigationKeys = {kNavigation, 3};
    page.itemKeys = {kItems, 2};
    page.area = ST_ACCOUNT;
    return page;
}()) {}

bool AccountCodecServlet::loadAccount(HttpRequest* request, HttpResponse* response, int& account) {
    account = accountNumber(request->getParameter("acc"));  // none: account 0
    if (account < 0) {
        WebDebug::warn("Get codec config data error!");
        return false;
    }
    return true;
}

// As no account in the post would otherwise mean account 0, a missing field is refused before the
// conversion. The upper limit keeps slot keys from being written for an account the phone does not
// have.
bool AccountCodecServlet::writeAccount(HttpRequest* request, HttpResponse* response, int& account) {
    const char* text = request->getParameter("var_accountID");
    if (text == nullptr) {
        WebDebug::warn("AccountCodecServlet::writeConfig() accountID is null.");
        return false;
    }
    account = accountNumber(text);
    if (account >= 0 && account < GetAccountMax()) return true;
    WebDebug::warn("AccountCodecServlet::loadConfig(). accountID is illegal");
    return false;
}

// Sorting once before the split puts both lists in priority order. Disabled codecs appear by the
// priority last stored for them.
TMPL_varlist* AccountCodecServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    VeskList<Codec_Info> codecs;
    GetCodecConfigData(&codecs, account);
    SortAudioByPriority(&codecs);
    list = TMPL_add_loop(list, "enabledLoop", codec_loop(codecs, true));
    return TMPL_add_loop(list, "disabledLoop", codec_loop(codecs, false));
}

// The disabled entries are processed first, so a slot posted in both lists ends up enabled. Slots
// in neither list keep their settings, and the posted names are never stored: a slot's "Type" is
// only read.
int AccountCodecServlet::storeValues(HttpRequest* request, int account) {
    VeskList<std::string> disabled = entries_of(request, "disabled");
    VeskList<std::string> enabled = entries_of(request, "enabled");
    VeskList<Codec_Info> codecs;
    PutCodecData2List(codecs, disabled, false);
    PutCodecData2List(codecs, enabled, true);
    // The test in the loop goes by the type stored in the slot, so a post cannot reach a hidden
    // codec by giving it another name.
    const bool ilbcEnabled = configParser_GetConfigInt("ILBCEnable") != 0;
    int changed = 0;
    for (auto* node = codecs.begin(); node != codecs.end(); node = node->next) {
        const Codec_Info& codec = node->value;
        // A codec the page does not show is not the page's to change.
        if (hidden_codec(slot_value(codec.codecIndex, "Type", account), ilbcEnabled)) continue;
        const std::string switchKey = slot_key(codec.codecIndex, "Switch");
        if (writeConfigOperate(FILETYPE_ACCOUNT, switchKey.c_str(), codec.codecEnabled ? "1" : "0", account) > 0) {
            changed = 1;
        }
        // A disabled codec keeps its old stored priority; only its switch is written.
        if (!codec.codecEnabled) continue;
        const std::string priorityKey = slot_key(codec.codecIndex, "Priority");
        if (writeConfigOperate(FILETYPE_ACCOUNT, priorityKey.c_str(), std::to_string(codec.codecPriority).c_str(),
                               account) > 0) {
            changed = 1;
        }
    }
    return changed;
}

extern "C" HttpServlet* createAccountCodecServlet() { return new AccountCodecServlet(); }
