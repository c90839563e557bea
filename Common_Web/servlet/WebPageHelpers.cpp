// Page helpers: call state, common template variables, roles and escaping.
#include "WebPageHelpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "WebPageDefs.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

constexpr const char* kTalkingNotice = "setTimeout$notice$Talking, Please wait...";
// The login note is cut to this many stored bytes before it is escaped, so the text sent to the
// page can be longer than 127.
constexpr std::size_t kLoginNoteLength = 127;
constexpr int kRankUser = 0;
constexpr int kRankVar = 1;
constexpr int kRankAdmin = 2;

// The role words with the keys of their configured user names, in the order they are tested.
struct RoleName {
    const char* role;
    const char* key;
};
// When two roles are configured with the same user name, GetIdentityByName takes the first match,
// so this order makes the admin win.
constexpr RoleName kRoleNames[] = {
    {kRoleAdmin, "UserNameAdmin"},
    {kRoleVar, "UserNameVar"},
    {kRoleUser, "UserNameUser"},
};

struct Entity {
    char c;
    const char* text;
};
constexpr Entity kEntities[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};

std::string cut(std::string text, std::size_t length) {
    if (text.size() > length) text.resize(length);
    return text;
}

}  // namespace

bool IsInTalking(HttpResponse* response) {
    const LRESULT reply = msgSendMsgToThread(msgGetThreadByName(kPhoneThread), PHONE_MSG_GETWORKSTATUS, 0, 1);
    if (reply != 0) return false;
    // With a null response the caller still gets the answer, only without a notice page.
    if (response != nullptr) {
        response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", kTalkingNotice, nullptr));
    }
    return true;
}

TMPL_varlist* AddDevType(TMPL_varlist* list) {
    std::string note = cut(configParser_GetConfigString("DevtypeLoginNote"), kLoginNoteLength);
    ReplaceSpecailStrs(note);
    return TMPL_add_var(list, "devtypeInfo", note.c_str(), nullptr);
}

TMPL_varlist* GetTR069Supported(TMPL_varlist* list) { return TMPL_add_var(list, "supportTR069", "true", nullptr); }

int RoleRank(const char* role) {
    if (role != nullptr && std::strcmp(role, kRoleAdmin) == 0) return kRankAdmin;
    if (role != nullptr && std::strcmp(role, kRoleVar) == 0) return kRankVar;
    return kRankUser;
}

ItemAccess AccessByLevel(const std::string& level, int rank) {
    if (rank >= kRankAdmin) return ItemAccess::Writable;
    // The result -1 marks a missing or non-digit character, which keeps it apart from a real 0;
    // digits above 2 count as 2.
    const auto digit = [&](std::size_t at) {
        return at < level.size() && std::isdigit(static_cast<unsigned char>(level[at])) ? std::min(level[at] - '0', 2)
                                                                                        : -1;
    };
    // Level "12" gives lowest 1 and readOnly 2: rank 0 is below 1 and sees nothing, rank 1 is
    // below 1 + 2 and may only read. Level "01" lets rank 0 read and rank 1 write. An empty level
    // gives 0 and 0, so every rank writes.
    const int lowest = std::max(digit(0), 0);
    const int readOnly = digit(0) < 0 ? 0 : std::max(digit(1), 0);
    if (rank < lowest) return ItemAccess::Hidden;
    return rank < lowest + readOnly ? ItemAccess::ReadOnly : ItemAccess::Writable;
}

void GetIdentityByName(const char* name, char* identity) {
    if (name == nullptr || identity == nullptr) {
        WebDebug::warn("GetIdentityByName para error");
        return;
    }
    for (const RoleName& entry : kRoleNames) {
        // The stored name as it is: an escaped form would never equal a name with '&' in it.
        if (cut(configParser_GetConfigString(entry.key), kUserNameSize - 1) == name) {
            // The longest role word has five characters, so the copy fits an identity buffer of
            // kUserNameSize bytes.
            std::strcpy(identity, entry.role);
            return;
        }
    }
}

void GetNameByIdentity(char* name, const char* identity) {
    if (name == nullptr || identity == nullptr) {
        WebDebug::warn("GetIdentityByName para error");
        return;
    }
    for (const RoleName& entry : kRoleNames) {
        if (std::strcmp(identity, entry.role) == 0) {
            std::string text = configParser_GetConfigString(entry.key);
            ReplaceSpecailStrs(text);
            // Escaping can lengthen the name well past the buffer (63 double quotes become 378
            // characters), so the cut has to come after it and respect entities.
            CopyEscapedText(text, name, kUserNameSize);
            return;
        }
    }
}

std::string UserNameOfIdentity(const char* identity) {
    for (const RoleName& entry : kRoleNames) {
        if (identity != nullptr && std::strcmp(identity, entry.role) == 0) {
            // The cut is the same as in GetIdentityByName, so both see the same form of an
            // overlong name.
            return cut(configParser_GetConfigString(entry.key), kUserNameSize - 1);
        }
    }
    return {};
}

void ReplaceSpecailStrs(std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Replacements go to a second string and are not scanned again, so the '&' of a new "&lt;"
    // stays single. Text that is already escaped does change: "&lt;" becomes "&amp;lt;", so escape
    // once.
    for (char c : text) {
        const char* entity = nullptr;
        for (const Entity& e : kEntities) {
            if (e.c == c) entity = e.text;
        }
        if (entity != nullptr) {
            escaped += entity;
        } else {
            escaped += c;
        }
    }
    text.swap(escaped);
}

void CopyEscapedText(const std::string& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    std::size_t length = text.size() < size ? text.size() : size - 1;
    if (length < text.size() && length > 0) {
        // Every '&' of an escaped text starts an entity: never leave one cut open.
        const std::size_t amp = text.rfind('&', length - 1);
        // With size 8, "abcd&amp;" is first cut to 7; the last '&' is at 4 and its ';' at 8,
        // outside the cut, so length drops to 4 and "abcd" remains.
        if (amp != std::string::npos && text.find(';', amp) >= length) length = amp;
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}
